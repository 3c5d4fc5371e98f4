/*
 * Thin wrappers over poll, write/send, the FIONREAD query and read/recv for one descriptor. Each
 * wrapper retries EINTR and reports other failures as errno in Err instead of throwing. WaitFd
 * fixes its deadline before the first poll and uses MsUntil so that a wait resumed after a signal
 * only waits for the time left. ReadPending first asks PendingBytes how much has arrived, then
 * reads no more than that.
 */
#include "platform/fd_wait.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

int WaitFd(int Fd, short Events, int TimeoutMs, int& Err) {
    using Clock = std::chrono::steady_clock;
    // With no limit the deadline is never used, so it is only clamped.
    const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs < 0 ? 0 : TimeoutMs);
    pollfd p{Fd, Events, 0};
    for (;;) {
        const int r = poll(&p, 1, TimeoutMs < 0 ? -1 : MsUntil(deadline));
        if (r >= 0) {
            Err = 0;
            // The events may include POLLHUP or POLLERR even when they were not asked for.
            return r == 0 ? 0 : p.revents;
        }
        // A signal must not turn a wait into an early "not ready"; resume with the time left.
        if (errno != EINTR) {
            Err = errno;
            return -1;
        }
    }
}

int MsUntil(std::chrono::steady_clock::time_point Deadline) {
    const auto left = Deadline - std::chrono::steady_clock::now();
    if (left <= left.zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

int WriteAll(int Fd, const void* Buf, int Len, bool IsSocket, int& Err) {
    const char* p = static_cast<const char*>(Buf);
    int sent = 0;
    Err = 0;
    while (sent < Len) {
        const size_t left = static_cast<size_t>(Len - sent);
        const ssize_t n =
            IsSocket ? send(Fd, p + sent, left, MSG_NOSIGNAL) : write(Fd, p + sent, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            Err = errno;
            break;
        }
        // Nothing taken and no error: trying again would spin.
        if (n == 0) {
            Err = EIO;
            break;
        }
        sent += static_cast<int>(n);
    }
    return sent;
}

int PendingBytes(int Fd, int& Err) {
    int n = 0;
    if (ioctl(Fd, FIONREAD, &n) != 0) {
        Err = errno;
        return 0;
    }
    Err = 0;
    return n;
}

std::string ReadPending(int Fd, bool IsSocket, int& Err) {
    std::string taken;
    const int pending = PendingBytes(Fd, Err);
    // Nothing pending or a failed query: empty, with Err as PendingBytes set it.
    if (pending <= 0) return taken;
    taken.resize(static_cast<std::size_t>(pending));
    std::size_t got = 0;
    while (got < taken.size()) {
        char* at = taken.data() + got;
        const size_t left = taken.size() - got;
        const ssize_t n = IsSocket ? recv(Fd, at, left, MSG_DONTWAIT) : read(Fd, at, left);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // EAGAIN, or a read of 0 at end of file, ends the loop without an error; the bytes
            // already read are kept.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) Err = errno;
            break;
        }
    }
    // Fewer bytes than counted may have been read; the string keeps only those.
    taken.resize(got);
    return taken;
}
