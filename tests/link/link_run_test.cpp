#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <regex>

#include "formatting/format_helpers.h"
#include "link/fake_meter.h"
#include "link/link_harness.h"
#include "link/link_port.h"
#include "link/link_thread.h"
#include "platform/serial_port.h"
#include "platform/tcp_socket.h"
#include "settings/settings.h"

namespace {

using namespace std::chrono_literals;

bool IsPoll(const TFakeRequest& R) {
    return R.Function == 4 && R.Register == 6 && R.Data == 70;
}

bool Saw(const TFakeMeter& M, const std::function<bool(const TFakeRequest&)>& Pred) {
    for (const auto& R : M.Requests())
        if (Pred(R)) return true;
    return false;
}

int IndexOf(const TFakeMeter& M, const std::function<bool(const TFakeRequest&)>& Pred) {
    for (const auto& R : M.Requests())
        if (Pred(R)) return R.Index;
    return -1;
}

std::string HexLine(const std::vector<uint8_t>& Bytes, const char* Sep = " ") {
    std::string T;
    for (size_t i = 0; i < Bytes.size(); ++i) T += (i ? Sep : "") + Hex2(Bytes[i]);
    return T;
}

// Pumps until the run has ended and everything it posted has been delivered.
void Finish(const std::shared_ptr<TThreadControl>& C) {
    ASSERT_TRUE(WaitFinished(C));
    ProcessMessages();
}

void SetLine(const std::string& Device, int32_t Baud = 19200, char Parity = 'N',
             int32_t StopBits = 0, uint8_t Addr = 1) {
    SetSerialLine({Device, Baud, 8, Parity, StopBits});
    DevAddr = Addr;
}

std::vector<std::string> Slice(const std::vector<std::string>& V, int From, int Count) {
    if (From < 0 || From + Count > int(V.size())) return {};
    return {V.begin() + From, V.begin() + From + Count};
}

// Not pending across tests: a command left in the slot would go to the next run.
struct LinkRun : ::testing::Test {
    void SetUp() override { CmdSlot.Take(); }
    void TearDown() override { CmdSlot.Take(); }
};

void WriteCommand(int32_t Kind, uint8_t Addr, uint8_t Func, uint16_t Reg, uint16_t Data) {
    CmdSlot.Write({Kind, Addr, Func, Reg, Data});
}

TEST_F(LinkRun, LinkThatCannotOpenEndsWithTwoDisconnects) {
    int Free = 0;
    {
        // A port that was free a moment ago: nothing listens there.
        const int S = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Len = sizeof A;
        ASSERT_EQ(bind(S, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
        getsockname(S, reinterpret_cast<sockaddr*>(&A), &Len);
        Free = ntohs(A.sin_port);
        close(S);
    }
    TFakeRtuMeter Meter;
    TBlockSerial Holder;  // the device stays locked, as by a run that has not ended yet
    // The resolver would take a port past 65535 modulo 65536: to this meter, which must see no
    // connection.
    TFakeTcpMeter Wrapped;
    const std::string PastTheRange = std::to_string(std::stoi(Wrapped.Port()) + 65536);
    const std::string BadPort = "Connection error:" + std::to_string(BadTcpPortError);
    const std::string NoSuchService =
        "Connection error:" + std::to_string(TTCPBlockSocket::ResolveErrorBase - EAI_SERVICE);
    Holder.Connect(Meter.Device());
    ASSERT_EQ(Holder.LastError(), 0);

    struct Case {
        const char* Name;
        std::function<std::shared_ptr<TThreadControl>()> Start;
        const char* Kind;
        const char* Error;
    };
    const Case Cases[] = {
        {"nothing listens",
         [&] { return StartLink<TClntTcpTh>("127.0.0.1", std::to_string(Free)); }, "TCP",
         "Connection error:111"},
        {"port past 65535", [&] { return StartLink<TClntTcpTh>("127.0.0.1", PastTheRange); }, "TCP",
         BadPort.c_str()},
        {"port 0", [&] { return StartLink<TClntTcpTh>("127.0.0.1", "0"); }, "TCP", BadPort.c_str()},
        {"port empty", [&] { return StartLink<TClntTcpTh>("127.0.0.1", ""); }, "TCP",
         BadPort.c_str()},
        {"port a number with a sign", [&] { return StartLink<TClntTcpTh>("127.0.0.1", "+502"); },
         "TCP", BadPort.c_str()},
        {"port a name no service has", [&] { return StartLink<TClntTcpTh>("127.0.0.1", "502x"); },
         "TCP", NoSuchService.c_str()},
        {"no such device",
         [&] {
             SetLine("/nonexistent/ttyMeter");
             return StartLink<TSerialTh>("127.0.0.1", "502");
         },
         "RTU", "Connection error:2"},
        {"device locked",
         [&] {
             SetLine(Meter.Device());
             return StartLink<TSerialTh>("127.0.0.1", "502");
         },
         "RTU", "Connection error:16"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TLinkRecorder Rec;
        Finish(C.Start());
        EXPECT_EQ(Rec.Timeline,
                  (std::vector<std::string>{"ev 72 0", std::string(C.Kind) + " Start...", "ev 20 0",
                                            C.Error, "ev 70 0", "ev 70 0"}));
    }
    EXPECT_EQ(Wrapped.RequestCount(), 0u);
}

// A port given by name reaches the port that the services list gives that name.
TEST_F(LinkRun, PortNamedAfterAServiceConnectsToItsNumber) {
    const servent* Service = getservbyname("hkp", "tcp");
    if (!Service) GTEST_SKIP() << "no \"hkp\" in the services list";
    const int Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    A.sin_port = uint16_t(Service->s_port);
    const int One = 1;
    setsockopt(Listener, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
    if (bind(Listener, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0 ||
        listen(Listener, 1) != 0) {
        close(Listener);
        GTEST_SKIP() << "the service's port is taken";
    }
    TLinkRecorder Rec;
    const auto Control = StartLink<TClntTcpTh>("127.0.0.1", "hkp");
    EXPECT_TRUE(PumpUntil([&] { return Rec.HasLine("Connected... 127.0.0.1:hkp"); }));
    // The connection waits in the listener's queue: the run reached this port and no other.
    pollfd Queued{Listener, POLLIN, 0};
    EXPECT_EQ(poll(&Queued, 1, 0), 1);
    Control->Terminate();
    close(Listener);
    Finish(Control);
}

// What every run that reached its loop shows: start, connect line, loop entry, one end.
void CheckRunFrame(const TLinkRecorder& Rec, const std::string& Kind, const std::string& Connect,
                   const std::string& EndLine) {
    const auto& T = Rec.Timeline;
    EXPECT_EQ(Slice(T, 0, 4),
              (std::vector<std::string>{"ev 72 0", Kind + " Start...", "ev 20 0", Connect}));
    const int Run = Rec.Find("Running...");
    ASSERT_GT(Run, 3);
    EXPECT_EQ(Slice(T, Run, 3), (std::vector<std::string>{"Running...", "ev 71 0", "ev 73 0"}));
    EXPECT_EQ(Slice(T, int(T.size()) - 2, 2), (std::vector<std::string>{EndLine, "ev 70 0"}));
    EXPECT_EQ(Rec.Count("ev 70 0"), 1);
    const std::regex Prefix(
        "(Sun|Mon|Tue|Wed|Thu|Fri|Sat)_([01][0-9]|2[0-3])[0-5][0-9][0-5][0-9] .*");
    for (const auto& L : Rec.RawLines) EXPECT_TRUE(std::regex_match(L, Prefix)) << L;
}

TEST_F(LinkRun, TcpRunFromStartToEnd) {
    TLinkRecorder Rec;
    TFakeTcpMeter Meter;
    auto C = StartLink<TClntTcpTh>(Meter.Host(), Meter.Port());
    ASSERT_TRUE(PumpUntil([&] { return Saw(Meter, IsPoll); }));
    C->Terminate();
    Finish(C);

    CheckRunFrame(Rec, "TCP", "Connected... 127.0.0.1:" + Meter.Port(), "Ending ModbusTCP...");
    // The transaction id walks from 0 without a gap over identification and poll.
    const auto Got = Meter.Requests();
    ASSERT_FALSE(Got.empty());
    for (const auto& R : Got) {
        EXPECT_EQ(R.TransId, R.Index);
        EXPECT_EQ(R.Unit, 1);
    }
}

TEST_F(LinkRun, RtuRunFromStartToEnd) {
    TLinkRecorder Rec;
    TFakeRtuMeter Meter;
    SetLine(Meter.Device(), 19200, 'E', 1, 7);
    auto C = StartLink<TSerialTh>("meter-a", "502");
    ASSERT_TRUE(PumpUntil([&] { return Saw(Meter, IsPoll); }));
    C->Terminate();
    Finish(C);

    const std::string Connect = "Connected... " + Meter.Device() + " 19200 8E1.5 Dev 7";
    CheckRunFrame(Rec, "RTU", Connect, "Ending ModbusRTU...");
    // The line is flushed before the first request: nothing waits there, so not readable.
    EXPECT_EQ(Rec.Timeline[4], "ev 77 1");
    for (const auto& R : Meter.Requests()) EXPECT_EQ(R.Unit, 7);
}

struct CommandCase {
    const char* Name;
    bool Rtu;
    int32_t Kind;
    uint8_t Func;
    uint16_t Reg;
    uint16_t Data;
    std::optional<std::vector<uint8_t>> Pdu;  // the answer; none: the meter stays silent
    std::vector<std::string> Lines;           // after the request's own hex line, if any
};

// Starts a run against a fresh fake meter of the given kind with Hook; the meter comes back in
// Meter and outlives the run.
std::shared_ptr<TThreadControl> StartWithMeter(bool Rtu, const TReplyHook& Hook,
                                               std::unique_ptr<TFakeMeter>& Meter) {
    if (Rtu) {
        auto M = std::make_unique<TFakeRtuMeter>();
        SetLine(M->Device());
        M->SetInputFloat(6, 230.5f);
        M->SetHook(Hook);
        Meter = std::move(M);
        return StartLink<TSerialTh>("127.0.0.1", "502");
    }
    auto M = std::make_unique<TFakeTcpMeter>();
    M->SetInputFloat(6, 230.5f);
    M->SetHook(Hook);
    auto C = StartLink<TClntTcpTh>(M->Host(), M->Port());
    Meter = std::move(M);
    return C;
}

TEST_F(LinkRun, ManualCommandsAndTheirLogLines) {
    const std::vector<uint8_t> Read = {4, 4, 0x43, 0x66, 0x80, 0x00};
    const auto Exc2 = ExceptionPdu(4, 2);
    const CommandCase Cases[] = {
        {"TCP read", false, ckWithDump, 4, 6, 2, Read, {"Received 13  ", "", "         Cf  "}},
        {"TCP exception",
         false,
         ckWithDump,
         4,
         9999,
         2,
         Exc2,
         {"Received 9  Error: Illegal data address", "", "         "}},
        {"TCP silent line", false, ckWithDump, 4, 6, 2, std::nullopt, {"Received 0  ", "", ""}},
        {"RTU read", true, ckWithDump, 4, 6, 2, Read, {"Received 9  ", "", "   Cf  "}},
        {"RTU exception",
         true,
         ckWithDump,
         4,
         9999,
         2,
         Exc2,
         {"Received 5  Error: Illegal data address", "", "   "}},
        {"RTU silent line", true, ckWithDump, 4, 6, 2, std::nullopt, {"Received 0  ", "", ""}},
        {"TCP relay on", false, ckSilent, 5, 1, 0xFF00, std::vector<uint8_t>{5, 0, 1, 0xFF, 0}, {}},
        {"RTU relay refused",
         true,
         ckSilent,
         5,
         1,
         0x1234,
         ExceptionPdu(5, 3),
         {"Error: Illegal data value"}},
    };
    for (const CommandCase& K : Cases) {
        SCOPED_TRACE(K.Name);
        CmdSlot.Take();
        TLinkRecorder Rec;
        std::unique_ptr<TFakeMeter> Meter;
        std::shared_ptr<TThreadControl> C;
        auto IsCommand = [&K](const TFakeRequest& R) {
            return R.Function == K.Func && R.Register == K.Reg && R.Data == K.Data;
        };
        auto Hook = [&K, IsCommand](const TFakeRequest& R, TFakeReply& Reply) {
            if (!IsCommand(R)) return;
            Reply.Bytes = !K.Pdu  ? std::vector<uint8_t>{}
                          : K.Rtu ? RtuFrame(R.Unit, *K.Pdu)
                                  : TcpFrame(R.TransId, R.Unit, *K.Pdu);
        };
        // Pending before the run starts: taken at the first loop turn.
        WriteCommand(K.Kind, 1, K.Func, K.Reg, K.Data);
        C = StartWithMeter(K.Rtu, Hook, Meter);
        ASSERT_TRUE(PumpUntil([&] { return Saw(*Meter, IsPoll); }));
        C->Terminate();
        Finish(C);

        const int Cmd = IndexOf(*Meter, IsCommand);
        ASSERT_GE(Cmd, 0);
        EXPECT_LT(Cmd, IndexOf(*Meter, IsPoll)) << "a pending command goes out before the poll";
        const auto Frame = Meter->Requests()[Cmd];
        std::vector<std::string> Want = K.Lines;
        if (K.Kind == ckWithDump) {
            Want.insert(Want.begin(), HexLine(Frame.Frame));
            // The hex dump of the reply: what the meter sent, every byte followed by a blank.
            if (K.Pdu)
                Want[2] =
                    HexLine(K.Rtu ? RtuFrame(1, *K.Pdu) : TcpFrame(Frame.TransId, 1, *K.Pdu), " ") +
                    " ";
        }
        const auto& L = Rec.Lines;
        auto Run = std::find(L.begin(), L.end(), "Running...");
        ASSERT_NE(Run, L.end());
        const std::vector<std::string> Got(Run + 1, L.end() - 1);
        EXPECT_EQ(Got, Want);
    }
}

TEST_F(LinkRun, CommandWrittenTwiceBeforeTheTakeOverSendsOnlyTheSecond) {
    TLinkRecorder Rec;
    TFakeTcpMeter Meter;
    auto C = StartLink<TClntTcpTh>(Meter.Host(), Meter.Port());
    ASSERT_TRUE(PumpUntil([&] { return Rec.HasLine("Running..."); }));
    // No events are processed in between, so no take-over can come between the two.
    WriteCommand(ckSilent, 1, 4, 100, 1);
    WriteCommand(ckSilent, 1, 4, 200, 1);
    ASSERT_TRUE(PumpUntil([&] { return Saw(Meter, [](auto& R) { return R.Register == 200; }); }));
    ASSERT_TRUE(PumpUntil([&] { return Saw(Meter, IsPoll); }));
    C->Terminate();
    Finish(C);
    EXPECT_FALSE(Saw(Meter, [](const TFakeRequest& R) { return R.Register == 100; }));
    EXPECT_FALSE(CmdSlot.Pending());
}

TEST_F(LinkRun, DisconnectDuringATurnEndsTheRunAfterThatTurn) {
    TLinkRecorder Rec;
    TFakeTcpMeter Meter;
    Meter.SetInputFloat(300, 230.5f);
    Meter.SetHook([](const TFakeRequest& R, TFakeReply& Reply) {
        if (R.Register == 300) Reply.Delay = 300ms;
    });
    auto C = StartLink<TClntTcpTh>(Meter.Host(), Meter.Port());
    ASSERT_TRUE(PumpUntil([&] { return Rec.HasLine("Running..."); }));
    WriteCommand(ckWithDump, 1, 4, 300, 2);
    ASSERT_TRUE(PumpUntil([&] { return Saw(Meter, [](auto& R) { return R.Register == 300; }); }));
    C->Terminate();  // the turn is waiting for its reply now
    Finish(C);

    const auto& L = Rec.Lines;
    auto Got = std::find(L.begin(), L.end(), "Received 13  ");
    ASSERT_NE(Got, L.end()) << "the turn must finish its exchange";
    ASSERT_EQ(L.end() - Got, 4);
    EXPECT_EQ(Got[2], "         Cf  ");
    EXPECT_EQ(Got[3], "Ending ModbusTCP...");
    EXPECT_EQ(Rec.Timeline.back(), "ev 70 0");
    EXPECT_EQ(Meter.Requests().back().Register, 300) << "no request after the stopped turn";
}

// What the link thread did with a TTestPort: requests sent, drains begun, and the requests sent
// when the last drain began.
struct TPortWatch {
    std::atomic<int> Sends{0};
    std::atomic<int> Drains{0};
    std::atomic<int> SendsAtDrain{0};
};
TPortWatch Watch;

// The real TCP port, watched.
class TTestPort : public TLinkPort {
  public:
    explicit TTestPort(std::unique_ptr<TLinkPort> Real) : P(std::move(Real)) {}
    bool IsSerial() const override { return P->IsSerial(); }
    void Open() override { P->Open(); }
    void Configure() override { P->Configure(); }
    void Connect(const std::string& H, const std::string& Po) override { P->Connect(H, Po); }
    int LastError() const override { return P->LastError(); }
    int32_t ReplyTimeoutMs() const override { return P->ReplyTimeoutMs(); }
    TLinkFrame BuildFrame(uint8_t A, uint8_t F, uint16_t R, uint16_t D, uint16_t C) override {
        return P->BuildFrame(A, F, R, D, C);
    }
    bool CanWrite(int Ms) override { return P->CanWrite(Ms); }
    void Send(const TLinkFrame& F) override {
        ++Watch.Sends;
        P->Send(F);
    }
    int32_t Receive(TRecvBuf& B, int32_t& L, uint16_t C, int32_t Ms) override {
        return P->Receive(B, L, C, Ms);
    }
    const std::vector<uint8_t>& Rejected() const override { return P->Rejected(); }
    int32_t Flush(TRecvBuf& B, int32_t& L, uint16_t C, int32_t Ms) override {
        return P->Flush(B, L, C, Ms);
    }
    void Drain() override {
        Watch.SendsAtDrain = Watch.Sends.load();
        ++Watch.Drains;
        P->Drain();
    }
    int DataIndex() const override { return P->DataIndex(); }
    uint8_t PollUnit(uint8_t D) const override { return P->PollUnit(D); }
    int32_t TextDumpLen(int32_t L) const override { return P->TextDumpLen(L); }

  private:
    std::unique_ptr<TLinkPort> P;
};

template <int PeriodMs>
class TTestPortTcpTh : public TClntTcpTh {
  public:
    using TClntTcpTh::TClntTcpTh;

  protected:
    // The TCP link with its port watched, and a poll period of its own when PeriodMs is not 0.
    TLinkSetup CreateLink() override {
        TLinkSetup Link = TClntTcpTh::CreateLink();
        Link.Port = std::make_unique<TTestPort>(std::move(Link.Port));
        if (PeriodMs != 0) Link.Kind.PollPeriodMs = PeriodMs;
        return Link;
    }
};

// Polls come due an hour apart: whatever ends the link's wait for its next poll in a test is then
// a command or a stop, never the clock.
using TSlowPollTcpTh = TTestPortTcpTh<3600 * 1000>;
using TWatchedTcpTh = TTestPortTcpTh<0>;

TEST_F(LinkRun, WaitForTheNextPollGivesWayToACommandAndToAStop) {
    TLinkRecorder Rec;
    TFakeTcpMeter Meter;
    auto C = StartLink<TSlowPollTcpTh>(Meter.Host(), Meter.Port());
    // The first poll runs at once; its block event is the last thing it does before the wait.
    ASSERT_TRUE(PumpUntil([&] { return Rec.Find("ev 3 0") >= 0 || Rec.Find("ev 2 0") >= 0; }));
    const size_t Before = Meter.RequestCount();

    WriteCommand(ckSilent, 1, 5, 0, 0xFF00);
    ASSERT_TRUE(PumpUntil([&] { return Meter.Coil(0); })) << "the command waits for the poll";
    WriteCommand(ckWithDump, 1, 4, 6, 2);
    ASSERT_TRUE(PumpUntil([&] { return Rec.HasLine("Received 13  "); }));

    C->Terminate();
    ASSERT_TRUE(WaitFinished(C)) << "the stop waits for the poll";
    ProcessMessages();

    const auto Got = Meter.Requests();
    ASSERT_EQ(Got.size(), Before + 2) << "the commands, and no poll, after the first poll";
    EXPECT_EQ(Got[Before].Function, 5);
    EXPECT_EQ(Got[Before + 1].Function, 4);
    EXPECT_EQ(Rec.Count("ev 1 0"), 1);
    EXPECT_EQ(Slice(Rec.Timeline, int(Rec.Timeline.size()) - 2, 2),
              (std::vector<std::string>{"Ending ModbusTCP...", "ev 70 0"}));
}

// A peer that trickles bytes without a line end must not hold the drain before a poll: the poll
// goes on after the reply wait and its failures reach the window, and a stop during the drain
// ends the run at once, before the poll's first request.
TEST_F(LinkRun, TricklingPeerHoldsTheDrainNoLongerThanTheReplyWait) {
    TLinkRecorder Rec;
    TFakeTcpMeter Meter;
    std::atomic<bool> Trickling{false};
    Meter.SetHook([&](const TFakeRequest& R, TFakeReply& Reply) {
        // The first poll's block request: the trickle begins as the poll ends.
        if (R.Register == 286 && !Trickling.exchange(true)) Reply.Trickle = 20s;
    });
    auto Failed = [&] {
        for (const auto& E : Rec.Events)
            if (E.Code == evRecvResult && E.Arg < 0) return true;
        return false;
    };
    auto C = StartLink<TWatchedTcpTh>(Meter.Host(), Meter.Port());
    ASSERT_TRUE(PumpUntil([&] { return Trickling.load(); }));
    // The next poll is due 0.75 s later; its drain gives up 0.5 s after that.
    ASSERT_TRUE(PumpUntil(Failed, 3s)) << "no poll went out while the peer trickled";

    const int Drains = Watch.Drains;
    ASSERT_TRUE(PumpUntil([&] { return Watch.Drains > Drains; }, 3s));
    C->Terminate();
    // Well before the trickle ends: the drain gave way to the stop.
    ASSERT_TRUE(WaitFinished(C));
    EXPECT_EQ(Watch.Sends, Watch.SendsAtDrain) << "a request after the stop";
    ProcessMessages();
    EXPECT_EQ(Rec.Timeline.back(), "ev 70 0");
}

// The window may start a new link while a stopped one still finishes its last turn: both must
// end cleanly, each with its own port, and a pending command goes out exactly once.
TEST_F(LinkRun, StoppedRunFinishingWhileANewOneStarts) {
    TLinkRecorder Rec;
    TFakeTcpMeter Meter;
    Meter.SetHook([](const TFakeRequest& R, TFakeReply& Reply) {
        if (IsPoll(R)) Reply.Delay = 200ms;
    });
    auto First = StartLink<TClntTcpTh>(Meter.Host(), Meter.Port());
    ASSERT_TRUE(PumpUntil([&] { return Saw(Meter, IsPoll); }));
    First->Terminate();
    auto Second = StartLink<TClntTcpTh>(Meter.Host(), Meter.Port());
    WriteCommand(ckSilent, 1, 5, 0, 0xFF00);
    ASSERT_TRUE(PumpUntil([&] { return Rec.Count("Running...") == 2 && Meter.Coil(0); }));
    Second->Terminate();
    Finish(First);
    Finish(Second);

    EXPECT_EQ(Rec.Count("Ending ModbusTCP..."), 2);
    EXPECT_EQ(Rec.Count("ev 70 0"), 2);
    int Commands = 0;
    for (const auto& R : Meter.Requests()) Commands += R.Function == 5;
    EXPECT_EQ(Commands, 1);
}

// A run on a serial device that an earlier run still holds waits for it; stopped meanwhile, it
// ends at once and never opens the device (which would fail with "busy" or reach the meter for a
// connection already given up), reporting its end as any stopped run does.
TEST_F(LinkRun, RtuRunStoppedWhileWaitingForItsDeviceNeverOpensIt) {
    std::vector<uint64_t> Senders;
    TLinkRecorder Rec([&](const TMessage& M) { Senders.push_back(M.Sender); });
    TFakeRtuMeter Meter;
    SetLine(Meter.Device());
    std::shared_ptr<TRunResults> FirstRun, SecondRun;
    auto First = StartLink<TSerialTh>("", "", &FirstRun);
    ASSERT_TRUE(PumpUntil([&] { return Saw(Meter, IsPoll); }));
    // Not let go of: the first run holds the device for as long as the test wants.
    auto Second = StartLink<TSerialTh>("", "", &SecondRun);
    // Time to reach its wait; a stop that came before it must end the run the same way.
    PumpUntil([] { return false; }, 300ms);
    const auto StopAt = std::chrono::steady_clock::now();
    Second->Terminate();
    Finish(Second);
    EXPECT_LT(std::chrono::steady_clock::now() - StopAt, 1s) << "the wait outlived the stop";

    std::vector<std::string> SecondEvents;
    for (size_t i = 0, e = 0; i < Rec.Timeline.size(); ++i) {
        if (!Rec.Timeline[i].starts_with("ev ")) continue;
        if (Senders[e++] == SecondRun->Id) SecondEvents.push_back(Rec.Timeline[i]);
    }
    EXPECT_EQ(SecondEvents, std::vector<std::string>{"ev 70 0"});
    EXPECT_EQ(Rec.Count("RTU Start..."), 1);
    for (const auto& L : Rec.Lines) EXPECT_FALSE(L.starts_with("Connection error")) << L;
    // The first run's hold on the line was never disturbed.
    const size_t Before = Meter.RequestCount();
    EXPECT_TRUE(PumpUntil([&] { return Meter.RequestCount() > Before + 2; }));
    First->Terminate();
    Finish(First);
}

// The window lets go of a run before it may have begun its last turn: a command pending at that
// turn's take-over was written for the meter connected now, and stays for the next run.
TEST_F(LinkRun, RunAskedToStopTakesNoCommand) {
    WriteCommand(ckSilent, 1, 5, 0, 0xFF00);
    TClntTcpTh Stopped(true, "127.0.0.1", "1");  // never started: nothing is connected
    Stopped.Terminate();
    Stopped.SyncTakeCommand();
    EXPECT_EQ(Stopped.FCmdKind, ckNone);
    EXPECT_TRUE(CmdSlot.Pending());

    TClntTcpTh Next(true, "127.0.0.1", "1");
    Next.SyncTakeCommand();
    EXPECT_EQ(Next.FCmdKind, ckSilent);
    EXPECT_EQ(Next.FCmdData, 0xFF00);
    EXPECT_FALSE(CmdSlot.Pending());
}

// A manual command whose reply was rejected still shows the bytes that came; RecvBuf keeps the
// last good reply for the poll, and the posted code says why.
TEST_F(LinkRun, ManualCommandShowsTheBytesOfARejectedReply) {
    struct Case {
        const char* Name;
        bool Rtu;
        std::function<std::vector<uint8_t>(const TFakeRequest&)> Spoil;
        std::string Text;  // the text dump
    };
    const Case Cases[] = {
        {"TCP protocol id 1", false,
         [](const TFakeRequest& R) {
             auto B = TcpFrame(R.TransId, 1, {4, 4, 0x43, 0x66, 0x80, 0x00});
             B[3] = 1;
             return B;
         },
         "         Cf  "},
        {"RTU wrong CRC", true,
         [](const TFakeRequest&) {
             auto B = RtuFrame(1, {4, 4, 0x43, 0x66, 0x80, 0x00});
             B.back() ^= 0x10;
             return B;
         },
         "   Cf  "},
        {"RTU reply from another address", true,
         [](const TFakeRequest&) {
             return RtuFrame(2, {4, 4, 0x43, 0x66, 0x80, 0x00});
         },
         "   Cf  "},
    };
    for (const Case& K : Cases) {
        SCOPED_TRACE(K.Name);
        CmdSlot.Take();
        TLinkRecorder Rec;
        std::unique_ptr<TFakeMeter> Meter;
        std::shared_ptr<TThreadControl> C;
        std::vector<uint8_t> Sent;
        auto IsCommand = [](const TFakeRequest& R) { return R.Register == 300; };
        auto Hook = [&](const TFakeRequest& R, TFakeReply& Reply) {
            if (IsCommand(R)) Reply.Bytes = Sent = K.Spoil(R);
        };
        WriteCommand(ckWithDump, 1, 4, 300, 2);
        C = StartWithMeter(K.Rtu, Hook, Meter);
        ASSERT_TRUE(PumpUntil([&] { return Saw(*Meter, IsPoll); }));
        C->Terminate();
        Finish(C);

        const auto& L = Rec.Lines;
        // The count is that of the bytes the dumps show.
        auto Got = std::find(L.begin(), L.end(), "Received " + std::to_string(Sent.size()) + "  ");
        ASSERT_NE(Got, L.end());
        ASSERT_GE(L.end() - Got, 3);
        EXPECT_EQ(Got[1], HexLine(Sent) + " ");
        EXPECT_EQ(Got[2], K.Text);
        const int Cmd = IndexOf(*Meter, IsCommand);
        // The counter has moved past the command's request.
        EXPECT_EQ(Rec.Count("ev 77 " + std::to_string(-(Cmd + 1 + ecBadReplyBase))), 1);
    }
}

// The flush before identification sets noise aside unchecked: no failure for the window to count.
TEST_F(LinkRun, RtuFlushTakesNoiseWithoutAFailure) {
    TLinkRecorder Rec;
    TFakeRtuMeter Meter;
    SetLine(Meter.Device());
    const uint8_t Noise[] = {0x55, 0x13, 0x00, 0xF7};
    Meter.Write(Noise);
    auto C = StartLink<TSerialTh>("127.0.0.1", "502");
    ASSERT_TRUE(PumpUntil([&] { return Saw(Meter, IsPoll); }));
    C->Terminate();
    Finish(C);
    const int Connected = Rec.Find("Connected... " + Meter.Device() + " 19200 8N1 Dev 1");
    ASSERT_GT(Connected, 0);
    EXPECT_EQ(Rec.Timeline[Connected + 1], "ev 77 0");
}

// A meter that floods frames under foreign ids: every receive ends within its wait with a failure
// the window counts, and a Disconnect ends the run within the reply wait plus one turn.
TEST_F(LinkRun, DisconnectDuringAStreamOfForeignRepliesEndsTheRun) {
    TLinkRecorder Rec;
    TFakeTcpMeter Meter;
    Meter.SetHook([](const TFakeRequest& R, TFakeReply& Reply) {
        if (!IsPoll(R)) return;
        Reply.Bytes = ForeignTcpFrame(R.TransId);
        Reply.Flood = 20s;
    });
    auto C = StartLink<TClntTcpTh>(Meter.Host(), Meter.Port());
    ASSERT_TRUE(PumpUntil([&] { return Saw(Meter, IsPoll); }));
    // Failures are posted while the stream goes on.
    const std::string NoReply =
        "ev 77 " + std::to_string(-(IndexOf(Meter, IsPoll) + 1 + ecNoReplyBase));
    ASSERT_TRUE(PumpUntil([&] { return Rec.Count(NoReply) > 0; }, 3s));
    C->Terminate();
    // Within a poll turn (the drain and two requests of 500 ms each), well before the stream ends.
    ASSERT_TRUE(WaitFinished(C));
    ProcessMessages();
    EXPECT_EQ(Rec.Timeline.back(), "ev 70 0");
}

// Over RTU the held run follows an online change of the device address from its next poll on; a
// run the window has let go of (asked to stop) keeps polling only the device it was polling,
// whatever the address is moved to meanwhile. Every reading carries the address its request went
// to.
TEST_F(LinkRun, RtuRunFollowsTheAddressWhileHeldAndKeepsItsDeviceOnceStopped) {
    TLinkRecorder Rec;
    TFakeRtuMeter Meter;  // answers every device address on its line
    auto Slow = std::make_shared<std::atomic<bool>>(false);
    Meter.SetHook([Slow](const TFakeRequest& R, TFakeReply& Reply) {
        if (IsPoll(R) && *Slow) Reply.Delay = 200ms;
    });
    SetLine(Meter.Device(), 19200, 'N', 0, 5);
    std::shared_ptr<TRunResults> Run;
    auto C = StartLink<TSerialTh>("", "", &Run);
    auto PollTo = [&](uint8_t Unit) {
        return [&Meter, Unit] {
            return Saw(Meter,
                       [Unit](const TFakeRequest& R) { return IsPoll(R) && R.Unit == Unit; });
        };
    };
    ASSERT_TRUE(PumpUntil(PollTo(5)));
    DevAddr = 7;
    ASSERT_TRUE(PumpUntil(PollTo(7)));
    // Stopped while its measurement reply is on its way: the rest of that poll follows, and the
    // window has moved on to another device by then.
    *Slow = true;
    const size_t Before = Meter.RequestCount();
    ASSERT_TRUE(PumpUntil([&] {
        const auto Log = Meter.Requests();
        return Log.size() > Before && IsPoll(Log.back()) && Log.back().Unit == 7;
    }));
    C->Terminate();
    DevAddr = 9;
    Finish(C);

    const auto Log = Meter.Requests();
    ASSERT_FALSE(IsPoll(Log.back())) << "the stopped poll did not go on";
    std::vector<int> PollUnits, ReadingDevices;
    for (const auto& R : Log) {
        EXPECT_NE(R.Unit, 9) << "request " << R.Index << " went to the address set after the stop";
        if (IsPoll(R)) PollUnits.push_back(R.Unit);
    }
    while (const auto Reading = Run->TakeReading()) ReadingDevices.push_back(Reading->Device);
    EXPECT_EQ(ReadingDevices, PollUnits);
    DevAddr = 1;
}

// Disconnect while an RTU run still flushes the line, then the address moved on at once: the
// stopped run's identification requests still go to the device it was started for.
TEST_F(LinkRun, RtuRunStoppedBeforeItsFirstRequestAsksOnlyItsOwnDevice) {
    TLinkRecorder Rec;
    TFakeRtuMeter Meter;
    SetLine(Meter.Device(), 19200, 'N', 0, 5);
    auto C = StartLink<TSerialTh>("", "");
    // The connect line is written through the GUI thread; the run flushes the line (500 ms) next.
    ASSERT_TRUE(PumpUntil([&] {
        return std::any_of(Rec.Lines.begin(), Rec.Lines.end(),
                           [](const std::string& L) { return L.starts_with("Connected... "); });
    }));
    C->Terminate();
    DevAddr = 9;
    Finish(C);
    const auto Log = Meter.Requests();
    ASSERT_FALSE(Log.empty()) << "the stopped run identified nothing";
    for (const auto& R : Log) EXPECT_EQ(R.Unit, 5) << "request " << R.Index;
    DevAddr = 1;
}

// Created not suspended, a link thread starts by itself.
TEST_F(LinkRun, LinkCreatedNotSuspendedRunsAtOnce) {
    TLinkRecorder Rec;
    TFakeTcpMeter Meter;
    auto* Link = new TClntTcpTh(false, Meter.Host(), Meter.Port());
    // The run cannot end before it is told to: the meter answers, so the object is still there.
    auto C = Link->GetControl();
    ASSERT_TRUE(PumpUntil([&] { return Saw(Meter, IsPoll); }));
    C->Terminate();
    Finish(C);
    EXPECT_TRUE(Rec.HasLine("Running..."));
}

}  // namespace
