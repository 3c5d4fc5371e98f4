#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "link/exchange.h"
#include "link/fake_meter.h"
#include "link/link_harness.h"
#include "link/run_results.h"
#include "settings/settings.h"

namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

constexpr uint8_t Fill = 0xAA;  // what RecvBuf holds before a receive that must not touch it

// A read of 2 registers at 6 holding 230.5, as the meter answers it.
const std::vector<uint8_t> ReadPdu = {4, 4, 0x43, 0x66, 0x80, 0x00};

bool Untouched(const TLinkPort::TRecvBuf& B) {
    return std::all_of(B.begin(), B.end(), [](uint8_t b) { return b == Fill; });
}

std::vector<uint8_t> Stored(const TLinkPort::TRecvBuf& B, int32_t Len) {
    return {B.begin(), B.begin() + std::max(Len, 0)};
}

// The exchange of a link run against a fake meter, driven from the test's thread: no link
// thread, the stop request and the log lines in the test's hands.
template <class TMeter>
struct Exchange {
    TMeter Meter;
    TThreadControl Run;
    TRunResults Results;
    std::vector<std::string> Lines;
    TLinkExchange Link;
    explicit Exchange(int32_t Baud = 19200)
        : Link(Meter.MakePort(Run, Baud), Run, Results,
               [this](const std::string& Text) { Lines.push_back(Text); }) {
        Meter.SetInputFloat(6, 230.5f);
        Meter.SetInputFloat(8, 1.0f);
    }
    // Opens the link as a run does, without its events and log lines.
    void Open() {
        TLinkPort& Port = Link.Port();
        Port.Open();
        Port.Configure();
        Port.Connect(Meter.Host(), Meter.Port());
        EXPECT_EQ(Port.LastError(), 0);
        Link.RecvBuf.fill(Fill);
    }
    void Read(uint16_t Reg = 6, uint8_t Func = 4, uint16_t Data = 2) {
        Link.SendRequest(1, Func, Reg, Data, false);
        Link.ReceiveReply();
    }
};

struct TTcpMeter : TFakeTcpMeter {
    std::unique_ptr<TLinkPort> MakePort(const TThreadControl& Run, int32_t) const {
        return MakeTcpLinkPort(Run);
    }
};

// The serial meter has no host or port; the link's port is made with its line.
struct TRtuMeter : TFakeRtuMeter {
    TRtuMeter() { DevAddr = 1; }
    std::string Host() const { return {}; }
    std::string Port() const { return {}; }
    std::unique_ptr<TLinkPort> MakePort(const TThreadControl& Run, int32_t Baud) const {
        return MakeSerialLinkPort({Device(), Baud}, Run);
    }
};

using TcpExchange = Exchange<TTcpMeter>;
using RtuExchange = Exchange<TRtuMeter>;

enum class Want { Ok, NoReply, BadReply, Errno, NotReadable };

struct ReplyCase {
    const char* Name;
    TReplyHook Hook;
    Want Outcome;
    int32_t Len = 0;                  // RecvLen, after a failure too
    std::vector<uint8_t> Bytes = {};  // stored on success; the meter's own answer when empty
    int Errno = 0;
};

// After one request the counter is 1: the codes that carry it are -(1 + base).
template <class TX>
void RunReplyCases(const std::vector<ReplyCase>& Cases, const std::vector<uint8_t>& Answer) {
    for (const ReplyCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TX X;
        if (C.Hook) X.Meter.SetHook(C.Hook);
        X.Open();
        X.Read();
        auto& P = X.Link;
        switch (C.Outcome) {
            case Want::Ok:
                EXPECT_EQ(P.LastErr, 0);
                EXPECT_EQ(P.RecvLen, C.Len);
                EXPECT_EQ(Stored(P.RecvBuf, P.RecvLen), C.Bytes.empty() ? Answer : C.Bytes);
                break;
            case Want::NoReply:
                EXPECT_EQ(P.LastErr, -(1 + ecNoReplyBase));
                break;
            case Want::BadReply:
                EXPECT_EQ(P.LastErr, -(1 + ecBadReplyBase));
                break;
            case Want::Errno:
                EXPECT_EQ(P.LastErr, C.Errno);
                break;
            case Want::NotReadable:
                EXPECT_EQ(P.LastErr, ecRtuNotReadable);
                break;
        }
        if (C.Outcome != Want::Ok) {
            EXPECT_EQ(P.RecvLen, C.Len);
            EXPECT_TRUE(Untouched(P.RecvBuf));
        }
    }
}

TEST(TcpTransport, RequestFrameLogLineAndResultEvents) {
    TLinkRecorder Rec;
    TcpExchange X;
    X.Open();
    X.Link.Counter = 7;
    X.Link.SendRequest(1, 4, 6, 2, true);
    X.Link.ReceiveReply();

    ASSERT_EQ(X.Lines.size(), 1u);
    EXPECT_EQ(X.Lines[0], "00 07 00 00 00 06 01 04 00 06 00 02");
    const auto Got = X.Meter.Requests();
    ASSERT_EQ(Got.size(), 1u);
    EXPECT_EQ(Got[0].Frame, (std::vector<uint8_t>{0x00, 0x07, 0x00, 0x00, 0x00, 0x06, 0x01, 0x04,
                                                  0x00, 0x06, 0x00, 0x02}));
    PumpUntil([&] { return Rec.Events.size() >= 2; });
    EXPECT_EQ(Rec.Timeline, (std::vector<std::string>{"ev 78 0", "ev 77 0"}));
}

TEST(TcpTransport, CounterStartsAtZeroAndSkipsItAfterTheWrap) {
    TcpExchange X;
    X.Open();
    X.Read();
    X.Read();
    X.Link.Counter = 65534;
    for (int i = 0; i < 3; ++i) {
        X.Read();
        EXPECT_EQ(X.Link.LastErr, 0) << i;
    }
    std::vector<uint16_t> Ids;
    for (const auto& R : X.Meter.Requests()) Ids.push_back(R.TransId);
    EXPECT_EQ(Ids, (std::vector<uint16_t>{0, 1, 65534, 65535, 1}));
    EXPECT_EQ(X.Link.Counter, 2);
}

TEST(TcpTransport, ReplyIsReadWholeOrReportedAsAFailure) {
    const auto Answer = TcpFrame(0, 1, ReadPdu);
    const std::vector<ReplyCase> Cases = {
        {"whole", nullptr, Want::Ok, 13},
        {"three segments 100 ms apart",
         [](const TFakeRequest&, TFakeReply& R) {
             R.Pieces = {3, 5};
             R.Gap = 100ms;
         },
         Want::Ok, 13},
        {"late, within the wait", [](const TFakeRequest&, TFakeReply& R) { R.Delay = 350ms; },
         Want::Ok, 13},
        {"exception reply",
         [](const TFakeRequest& Q, TFakeReply& R) {
             R.Bytes = TcpFrame(Q.TransId, 1, ExceptionPdu(4, 2));
         },
         Want::Ok, 9, TcpFrame(0, 1, ExceptionPdu(4, 2))},
        {"a stale reply before the right one",
         [](const TFakeRequest& Q, TFakeReply& R) {
             auto Stale = TcpFrame(uint16_t(Q.TransId + 9), 1, {4, 2, 0x12, 0x34});
             R.Bytes.insert(R.Bytes.begin(), Stale.begin(), Stale.end());
         },
         Want::Ok, 13},
        {"after the wait", [](const TFakeRequest&, TFakeReply& R) { R.Delay = 700ms; },
         Want::NoReply},
        {"no answer", [](const TFakeRequest&, TFakeReply& R) { R.Bytes.clear(); }, Want::NoReply},
        {"only another transaction id",
         [](const TFakeRequest&, TFakeReply& R) { R.Bytes[1] ^= 0x40; }, Want::NoReply},
        {"protocol id not 0", [](const TFakeRequest&, TFakeReply& R) { R.Bytes[3] = 1; },
         Want::BadReply},
        {"length below unit and function",
         [](const TFakeRequest&, TFakeReply& R) {
             R.Bytes[5] = 1;
             R.Bytes.resize(7);
         },
         Want::BadReply},
        {"header only", [](const TFakeRequest&, TFakeReply& R) { R.Bytes.resize(7); },
         Want::BadReply},
        {"cut short by the peer closing",
         [](const TFakeRequest&, TFakeReply& R) {
             R.Bytes.resize(10);
             R.Close = true;
         },
         Want::Errno,
         0,
         {},
         ECONNRESET},
        {"peer closed without a byte",
         [](const TFakeRequest&, TFakeReply& R) {
             R.Bytes.clear();
             R.Close = true;
         },
         Want::Errno,
         0,
         {},
         ECONNRESET},
        // Same error number as a close, but the receive itself failed.
        {"connection reset",
         [](const TFakeRequest&, TFakeReply& R) {
             R.Bytes.clear();
             R.Close = true;
             R.Reset = true;
         },
         Want::Errno,
         -1,
         {},
         ECONNRESET},
    };
    RunReplyCases<TcpExchange>(Cases, Answer);
}

TEST(TcpTransport, LateAnswerToAnEarlierRequestIsSkipped) {
    TcpExchange X;
    X.Meter.SetHook([](const TFakeRequest& Q, TFakeReply& R) {
        if (Q.Register == 6) R.Delay = 700ms;
    });
    X.Open();
    X.Read(6);
    EXPECT_EQ(X.Link.LastErr, -(1 + ecNoReplyBase));
    // The meter answers the first request while the second waits; that answer must not be
    // taken for the second's.
    X.Read(8);
    EXPECT_EQ(X.Link.LastErr, 0);
    EXPECT_EQ(Stored(X.Link.RecvBuf, X.Link.RecvLen),
              TcpFrame(1, 1, {4, 4, 0x3F, 0x80, 0x00, 0x00}));
}

TEST(TcpTransport, LongReplyStores512AndReadsPastTheRest) {
    // A function whose reply length only its header tells, as a manual command may ask for.
    std::vector<uint8_t> Long(600, 0);
    Long[0] = 0x41;
    for (size_t i = 1; i < Long.size(); ++i) Long[i] = uint8_t(i);
    const auto Whole = TcpFrame(0, 1, Long);
    const std::vector<uint8_t> First512(Whole.begin(), Whole.begin() + 512);
    struct Case {
        const char* Name;
        std::vector<size_t> Pieces;
        Ms Gap;
    };
    // The excess may come after the stored part, as long as it comes within the wait.
    const Case Cases[] = {{"in one piece", {}, 0ms}, {"excess 150 ms later", {520}, 150ms}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TcpExchange X;
        X.Meter.SetHook([&](const TFakeRequest& Q, TFakeReply& R) {
            if (Q.Index != 0) return;
            R.Bytes = TcpFrame(Q.TransId, 1, Long);
            R.Pieces = C.Pieces;
            R.Gap = C.Gap;
        });
        X.Open();
        X.Read(6, 0x41);
        EXPECT_EQ(X.Link.LastErr, 0);
        ASSERT_EQ(X.Link.RecvLen, 512);
        EXPECT_EQ(Stored(X.Link.RecvBuf, 512), First512);
        EXPECT_EQ(X.Link.RecvBuf[512], Fill);
        // Nothing of the long reply is left to spoil the next exchange.
        X.Read();
        EXPECT_EQ(X.Link.LastErr, 0);
        EXPECT_EQ(Stored(X.Link.RecvBuf, X.Link.RecvLen), TcpFrame(1, 1, ReadPdu));
    }
}

// A header that is no Modbus one gives no frame boundary to read to: what the peer has sent with
// it goes too, and the next exchange is good. The rejected bytes are kept for a manual command.
TEST(TcpTransport, BadHeaderTakesWhatCameWithItAndTheNextExchangeIsGood) {
    const std::string Text = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
    struct Case {
        const char* Name;
        std::function<std::vector<uint8_t>(const TFakeRequest&)> Bad;
    };
    const Case Cases[] = {
        {"protocol id 1",
         [](const TFakeRequest& Q) {
             auto B = TcpFrame(Q.TransId, 1, ReadPdu);
             B[3] = 1;
             return B;
         }},
        {"a text reply",
         [&](const TFakeRequest&) { return std::vector<uint8_t>(Text.begin(), Text.end()); }},
        {"length 1 and then more",
         [](const TFakeRequest& Q) {
             auto B = TcpFrame(Q.TransId, 1, ReadPdu);
             B[5] = 1;
             return B;
         }},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TcpExchange X;
        std::vector<uint8_t> Sent;
        X.Meter.SetHook([&](const TFakeRequest& Q, TFakeReply& R) {
            if (Q.Index == 0) R.Bytes = Sent = C.Bad(Q);
        });
        X.Open();
        X.Read();
        EXPECT_EQ(X.Link.LastErr, -(1 + ecBadReplyBase));
        EXPECT_EQ(X.Link.RecvLen, 0);
        EXPECT_TRUE(Untouched(X.Link.RecvBuf));
        EXPECT_EQ(X.Link.Port().Rejected(), Sent);
        for (uint16_t Next = 2; Next <= 3; ++Next) {
            X.Read();
            EXPECT_EQ(X.Link.LastErr, 0) << Next;
            EXPECT_EQ(Stored(X.Link.RecvBuf, X.Link.RecvLen), TcpFrame(Next - 1, 1, ReadPdu));
            EXPECT_TRUE(X.Link.Port().Rejected().empty());
        }
    }
}

// A peer that keeps sending frames under foreign ids must not hold the receive past its wait.
TEST(TcpTransport, StreamOfForeignRepliesEndsWithinTheReplyWait) {
    static constexpr auto Flood = 20s;
    TcpExchange X;
    X.Meter.SetHook([](const TFakeRequest& Q, TFakeReply& R) {
        if (Q.Index != 0) return;
        R.Bytes = ForeignTcpFrame(Q.TransId);
        R.Flood = Flood;
    });
    X.Open();
    const auto T0 = std::chrono::steady_clock::now();
    X.Read();
    const auto Took = std::chrono::steady_clock::now() - T0;
    EXPECT_EQ(X.Link.LastErr, -(1 + ecNoReplyBase));
    EXPECT_EQ(X.Link.RecvLen, 0);
    EXPECT_TRUE(Untouched(X.Link.RecvBuf));
    EXPECT_GE(Took, 500ms);
    // Ended while the stream still came, not with it.
    EXPECT_LT(Took, Flood);
}

// A peer that trickles bytes without a line end keeps the drain before a poll taking them in: it
// ends after the reply wait, and at once when the run is asked to stop.
TEST(TcpTransport, DrainOfATrickleEndsAfterTheReplyWaitOrOnAStop) {
    static constexpr auto Trickle = 20s;
    TcpExchange X;
    X.Meter.SetHook([](const TFakeRequest& Q, TFakeReply& R) {
        if (Q.Index == 0) R.Trickle = Trickle;
    });
    X.Open();
    X.Read();
    ASSERT_EQ(X.Link.LastErr, 0);
    auto Drain = [&] {
        const auto T0 = std::chrono::steady_clock::now();
        X.Link.Port().Drain();
        return std::chrono::steady_clock::now() - T0;
    };
    const auto Took = Drain();
    EXPECT_GE(Took, 450ms) << "the trickle did not keep the drain going";
    EXPECT_LT(Took, Trickle) << "the drain followed the trickle";

    std::thread Stop([&] {
        std::this_thread::sleep_for(100ms);
        X.Run.Terminate();
    });
    const auto Stopped = Drain();
    Stop.join();
    // The stop comes 100 ms in: the drain ends before an unstopped one reaches its reply wait.
    EXPECT_LT(Stopped, Took);
}

TEST(RtuTransport, RequestFrameAndLogLine) {
    TLinkRecorder Rec;
    RtuExchange X;
    X.Open();
    X.Link.SendRequest(1, 4, 6, 70, true);
    ASSERT_EQ(X.Lines.size(), 1u);
    EXPECT_EQ(X.Lines[0], "01 04 00 06 00 46 91 F9");
    ASSERT_TRUE(PumpUntil([&] { return X.Meter.RequestCount() == 1; }));
    EXPECT_EQ(X.Meter.Requests()[0].Frame,
              (std::vector<uint8_t>{0x01, 0x04, 0x00, 0x06, 0x00, 0x46, 0x91, 0xF9}));
}

TEST(RtuTransport, ReplyIsStoredOnlyWithItsChecksumAndAddress) {
    const auto Answer = RtuFrame(1, ReadPdu);
    auto WithStray = [](std::vector<uint8_t> B) {
        B.push_back(0xE7);
        return B;
    };
    const std::vector<ReplyCase> Cases = {
        {"whole", nullptr, Want::Ok, 9},
        {"pieces closer than the 50 ms pause",
         [](const TFakeRequest&, TFakeReply& R) {
             R.Pieces = {3, 3};
             R.Gap = 15ms;
         },
         Want::Ok, 9},
        {"exception reply",
         [](const TFakeRequest&, TFakeReply& R) { R.Bytes = RtuFrame(1, ExceptionPdu(4, 2)); },
         Want::Ok, 5, RtuFrame(1, ExceptionPdu(4, 2))},
        {"wrong CRC", [](const TFakeRequest&, TFakeReply& R) { R.Bytes.back() ^= 1; },
         Want::BadReply},
        // Unit 2 answering a request to unit 1: its values are not this meter's.
        {"another device's reply",
         [](const TFakeRequest&, TFakeReply& R) { R.Bytes = RtuFrame(2, ReadPdu); },
         Want::BadReply},
        // Bytes after a frame whose function code gives its length are no part of it.
        {"a stray byte after the reply",
         [&](const TFakeRequest&, TFakeReply& R) { R.Bytes = WithStray(R.Bytes); }, Want::Ok, 9},
        {"a stray byte after an exception reply",
         [&](const TFakeRequest&, TFakeReply& R) {
             R.Bytes = WithStray(RtuFrame(1, ExceptionPdu(4, 2)));
         },
         Want::Ok, 5, RtuFrame(1, ExceptionPdu(4, 2))},
        {"byte count beyond what came",
         [](const TFakeRequest&, TFakeReply& R) {
             R.Bytes = RtuFrame(1, {4, 8, 0x43, 0x66, 0x80, 0x00});
         },
         Want::BadReply},
        // The line fell silent after the first piece: the gather ends there.
        {"pieces farther apart than the pause",
         [](const TFakeRequest&, TFakeReply& R) {
             R.Pieces = {4};
             R.Gap = 150ms;
         },
         Want::BadReply},
        // CRC-16 of no bytes is FFFF: two bytes FF FF would pass a bare checksum test.
        {"two bytes",
         [](const TFakeRequest&, TFakeReply& R) {
             R.Bytes = {0xFF, 0xFF};
         },
         Want::BadReply},
        {"silent", [](const TFakeRequest&, TFakeReply& R) { R.Bytes.clear(); }, Want::NotReadable},
    };
    RunReplyCases<RtuExchange>(Cases, Answer);

    // A broadcast asks no device in particular: whatever comes is taken as before.
    RtuExchange X;
    X.Meter.SetHook([](const TFakeRequest&, TFakeReply& R) { R.Bytes = RtuFrame(1, ReadPdu); });
    X.Open();
    X.Link.SendRequest(0, 4, 6, 2, false);
    X.Link.ReceiveReply();
    EXPECT_EQ(X.Link.LastErr, 0);
    EXPECT_EQ(Stored(X.Link.RecvBuf, X.Link.RecvLen), RtuFrame(1, ReadPdu));
}

// RTU has no transaction id: a reply is taken only when it answers the request just sent, from
// the device asked, under its function code or that code's exception form, with the length the
// request implies. Anything else is rejected like a bad checksum, its bytes kept for the dump.
TEST(RtuTransport, ReplyMustAnswerTheRequestItFollows) {
    struct TReq {
        uint8_t Func;
        uint16_t Reg;
        uint16_t Data;
    };
    const TReq Read2 = {4, 6, 2};
    const TReq Coil1On = {5, 1, 0xFF00};
    const std::vector<uint8_t> CoilEcho = RtuFrame(1, {5, 0, 1, 0xFF, 0});
    // A function whose length only the silence tells: the CRC covers the whole gather.
    std::vector<uint8_t> Long(597, 0x5A);
    Long[0] = 0x41;
    const auto LongFrame = RtuFrame(1, Long);  // 600 bytes with a good CRC
    struct Case {
        const char* Name;
        TReq Req;
        std::vector<uint8_t> Reply;
        int32_t Len;  // stored; 0: rejected
    };
    const Case Cases[] = {
        {"a read, its reply", Read2, RtuFrame(1, ReadPdu), 9},
        {"a read, another function code", Read2, RtuFrame(1, {3, 4, 0x43, 0x66, 0x80, 0}), 0},
        {"a read, the reply to a read of 3 registers", Read2,
         RtuFrame(1, {4, 6, 0x43, 0x66, 0x80, 0, 0x3F, 0x80}), 0},
        {"a read, the reply to a read of 1 register", Read2, RtuFrame(1, {4, 2, 0x43, 0x66}), 0},
        {"a read, its exception", Read2, RtuFrame(1, ExceptionPdu(4, 2)), 5},
        {"a read, another function's exception", Read2, RtuFrame(1, ExceptionPdu(5, 2)), 0},
        {"a coil write, its echo", Coil1On, CoilEcho, 8},
        {"a coil write, its echo and a stray byte", Coil1On,
         [&] {
             auto B = CoilEcho;
             B.push_back(0xE7);
             return B;
         }(),
         8},
        {"a coil write, another coil's echo", Coil1On, RtuFrame(1, {5, 0, 0, 0xFF, 0}), 0},
        {"a coil write, the other state's echo", Coil1On, RtuFrame(1, {5, 0, 1, 0, 0}), 0},
        {"a coil write, a read reply", Coil1On, RtuFrame(1, ReadPdu), 0},
        {"a coil write, its exception", Coil1On, RtuFrame(1, ExceptionPdu(5, 3)), 5},
        {"a read, another device's reply", Read2, RtuFrame(2, ReadPdu), 0},
        {"an unknown function, 600 bytes", {0x41, 6, 2}, LongFrame, 512},
        {"an unknown function, a read reply", {0x41, 6, 2}, RtuFrame(1, ReadPdu), 0},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        RtuExchange X;
        X.Meter.SetHook([&](const TFakeRequest&, TFakeReply& R) { R.Bytes = C.Reply; });
        X.Open();
        X.Read(C.Req.Reg, C.Req.Func, C.Req.Data);
        const auto& L = X.Link;
        if (C.Len > 0) {
            EXPECT_EQ(L.LastErr, 0);
            EXPECT_EQ(Stored(L.RecvBuf, L.RecvLen),
                      std::vector<uint8_t>(C.Reply.begin(), C.Reply.begin() + C.Len));
            EXPECT_TRUE(L.Port().Rejected().empty());
        } else {
            EXPECT_EQ(L.LastErr, -(1 + ecBadReplyBase));
            EXPECT_EQ(L.RecvLen, 0);
            EXPECT_TRUE(Untouched(L.RecvBuf));
            EXPECT_EQ(L.Port().Rejected(), C.Reply) << "the dump shows what came";
        }
    }
}

// A reply that comes after its request gave up waiting lies on the line when the next request
// goes out. It is set aside before that request, not gathered as the start of its reply, even
// where it has the very shape of the reply expected.
TEST(RtuTransport, ALateReplyWaitingBeforeARequestIsSetAside) {
    RtuExchange X;
    X.Meter.SetHook([](const TFakeRequest& Q, TFakeReply& R) {
        if (Q.Index == 0) R.Delay = 600ms;
    });
    X.Open();
    X.Read(8);
    EXPECT_EQ(X.Link.LastErr, ecRtuNotReadable);
    ASSERT_TRUE(PumpUntil([&] { return X.Meter.DeliveredCount() == 1; }));
    X.Read(6);
    EXPECT_EQ(X.Link.LastErr, 0);
    EXPECT_EQ(Stored(X.Link.RecvBuf, X.Link.RecvLen), RtuFrame(1, ReadPdu))
        << "the late reply to the read at 8 was taken";
}

// After a failed exchange the line is held for one more reply wait before the next request; a
// stop request ends the hold at once, and the request it held back never goes out.
TEST(RtuTransport, HoldAfterAFailureEndsAtAStopWithoutTheRequest) {
    RtuExchange X;
    X.Meter.SetHook([](const TFakeRequest& Q, TFakeReply& R) {
        if (Q.Index == 0) R.Bytes.clear();
    });
    X.Open();
    X.Read(8);
    ASSERT_EQ(X.Link.LastErr, ecRtuNotReadable);
    const auto T0 = std::chrono::steady_clock::now();
    X.Read(6);
    EXPECT_GE(std::chrono::steady_clock::now() - T0, 500ms) << "the hold was skipped";
    EXPECT_EQ(X.Link.LastErr, 0);

    X.Meter.SetHook([](const TFakeRequest&, TFakeReply& R) { R.Bytes.clear(); });
    X.Read(8);
    ASSERT_EQ(X.Link.LastErr, ecRtuNotReadable);
    const size_t Asked = X.Meter.RequestCount();
    std::thread Stopper([&] {
        std::this_thread::sleep_for(100ms);
        X.Run.Terminate();
    });
    const auto T1 = std::chrono::steady_clock::now();
    X.Read(6);
    const auto Took = std::chrono::steady_clock::now() - T1;
    Stopper.join();
    EXPECT_LT(Took, 400ms) << "the hold outlived the stop";
    EXPECT_EQ(X.Link.LastErr, -(int32_t(Asked) + 1 + ecNoReplyBase));
    EXPECT_EQ(X.Meter.RequestCount(), Asked) << "a request went out after the stop";
}

// Over TCP the transaction id tells the replies apart; one under our id must still answer the
// request in function code and length.
TEST(TcpTransport, ReplyUnderOurIdMustAnswerTheRequest) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Pdu;
        bool Taken;
    };
    const Case Cases[] = {
        {"its reply", ReadPdu, true},
        {"its exception", ExceptionPdu(4, 2), true},
        {"another function code", {3, 4, 0x43, 0x66, 0x80, 0}, false},
        {"the reply to a read of 3 registers", {4, 6, 0x43, 0x66, 0x80, 0, 0x3F, 0x80}, false},
        {"a byte count that the length does not carry", {4, 4, 0x43, 0x66}, false},
        {"another function's exception", ExceptionPdu(5, 2), false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TcpExchange X;
        std::vector<uint8_t> Sent;
        X.Meter.SetHook([&](const TFakeRequest& Q, TFakeReply& R) {
            if (Q.Index == 0) R.Bytes = Sent = TcpFrame(Q.TransId, 1, C.Pdu);
        });
        X.Open();
        X.Read();
        if (C.Taken) {
            EXPECT_EQ(X.Link.LastErr, 0);
            EXPECT_EQ(Stored(X.Link.RecvBuf, X.Link.RecvLen), Sent);
        } else {
            EXPECT_EQ(X.Link.LastErr, -(1 + ecBadReplyBase));
            EXPECT_TRUE(Untouched(X.Link.RecvBuf));
            EXPECT_EQ(X.Link.Port().Rejected(), Sent);
        }
        // The frame was read to its end: the next exchange is good.
        X.Read();
        EXPECT_EQ(X.Link.LastErr, 0);
        EXPECT_EQ(Stored(X.Link.RecvBuf, X.Link.RecvLen), TcpFrame(1, 1, ReadPdu));
    }
}

TEST(RtuTransport, ReplyWaitFollowsTheBaudRate) {
    const std::pair<int32_t, int32_t> Cases[] = {{9000, 2000}, {9001, 500}, {115200, 500}};
    for (auto [Baud, Wait] : Cases) {
        RtuExchange P(Baud);
        EXPECT_EQ(P.Link.ReplyTimeout, Wait) << Baud;
    }
    RtuExchange X;
    X.Meter.SetHook([](const TFakeRequest&, TFakeReply& R) { R.Bytes.clear(); });
    X.Open();
    const auto T0 = std::chrono::steady_clock::now();
    X.Read();
    EXPECT_GE(std::chrono::steady_clock::now() - T0, 500ms);
    EXPECT_EQ(X.Link.LastErr, ecRtuNotReadable);
}

// A line that talks on and on is cut by the byte cap or by the time limit, whichever comes first;
// a stop request cuts it once the reply wait and the longest frame (147 ms at 19200 baud) have
// passed.
TEST(RtuTransport, GatherEndsOnALineThatNeverFallsSilent) {
    struct Case {
        const char* Name;
        size_t Chunk;
        bool Stop;
    };
    const Case Cases[] = {
        {"fast talker, byte cap", 64, false},
        // 100 bytes a second: the cap alone would hold the receive for 41 s.
        {"slow talker, time limit", 1, false},
        {"slow talker, stop request", 1, true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        RtuExchange X;
        X.Open();
        std::atomic<bool> Quiet{false};
        std::thread Talker([&] {
            const std::vector<uint8_t> Chunk(C.Chunk, 0x55);
            while (!Quiet) {
                X.Meter.Write(Chunk);
                std::this_thread::sleep_for(10ms);
            }
        });
        if (C.Stop) X.Run.Terminate();
        const auto T0 = std::chrono::steady_clock::now();
        X.Link.ReceiveReply();
        const auto Took = std::chrono::steady_clock::now() - T0;
        // The talker never stops by itself: a receive it held would not end at all.
        EXPECT_LT(Took, 10s) << "held by the talker";
        if (C.Stop) EXPECT_GE(Took, 640ms) << "cut before the longest frame could have come";
        EXPECT_EQ(X.Link.LastErr, -ecBadReplyBase);
        Quiet = true;
        Talker.join();
    }
}

// A Disconnect while a reply comes in must not cut it: the stopped turn finishes its requests.
TEST(RtuTransport, StopRequestDoesNotCutAReplyInFlight) {
    struct Case {
        const char* Name;
        int32_t Baud;
        uint16_t Count;  // registers asked for
        size_t Piece;    // the reply comes in pieces of this many bytes, Gap apart
        Ms Gap;
    };
    const Case Cases[] = {
        {"short reply", 19200, 2, 3, 30ms},
        // 255 bytes at 11 bits each take 2.3 s at 1200 baud, longer than the reply wait.
        {"longest reply at 1200 baud", 1200, 125, 4, 37ms},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        RtuExchange X(C.Baud);
        X.Meter.SetHook([&](const TFakeRequest&, TFakeReply& R) {
            R.Pieces.assign(R.Bytes.size() / C.Piece, C.Piece);
            R.Gap = C.Gap;
        });
        X.Open();
        X.Run.Terminate();
        X.Link.SendRequest(1, 4, 6, C.Count, false);
        X.Link.ReceiveReply();
        EXPECT_EQ(X.Link.LastErr, 0);
        EXPECT_EQ(X.Link.RecvLen, 5 + 2 * C.Count);
    }
}

}  // namespace
