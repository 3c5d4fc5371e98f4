#pragma once
// Blocking TCP client used by the Modbus TCP link. Nothing here throws: every operation leaves its
// outcome in LastError(), 0 for success, otherwise the operating system's error number (104 when
// the peer has closed the connection), so the link can post it to the window as it is.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

class TTCPBlockSocket {
  public:
    // A failed name or service look-up has no errno; it is reported as this base plus the
    // magnitude of the getaddrinfo() code, which keeps it apart from every errno value.
    static constexpr int ResolveErrorBase = 20000;

    TTCPBlockSocket() = default;
    ~TTCPBlockSocket();
    TTCPBlockSocket(const TTCPBlockSocket&) = delete;
    TTCPBlockSocket& operator=(const TTCPBlockSocket&) = delete;

    // Linger on close, applied in whole seconds (20 ms gives 0 s: closing drops unsent data and
    // resets the connection instead of waiting). Kept for the socket that Connect creates.
    void SetLinger(bool Enable, int LingerMs);

    // Looks up Host and Port (names or numbers, IPv4 or IPv6) and tries each address in turn until
    // one accepts. Blocks without a limit of its own. LastError is that of the last attempt.
    void Connect(const std::string& Host, const std::string& Port);

    // True when data, or the end of the connection, can be read within TimeoutMs.
    bool CanRead(int TimeoutMs);
    // True when data can be sent within TimeoutMs.
    bool CanWrite(int TimeoutMs);

    // Sends all Len bytes, in as many parts as needed, or stops at the first error. Returns the
    // number of bytes sent. A closed peer never raises SIGPIPE.
    int SendBuffer(const void* Buf, int Len);

    // One receive of at most Len bytes: the count, 0 when the peer has closed (LastError 104), or
    // -1 when the receive failed.
    int RecvBuffer(void* Buf, int Len);
    // Whether the last receive found the connection closed by the peer, as opposed to failed
    // (a reset gives the same error number 104 but is a failure).
    bool PeerClosed() const { return FPeerClosed; }

    // Receives exactly Len bytes unless Deadline passes (LastError 110), the peer closes (104) or a
    // receive fails; returns the bytes received either way. One deadline can span several calls,
    // so a framed reply can be read as header and body within a single overall limit.
    int RecvBufferExact(void* Buf, int Len, std::chrono::steady_clock::time_point Deadline);

    // Line receive used to drain stale input: takes in every byte pending and keeps going while new
    // bytes come within TimeoutMs of each other; returns as soon as the bytes taken hold CR LF, or
    // when TimeoutMs passes with nothing new (LastError 110), with every byte taken. A peer that
    // never falls silent is cut off after MaxDrainBytes, at Deadline (LastError 110), or as soon
    // as Stop says so (looked at before each wait of at most TimeoutMs).
    std::string RecvString(int TimeoutMs, std::chrono::steady_clock::time_point Deadline,
                           const std::function<bool()>& Stop = {});
    static constexpr std::size_t MaxDrainBytes = 65536;

    // Takes in and returns the bytes that have already arrived, without waiting for more: a peer
    // that keeps sending cannot hold the caller.
    std::string DiscardPending();

    int LastError() const { return FLastError; }

  private:
    // One receive with the given recv() flags, as RecvBuffer reports it.
    int Recv(void* Buf, int Len, int Flags);
    void CloseSocket();
    void ApplyLinger();

    int FSocket = -1;
    int FLastError = 0;
    bool FPeerClosed = false;
    bool FLingerOn = false;
    int FLingerSec = 0;
};
