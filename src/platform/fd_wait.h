#pragma once
// The descriptor helpers shared by the socket, the serial port and the measurement file writer:
// poll() on a single descriptor with a millisecond limit that survives signal interruptions, and
// a write of a whole buffer.
#include <chrono>
#include <string>

// Waits until Fd reports one of Events (POLLIN, POLLOUT) or a hang-up/error, for at most TimeoutMs
// (negative waits without limit). Returns the reported poll events, 0 on time-out, -1 when poll
// itself failed; Err receives errno on failure and 0 otherwise.
int WaitFd(int Fd, short Events, int TimeoutMs, int& Err);

// Writes all Len bytes, in as many parts as the descriptor takes, or stops at the first error
// (Err: its errno, EIO for a write that takes nothing, else 0). A socket is written without
// SIGPIPE, so a vanished peer is an error number, not the end of the program. Returns the bytes
// written.
int WriteAll(int Fd, const void* Buf, int Len, bool IsSocket, int& Err);

// Milliseconds from now until Deadline, rounded up so that a wait never ends a fraction early;
// 0 once the deadline has passed.
int MsUntil(std::chrono::steady_clock::time_point Deadline);

// Bytes that have arrived on Fd and can be read at once; 0 when the query fails (Err: its errno,
// else 0).
int PendingBytes(int Fd, int& Err);

// Takes in the bytes that have already arrived on Fd, without waiting for more: a peer that keeps
// sending cannot hold the caller. A socket is read without blocking, whatever its mode. Err: the
// errno of a failed query or read, else 0.
std::string ReadPending(int Fd, bool IsSocket, int& Err);
