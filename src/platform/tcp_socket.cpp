/*
 * Wraps one blocking TCP socket descriptor, and every call records its outcome in FLastError
 * instead of throwing. Connect resolves the host and tries each address in turn, putting the
 * stored linger setting on each new socket before connecting; SetLinger may come before or after
 * Connect. Every receive goes through Recv, which retries on EINTR and marks an orderly close.
 * RecvBufferExact and RecvString loop over Recv with readiness waits bounded by a deadline. Waits,
 * sends and draining use the shared descriptor helpers.
 */
#include "platform/tcp_socket.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fd_wait.h"

namespace {

// A signal during connect() leaves the attempt going on in the kernel; calling connect() again
// would only say EALREADY, so wait for its end and take its outcome. Sets errno on failure.
bool ConnectInterrupted(int Fd) {
    // Any other errno is a plain failure and is left for the caller to record.
    if (errno != EINTR) return false;
    int err = 0;
    // On a connecting socket, writability marks the end of the attempt; a failed wait passes its
    // error on through errno.
    if (WaitFd(Fd, POLLOUT, -1, err) < 0) {
        errno = err;
        return false;
    }
    socklen_t len = sizeof err;
    // SO_ERROR holds the attempt's own result, 0 on success.
    if (getsockopt(Fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return false;
    errno = err;
    return err == 0;
}

}  // namespace

TTCPBlockSocket::~TTCPBlockSocket() {
    CloseSocket();
}

void TTCPBlockSocket::CloseSocket() {
    if (FSocket >= 0) {
        close(FSocket);
        FSocket = -1;
    }
}

void TTCPBlockSocket::ApplyLinger() {
    linger l{};
    l.l_onoff = FLingerOn ? 1 : 0;
    l.l_linger = FLingerSec;
    FLastError = setsockopt(FSocket, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 ? 0 : errno;
}

void TTCPBlockSocket::SetLinger(bool Enable, int LingerMs) {
    FLingerOn = Enable;
    // Integer division truncates: 2999 ms gives 2 s, and a negative value gives 0.
    FLingerSec = LingerMs > 0 ? LingerMs / 1000 : 0;
    FLastError = 0;
    // Without a socket the setting is only stored; Connect applies it to each socket it creates.
    if (FSocket >= 0) ApplyLinger();
}

void TTCPBlockSocket::Connect(const std::string& Host, const std::string& Port) {
    CloseSocket();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(Host.c_str(), Port.c_str(), &hints, &list);
    if (rc != 0) {
        // EAI_SYSTEM carries its cause in errno; other codes may be negative, so only their
        // magnitude is added to the base.
        FLastError =
            rc == EAI_SYSTEM && errno != 0 ? errno : ResolveErrorBase + (rc < 0 ? -rc : rc);
        return;
    }
    // This value remains only if no address was tried; each attempt overwrites it.
    FLastError = ECONNREFUSED;
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            FLastError = errno;
            continue;
        }
        // The descriptor is stored first because ApplyLinger and CloseSocket act on FSocket.
        FSocket = fd;
        if (FLingerOn) {
            ApplyLinger();
            if (FLastError != 0) {
                CloseSocket();
                continue;
            }
        }
        // The first address that connects ends the loop and leaves FSocket open.
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0 || ConnectInterrupted(fd)) {
            FLastError = 0;
            break;
        }
        // The error of the last failing address is the one that survives the loop.
        FLastError = errno;
        CloseSocket();
    }
    freeaddrinfo(list);
}

bool TTCPBlockSocket::CanRead(int TimeoutMs) {
    if (FSocket < 0) {
        FLastError = ENOTCONN;
        return false;
    }
    return WaitFd(FSocket, POLLIN, TimeoutMs, FLastError) > 0;
}

bool TTCPBlockSocket::CanWrite(int TimeoutMs) {
    if (FSocket < 0) {
        FLastError = ENOTCONN;
        return false;
    }
    const int ev = WaitFd(FSocket, POLLOUT, TimeoutMs, FLastError);
    return ev > 0 && (ev & POLLOUT) != 0;
}

int TTCPBlockSocket::SendBuffer(const void* Buf, int Len) {
    if (FSocket < 0) {
        FLastError = ENOTCONN;
        return 0;
    }
    return WriteAll(FSocket, Buf, Len, true, FLastError);
}

int TTCPBlockSocket::RecvBuffer(void* Buf, int Len) {
    return Recv(Buf, Len, 0);
}

int TTCPBlockSocket::Recv(void* Buf, int Len, int Flags) {
    if (FSocket < 0) {
        FLastError = ENOTCONN;
        return -1;
    }
    // This is cleared on every receive, so PeerClosed describes only the latest one.
    FPeerClosed = false;
    // A request for nothing skips recv, whose 0 would be taken for a peer close.
    if (Len <= 0) {
        FLastError = 0;
        return 0;
    }
    for (;;) {
        const ssize_t n = recv(FSocket, Buf, static_cast<size_t>(Len), Flags);
        if (n > 0) {
            FLastError = 0;
            return static_cast<int>(n);
        }
        if (n == 0) {
            // An orderly shutdown still gives a nonzero error, so callers need not test the count
            // separately.
            FLastError = ECONNRESET;
            FPeerClosed = true;
            return 0;
        }
        if (errno != EINTR) {
            FLastError = errno;
            return -1;
        }
    }
}

int TTCPBlockSocket::RecvBufferExact(void* Buf, int Len,
                                     std::chrono::steady_clock::time_point Deadline) {
    char* p = static_cast<char*>(Buf);
    int got = 0;
    FLastError = 0;
    while (got < Len) {
        // The rest of a reply is mostly here already: a readiness test before each receive would
        // cost a system call for nothing, so the wait comes only when the socket has run dry.
        const int n = Recv(p + got, Len - got, MSG_DONTWAIT);
        if (n > 0) {
            got += n;
            continue;
        }
        // Stops on a peer close or a real failure; only "would block" leads to a wait.
        if (n == 0 || (FLastError != EAGAIN && FLastError != EWOULDBLOCK)) break;
        if (!CanRead(MsUntil(Deadline))) {
            // A wait that times out leaves FLastError at 0, which becomes ETIMEDOUT; a failed wait
            // keeps its own error.
            if (FLastError == 0) FLastError = ETIMEDOUT;
            break;
        }
    }
    return got;
}

std::string TTCPBlockSocket::RecvString(int TimeoutMs,
                                        std::chrono::steady_clock::time_point Deadline,
                                        const std::function<bool()>& Stop) {
    std::string taken;
    char chunk[4096];
    for (;;) {
        if (Stop && Stop()) return taken;
        const int left = MsUntil(Deadline);
        // Each wait lasts the shorter of the gap limit and the time left; once nothing is left,
        // the result is always ETIMEDOUT.
        if (left == 0 || !CanRead(std::min(TimeoutMs, left))) {
            if (FLastError == 0 || left == 0) FLastError = ETIMEDOUT;
            return taken;
        }
        const int n = RecvBuffer(chunk, sizeof chunk);
        // On a close or a failure, Recv has already set FLastError.
        if (n <= 0) return taken;
        // Look for CR LF only where this chunk can have completed one (it may start with the LF).
        const std::size_t from = taken.empty() ? 0 : taken.size() - 1;
        taken.append(chunk, static_cast<std::size_t>(n));
        if (taken.find("\r\n", from) != std::string::npos) return taken;
        // The limit is checked after appending, so up to 4095 bytes beyond MaxDrainBytes can be
        // returned.
        if (taken.size() >= MaxDrainBytes) return taken;
    }
}

std::string TTCPBlockSocket::DiscardPending() {
    if (FSocket < 0) {
        FLastError = ENOTCONN;
        return {};
    }
    return ReadPending(FSocket, true, FLastError);
}
