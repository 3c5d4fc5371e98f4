#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A listening socket on a loopback address with a port the kernel picks; plays the meter.
class LoopbackServer {
  public:
    explicit LoopbackServer(int Family) {
        fd_ = socket(Family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage ss{};
        socklen_t len;
        if (Family == AF_INET6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            len = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&ss);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *a;
        }
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&ss), len) != 0 ||
            listen(fd_, 4) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
            Close();
            return;
        }
        const uint16_t port = Family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                                 : reinterpret_cast<sockaddr_in*>(&ss)->sin_port;
        port_ = std::to_string(ntohs(port));
    }
    ~LoopbackServer() {
        CloseClient();
        Close();
    }
    bool Ok() const { return fd_ >= 0; }
    const std::string& Port() const { return port_; }
    // The connect has completed in the kernel's backlog, so accepting afterwards never blocks.
    int Accept() {
        client_ = accept(fd_, nullptr, nullptr);
        return client_;
    }
    int Client() const { return client_; }
    void Send(const std::string& s) const {
        ASSERT_EQ(send(client_, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
    }
    void CloseClient() {
        if (client_ >= 0) close(client_);
        client_ = -1;
    }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
    int client_ = -1;
    std::string port_;
};

class TcpSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.Ok());
        sock.Connect("127.0.0.1", server.Port());
        ASSERT_EQ(sock.LastError(), 0);
        ASSERT_GE(server.Accept(), 0);
    }
    LoopbackServer server{AF_INET};
    TTCPBlockSocket sock;
};

TEST(TcpSocketConnect, ExchangesBytesOverIPv4AndIPv6Loopback) {
    struct Case {
        int family;
        const char* host;
    };
    for (const Case& c : {Case{AF_INET, "127.0.0.1"}, Case{AF_INET6, "::1"}}) {
        SCOPED_TRACE(c.host);
        LoopbackServer server(c.family);
        if (!server.Ok()) {
            ASSERT_EQ(c.family, AF_INET6) << "IPv4 loopback must be available";
            continue;  // no IPv6 on this machine
        }
        TTCPBlockSocket sock;
        sock.Connect(c.host, server.Port());
        ASSERT_EQ(sock.LastError(), 0);
        ASSERT_GE(server.Accept(), 0);

        const unsigned char req[12] = {0, 7, 0, 0, 0, 6, 1, 4, 0, 6, 0, 2};
        ASSERT_TRUE(sock.CanWrite(10));
        EXPECT_EQ(sock.SendBuffer(req, sizeof req), 12);
        EXPECT_EQ(sock.LastError(), 0);
        unsigned char got[12] = {};
        ASSERT_EQ(recv(server.Client(), got, sizeof got, MSG_WAITALL), 12);
        EXPECT_EQ(std::memcmp(got, req, sizeof req), 0);

        server.Send(std::string("\x00\x07\x00\x00\x00\x03\x01\x84\x02", 9));
        ASSERT_TRUE(sock.CanRead(500));
        char buf[512];
        EXPECT_EQ(sock.RecvBuffer(buf, sizeof buf), 9);
        EXPECT_EQ(sock.LastError(), 0);
        EXPECT_EQ(static_cast<unsigned char>(buf[7]), 0x84);
    }
}

TEST(TcpSocketConnect, ReportsLookUpAndConnectFailures) {
    // A port that just had a listener and has none now: nothing answers there.
    std::string closedPort;
    {
        LoopbackServer gone(AF_INET);
        ASSERT_TRUE(gone.Ok());
        closedPort = gone.Port();
    }
    TTCPBlockSocket sock;
    sock.Connect("127.0.0.1", closedPort);
    EXPECT_EQ(sock.LastError(), ECONNREFUSED);
    EXPECT_FALSE(sock.CanWrite(10));
    EXPECT_EQ(sock.SendBuffer("x", 1), 0);
    EXPECT_NE(sock.LastError(), 0);

    // A service name that /etc/services does not know is resolved locally and fails; it must not
    // read as success or collide with an errno value.
    sock.Connect("127.0.0.1", "no-such-service-zmtx");
    EXPECT_GT(sock.LastError(), TTCPBlockSocket::ResolveErrorBase);
}

TEST_F(TcpSocketTest, WaitsAreBoundedAndSeeTheEndOfTheConnection) {
    const auto t0 = Clock::now();
    EXPECT_FALSE(sock.CanRead(60));
    EXPECT_GE(Clock::now() - t0, 55ms);
    EXPECT_EQ(sock.LastError(), 0);

    server.CloseClient();
    ASSERT_TRUE(sock.CanRead(500));
    char buf[16];
    EXPECT_EQ(sock.RecvBuffer(buf, sizeof buf), 0);
    EXPECT_EQ(sock.LastError(), ECONNRESET);
}

TEST_F(TcpSocketTest, SendToAClosedPeerFailsWithoutKillingTheProcess) {
    server.CloseClient();
    const std::string block(4096, 'x');
    int lastSent = 1;
    for (int i = 0; i < 100 && sock.LastError() == 0; ++i) {
        lastSent = sock.SendBuffer(block.data(), static_cast<int>(block.size()));
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(sock.LastError() == EPIPE || sock.LastError() == ECONNRESET) << sock.LastError();
    EXPECT_LT(lastSent, static_cast<int>(block.size()));
}

TEST_F(TcpSocketTest, OneReceiveTakesAtMostTheAskedCount) {
    // One send of ten bytes crosses loopback as one segment: readable means all ten are there.
    server.Send("abcdefghij");
    ASSERT_TRUE(sock.CanRead(500));
    char buf[16] = {};
    EXPECT_EQ(sock.RecvBuffer(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(sock.RecvBuffer(buf, sizeof buf), 6);
    EXPECT_EQ(std::string(buf, 6), "efghij");
}

TEST_F(TcpSocketTest, ExactReceiveJoinsPartsWithinOneDeadline) {
    // Header and body of a framed reply arrive apart; both reads share one overall limit.
    std::thread peer([&] {
        server.Send(std::string("\x00\x01\x00\x00\x00\x05\x01", 7));
        std::this_thread::sleep_for(40ms);
        server.Send("\x04\x02xy");
    });
    const auto deadline = Clock::now() + 500ms;
    char head[7];
    char body[4];
    EXPECT_EQ(sock.RecvBufferExact(head, 7, deadline), 7);
    EXPECT_EQ(sock.RecvBufferExact(body, 4, deadline), 4);
    EXPECT_EQ(sock.LastError(), 0);
    EXPECT_EQ(std::string(body, 4), "\x04\x02xy");
    peer.join();
}

TEST_F(TcpSocketTest, ExactReceiveReportsTimeOutAndPeerCloseWithTheCountSoFar) {
    server.Send("abc");
    char buf[10];
    const auto t0 = Clock::now();
    EXPECT_EQ(sock.RecvBufferExact(buf, 10, t0 + 80ms), 3);
    EXPECT_EQ(sock.LastError(), ETIMEDOUT);
    EXPECT_GE(Clock::now() - t0, 75ms);

    server.Send("de");
    server.CloseClient();
    EXPECT_EQ(sock.RecvBufferExact(buf, 10, Clock::now() + 500ms), 2);
    EXPECT_EQ(sock.LastError(), ECONNRESET);
}

TEST_F(TcpSocketTest, LineReceiveDrainsUntilSilenceOrCrLf) {
    // Bytes without a line end: everything is taken, parts that come within the limit included.
    std::thread peer([&] {
        server.Send("stale");
        std::this_thread::sleep_for(25ms);
        server.Send("late");
    });
    const auto t0 = Clock::now();
    EXPECT_EQ(sock.RecvString(60, Clock::now() + 5s), "stalelate");
    EXPECT_EQ(sock.LastError(), ETIMEDOUT);
    EXPECT_GE(Clock::now() - t0, 80ms);
    peer.join();

    // A CR LF split over two parts still ends the receive at once: on the line end, not on the
    // silence after it, which would leave a time-out.
    std::thread peer2([&] {
        server.Send("ab\r");
        std::this_thread::sleep_for(20ms);
        server.Send("\ncd");
    });
    EXPECT_EQ(sock.RecvString(1000, Clock::now() + 5s), "ab\r\ncd");
    EXPECT_EQ(sock.LastError(), 0);
    peer2.join();

    EXPECT_EQ(sock.RecvString(20, Clock::now() + 5s), "");
}

// What the peer sees when the client is freed: lingering 0 s resets the connection at once,
// anything else closes it normally.
TEST(TcpSocketLinger, AppliesTheTimeInWholeSeconds) {
    struct Case {
        bool enable;
        int ms;
        bool reset;
    };
    for (const Case& c : {Case{true, 20, true}, Case{true, 999, true}, Case{true, 1000, false},
                          Case{false, 0, false}}) {
        SCOPED_TRACE(c.ms);
        LoopbackServer server(AF_INET);
        ASSERT_TRUE(server.Ok());
        {
            TTCPBlockSocket sock;
            sock.SetLinger(c.enable, c.ms);
            EXPECT_EQ(sock.LastError(), 0);
            sock.Connect("127.0.0.1", server.Port());
            ASSERT_EQ(sock.LastError(), 0);
            ASSERT_GE(server.Accept(), 0);
        }
        char b;
        const ssize_t n = recv(server.Client(), &b, 1, 0);
        if (c.reset) {
            EXPECT_EQ(n, -1);
            EXPECT_EQ(errno, ECONNRESET);
        } else {
            EXPECT_EQ(n, 0);
        }
    }
}

}  // namespace
