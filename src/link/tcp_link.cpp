// Modbus TCP side of the link: MBAP-framed requests over one client socket.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "link/codec.h"
#include "link/link_port.h"
#include "platform/fd_wait.h"
#include "platform/tcp_socket.h"
#include "platform/thread.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int HeaderLen = 7;  // transaction id, protocol id, length, unit id

uint16_t Word(const uint8_t* P) {
    return uint16_t(P[0] << 8 | P[1]);
}

// A port text that the look-up reads as a number (glibc's getaddrinfo does so whenever strtoul
// takes the whole text, blanks and signs included, and the empty text as 0) must be decimal
// digits only, 1 to 65535: the look-up would take a larger number modulo 65536 and reach another
// service. Any other text is a service name, looked up in the services list.
bool IsPortAccepted(const std::string& Text) {
    char* End = nullptr;
    std::strtoul(Text.c_str(), &End, 10);
    if (*End != '\0') return true;  // a name
    if (Text.empty()) return false;
    unsigned Value = 0;
    for (const char c : Text) {
        if (c < '0' || c > '9') return false;
        Value = Value * 10 + unsigned(c - '0');
        if (Value > 65535) return false;
    }
    return Value >= 1;
}

class TTcpLinkPort final : public TLinkPort {
  public:
    explicit TTcpLinkPort(const TThreadControl& Run) : Run(Run) {}

    bool IsSerial() const override { return false; }

    // Linger 20 ms, which the socket applies as 0 s: closing never waits for unsent data.
    void Open() override { Sock.SetLinger(true, 20); }
    void Configure() override {}
    // A port number out of range connects nowhere, rather than to whatever it wraps to.
    void Connect(const std::string& Host, const std::string& Port) override {
        if (!IsPortAccepted(Port)) {
            PortError = BadTcpPortError;
            return;
        }
        Sock.Connect(Host, Port);
    }
    int LastError() const override { return PortError != 0 ? PortError : Sock.LastError(); }

    int32_t ReplyTimeoutMs() const override { return ReplyTimeout; }

    TLinkFrame BuildFrame(uint8_t Addr, uint8_t Func, uint16_t Reg, uint16_t Data,
                          uint16_t Counter) override {
        SentTransId = Counter;
        Sent = {Func, Reg, Data};
        TLinkFrame F;
        // Transaction id, protocol 0, and the length of what follows: the body's six bytes.
        F.Bytes = {uint8_t(Counter >> 8), uint8_t(Counter), 0, 0, 0, 6};
        const auto Body = RequestBody(Addr, Func, Reg, Data);
        std::copy(Body.begin(), Body.end(), F.Bytes.begin() + 6);
        F.Len = 12;
        return F;
    }
    bool CanWrite(int TimeoutMs) override { return Sock.CanWrite(TimeoutMs); }
    void Send(const TLinkFrame& Frame) override { Sock.SendBuffer(Frame.Bytes.data(), Frame.Len); }

    int32_t Receive(TRecvBuf& RecvBuf, int32_t& RecvLen, uint16_t Counter,
                    int32_t TimeoutMs) override;
    // Never asked for over TCP; a plain receive would do.
    int32_t Flush(TRecvBuf& RecvBuf, int32_t& RecvLen, uint16_t Counter,
                  int32_t TimeoutMs) override {
        return Receive(RecvBuf, RecvLen, Counter, TimeoutMs);
    }

    // Every byte pending, until 50 ms pass with nothing new. A peer that trickles bytes without a
    // line end would hold it for as long as it likes: the reply wait bounds it, and a stop ends it.
    void Drain() override {
        Sock.RecvString(50, Clock::now() + std::chrono::milliseconds(ReplyTimeout),
                        [this] { return Run.TerminateRequested.load(); });
    }

    int DataIndex() const override { return 9; }
    uint8_t PollUnit(uint8_t) const override { return 1; }
    int32_t TextDumpLen(int32_t RecvLen) const override { return RecvLen; }

  private:
    // Outcome of a frame that stopped before its end: the connection's own error when it
    // failed or closed, a bad reply when only time ran out.
    int32_t Broken(int32_t& RecvLen, int32_t OnTimeout) const;
    // Reads past Len bytes within Deadline; false when they did not all come.
    bool Skip(int Len, Clock::time_point Deadline);

    static constexpr int32_t ReplyTimeout = 500;

    const TThreadControl& Run;
    TTCPBlockSocket Sock;
    int PortError = 0;
    uint16_t SentTransId = 0;
    TSentRequest Sent;
};

int32_t TTcpLinkPort::Broken(int32_t& RecvLen, int32_t OnTimeout) const {
    const int Err = Sock.LastError();
    if (Err == ETIMEDOUT) {
        RecvLen = 0;
        return OnTimeout;
    }
    // 104 with the peer's orderly close is no failed receive; a reset or any other error is.
    RecvLen = Sock.PeerClosed() ? 0 : -1;
    return Err;
}

bool TTcpLinkPort::Skip(int Len, Clock::time_point Deadline) {
    std::array<uint8_t, MaxStored> Scrap;
    while (Len > 0) {
        const int Part = std::min<int>(Len, Scrap.size());
        if (Sock.RecvBufferExact(Scrap.data(), Part, Deadline) < Part) return false;
        Len -= Part;
    }
    return true;
}

// A reply may come in several segments, so it is read as its header and then as many bytes as
// the header announces, all within one deadline. A reply that carries another transaction id
// answers an earlier request that gave up waiting: it is read past, and the wait goes on. Every
// frame is read to its announced end, so the next exchange starts at a frame boundary. A frame
// under our id whose function code or length does not answer the request is rejected.
int32_t TTcpLinkPort::Receive(TRecvBuf& RecvBuf, int32_t& RecvLen, uint16_t Counter,
                              int32_t TimeoutMs) {
    const int32_t NoReply = -(Counter + ecNoReplyBase);
    const int32_t BadReply = -(Counter + ecBadReplyBase);
    const auto Deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
    FRejected.clear();
    if (!Sock.CanRead(TimeoutMs)) {
        RecvLen = 0;
        return NoReply;
    }
    std::array<uint8_t, MaxStored> Reply;
    for (;;) {
        const int Got = Sock.RecvBufferExact(Reply.data(), HeaderLen, Deadline);
        if (Got < HeaderLen) {
            Reject(Reply.data(), size_t(std::max(Got, 0)));
            return Broken(RecvLen, Got > 0 ? BadReply : NoReply);
        }
        const uint16_t TransId = Word(&Reply[0]);
        const uint16_t Protocol = Word(&Reply[2]);
        const uint16_t Length = Word(&Reply[4]);
        // Length counts the unit id and at least a function code.
        if (Protocol != 0 || Length < 2) {
            // No frame boundary can be found after such a header: what the peer has sent so far
            // goes with it, or its rest would fail the next few exchanges too.
            const std::string Rest = Sock.DiscardPending();
            std::copy_n(Rest.begin(), std::min<size_t>(Rest.size(), MaxStored - HeaderLen),
                        Reply.begin() + HeaderLen);
            Reject(Reply.data(), HeaderLen + Rest.size());
            RecvLen = 0;
            return BadReply;
        }
        const bool Ours = TransId == SentTransId;
        const int Body = Length - 1;
        const int Kept = std::min(Body, MaxStored - HeaderLen);
        const int GotBody = Sock.RecvBufferExact(Reply.data() + HeaderLen, Kept, Deadline);
        if (GotBody < Kept || !Skip(Body - Kept, Deadline)) {
            if (Ours) Reject(Reply.data(), size_t(HeaderLen + std::max(GotBody, 0)));
            return Broken(RecvLen, Ours ? BadReply : NoReply);
        }
        if (Ours) {
            // The id is ours, yet a peer that mixes up its answers may still send another
            // request's reply under it: the function code and the length must fit too.
            const int32_t Pdu = ImpliedPduLength(Sent, {Reply.data() + HeaderLen, size_t(Kept)});
            if (Pdu < 0 || (Pdu > 0 && Pdu != Body)) {
                Reject(Reply.data(), size_t(HeaderLen + Kept));
                RecvLen = 0;
                return BadReply;
            }
            std::copy_n(Reply.begin(), HeaderLen + Kept, RecvBuf.begin());
            RecvLen = HeaderLen + Kept;
            return 0;
        }
        // Tested before each further frame: a peer that streams foreign frames keeps the socket
        // readable, and a zero-time readiness test past the deadline would never say no.
        if (Clock::now() >= Deadline || !Sock.CanRead(MsUntil(Deadline))) {
            RecvLen = 0;
            return NoReply;
        }
    }
}

}  // namespace

std::unique_ptr<TLinkPort> MakeTcpLinkPort(const TThreadControl& Run) {
    return std::make_unique<TTcpLinkPort>(Run);
}
