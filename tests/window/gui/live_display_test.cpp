// The live display as the event hub drives it: value labels, title, history and graph, the
// status line, and the module pages and relay buttons fed from stored reply blocks.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "formatting/format_helpers.h"
#include "gui_support.h"
#include "held_run.h"
#include "link/events.h"
#include "log/save_starter.h"
#include "platform/clock.h"
#include "window/gui/main_window.h"
#include "window/meter_view.h"
#include "window/module_texts.h"
#include "window/options.h"
#include "window/sampler.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A read-input-registers reply as the link stores it: MBAP header, function and byte count over
// TCP; address, function and byte count over RTU (the CRC is not read back).
TRawBlock StoredReply(const Bytes& Data, bool Rtu) {
    // Builds the block as the link would have stored a reply. Bytes the header and data do not
    // reach stay zero. The module pages must therefore find the data by mode: it starts at index 9
    // over TCP and at index 3 over RTU.
    TRawBlock block{};
    // Over TCP, the header is transaction id 0x0007, protocol id 0, a length that counts unit id,
    // function and byte count as well (140 data bytes give 143), then unit 1, function 4 and the
    // byte count. Over RTU, it is just address 1, function 4 and the byte count. Both counts are
    // cut to one byte, so the data must stay under 253 bytes.
    Bytes head = Rtu ? Bytes{1, 4, uint8_t(Data.size())}
                     : Bytes{0, 7, 0, 0, 0, uint8_t(Data.size() + 3), 1, 4, uint8_t(Data.size())};
    // The index runs on from the header, so the data follows it with no gap.
    size_t i = 0;
    for (uint8_t b : head) block[i++] = b;
    for (uint8_t b : Data) block[i++] = b;
    return block;
}

// Data bytes of a ZMT3 relay-and-module block: relays, then two temperatures per slot.
Bytes Zmt3Block(uint8_t Relays, const std::vector<std::pair<uint16_t, uint16_t>>& Temps) {
    // The block is 140 bytes, so the stored reply's byte count is 140. The relay bits go in byte
    // 3. Slot k holds two big-endian 16-bit temperatures from byte 52 + 4k. For example, {65535,
    // 25} writes FF FF 00 19 at bytes 52 to 55, and the page shows "65535 °C" and "25 °C".
    Bytes d(140, 0);
    d[3] = Relays;
    for (size_t k = 0; k < Temps.size(); ++k) {
        const size_t at = 52 + 4 * k;
        // High byte first, as register values are sent; the comma operator keeps each register on
        // one line.
        d[at] = Temps[k].first >> 8, d[at + 1] = Temps[k].first & 0xFF;
        d[at + 2] = Temps[k].second >> 8, d[at + 3] = Temps[k].second & 0xFF;
    }
    return d;
}

// Clock block: 21 June 2022, 14:01:44, weekday as given, bit bytes 1, 0, 128, 255.
Bytes ClockBlock(uint8_t Weekday) {
    // The first six bytes are year in two digits, month, day, hour, minute and second. The seventh
    // is the weekday, and the display follows it and not the date: 6 is shown as "Saturday". The
    // four bit bytes are shown in binary as "00000001 00000000 10000000 11111111". The remaining
    // 21 bytes stay zero.
    Bytes d(32, 0);
    const uint8_t head[] = {22, 6, 21, 14, 1, 44, Weekday, 1, 0, 128, 255};
    for (size_t i = 0; i < sizeof head; ++i) d[i] = head[i];
    return d;
}

// ZMT1 block of the worked example: 14:01:44 21.06.2022, DI 1 on, pulses 123 and -1, 12.5 %.
Bytes Zmt1Block(uint8_t Relays) {
    // The float takes bytes 0 to 3 big-endian, and its low half stays zero. The stamp takes bytes
    // 4 to 9 in the clock block's order, and byte 13 is DI 1's state. Pulses DI 1 is the 32-bit
    // value in bytes 16 to 19 (0, 0, 0, 123). Pulses DI 2 is in bytes 20 to 23, and all 0xFF reads
    // as signed -1.
    Bytes d(32, 0);
    d[0] = 0x41, d[1] = 0x48;  // 12.5f
    d[4] = 22, d[5] = 6, d[6] = 21, d[7] = 14, d[8] = 1, d[9] = 44;
    d[13] = 1;
    d[15] = Relays;
    d[19] = 123;
    d[20] = d[21] = d[22] = d[23] = 0xFF;
    return d;
}

// The caption expected on the first module page for Zmt1Block, word for word, including the column
// padding and the blank lines.
const char* const Zmt1Text =
    "Time & Date: 14:01:44   21.06.2022\n\n"
    "DI 1 state:  ON         Pulses DI 1:        123\n"
    "DI 2 state:  off        Pulses DI 2:         -1\n\n"
    "Utilization: 12.5 %\n\n";

// FRQ, VAL and IAE make the reading count as not empty. Their weighted sum is 50 + 400 + 2·1000,
// far above the empty-reading limit. P0T and S0T feed the two power curves, and VAN feeds the
// voltage curve.
MeasValues Reading(double Power = 2500, double Apparent = 2600, double Voltage = 230) {
    MeasValues v{};
    v[FRQ] = 50;
    v[VAL] = 400;
    v[IAE] = 1000;
    v[P0T] = Power;
    v[S0T] = Apparent;
    v[VAN] = Voltage;
    return v;
}

// Defaulted == lets EXPECT_EQ compare pixels, and the stream operator below makes a failure print
// the three channels.
struct Rgb {
    int R, G, B;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.R << ", " << c.G << ", " << c.B << ")";
}

// The window reads and writes process-wide state: the history, the error count, the show tick, the
// number format and the meter view. SetUp puts each of these back before the window is built, so
// no test sees what an earlier one left.
class LiveDisplayTest : public testing::Test {
  protected:
    void SetUp() override {
        InitSettings();
        ResetSaveLogForTest();
        // Zeroed so that sampling and saving times start fresh in each test.
        NextSampleTick = NextSaveTick = 0;
        GraphHistory = TGraphHistory{};
        CommErrCount = 0;
        LastShowTick = 0;
        // Nine wide with three decimals: the graph's limit labels read "    2.500KW" with it.
        FloatFmt = "%9.3f";
        MeterView.ModuleType = {};
        MeterView.NetInfo = {};
        Window = std::make_unique<TTarvZMTx>();
        Run = &HoldTestRun();
    }
    void TearDown() override {
        // The held run is let go first, and its queued events are drained after the window is
        // gone. RtuMode is reset because the module-page test switches it on.
        ReleaseTestRun();
        Window.reset();
        DrainEvents();
        RtuMode = false;
    }

    // In the name of the held run.
    void Post(int32_t Code, int32_t Arg = 0) {
        // Draining right after posting means every check sees the window after it handled the
        // event.
        Run->Post(Code, Arg);
        DrainEvents();
    }
    void Show(const MeasValues& V, uint8_t Device = 1) {
        // The device address goes with the reading and becomes its record's Device, whatever
        // DevAddr holds.
        Run->PostValues(V, Device);
        DrainEvents();
    }
    // Shows the window on the given page and lets it settle, so that pointer events and drawing
    // find realized widgets.
    void ShowOn(TTabSheet& Page) {
        // Both pages are shown in turn, so that the labels on the values page and the page asked
        // for both have windows and sizes before any event is sent.
        Window->show();
        Window->unitsPC.SetActivePage(Window->muTS);  // realizes the value labels
        DrainEvents();
        Window->unitsPC.SetActivePage(Page);
        DrainEvents();
    }
    Rgb Pixel(int X, int Y) {
        // Flushing moves any pending drawing into the surface memory before the bytes are read.
        // Each pixel is 4 bytes, and a row is stride bytes.
        auto surface = Window->GrafIM.Picture();
        surface->flush();
        const uint8_t* p = surface->get_data() + Y * surface->get_stride() + X * 4;
        return {p[2], p[1], p[0]};  // ARGB32 in native (little-endian) order: B, G, R, A
    }
    uint8_t Alpha(int X, int Y) {
        auto surface = Window->GrafIM.Picture();
        // Alpha 0 means nothing has been painted at that point; the graph tests check for 255 once
        // the graph is drawn.
        return surface->get_data()[Y * surface->get_stride() + X * 4 + 3];
    }
    void Cross(Gtk::Widget& Widget, GdkEventType Type) {
        // The event is built by hand and handed straight to the widget, so its handlers run at
        // once, without the main loop. The input window is set because GTK routes the event by it.
        GdkEventCrossing e{};
        e.type = Type;
        e.window = InputWindowOf(Widget)->gobj();
        e.mode = GDK_CROSSING_NORMAL;
        Widget.event(reinterpret_cast<GdkEvent*>(&e));
    }
    // X and Y in the widget's own coordinates; the default lies on it.
    void Button(Gtk::Widget& Widget, GdkEventType Type, double X = 2, double Y = 2) {
        // The struct is zero-filled, so state, time and the root coordinates are 0. Only button 1
        // and the position are set.
        GdkEventButton e{};
        e.type = Type;
        e.window = InputWindowOf(Widget)->gobj();
        e.button = 1;
        e.x = X;
        e.y = Y;
        Widget.event(reinterpret_cast<GdkEvent*>(&e));
    }
    void Click(Gtk::Widget& Widget) {
        // Press and release both land at (2, 2), inside the widget, which is the case the mode
        // label accepts as a click.
        Button(Widget, GDK_BUTTON_PRESS);
        Button(Widget, GDK_BUTTON_RELEASE);
    }

    std::unique_ptr<TTarvZMTx> Window;
    TRunResults* Run = nullptr;
};

TEST_F(LiveDisplayTest, EveryLabelShowsItsOwnValue) {
    TTarvZMTx& w = *Window;
    struct Case {
        TLabel* Label;
        MeasIndex Value;
        double V;
        const char* Caption;
    };
    // Distinct values, so a label wired to the wrong value shows the wrong number.
    const Case cases[] = {
        {&w.L_freq, FRQ, 49.98, "  49.98 Hz"},   {&w.L_v01, V01, 230, " 230.00 V"},
        {&w.L_v02, V02, 0.5, " 500.00mV"},       {&w.L_v03, V03, 0, "   0.00 V"},
        {&w.L_v12, V12, 401, " 401.00 V"},       {&w.L_v23, V23, 402, " 402.00 V"},
        {&w.L_v31, V31, 403, " 403.00 V"},       {&w.L_v0A, VAN, 231, " 231.00 V"},
        {&w.L_v0P, VAL, 404, " 404.00 V"},       {&w.L_a01, I01, 12.3, "  12.30  A"},
        {&w.L_a02, I02, 12.4, "  12.40  A"},     {&w.L_a03, I03, 12.5, "  12.50  A"},
        {&w.L_a0N, I0N, 0, "   0.00  A"},        {&w.L_a0A, IAV, 12.6, "  12.60  A"},
        {&w.L_p01, P01, 2500, "   2.50 KW"},     {&w.L_p02, P02, 2510, "   2.51 KW"},
        {&w.L_p03, P03, 2520, "   2.52 KW"},     {&w.L_p0T, P0T, 7530, "   7.53 KW"},
        {&w.L_q01, Q01, -1500, "  -1.50 Kvar"},  {&w.L_q02, Q02, -1510, "  -1.51 Kvar"},
        {&w.L_q03, Q03, -1520, "  -1.52 Kvar"},  {&w.L_q0T, Q0T, -4530, "  -4.53 Kvar"},
        {&w.L_s01, S01, 2600, "   2.60 KVA"},    {&w.L_s02, S02, 2610, "   2.61 KVA"},
        {&w.L_s03, S03, 2620, "   2.62 KVA"},    {&w.L_s0T, S0T, 7830, "   7.83 KVA"},
        {&w.L_IAE, IAE, 1.5e6, "   1.50 MWh"},   {&w.L_EAE, EAE, 1.6e6, "   1.60 MWh"},
        {&w.L_IRE, IRE, 1.7e6, "   1.70 Mvarh"}, {&w.L_ERE, ERE, 1.8e6, "   1.80 Mvarh"},
        {&w.L_AEN, AEN, 1.9e6, "   1.90 MVAh"},  {&w.L_pf01, PF01, 0.95, " 0.950"},
        {&w.L_pf02, PF02, -0.95, "-0.950"},      {&w.L_pf03, PF03, 0.5, " 0.500"},
        {&w.L_pf0T, PFT, 0.25, " 0.250"},
    };
    // The table must list every measurement, so adding a value index stops this from compiling
    // until its label gets a case.
    static_assert(sizeof cases / sizeof cases[0] == MeasValueCount);
    MeasValues v{};
    for (const Case& c : cases) v[c.Value] = c.V;
    Show(v);
    for (const Case& c : cases) EXPECT_EQ(c.Label->Caption(), c.Caption) << c.Caption;
    EXPECT_EQ(FloatFmt, "%9.3f") << "the graph and its readout rely on it";
}

TEST_F(LiveDisplayTest, TitleFollowsTheConnectItem) {
    MeasValues v = Reading();
    v[IAV] = 12.3;
    v[PFT] = 0.95;
    // The title is blanked first, so the check sees only what this Show wrote.
    Application.Title = "";
    Show(v);
    EXPECT_EQ(Application.Title, "ZMTx Logger - disconnected") << "connect enabled at start";
    Post(evRunning);
    Show(v);
    // While connected, the title is built from IAV, P0T and PFT: 12.3 A, 2500 W shown as 2.50KW,
    // and 0.95.
    EXPECT_EQ(Application.Title, "12.30 A  2.50KW   0.95");
    // The run's end report lets go of it: a reading of it that comes later is neither shown
    // nor graphed.
    Post(evDisconnected);
    Application.Title = "";
    v[P0T] = 3000;
    Show(v);
    EXPECT_EQ(Application.Title, "");
    EXPECT_EQ(Window->L_p0T.Caption(), "   2.50 KW");
    EXPECT_EQ(GraphHistory[0].Values[P0T], 2500);
    // The next run's reading, while the connect item is still enabled.
    Run = &HoldTestRun();
    Show(v);
    EXPECT_EQ(Application.Title, "ZMTx Logger - disconnected");
    EXPECT_EQ(Window->L_p0T.Caption(), "   3.00 KW");
    EXPECT_EQ(GraphHistory[0].Values[P0T], 3000);
}

// The record carries the address the reading's request went to, not the one the window has
// moved on to since ("Change Device Address online").
TEST_F(LiveDisplayTest, EachUpdatePutsTheStampedReadingAtTheFrontOfTheHistory) {
    // Taking the time before and after brackets the stamp the window gives each record.
    const double before = Now();
    Show(Reading(1000), 5);
    // DevAddr moves in between, to show that the record keeps the device the reading was posted
    // with.
    DevAddr = 9;
    Show(Reading(2000), 7);
    const double after = Now();
    EXPECT_EQ(GraphHistory[0].Values[P0T], 2000);
    EXPECT_EQ(GraphHistory[0].Device, 7);
    EXPECT_EQ(GraphHistory[1].Device, 5);
    EXPECT_GE(GraphHistory[0].Time, before);
    EXPECT_LE(GraphHistory[0].Time, after);
    EXPECT_EQ(GraphHistory[1].Values[P0T], 1000);
    EXPECT_EQ(GraphHistory[2].Time, 0) << "the tail holds zero records";
    EXPECT_EQ(Measured.Time, GraphHistory[0].Time);

    // A reading stays for 3601 updates, its own included, then drops out.
    Window->ShowMeasurements({Reading(1), Now()});
    const TLinkReading two{Reading(2), Now()};
    for (int i = 0; i < 3600; ++i) Window->ShowMeasurements(two);
    EXPECT_EQ(GraphHistory[3600].Values[P0T], 1);
    EXPECT_EQ(GraphHistory[3599].Values[P0T], 2);
    Window->ShowMeasurements(two);
    EXPECT_EQ(GraphHistory[3600].Values[P0T], 2);
}

// A GUI thread held up (a modal box, a slow X server) finds several readings queued: each is
// shown, graphed and buffered once, with the time the link read it.
TEST_F(LiveDisplayTest, ReadingsThatPileUpAreEachHandledOnceWithTheirOwnTime) {
    // SavePeriod 0 turns buffering on, and SaveRowCount 0 empties the buffer.
    SavePeriod = 0;
    SaveRowCount = 0;
    for (double power : {1000, 2000, 3000}) {
        Run->PostValues(Reading(power), 1);
        // The pause gives each queued reading its own stamp, so the strict order checks below
        // hold.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One drain handles all three readings together, as a stalled GUI thread would.
    DrainEvents();
    EXPECT_EQ(Window->L_p0T.Caption(), "   3.00 KW");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(GraphHistory[i].Values[P0T], 3000 - 1000 * i) << i;
    EXPECT_GT(GraphHistory[0].Time, GraphHistory[1].Time);
    EXPECT_GT(GraphHistory[1].Time, GraphHistory[2].Time);
    ASSERT_EQ(SaveRowCount, 3) << "one row per reading";
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(SaveBuffer[i].Values[P0T], 1000 * i) << i;
        // The save buffer counts from 1, oldest first. Row i therefore matches history entry 3 -
        // i, which counts from 0, newest first.
        EXPECT_EQ(SaveBuffer[i].Time, GraphHistory[3 - i].Time) << i;
    }
}

TEST_F(LiveDisplayTest, EmptyReadingsAreShownButNotCountedAsRestored) {
    TTarvZMTx& w = *Window;
    // Saving is off, so the sampler writes nothing to the status bar and the bar shows only the
    // empty-reading text.
    SavePeriod = -1;
    const std::regex zeros(
        "^ (Sunday|Monday|Tuesday|Wednesday|Thursday|Friday|Saturday) "
        "([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] Too many Zeros\\.\\.\\.$");
    const std::regex restored(
        "^(Sun|Mon|Tue|Wed|Thu|Fri|Sat)_([01][0-9]|2[0-3])[0-5][0-9][0-5][0-9] "
        "Communication restored$");
    struct Case {
        double Frequency, Voltage, Energy;
        int32_t Errors;
        bool Empty, Logged;
    };
    // The sum counts IAE twice: FRQ + IAE + VAL + IAE.
    const Case cases[] = {
        {0, 0, 0.4, 3, true, false},  {0, 0, 0.5, 3, false, true}, {0, -1.8, 0.45, 4, true, false},
        {0, -2, 0.5, 3, false, true}, {50, 0, 0, 2, false, false}, {0, 0, 0, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Frequency << " " << c.Voltage << " " << c.Energy);
        MeasValues v{};
        v[FRQ] = c.Frequency, v[VAL] = c.Voltage, v[IAE] = c.Energy;
        CommErrCount = c.Errors;
        // With this marker set, a good reading is seen to leave the bar untouched.
        w.zmtxstb.SetSimpleText("before");
        const int lines = w.Logm.LineCount();
        Show(v);
        EXPECT_EQ(std::regex_match(w.zmtxstb.SimpleText(), zeros), c.Empty)
            << w.zmtxstb.SimpleText();
        if (!c.Empty) EXPECT_EQ(w.zmtxstb.SimpleText(), "before");
        EXPECT_EQ(CommErrCount, c.Empty ? c.Errors : 0);
        ASSERT_EQ(w.Logm.LineCount(), lines + (c.Logged ? 1 : 0));
        if (c.Logged) EXPECT_TRUE(std::regex_match(w.Logm.Line(lines), restored));
        EXPECT_EQ(GraphHistory[0].Values[IAE], c.Energy) << "empty readings enter the history too";
    }
}

TEST_F(LiveDisplayTest, SamplerGetsTheRecordOfThisUpdateOnlyWhileSaving) {
    TTarvZMTx& w = *Window;
    SavePeriod = 0;
    Show(Reading(1234));
    ASSERT_EQ(SaveRowCount, 1);
    EXPECT_EQ(SaveBuffer[1].Time, GraphHistory[0].Time);
    EXPECT_EQ(SaveBuffer[1].Device, GraphHistory[0].Device);
    EXPECT_EQ(SaveBuffer[1].Values, GraphHistory[0].Values);
    // Right after start the first save attempt is refused, and the sampler says so.
    EXPECT_EQ(w.zmtxstb.SimpleText(), " Writing data to measurement file, result:-3");

    // An empty reading: every value is zero.
    Show(MeasValues{});
    EXPECT_EQ(SaveRowCount, 1) << "an empty reading is not buffered";

    SavePeriod = -1;
    // The count is 1, so resetting it logs nothing, and the bar stays blank.
    CommErrCount = 1;
    w.zmtxstb.SetSimpleText("");
    Show(Reading(99));
    EXPECT_EQ(SaveRowCount, 1);
    EXPECT_EQ(CommErrCount, 0) << "the reset does not depend on saving";
    EXPECT_EQ(w.zmtxstb.SimpleText(), "");
}

TEST_F(LiveDisplayTest, FrequencyLabelSwitchesTheSampleTimeLine) {
    TTarvZMTx& w = *Window;
    SavePeriod = -1;
    ShowOn(w.muTS);

    // Hovering makes the label bold, and leaving it takes the bold away again.
    Cross(w.L_freq, GDK_ENTER_NOTIFY);
    EXPECT_EQ(w.L_freq.FontStyle(), (TFontStyles{.Bold = true}));
    Cross(w.L_freq, GDK_LEAVE_NOTIFY);
    EXPECT_EQ(w.L_freq.FontStyle(), TFontStyles{});

    w.zmtxstb.SetSimpleText("");  // the hover put the label's hint there
    Show(Reading());
    EXPECT_EQ(w.zmtxstb.SimpleText(), "") << "off at start";

    // A double press toggles the sample-time line; Tag holds its state.
    Button(w.L_freq, GDK_2BUTTON_PRESS);
    ASSERT_EQ(w.L_freq.Tag, 1);
    // With LastShowTick at 0, the sample time shown is the current tick, so it is at least the
    // tick taken just before.
    LastShowTick = 0;
    SaveRowCount = -1;  // as right after a hand-over
    const int64_t tick = GetTickCount64();
    Show(Reading());
    std::smatch m;
    const std::string line = w.zmtxstb.SimpleText();
    ASSERT_TRUE(std::regex_match(
        line, m,
        std::regex(
            "^ Sample time: ([0-9]+)   Data rows: -1  ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$")))
        << line;
    EXPECT_GE(std::stoll(m[1]), tick) << "the first line counts from tick 0";

    // The empty reading's text is looked for anywhere in the bar, since it follows the sample-time
    // line.
    Show(MeasValues{});
    EXPECT_NE(w.zmtxstb.SimpleText().find(" Too many Zeros..."), std::string::npos)
        << "the empty-reading text comes after the sample-time line";

    Button(w.L_freq, GDK_2BUTTON_PRESS);
    EXPECT_EQ(w.L_freq.Tag, 0);
    w.zmtxstb.SetSimpleText(" last");
    Show(Reading());
    EXPECT_EQ(w.zmtxstb.SimpleText(), " last") << "switched off, the bar is left alone";
}

TEST_F(LiveDisplayTest, GraphIsDrawnOnlyWhileItsPageIsShown) {
    TTarvZMTx& w = *Window;
    ShowOn(w.muTS);
    Show(Reading());
    // The surface starts transparent, and the hidden graph page leaves it so. The limit labels
    // keep their starting text.
    EXPECT_EQ(Alpha(100, 100), 0) << "nothing painted while another page is shown";
    EXPECT_EQ(w.L_p0T_max.Caption(), "0000.00kW");

    ShowOn(w.grafTS);
    Show(Reading());
    EXPECT_EQ(Alpha(100, 100), 255);
    const Gdk::Color base = w.grafTS.get_style()->get_base(Gtk::STATE_NORMAL);
    // The background is the page's base style colour. Its 16-bit channels are cut to 8 bits to
    // compare with the surface.
    EXPECT_EQ(Pixel(100, 100),
              (Rgb{base.get_red() >> 8, base.get_green() >> 8, base.get_blue() >> 8}));
    EXPECT_EQ(w.L_p0T_max.Caption(), "    2.500KW");
    EXPECT_EQ(w.L_S0T_min.Caption(), "    2.600KVA");
}

// New values and a new graph repaint their page alone, not the window around it from its
// background through the page control's frame.
TEST_F(LiveDisplayTest, AnUpdateRepaintsOnlyThePageShown) {
    TTarvZMTx& w = *Window;
    for (TTabSheet* page : {&w.muTS, &w.grafTS}) {
        ShowOn(*page);
        Show(Reading());
        int windowExposes = 0, pageExposes = 0;
        // Connected ahead of the default handlers and returning false, so the counting does not
        // change how anything is drawn.
        sigc::connection a = w.signal_expose_event().connect(
            [&](GdkEventExpose*) { return ++windowExposes, false; }, false);
        sigc::connection b = page->signal_expose_event().connect(
            [&](GdkEventExpose*) { return ++pageExposes, false; }, false);
        // V01 and P0T both change, so the values page and the graph each have something new to
        // draw.
        MeasValues v = Reading();
        v[V01] += 1;
        v[P0T] += 100;
        Show(v);
        a.disconnect();
        b.disconnect();
        EXPECT_GT(pageExposes, 0) << page->Caption();
        EXPECT_EQ(windowExposes, 0) << page->Caption();
    }
}

// A page that is not shown costs no text layout: its labels keep their captions until it shows.
TEST_F(LiveDisplayTest, LabelsOfAHiddenPageTakeTheirTextWhenThePageShows) {
    TTarvZMTx& w = *Window;
    ShowOn(w.grafTS);
    // The label widget's own text is kept, to show that a hidden page only records the caption.
    const std::string shown = w.L_v01.Text.get_text();
    MeasValues v = Reading();
    v[V01] = 231;
    Show(v);
    EXPECT_EQ(w.L_v01.Caption(), " 231.00 V");
    EXPECT_EQ(w.L_v01.Text.get_text(), shown) << "set on a hidden page";

    w.unitsPC.SetActivePage(w.muTS);
    DrainEvents();
    EXPECT_EQ(w.L_v01.Text.get_text(), " 231.00 V");
    // The graph's limit label on the now hidden graph page had its text set while that page was
    // shown.
    EXPECT_EQ(w.L_p0T_max.Text.get_text(), "    2.500KW") << "the graph's labels were shown";
}

TEST_F(LiveDisplayTest, PowerCurvesAreStrokedActivePowerOnTop) {
    TTarvZMTx& w = *Window;
    ShowOn(w.grafTS);
    // Equal readings put both curves on the bottom row; the later one must cover the other.
    for (int i = 0; i < 10; ++i) Show(Reading(2500, 2600));
    const int W = w.GrafIM.Width(), H = w.GrafIM.Height();
    // Both curves sit on the bottom row; the green active-power curve is stroked last, so it
    // covers the teal one there.
    EXPECT_EQ(Pixel(W - 5, H - 1), (Rgb{0, 128, 0}));
    EXPECT_NE(Pixel(W - 5, H / 2), (Rgb{0, 128, 0}));

    // Apparent power rising over time: its newest point is at the top, active power stays low.
    Show(Reading(2500, 5000));
    // The newest point is in the rightmost column: teal apparent power near the top, green active
    // power still on the bottom row.
    EXPECT_EQ(Pixel(W - 1, 2), (Rgb{0, 128, 128}));
    EXPECT_EQ(Pixel(W - 1, H - 1), (Rgb{0, 128, 0}));
}

TEST_F(LiveDisplayTest, VoltageModeDrawsTheWorkedExample) {
    TTarvZMTx& w = *Window;
    ShowOn(w.grafTS);
    // The expected rows below depend on this graph height.
    ASSERT_EQ(w.GrafIM.Height(), 156);
    // The direct call switches the graph to voltage mode.
    w.L_v0AClick();
    ASSERT_EQ(w.L_v0A.Tag, 1);
    const std::string powerLabel = w.L_p0T_max.Caption();

    // Limits 220 and 240; the newest readings 230 land on row 79 (first point) and 78.
    Show(Reading(1000, 1000, 240));
    Show(Reading(1000, 1000, 220));
    for (int i = 0; i < 5; ++i) Show(Reading(1000, 1000, 230));
    const Rgb violet{64, 0, 128};
    const int W = w.GrafIM.Width();
    EXPECT_EQ(Pixel(W - 1, 79), violet);
    // The second-newest point lies three columns left of the newest; rows 77 and 79 there must
    // stay unpainted.
    EXPECT_EQ(Pixel(W - 4, 78), violet);
    EXPECT_NE(Pixel(W - 4, 79), violet);
    EXPECT_NE(Pixel(W - 4, 77), violet);
    EXPECT_EQ(w.L_U0T_max.Caption(), "  240.000 V");
    EXPECT_EQ(w.L_U0T_min.Caption(), "  220.000 V");
    // Voltage mode leaves the power limit labels as they were.
    EXPECT_EQ(w.L_p0T_max.Caption(), powerLabel) << "power labels keep their texts";
}

TEST_F(LiveDisplayTest, ModeLabelTogglesStyleAndVoltageLabels) {
    TTarvZMTx& w = *Window;
    ShowOn(w.muTS);
    Cross(w.L_v0A, GDK_ENTER_NOTIFY);
    Click(w.L_v0A);
    // Bold from the hover and italic from voltage mode together; the limit labels for voltage
    // appear.
    EXPECT_EQ(w.L_v0A.FontStyle(), (TFontStyles{.Bold = true, .Italic = true}));
    EXPECT_TRUE(w.L_U0T_max.get_visible() && w.L_U0T_min.get_visible());
    Click(w.L_v0A);
    EXPECT_EQ(w.L_v0A.Tag, 0);
    EXPECT_EQ(w.L_v0A.FontStyle(), (TFontStyles{.Bold = true})) << "bold stays until leaving";
    EXPECT_FALSE(w.L_U0T_max.get_visible() || w.L_U0T_min.get_visible());
    Cross(w.L_v0A, GDK_LEAVE_NOTIFY);
    EXPECT_EQ(w.L_v0A.FontStyle(), TFontStyles{});
}

TEST_F(LiveDisplayTest, ModeSwitchesOnlyOnAPressAndAReleaseOnTheLabel) {
    TTarvZMTx& w = *Window;
    ShowOn(w.muTS);
    const int W = w.L_v0A.get_allocation().get_width();
    const int H = w.L_v0A.get_allocation().get_height();
    ASSERT_GT(W, 4);
    // Pressed on the label, released beside it, below it, or left of it: no click.
    for (auto [X, Y] : {std::pair{W + 5.0, 2.0}, {2.0, H + 5.0}, {-3.0, 2.0}}) {
        Button(w.L_v0A, GDK_BUTTON_PRESS);
        Button(w.L_v0A, GDK_BUTTON_RELEASE, X, Y);
        EXPECT_EQ(w.L_v0A.Tag, 0) << X << "," << Y;
    }
    // A release that follows no press on the label.
    Button(w.L_v0A, GDK_BUTTON_RELEASE);
    EXPECT_EQ(w.L_v0A.Tag, 0);
    Button(w.L_v0A, GDK_BUTTON_PRESS);
    // A release at the far corner, still inside the label, completes the click.
    Button(w.L_v0A, GDK_BUTTON_RELEASE, W - 1, H - 1);
    EXPECT_EQ(w.L_v0A.Tag, 1);
    EXPECT_TRUE(w.L_U0T_max.get_visible());
}

TEST_F(LiveDisplayTest, ReadoutShowsTheRecordUnderThePointer) {
    TTarvZMTx& w = *Window;
    DevAddr = 1;
    MeasValues v = Reading(2500, 2600, 230.5);
    // The readout reads the history, so it works with the graph page hidden.
    Show(v);  // graph page hidden: the readout does not need a drawing
    const int W = w.GrafIM.Width();
    const std::string time = FormatDateTime("hh:nn:ss", GraphHistory[0].Time);
    // The pointer in the last column selects the newest record. The first argument stays 0 in
    // every call here.
    w.GrafIMMouseMove(0, W - 1, 10);
    EXPECT_EQ(w.zmtxstb.SimpleText(), " Dev:1  " + time + "      2.500KW      2.600KVA");
    w.L_v0AClick();
    w.GrafIMMouseMove(0, W - 1, 10);
    EXPECT_EQ(w.zmtxstb.SimpleText(), " Dev:1  " + time + "    230.500 V");
    // Column 0 falls in the zero tail of the history, so device, time and value all show as zero.
    w.GrafIMMouseMove(0, 0, 10);
    EXPECT_EQ(w.zmtxstb.SimpleText(), " Dev:0  00:00:00      0.000 V");
}

TEST_F(LiveDisplayTest, ModuleTabsFollowTheIdentification) {
    TTarvZMTx& w = *Window;
    struct Case {
        int32_t Model;
        TModuleTypes Types;
        std::array<bool, 4> Visible, Enabled;
    };
    const Case cases[] = {
        {dtUnknown, {}, {false, false, false, false}, {false, false, false, false}},
        {dtZMT1,
         {"ZMT1 main", "Internal", "", "", ""},
         {true, false, false, false},
         {true, false, false, false}},
        {dtZMT3,
         {"ZMT3 main", "QX4 temp", "QX1.clock", "", "QX12.net"},
         {true, true, true, true},
         {true, true, false, true}},
    };
    const std::array<TTabSheet*, 4> sheets{&w.mod1TS, &w.mod2TS, &w.mod3TS, &w.mod4TS};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Model);
        Run->ModuleType.Set(c.Types);
        Post(evDeviceType, c.Model);
        EXPECT_EQ(w.muTS.Caption(), c.Types[0]);
        for (size_t k = 0; k < 4; ++k) {
            // Sheet k takes name k + 1, since name 0 belongs to the values page.
            EXPECT_EQ(sheets[k]->Caption(), c.Types[k + 1]) << k;
            EXPECT_EQ(sheets[k]->TabVisible(), c.Visible[k]) << k;
            EXPECT_EQ(sheets[k]->Enabled(), c.Enabled[k]) << k;
        }
    }
    // The graph and communication tabs stay shown in every case.
    EXPECT_TRUE(w.grafTS.TabVisible() && w.CommTS.TabVisible());
}

TEST_F(LiveDisplayTest, MeterTextsAreShownAsValidUtf8AndKeptAsRead) {
    TTarvZMTx& w = *Window;
    // Latin-1 bytes and a character cut short by the meter's fixed-length fields.
    const TModuleTypes types{"ZMT3-\xB5", "QX4 T\xB0", "QX1.CLK\xE2\x82",
                             "QX12.W\xE9"
                             "Fi",
                             ""};
    Run->ModuleType.Set(types);
    TNetInfo net{"10.0.0.5",          "502",     "10.0.0.1", "255.255.255.0", "10.0.0.254",
                 "00:11:22:33:44:55", "Caf\xE9", "1.\xFF"};
    Run->NetInfo.Set(net);
    Post(evDeviceType, dtZMT3);
    Post(evNetInfo);
    EXPECT_EQ(w.muTS.Caption(), "ZMT3-\uFFFD");
    EXPECT_EQ(w.mod1TS.Caption(), "QX4 T\uFFFD");
    EXPECT_EQ(w.mod2TS.Caption(), "QX1.CLK\uFFFD\uFFFD");
    EXPECT_EQ(w.mod3TS.Caption(), "QX12.W\uFFFDFi") << "a Latin-1 letter leaves its trace";
    const std::string shown = w.M3Lab.Caption();
    EXPECT_TRUE(g_utf8_validate(shown.data(), shown.size(), nullptr)) << shown;
    EXPECT_NE(shown.find("SSID:        Caf\uFFFD\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Firmware:    1.\uFFFD"), std::string::npos) << shown;
    // The measurement file and the data folder take the bytes as the meter gave them.
    EXPECT_EQ(MeterView.ModuleType, types);
    EXPECT_EQ(MeterView.NetInfo.NetSsid, "Caf\xE9");
}

TEST_F(LiveDisplayTest, RelayButtonsShowTheStateAndKeepTheOppositeCoil) {
    TTarvZMTx& w = *Window;
    EXPECT_EQ(w.DO1bt.Caption(), "DOx");
    EXPECT_EQ(w.DO1bt.Tag, 0);
    struct Case {
        int32_t Code, Bits;
        const char *DO1, *DO2;
        int32_t Tag1, Tag2;
    };
    const Case cases[] = {
        {evZMT3Block, 3, "DO&1 ON", "DO&2 ON", CoilOff, CoilOff},
        {evZMT1Block, 4, "do&1 off", "do&2 off", CoilOn, CoilOn},
        {evZMT3Block, 2, "do&1 off", "DO&2 ON", CoilOn, CoilOff},
    };
    for (const Case& c : cases) {
        Post(c.Code, c.Bits);
        EXPECT_EQ(w.DO1bt.Caption(), c.DO1) << c.Bits;
        EXPECT_EQ(w.DO2bt.Caption(), c.DO2) << c.Bits;
        EXPECT_EQ(w.DO1bt.Tag, c.Tag1) << c.Bits;
        EXPECT_EQ(w.DO2bt.Tag, c.Tag2) << c.Bits;
    }
    // GTK's label turns "&" into "_", the mnemonic marker, so the digit becomes the accelerator.
    EXPECT_EQ(w.DO1bt.get_label(), "do_1 off") << "the digit is the accelerator";
}

TEST_F(LiveDisplayTest, ModulePagesReadTheStoredBlocksAlikeOverTcpAndRtu) {
    TTarvZMTx& w = *Window;
    // Set directly on the meter view, so no device-type event is needed. The network module sits
    // in the third slot.
    MeterView.ModuleType = {"ZMT3", "QX4 temp", "QX1.clock", "QX12.net", ""};
    TNetInfo net{"10.0.0.5",          "502",     "10.0.0.1", "255.255.255.0", "10.0.0.254",
                 "00:11:22:33:44:55", "hall&co", "1.2"};
    Run->NetInfo.Set(net);
    const std::string clock =
        "14:01:44\nSaturday 21. June 2022 \n\n00000001 00000000 10000000 11111111";
    for (bool rtu : {false, true}) {
        SCOPED_TRACE(rtu ? "RTU" : "TCP");
        RtuMode = rtu;
        // The captions are reset on each pass, so the RTU pass cannot pass by seeing what the TCP
        // pass left.
        w.M1Lab.SetCaption("Module 1");
        w.M2Lab.SetCaption("Module 2");
        w.M3Lab.SetCaption("Module 3");
        // Relay byte 1 and one temperature slot holding 65535 and 25.
        Run->PollRawA.Set(StoredReply(Zmt3Block(1, {{65535, 25}}), rtu));
        const TRawBlock clockBlock = StoredReply(ClockBlock(6), rtu);
        Run->PollRawB.Set(clockBlock);
        Post(evZMT3Block, 1);
        EXPECT_EQ(w.M1Lab.Caption(), "65535 \u00B0C\n25 \u00B0C");
        EXPECT_EQ(w.M2Lab.Caption(), clock);
        EXPECT_EQ(w.M3Lab.Caption(), "Module 3") << "left for the network text";
        // Nothing here writes the fourth page, so its caption stays as it began.
        EXPECT_EQ(w.M4Lab.Caption(), "Module 4");
        EXPECT_EQ(Run->PollRawB.Get(), clockBlock) << "the stored block is only read";

        Post(evNetInfo);
        EXPECT_EQ(w.M3Lab.Caption(),
                  "IP Address:  10.0.0.5:502\nRemote IP:   10.0.0.1\nSubnet:      255.255.255.0"
                  "\nGateway:     10.0.0.254\nMAC Address: 00:11:22:33:44:55\nSSID:        "
                  "hall&co\n\nFirmware:    1.2");
        // The network text leaves the clock page alone.
        EXPECT_EQ(w.M2Lab.Caption(), clock);

        // The same stored slot now holds a ZMT1 block; relay byte 0 gives the text expected for
        // the worked example.
        Run->PollRawA.Set(StoredReply(Zmt1Block(0), rtu));
        Post(evZMT1Block, 0);
        EXPECT_EQ(w.M1Lab.Caption(), Zmt1Text);
    }
}

}  // namespace
