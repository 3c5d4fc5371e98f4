// The identification and the poll of a real link run against the fake meter, over Modbus TCP and
// Modbus RTU: what the meter is asked in which order, what the window is told in which order, and
// what the shared values hold when the window reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <mutex>
#include <string>
#include <vector>

#include "link/codec.h"
#include "link/fake_meter.h"
#include "link/link_harness.h"
#include "link/link_thread.h"
#include "link/shared_state.h"
#include "settings/settings.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

void Put(Bytes& Block, size_t d, std::string_view Text) {
    std::copy(Text.begin(), Text.end(), Block.begin() + d);
}

// ---- register images ----

// Type texts padded with blanks and zeros, one with a zero byte inside, one of full length.
void PutZmt3Identity(TFakeMeter& M) {
    Bytes Types(80, 0);
    Put(Types, 0, "ZMT3 Main  ");
    Put(Types, 16, "QX4 Temp");
    Put(Types, 32, std::string_view("QX1.\0IO  ", 9));
    Put(Types, 48, "QX12.Network 16b");
    M.SetInputBytes(1888, Types);
    M.SetInputRegister(2252, 0x0001);  // relay 1 available
    M.SetInputRegister(2261, 0x0002);  // relay 2: anything but 1

    Bytes Net(180, 0);
    Net[2] = 0x01, Net[3] = 0xF6;  // port 502
    Put(Net, 4, "192.168.7.20");
    Put(Net, 20, "10.1.1.1");
    Put(Net, 36, "255.255.255.0");
    Put(Net, 52, "gw-sixteen-bytes");  // no zero byte: all 16 are the text
    const uint8_t Mac[] = {0, 26, 171, 255, 1, 2};
    std::copy(std::begin(Mac), std::end(Mac), Net.begin() + 68);
    Put(Net, 76, "an-ssid-of-exactly-32-characters");
    Put(Net, 158, "FW1.2.3-beta");
    M.SetInputBytes(2355, Net);
}

void PutZmt1Identity(TFakeMeter& M) {
    Bytes Block(64, 0);
    Put(Block, 0, "ZMT1-3PH 400A");
    Put(Block, 32, "V2.0");
    M.SetInputBytes(1792, Block);
    M.SetInputRegister(2077, 0x0001);
    M.SetInputRegister(2086, 0x0000);
}

// The 35 measurement values: V01 and P01 as raw bytes, EAE not a number, the rest 1.5 + k.
const Bytes Zmt3RelayBlock = [] {
    Bytes D(140, 0x44);  // 0x44444444 reads as 785.0667
    D[3] = 3;            // both relays on
    D[138] = 0xAB, D[139] = 0xCD;
    return D;
}();
const Bytes ClockBlock = [] {
    Bytes D(32, 0x77);
    const uint8_t Head[] = {24, 5, 17, 13, 45, 1, 3, 0x81, 0x42, 0x24, 0x18};
    std::copy(std::begin(Head), std::end(Head), D.begin());
    return D;
}();
const Bytes Zmt1Block = [] {
    Bytes D(32, 0x45);
    D[15] = 2;  // relay 2 on
    return D;
}();

void PutPollBlocks(TFakeMeter& M) {
    for (int k = 0; k < MeasValueCount; ++k) M.SetInputFloat(uint16_t(6 + 2 * k), 1.5f + float(k));
    M.SetInputBytes(6, Bytes{0x43, 0x66, 0x80, 0x00});      // 230.5
    M.SetInputBytes(6 + 2 * P01, Bytes{0x3F, 0x80, 0, 0});  // 1.0 kW
    M.SetInputBytes(6 + 2 * EAE, Bytes{0x7F, 0xC0, 0, 0});  // NaN
    M.SetInputBytes(1286, Zmt3RelayBlock);
    M.SetInputBytes(496, ClockBlock);
    M.SetInputBytes(286, Zmt1Block);
}

MeasValues ExpectedValues() {
    MeasValues V;
    for (int k = 0; k < MeasValueCount; ++k) {
        const bool Kilo = (k >= P01 && k <= S0T) || k >= IAE;
        V[k] = (1.5 + k) * (Kilo ? 1000.0 : 1.0);
    }
    V[V01] = 230.5;
    V[P01] = 1000.0;
    V[EAE] = UndecodableFloat * 1000.0;
    return V;
}

Bytes MeasurementData() {
    Bytes D;
    for (int k = 0; k < MeasValueCount; ++k) {
        uint32_t Bits = std::bit_cast<uint32_t>(1.5f + float(k));
        if (k == V01) Bits = 0x43668000;
        if (k == P01) Bits = 0x3F800000;
        if (k == EAE) Bits = 0x7FC00000;
        for (int b = 3; b >= 0; --b) D.push_back(uint8_t(Bits >> (8 * b)));
    }
    return D;
}

// ---- the window's side ----

// Plays the window: records events and log lines in arrival order and, like the window's
// handlers, reads the run's results when the event that announces them is delivered. Every
// event must name the run.
class TPollWindow : public TLinkRecorder {
  public:
    explicit TPollWindow(const std::shared_ptr<TRunResults>& Run)
        : TLinkRecorder([this, &Run](const TMessage& M) {
              EXPECT_TRUE(Run && M.Sender == Run->Id) << "event " << M.WParam;
              if (M.WParam == evValues) {
                  const std::optional<TLinkReading> Reading = Run->TakeReading();
                  EXPECT_TRUE(Reading) << "an evValues without its reading";
                  if (Reading) Values.push_back(Reading->Values);
              }
              if (M.WParam == evZMT3Block || M.WParam == evZMT1Block) {
                  RawA.push_back(Run->PollRawA.Get());
                  RawB.push_back(Run->PollRawB.Get());
              }
          }) {}
    // The first entry at or after From that begins with Prefix; -1 when none.
    int Find(std::string_view Prefix, int From = 0) const {
        for (int i = From; i < int(Timeline.size()); ++i)
            if (Timeline[i].starts_with(Prefix)) return i;
        return -1;
    }
    // The entries after the connect line (and the RTU flush) up to "Running...".
    std::vector<std::string> Identification(bool Rtu) const {
        const int From = Find("Connected... ") + (Rtu ? 2 : 1);
        const int To = Find("Running...");
        if (From < 1 || To < From) return {};
        return {Timeline.begin() + From, Timeline.begin() + To};
    }
    // The entries of the first poll: from its first send result to its block event.
    std::vector<std::string> FirstPoll() const {
        const int From = Find("Running...") + 3;
        const int To = Find("ev 2 ", From) >= 0 ? Find("ev 2 ", From) : Find("ev 3 ", From);
        if (From < 3 || To < From) return {};
        return {Timeline.begin() + From, Timeline.begin() + To + 1};
    }

    std::vector<MeasValues> Values;
    std::vector<TRawBlock> RawA, RawB;
};

struct TReq {
    uint16_t Register, Count;
    bool operator==(const TReq&) const = default;
};
std::ostream& operator<<(std::ostream& O, const TReq& R) {
    return O << R.Register << "/" << R.Count;
}

std::vector<TReq> RequestsOf(const TFakeMeter& M, size_t Limit) {
    std::vector<TReq> Out;
    for (const auto& R : M.Requests())
        if (Out.size() < Limit) Out.push_back({R.Register, R.Data});
    return Out;
}

const TFakeRequest* FirstRequest(const std::vector<TFakeRequest>& Log, uint16_t Register) {
    for (const auto& R : Log)
        if (R.Register == Register) return &R;
    return nullptr;
}

// A stored block as the poll keeps it: the reply frame from index 0, then what lay behind it.
TRawBlock Stored(const Bytes& Frame, const Bytes& Under = {}) {
    TRawBlock B{};
    std::copy_n(Under.begin(), std::min(Under.size(), B.size()), B.begin());
    std::copy_n(Frame.begin(), std::min(Frame.size(), B.size()), B.begin());
    return B;
}

Bytes Pdu(const Bytes& Data) {
    Bytes P(2 + Data.size());
    P[0] = 4;
    P[1] = uint8_t(Data.size());
    std::copy(Data.begin(), Data.end(), P.begin() + 2);
    return P;
}

// ---- the fixture ----

class IdentifyPoll : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        CmdSlot.Take();
        SavedAddr = DevAddr.load();
        if (Rtu()) {
            auto M = std::make_unique<TFakeRtuMeter>();
            SetSerialLine({M->Device(), 19200});  // replies wait 500 ms
            DevAddr = 5;
            Meter = std::move(M);
        } else {
            Meter = std::make_unique<TFakeTcpMeter>();
        }
    }
    void TearDown() override {
        // A test that stopped early must not leave its run polling a meter that is gone.
        if (Control) {
            Control->Terminate();
            EXPECT_TRUE(WaitFinished(Control));
            ProcessMessages();
        }
        DevAddr = SavedAddr;
    }
    bool Rtu() const { return GetParam(); }
    uint8_t Unit() const { return Rtu() ? 5 : 1; }

    // Starts a run; over TCP the address text is the fake meter's host, over RTU any text. The
    // run's clock block is marked first, to show which of its bytes the poll writes.
    void Start(const std::string& RtuAddressText = "meter-a") {
        TLinkThread* Link;
        if (Rtu()) {
            Link = new TSerialTh(true, RtuAddressText, "502");
        } else {
            auto& Tcp = static_cast<TFakeTcpMeter&>(*Meter);
            Link = new TClntTcpTh(true, Tcp.Host(), Tcp.Port());
        }
        Control = Link->GetControl();
        Run = Link->Results();
        TRawBlock Fill;
        Fill.fill(0xEE);
        Run->PollRawB.Set(Fill);
        Link->Start();
    }
    // Pumps until Done, then ends the run and delivers everything it posted.
    void RunUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit = 10s) {
        EXPECT_TRUE(PumpUntil(Done, Limit));
        Control->Terminate();
        ASSERT_TRUE(WaitFinished(Control));
        ProcessMessages();
    }
    Bytes Frame(const TFakeRequest& R, const Bytes& Data) const {
        return Rtu() ? RtuFrame(R.Unit, Pdu(Data)) : TcpFrame(R.TransId, R.Unit, Pdu(Data));
    }
    std::string Docs() const { return DocumentsDir() + "Tarv Quorvin Service/"; }

    std::shared_ptr<TRunResults> Run;
    TPollWindow Window{Run};
    std::unique_ptr<TFakeMeter> Meter;
    std::shared_ptr<TThreadControl> Control;
    uint8_t SavedAddr = 1;
};

std::string TransportName(const ::testing::TestParamInfo<bool>& I) {
    return I.param ? "Rtu" : "Tcp";
}

const std::vector<std::string> Zmt3IdentifyEvents = {
    "ev 78 0", "ev 77 0", "ev 20 3",  // 1888, then the model
    "ev 78 0", "ev 77 0", "ev 41 1",  // 2252
    "ev 78 0", "ev 77 0", "ev 42 2",  // 2261
    "ev 78 0", "ev 77 0", "ev 30 4",  // 2355, function code 4 as argument
    "ev 78 0", "ev 77 0"};            // 1792
const std::vector<std::string> Zmt1IdentifyEvents = {
    "ev 78 0", "ev 77 0",              // 1888
    "ev 78 0", "ev 77 0", "ev 20 1",   // 1792, then the model
    "ev 78 0", "ev 77 0", "ev 41 1",   // 2077
    "ev 78 0", "ev 77 0", "ev 42 0"};  // 2086
const std::vector<TReq> Zmt3Requests = {{1888, 40}, {2252, 1}, {2261, 1},  {2355, 90},
                                        {1792, 32}, {6, 70},   {1286, 70}, {496, 16}};

TEST_P(IdentifyPoll, Zmt3IsIdentifiedAndPolledWithItsTwoBlocks) {
    PutZmt3Identity(*Meter);
    PutPollBlocks(*Meter);
    Start();
    RunUntil([&] { return !Window.RawA.empty(); });

    EXPECT_EQ(RequestsOf(*Meter, 8), Zmt3Requests);
    const auto Log = Meter->Requests();
    for (const auto& R : Log) {
        EXPECT_EQ(R.Function, 4);
        EXPECT_EQ(R.Unit, Unit());
    }
    EXPECT_EQ(Window.Identification(Rtu()), Zmt3IdentifyEvents);

    EXPECT_EQ(Run->ModuleType.Get(),
              (TModuleTypes{"ZMT3 Main", "QX4 Temp", "QX1.\x01IO", "QX12.Network 16b", ""}));
    const TNetInfo Net = Run->NetInfo.Get();
    EXPECT_EQ(Net.NetIp, "192.168.7.20");
    EXPECT_EQ(Net.NetRemoteIp, "10.1.1.1");
    EXPECT_EQ(Net.NetSubnet, "255.255.255.0");
    EXPECT_EQ(Net.NetGateway, "gw-sixteen-bytes");
    EXPECT_EQ(Net.NetMac, "00:1A:AB:FF:01:02");
    EXPECT_EQ(Net.NetSsid, "an-ssid-of-exactly-32-characters");
    EXPECT_EQ(Net.NetPort, "502");
    EXPECT_EQ(Net.NetFirmware, "FW1.2.3-beta");
    // Over RTU the folder is named after the device address, not the serial device.
    EXPECT_EQ(Run->DataDir.Get(), Docs() + (Rtu() ? "ZMT3/DEV_5/" : "ZMT3/127.0.0.1/"));

    EXPECT_EQ(Window.FirstPoll(),
              (std::vector<std::string>{"ev 78 0", "ev 77 0", "ev 1 0", "ev 78 0", "ev 77 0",
                                        "ev 78 0", "ev 77 0", "ev 2 3"}));
    ASSERT_FALSE(Window.Values.empty());
    const MeasValues Want = ExpectedValues();
    for (int k = 0; k < MeasValueCount; ++k)
        EXPECT_DOUBLE_EQ(Window.Values[0][k], Want[k]) << MeasValueNames[k];

    const TFakeRequest* A = FirstRequest(Log, 1286);
    const TFakeRequest* B = FirstRequest(Log, 496);
    ASSERT_TRUE(A && B);
    EXPECT_EQ(Window.RawA[0], Stored(Frame(*A, Zmt3RelayBlock)));
    EXPECT_EQ(Window.RawA[0][Rtu() ? 6 : 12], 3);
    // The head of the clock reply; the rest of the block is never written by the poll.
    const Bytes ClockFrame = Frame(*B, ClockBlock);
    TRawBlock WantB;
    WantB.fill(0xEE);
    std::copy_n(ClockFrame.begin(), 20, WantB.begin());
    EXPECT_EQ(Window.RawB[0], WantB);
}

TEST_P(IdentifyPoll, Zmt1IsKeyedByTheAddressTextAndPolledWithItsBlock) {
    PutZmt1Identity(*Meter);
    PutPollBlocks(*Meter);
    // An address text that would climb out of the model folder stays one folder.
    Start("../x");
    RunUntil([&] { return !Window.RawA.empty(); });

    EXPECT_EQ(
        RequestsOf(*Meter, 6),
        (std::vector<TReq>{{1888, 40}, {1792, 32}, {2077, 1}, {2086, 1}, {6, 70}, {286, 16}}));
    EXPECT_EQ(Window.Identification(Rtu()), Zmt1IdentifyEvents);
    EXPECT_EQ(Run->ModuleType.Get(), (TModuleTypes{"ZMT1-3PH 400A", "Internal", "", "", ""}));
    EXPECT_EQ(Run->DataDir.Get(), Docs() + (Rtu() ? "ZMT1/.._x/" : "ZMT1/127.0.0.1/"));

    EXPECT_EQ(Window.FirstPoll(), (std::vector<std::string>{"ev 78 0", "ev 77 0", "ev 1 0",
                                                            "ev 78 0", "ev 77 0", "ev 3 2"}));
    // The block reply is shorter than the measurement reply: the bytes behind it are those of
    // this poll's measurement reply.
    const auto Log = Meter->Requests();
    const TFakeRequest* M = FirstRequest(Log, 6);
    const TFakeRequest* A = FirstRequest(Log, 286);
    ASSERT_TRUE(M && A);
    EXPECT_EQ(Window.RawA[0], Stored(Frame(*A, Zmt1Block), Frame(*M, MeasurementData())));
    EXPECT_EQ(Window.RawA[0][Rtu() ? 18 : 24], 2);
}

// The window keeps the meter it knew: the run names none.
TEST_P(IdentifyPoll, UnknownMeterNamesNothingAndIsPolledAsZmt1) {
    PutPollBlocks(*Meter);  // identification blocks all zero
    Start();
    RunUntil([&] { return !Window.RawA.empty(); });

    EXPECT_EQ(RequestsOf(*Meter, 4),
              (std::vector<TReq>{{1888, 40}, {1792, 32}, {6, 70}, {286, 16}}));
    EXPECT_EQ(Window.Identification(Rtu()),
              (std::vector<std::string>{"ev 78 0", "ev 77 0", "ev 78 0", "ev 77 0"}));
    EXPECT_EQ(Run->ModuleType.Get(), TModuleTypes{});
    EXPECT_EQ(Run->NetInfo.Get().NetIp, "");
    EXPECT_EQ(Run->DataDir.Get(), "");
    EXPECT_EQ(Window.FirstPoll().back(), "ev 3 2");
}

INSTANTIATE_TEST_SUITE_P(Transports, IdentifyPoll, ::testing::Values(false, true), TransportName);

// The rest runs over TCP only: what it checks does not depend on the framing.
class IdentifyPollTcp : public IdentifyPoll {};
INSTANTIATE_TEST_SUITE_P(Tcp, IdentifyPollTcp, ::testing::Values(false), TransportName);

TEST_P(IdentifyPollTcp, Zmt1TextAfterZmt3TextOverwritesTypesButKeepsTheZmt3Poll) {
    PutZmt3Identity(*Meter);
    PutZmt1Identity(*Meter);
    PutPollBlocks(*Meter);
    Start();
    RunUntil([&] { return !Window.RawA.empty(); });

    auto Events = Zmt3IdentifyEvents;
    Events.insert(Events.end(),
                  {"ev 20 1", "ev 78 0", "ev 77 0", "ev 41 1", "ev 78 0", "ev 77 0", "ev 42 0"});
    EXPECT_EQ(Window.Identification(false), Events);
    EXPECT_EQ(Run->ModuleType.Get(), (TModuleTypes{"ZMT1-3PH 400A", "Internal", "", "", ""}));
    EXPECT_EQ(Run->DataDir.Get(), Docs() + "ZMT1/127.0.0.1/");
    EXPECT_EQ(Window.FirstPoll().back(), "ev 2 3");
    const auto Req = RequestsOf(*Meter, 10);
    EXPECT_EQ(std::vector<TReq>(Req.begin() + 7, Req.end()),
              (std::vector<TReq>{{6, 70}, {1286, 70}, {496, 16}}));
}

// A missing block reply leaves its block as it was rather than fill it from another reply; the
// buffer is cleared before the measurement request, so a missing measurement reads as zeros.
TEST_P(IdentifyPollTcp, MissingRepliesLeaveOnlyThisPollsBytes) {
    PutZmt3Identity(*Meter);
    PutPollBlocks(*Meter);
    auto Polls = std::make_shared<int>(0);  // the hook may outlive the test body
    Meter->SetHook([Polls](const TFakeRequest& R, TFakeReply& Reply) {
        if (R.Register == 6) ++*Polls;
        if ((*Polls == 1 && R.Register == 496) || (*Polls == 2 && R.Register == 6))
            Reply.Bytes.clear();
    });
    Start();
    RunUntil([&] { return Window.RawB.size() >= 2; });

    const auto Log = Meter->Requests();
    const TFakeRequest* A = FirstRequest(Log, 1286);
    ASSERT_TRUE(A);
    TRawBlock Untouched;
    Untouched.fill(0xEE);
    EXPECT_EQ(Window.RawB[0], Untouched) << "the clock block was filled from the relay reply";
    // The no-reply code carries the counter already advanced by the 496 request.
    EXPECT_GE(Window.Find("ev 77 -" + std::to_string(2000000 + A->TransId + 2)), 0);

    ASSERT_GE(Window.Values.size(), 2u);
    EXPECT_EQ(Window.Values[1], MeasValues{});
    EXPECT_EQ(Window.RawB[1][12], ClockBlock[3]);  // the second poll's clock reply came
}

// Over RTU a late block reply has the shape of no measurement reply, and the drain before each
// poll takes it before the next measurement request is sent.
class IdentifyPollRtu : public IdentifyPoll {};
INSTANTIATE_TEST_SUITE_P(Rtu, IdentifyPollRtu, ::testing::Values(true), TransportName);

TEST_P(IdentifyPollRtu, LateReplyIsDroppedByTheNextPollsDrain) {
    PutZmt1Identity(*Meter);
    PutPollBlocks(*Meter);
    // The block reply, if taken for a measurement reply, would make V01 read 99.
    Bytes Marked = Zmt1Block;
    const uint32_t NinetyNine = std::bit_cast<uint32_t>(99.0f);
    for (int b = 0; b < 4; ++b) Marked[b] = uint8_t(NinetyNine >> (24 - 8 * b));
    Meter->SetInputBytes(286, Marked);
    // The first block reply is held back past its wait and put on the line between two later
    // polls, where a whole poll period lies before the next drain.
    // Shared with the hook, which may still run in the meter's thread after the test body.
    struct THeld {
        std::mutex Mutex;
        Bytes Late;
    };
    auto Held = std::make_shared<THeld>();
    Meter->SetHook([Held](const TFakeRequest& R, TFakeReply& Reply) {
        std::lock_guard Lock(Held->Mutex);
        if (R.Register != 286 || !Held->Late.empty()) return;
        Held->Late = std::move(Reply.Bytes);
        Reply.Bytes.clear();
    });
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Window.RawA.size() >= 2; }));
    {
        std::lock_guard Lock(Held->Mutex);
        static_cast<TFakeRtuMeter&>(*Meter).Write(Held->Late);
    }
    RunUntil([&] { return Window.RawA.size() >= 3; });

    ASSERT_GE(Window.Values.size(), 3u);
    EXPECT_EQ(Window.Values[0][V01], 230.5);
    EXPECT_EQ(Window.Values[2], Window.Values[0]);
    EXPECT_EQ(Window.RawA[2][18], 2);
    // The first block reply was missing: no block event for that poll, rather than relay bits
    // read from the measurement reply.
    const int FirstBlock = Window.Find("ev 3 ");
    ASSERT_GE(FirstBlock, 0);
    EXPECT_GT(FirstBlock, Window.Find("ev 1 0", Window.Find("ev 1 0") + 1));
    EXPECT_EQ(Window.Timeline[FirstBlock], "ev 3 " + std::to_string(Marked[15]));
}

// The measurement read and the ZMT3 block read both have 140-byte replies from the same device:
// a measurement reply that comes just past its wait has every mark of the block's reply. The
// block request goes out only once the late reply has come and gone.
TEST_P(IdentifyPollRtu, LateReplyOfTheSameShapeIsNotTakenByTheNextRequest) {
    PutZmt3Identity(*Meter);
    PutPollBlocks(*Meter);
    Meter->SetHook([](const TFakeRequest& R, TFakeReply& Reply) {
        if (R.Register == 6) Reply.Delay = 520ms;
    });
    Start();
    RunUntil([&] { return Window.RawA.size() >= 2; }, 15s);

    const auto Log = Meter->Requests();
    const TFakeRequest* A = FirstRequest(Log, 1286);
    ASSERT_TRUE(A);
    ASSERT_GE(Window.RawA.size(), 2u);
    for (const TRawBlock& Got : Window.RawA)
        EXPECT_EQ(Got, Stored(Frame(*A, Zmt3RelayBlock))) << "a measurement reply taken as block";
    for (const MeasValues& V : Window.Values) EXPECT_EQ(V, MeasValues{});
    // The relay bits come from the block too.
    for (int i = Window.Find("ev 2 "); i >= 0; i = Window.Find("ev 2 ", i + 1))
        EXPECT_EQ(Window.Timeline[i], "ev 2 3");
    // Each block request waited a second reply wait after its measurement request failed.
    for (size_t i = 0; i + 1 < Log.size(); ++i)
        if (Log[i].Register == 6 && Log[i + 1].Register == 1286)
            EXPECT_GE(Log[i + 1].At - Log[i].At, 1000ms);
}

// ---- timing, measured where the meter receives the requests ----

std::vector<TFakeClock::time_point> PollStarts(const TFakeMeter& M) {
    std::vector<TFakeClock::time_point> T;
    for (const auto& R : M.Requests())
        if (R.Register == 6) T.push_back(R.At);
    return T;
}

std::chrono::milliseconds Ms(TFakeClock::duration D) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(D);
}

// The period runs from the end of a poll's drain, so start to start is the period plus the
// loop turn and the next drain (about 50 ms) and never less than the period.
TEST_P(IdentifyPoll, PollsStartOnePeriodApart) {
    PutPollBlocks(*Meter);
    Start();
    RunUntil([&] { return PollStarts(*Meter).size() >= 5; }, 15s);

    const auto Period = Rtu() ? 600ms : 700ms;
    const auto T = PollStarts(*Meter);
    ASSERT_GE(T.size(), 5u);
    std::vector<std::chrono::milliseconds> Gaps;
    for (size_t i = 1; i < T.size(); ++i) Gaps.push_back(Ms(T[i] - T[i - 1]));
    for (auto G : Gaps) EXPECT_GE(G, Period) << G.count();
    std::sort(Gaps.begin(), Gaps.end());
    // The median shows the drain, which lies outside the period. How close the gaps keep to it
    // is a timing figure, which a loaded machine stretches: the benchmarks measure it.
    const auto Median = Gaps[Gaps.size() / 2];
    EXPECT_GT(Median, Period + 30ms) << Median.count();
}

TEST_P(IdentifyPollTcp, PollLongerThanThePeriodIsFollowedAtOnce) {
    PutZmt3Identity(*Meter);
    PutPollBlocks(*Meter);
    // Three replies of 250 ms each: a poll of about 750 ms against a period of 700 ms.
    Meter->SetHook([](const TFakeRequest& R, TFakeReply& Reply) {
        if (R.Register == 6 || R.Register == 1286 || R.Register == 496) Reply.Delay = 250ms;
    });
    Start();
    RunUntil([&] { return PollStarts(*Meter).size() >= 3; }, 15s);

    const auto Log = Meter->Requests();
    int Followed = 0;
    for (size_t i = 0; i + 1 < Log.size(); ++i) {
        if (Log[i].Register != 496 || Log[i + 1].Register != 6) continue;
        ++Followed;
        // From the clock reply to the next measurement request: one loop turn and the drain, not
        // a period counted from the poll's end.
        const auto Idle = Ms(Log[i + 1].At - (Log[i].At + 250ms));
        EXPECT_LT(Idle, 700ms) << Idle.count();
    }
    EXPECT_GE(Followed, 2);
}

}  // namespace
