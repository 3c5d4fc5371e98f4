// Connect, disconnect and close of the main window, against the fake meter on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>

#include "held_run.h"
#include "link_window_fixture.h"
#include "log/save_writer.h"
#include "platform/comma_locale.h"
#include "scoped_env.h"
#include "window/gui/logger_main.h"
#include "window/meter_view.h"

namespace {

// Buffers Count readings as the sampler would, one second apart, from slot 1 on.
void BufferRows(int Count) {
    const double first = Now() - 1.0 / 24;
    for (int i = 1; i <= Count; ++i) {
        SaveBuffer[i].Time = first + i / 86400.0;
        SaveBuffer[i].Device = 1;
        SaveBuffer[i].Values.fill(230.0 + i);
    }
    SaveRowCount = Count;
}

int DataLines(const std::string& File) {
    std::ifstream in(File);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += !line.empty() && line[0] != '#';
    return n;
}

// Answers the next message boxes with the given response, noting their texts.
struct BoxAnswer {
    explicit BoxAnswer(int Response)
        : Answerer(Response, [this](Gtk::MessageDialog& box) {
              Texts.push_back(box.get_title() + "|" + box.property_text().get_value());
          }) {}
    std::vector<std::string> Texts;
    TBoxAnswerer Answerer;
};

// The window manager's close button: a delete event for the window.
void CloseByWindowManager(TTarvZMTx& Window) {
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(Window.get_window()->gobj()));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

using LifecycleTest = LinkWindowTest;

TEST_F(LifecycleTest, CloseWhileIdleAsksNothingAndSavesWhatIsBuffered) {
    BufferRows(5);
    BoxAnswer answer(Gtk::RESPONSE_NO);
    CloseByWindowManager(*Window);
    EXPECT_TRUE(answer.Texts.empty());
    EXPECT_FALSE(Window->get_visible());
    EXPECT_EQ(MainHandle.load(), 0u);
    EXPECT_EQ(Window->zmtxstb.SimpleText(), " Writing data to measurement file 1");
    WaitForSaveLog();
    EXPECT_EQ(DataLines(MeasFileName), 5);
}

TEST_F(LifecycleTest, FileErrorOfTheWriterShowsInABoxThatItWaitsFor) {
    // A plain file where the meter's folder should be: no row can be written.
    std::ofstream(DataFolder.string()) << "not a folder";
    BufferRows(5);
    Application.Title = "ZMTx Logger - disconnected";
    bool busyWhileShown = false;
    std::vector<std::string> boxes;
    TBoxAnswerer answerer(Gtk::RESPONSE_OK, [&](Gtk::MessageDialog& box) {
        busyWhileShown = SaveLogBusy.load();
        boxes.push_back(box.get_title() + "|" + box.property_text().get_value());
    });
    CloseByWindowManager(*Window);
    EXPECT_EQ(Window->zmtxstb.SimpleText(), " Writing data to measurement file 1");
    WaitForSaveLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "ZMTx Logger - disconnected|Error in file operation ReWrite: "
              "Not a directory\n" +
                  MeasFileName +
                  "\n5 rows of this save were not written. The program is ending: they are "
                  "lost.");
    EXPECT_TRUE(busyWhileShown) << "the writer waits until the box is closed";
    EXPECT_FALSE(SaveLogBusy.load());
}

// Nothing comes after the close's save: it writes a single row too.
TEST_F(LifecycleTest, CloseWritesTheLastRowEvenAlone) {
    BufferRows(1);
    CloseByWindowManager(*Window);
    EXPECT_EQ(Window->zmtxstb.SimpleText(), " Writing data to measurement file 1");
    WaitForSaveLog();
    EXPECT_EQ(DataLines(MeasFileName), 1);
}

// The disconnect's save cannot make its folder: the box names the rows, the log says they did
// not reach the file, and the close's save writes them once the folder can be made.
TEST_F(LifecycleTest, RowsOfARefusedSaveAreLoggedAndWrittenByTheNextSave) {
    std::ofstream(DataFolder.string()) << "not a folder";
    Window->ConnectMNClick();
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    BufferRows(6);
    std::vector<std::string> boxes;
    TBoxAnswerer answerer(Gtk::RESPONSE_OK, [&](Gtk::MessageDialog& box) {
        boxes.push_back(box.property_text().get_value());
    });
    Window->DisconnectMNClick();
    WaitForSaveLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].substr(boxes[0].rfind('\n') + 1),
              "6 rows of this save were not written. They are kept for the next save.");
    EXPECT_TRUE(RunUntil([&] { return HasLine("Measurements not written to file: 6"); }, 5s));

    std::filesystem::remove(DataFolder);
    CloseByWindowManager(*Window);
    WaitForSaveLog();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(DataLines(MeasFileName), 6);
}

// The user emptied the file between two saves: the next save writes the header lines first.
TEST_F(LifecycleTest, EmptiedFileGetsItsHeaderBeforeTheNextRows) {
    Window->ConnectMNClick();
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    BufferRows(3);
    Window->DisconnectMNClick();
    WaitForSaveLog();
    ASSERT_EQ(DataLines(MeasFileName), 3);
    std::ofstream(MeasFileName, std::ios::trunc).close();
    BufferRows(2);
    CloseByWindowManager(*Window);
    WaitForSaveLog();
    std::ifstream in(MeasFileName);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first.rfind("# Unit and modules\t", 0), 0u) << first;
    EXPECT_EQ(DataLines(MeasFileName), 2);
}

TEST_F(LifecycleTest, CloseWhileConnectedAsksAndNoKeepsTheLinkRunning) {
    Window->ConnectMNClick();
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    auto link = ClntTcpTh.Control;
    {
        BoxAnswer answer(Gtk::RESPONSE_NO);
        CloseByWindowManager(*Window);
        ASSERT_EQ(answer.Texts.size(), 1u);
        EXPECT_EQ(answer.Texts[0], "ZMTx Logger|Do you want to close?");
    }
    EXPECT_TRUE(Window->get_visible());
    EXPECT_EQ(MainHandle.load(), Window->Handle());
    EXPECT_EQ(ClntTcpTh.Control, link);
    EXPECT_FALSE(link->TerminateRequested.load());
    const size_t polled = Meter.RequestCount();
    EXPECT_TRUE(WaitFor([&] { return Meter.RequestCount() > polled + 2; }, 5s))
        << "the meter is still polled";
    EXPECT_TRUE(Connected());
}

TEST_F(LifecycleTest, CloseWhileConnectedYesStopsSavesAndEnds) {
    Window->ConnectMNClick();
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    auto link = ClntTcpTh.Control;
    BufferRows(7);
    BoxAnswer answer(Gtk::RESPONSE_YES);
    CloseByWindowManager(*Window);
    EXPECT_EQ(answer.Texts.size(), 1u);
    // The window closes once the close's wait is over, the main loop running meanwhile.
    EXPECT_TRUE(Window->get_visible());
    ASSERT_TRUE(RunUntil([&] { return !Window->get_visible(); }, 5s));
    EXPECT_TRUE(link->TerminateRequested.load());
    EXPECT_FALSE(ClntTcpTh.Held());
    EXPECT_TRUE(HasLine("Measurements saved to file: 7"))
        << "the disconnect's save runs before the close";
    EXPECT_EQ(Captions.back(), "Disconnected...");
    // The rows went with the disconnect, so the close's own save finds too few.
    EXPECT_EQ(Window->zmtxstb.SimpleText(), " Writing data to measurement file -4");
    EXPECT_FALSE(Window->get_visible());
    EXPECT_EQ(MainHandle.load(), 0u);
    EXPECT_TRUE(RunUntil([&] { return link->Finished.load(); }, 5s));
    WaitForSaveLog();
    EXPECT_EQ(DataLines(MeasFileName), 7);
}

std::string ReadWhole(const std::filesystem::path& File) {
    std::ifstream in(File, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The measurement files in a folder, by name.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& Folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Folder, ec))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// A user connects to a ZMT3, disconnects within the program's first minute (the save is refused,
// the rows stay buffered), connects to a ZMT1 at another port and disconnects once saving is
// open: each meter's rows land in its own folder under its own header, none in the other's.
TEST_F(LifecycleTest, RowsKeptByARefusedSaveGoToTheirOwnMetersFile) {
    TScopedHome home(DataFolder / "home");
    const TModuleTypes zmt3Types{"ZMT3-400V", "QX4T2", "QX1.CLK", "", "QX12.WIFI"};
    Meter.SetInputText(1888, zmt3Types[0]);
    for (int k = 1; k <= 4; ++k) Meter.SetInputText(uint16_t(1888 + 8 * k), zmt3Types[k]);
    SetLiveValues(Meter);
    TFakeTcpMeter zmt1;
    zmt1.SetInputText(1792, "ZMT1-3PH");
    for (int k = 0; k < 35; ++k) zmt1.SetInputFloat(uint16_t(6 + 2 * k), 100.5f + float(k));
    const std::string docs = (DataFolder / "home/Documents/Tarv Quorvin Service/").string();

    SavePeriod = 0;     // every reading is buffered
    StartTime = Now();  // just started: saves are refused for 52 s
    Window->ConnectMNClick();
    ASSERT_TRUE(WaitFor([] { return SaveRowCount >= 3; }));
    auto link = ClntTcpTh.Control;
    Window->DisconnectMNClick();
    EXPECT_EQ(Window->zmtxstb.SimpleText(), " Writing data to measurement file, result:-3");
    ASSERT_TRUE(WaitFor([&] { return link->Finished.load(); }));
    DrainEvents();
    const int32_t zmt3Rows = SaveRowCount;  // slots 1 to zmt3Rows

    Window->prte.set_text(zmt1.Port());
    Window->ConnectMNClick();
    ASSERT_TRUE(WaitFor([&] { return SaveRowCount >= zmt3Rows + 3; }));
    StartTime = Now() - 1.0;  // the first minute is over
    const std::vector<TMeasRecord> rows(SaveBuffer.begin(), SaveBuffer.begin() + SaveRowCount + 1);
    link = ClntTcpTh.Control;
    Window->DisconnectMNClick();  // this save is accepted and takes exactly these rows
    EXPECT_EQ(SaveRowCount, -1);
    ASSERT_TRUE(WaitFor([&] { return link->Finished.load(); }));
    WaitForSaveLog();

    auto expected = [&](const TModuleTypes& Types, size_t From, size_t To) {
        std::string text = FormatMeasHeader(Types);
        for (size_t i = From; i < To; ++i) text += FormatMeasLine(rows[i]);
        return text;
    };
    const auto zmt3Files = FilesIn(docs + "ZMT3/127.0.0.1");
    const auto zmt1Files = FilesIn(docs + "ZMT1/127.0.0.1");
    ASSERT_EQ(zmt3Files.size(), 1u) << "the ZMT3's rows have a file of their own";
    ASSERT_EQ(zmt1Files.size(), 1u);
    EXPECT_EQ(ReadWhole(zmt3Files[0]), expected(zmt3Types, 1, zmt3Rows + 1));
    EXPECT_EQ(ReadWhole(zmt1Files[0]),
              expected({"ZMT1-3PH", "Internal", "", "", ""}, zmt3Rows + 1, rows.size()));
    EXPECT_EQ(MeasFileName, zmt1Files[0].string()) << "later saves continue the ZMT1's file";
}

// A meter that names no model is shown and filed as the meter found before only when it answers
// over the same connection (a meter silent for a moment); behind another port it is a meter of
// its own, and the window starts from what a fresh start has.
TEST_F(LifecycleTest, AMeterWithoutAModelKeepsTheEarlierIdentityOnlyOverTheSameConnection) {
    TScopedHome home(DataFolder / "home");
    const TModuleTypes zmt3Types{"ZMT3-400V", "QX4T2", "QX1.CLK", "", ""};
    Meter.SetInputText(1888, zmt3Types[0]);
    for (int k = 1; k <= 2; ++k) Meter.SetInputText(uint16_t(1888 + 8 * k), zmt3Types[k]);
    SetLiveValues(Meter);
    TFakeTcpMeter nameless;  // another meter whose identification finds no model word
    SetLiveValues(nameless);
    const std::string zmt3Dir =
        (DataFolder / "home/Documents/Tarv Quorvin Service/ZMT3/127.0.0.1/").string();

    auto RunOnce = [&](const std::string& Port) {
        Window->prte.set_text(Port);
        const int32_t rows = SaveRowCount;
        Window->ConnectMNClick();
        auto link = ClntTcpTh.Control;
        EXPECT_TRUE(WaitFor([&] { return SaveRowCount >= rows + 2; }));
        Window->DisconnectMNClick();
        EXPECT_TRUE(WaitFor([&] { return link->Finished.load(); }));
        DrainEvents();
    };
    SavePeriod = 0;
    StartTime = Now();  // saves refused: the rows stay buffered with their meter
    RunOnce(Meter.Port());
    ASSERT_EQ(MeterView.ModuleType, zmt3Types);
    ASSERT_EQ(MeterView.DataDir, zmt3Dir);

    // The same meter, silent for its identification: still the ZMT3.
    Meter.SetInputText(1888, std::string(16, ' '));
    RunOnce(Meter.Port());
    EXPECT_EQ(MeterView.ModuleType, zmt3Types);
    EXPECT_EQ(MeterView.DataDir, zmt3Dir);
    EXPECT_EQ(Window->muTS.Caption(), zmt3Types[0]);

    const int32_t zmt3Rows = SaveRowCount;
    RunOnce(nameless.Port());
    EXPECT_EQ(MeterView.ModuleType, TModuleTypes{});
    EXPECT_EQ(MeterView.DataDir, DefaultDataDir());
    EXPECT_EQ(Window->muTS.Caption(), "");
    EXPECT_NE(Window->mod1TS.Caption(), zmt3Types[1]);

    // Its rows go to the default folder under an empty header, none to the ZMT3's file.
    StartTime = Now() - 1.0;
    ASSERT_EQ(StartSaveLog(), slStarted);
    WaitForSaveLog();
    const auto zmt3Files = FilesIn(zmt3Dir);
    const auto otherFiles = FilesIn(DefaultDataDir());
    ASSERT_EQ(zmt3Files.size(), 1u);
    ASSERT_EQ(otherFiles.size(), 1u);
    const std::string zmt3Text = ReadWhole(zmt3Files[0]), otherText = ReadWhole(otherFiles[0]);
    EXPECT_EQ(std::count(zmt3Text.begin(), zmt3Text.end(), '\n'), zmt3Rows + 2);
    EXPECT_EQ(otherText.rfind(FormatMeasHeader(TModuleTypes{}), 0), 0u);
}

// A meter that serves its module types in Latin-1: every letter shows as U+FFFD on the page
// tabs, none vanishes, and the measurement file's header keeps the bytes as served.
TEST_F(LifecycleTest, Latin1ModuleTypesShowAReplacementPerLetterAndReachTheFileAsServed) {
    TScopedHome home(DataFolder / "home");
    const TModuleTypes served{"ZMT3-400V", "QX4.\xC4\xD6", "QX1.Z\xE4hler", "", ""};
    for (int k = 0; k <= 4; ++k) Meter.SetInputText(uint16_t(1888 + 8 * k), served[k]);
    SetLiveValues(Meter);
    SavePeriod = 0;
    Window->ConnectMNClick();
    ASSERT_TRUE(WaitFor([] { return SaveRowCount >= 3; }));
    EXPECT_EQ(Window->mod1TS.Caption(), "QX4.\uFFFD\uFFFD");
    EXPECT_EQ(Window->mod2TS.Caption(), "QX1.Z\uFFFDhler");

    auto link = ClntTcpTh.Control;
    Window->DisconnectMNClick();
    ASSERT_TRUE(WaitFor([&] { return link->Finished.load(); }));
    WaitForSaveLog();
    const std::string text = ReadWhole(MeasFileName);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "# Unit and modules\tZMT3-400V QX4.\xC4\xD6 QX1.Z\xE4hler  \n");
}

TEST_F(LifecycleTest, DisconnectWithoutALinkDoesNothing) {
    BufferRows(5);
    const std::string status = Window->zmtxstb.SimpleText();
    Window->DisconnectMNClick();
    EXPECT_EQ(PendingMessageCount(), 0u);
    EXPECT_EQ(SaveRowCount, 5);
    EXPECT_EQ(Window->zmtxstb.SimpleText(), status);
    DrainEvents();
    EXPECT_NE(Window->Caption(), "Disconnected...");
}

TEST_F(LifecycleTest, LinkThatFailedToConnectIsNeverTouchedAgain) {
    Window->prte.set_text(RefusedPort());
    Window->ConnectMNClick();
    auto link = ClntTcpTh.Control;
    ASSERT_TRUE(WaitFor([&] { return link->Finished.load(); }));
    DrainEvents();
    EXPECT_EQ(CountPrefix("Connection error:"), 1);
    EXPECT_FALSE(HasLine("Try to restore communication...")) << "only a recovery link retries";
    BufferRows(5);
    Window->zmtxstb.SetSimpleText("");
    Window->DisconnectMNClick();
    EXPECT_FALSE(ClntTcpTh.Held());
    EXPECT_EQ(PendingMessageCount(), 0u) << "no evDisconnected of its own";
    EXPECT_EQ(SaveRowCount, 5) << "no save";
    EXPECT_EQ(Window->zmtxstb.SimpleText(), "");
    // And a new Connect starts a new link at once.
    Window->prte.set_text(Meter.Port());
    Window->ConnectMNClick();
    EXPECT_NE(ClntTcpTh.Control, link);
    EXPECT_TRUE(WaitFor([&] { return Connected(); }));
}

TEST_F(LifecycleTest, DisconnectBeforeRunningStopsTheLink) {
    Window->ConnectMNClick();
    auto link = ClntTcpTh.Control;
    Window->DisconnectMNClick();
    EXPECT_TRUE(link->TerminateRequested.load());
    EXPECT_FALSE(ClntTcpTh.Held());
    ASSERT_TRUE(WaitFor([&] { return link->Finished.load(); }));
    DrainEvents();
    EXPECT_TRUE(Window->ConnectMN.is_sensitive());
    EXPECT_FALSE(Window->DisconnectMN.is_sensitive());
    EXPECT_EQ(Window->Caption(), "Disconnected...");
    EXPECT_EQ(RunsAlive(), 0);
}

TEST_F(LifecycleTest, ConnectWhileTheHeldLinkRunsStartsNoSecond) {
    Window->ConnectMNClick();
    auto link = ClntTcpTh.Control;
    Window->ConnectMNClick();  // ConnectMN is still enabled while the link starts
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    Window->ConnectMNClick();
    PostLoggerEvent(evConnect, 0);  // as the countdown does
    DrainEvents();
    EXPECT_EQ(ClntTcpTh.Control, link);
    EXPECT_EQ(CountLines("TCP Start..."), 1);
    EXPECT_EQ(MeterRuns(), 1);
}

TEST_F(LifecycleTest, ConnectDisconnectConnectInQuickSuccession) {
    Window->ConnectMNClick();
    auto first = ClntTcpTh.Control;
    Window->DisconnectMNClick();
    Window->ConnectMNClick();
    auto second = ClntTcpTh.Control;
    ASSERT_NE(second, first);
    // Both runs get as far as "Running...": the first sees its stop only in its loop.
    ASSERT_TRUE(WaitFor([&] {
        return first->Finished.load() && CountLines("Running...") == 2 && RunsAlive() == 1;
    }));
    EXPECT_FALSE(second->Finished.load());
    EXPECT_EQ(ClntTcpTh.Control, second);
    // The first run's last evDisconnected may come after the second's evRunning; the window
    // then still holds the second and can stop it.
    Window->DisconnectMNClick();
    EXPECT_TRUE(second->TerminateRequested.load());
    ASSERT_TRUE(WaitFor([&] { return second->Finished.load(); }));
    DrainEvents();
    EXPECT_EQ(RunsAlive(), 0);
}

// A failed run's end mark (its thread object gone) may come before or after the window has
// handled its two end reports, and a run stopped earlier, during its identification, may report
// only afterwards (a late evRunning, then its evDisconnected). Whatever the order, the window lets
// go of the failed run at its first report and ends disconnected, ready to connect again. The
// runs are the test's own, so each order happens for certain.
TEST_F(LifecycleTest, EndMarkBeforeOrAfterTheEndReportsLeavesTheWindowDisconnected) {
    for (bool markFirst : {true, false}) {
        SCOPED_TRACE(markFirst ? "end mark first" : "end reports first");
        HoldTestRun();
        const std::shared_ptr<TRunResults> stopped = ClntTcpTh.Run;
        stopped->Post(evStarting, 0);
        DrainEvents();
        Window->DisconnectMNClick();
        DrainEvents();

        HoldTestRun();  // as Connect holds the next run
        const std::shared_ptr<TRunResults> failed = ClntTcpTh.Run;
        const std::shared_ptr<TThreadControl> failedControl = ClntTcpTh.Control;
        failed->Post(evStarting, 0);
        if (markFirst) failedControl->Finished = true;
        failed->Post(evDisconnected, 0);
        failed->Post(evDisconnected, 0);
        DrainEvents();
        if (!markFirst) failedControl->Finished = true;

        stopped->Post(evRunning, 0);
        stopped->Post(evDisconnected, 0);
        DrainEvents();
        EXPECT_FALSE(ClntTcpTh.Held());
        EXPECT_EQ(Window->Caption(), "Disconnected...");
        EXPECT_TRUE(Window->ConnectMN.is_sensitive());
        EXPECT_FALSE(Window->DisconnectMN.is_sensitive());
        EXPECT_FALSE(Window->sendcmdb.is_sensitive());
    }
    Window->ConnectMNClick();
    EXPECT_TRUE(WaitFor([&] { return Connected(); }));
    EXPECT_EQ(Window->Caption(), WindowTitle);
}

TEST_F(LifecycleTest, LogOutHandlersSaveThenDisconnectSynchronously) {
    Window->ConnectMNClick();
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    // The first poll follows the link's start at once; once its (empty) reading is shown, the
    // next one is a poll period away and cannot overwrite the status during the log-out's wait.
    ASSERT_TRUE(
        WaitFor([&] { return Window->zmtxstb.SimpleText().ends_with("Too many Zeros..."); }));
    auto link = ClntTcpTh.Control;
    BufferRows(4);
    bool cancel = false;
    Window->VlastnostiAplikacieQueryEndSession(cancel);
    EXPECT_FALSE(cancel);
    EXPECT_EQ(Window->zmtxstb.SimpleText(), " Writing data to measurement file, result:1");
    EXPECT_FALSE(link->TerminateRequested.load());

    Window->VlastnostiAplikacieEndSession();
    EXPECT_TRUE(link->TerminateRequested.load());
    ASSERT_GE(Captions.size(), 2u);
    EXPECT_NE(std::find(Captions.begin(), Captions.end(), "End Session..."), Captions.end());
    EXPECT_TRUE(RunUntil([&] { return Window->Caption() == "End Session......."; }, 5s));
    // The disconnect's save found the rows gone with the query's save: -1 while that writer
    // runs, -4 once it is done.
    const std::string status = Window->zmtxstb.SimpleText();
    EXPECT_TRUE(status == " Writing data to measurement file, result:-4" ||
                status == " Writing data to measurement file, result:-1")
        << status;
}

// A measurement writer that begins only once the gate opens: a writer still at work.
class TGatedWriter : public TSaveLogTH {
  public:
    explicit TGatedWriter(std::shared_future<void> Gate)
        : TSaveLogTH(true), Gate(std::move(Gate)) {}

  protected:
    void Execute() override {
        Gate.wait();
        TSaveLogTH::Execute();
    }

  private:
    std::shared_future<void> Gate;
};

// Once in the C locale and once under a comma-decimal one, which must not change a byte.
class ProgramEndTest : public LinkWindowTest, public testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        if (GetParam()) {
            Locale.emplace();
            if (!Locale->Active) GTEST_SKIP() << "no comma-decimal locale installed";
        }
        LinkWindowTest::SetUp();
    }
    void TearDown() override {
        LinkWindowTest::TearDown();
        SetSaveWriterFactory({});
        Locale.reset();
    }

    std::optional<CommaLocale> Locale;
};

TEST_P(ProgramEndTest, FinalSaveRefusedByARunningWriterIsStartedOnceMore) {
    std::promise<void> opened;
    std::shared_future<void> gate = opened.get_future().share();
    SetSaveWriterFactory([gate] { return std::make_unique<TGatedWriter>(gate); });
    SetMeterIdentity({"ZMT3", "QX4T2", "", "", ""}, {}, "the meter of this test");
    auto put = [](int Slot, int Second, double V) {
        SaveBuffer[Slot].Time = EncodeDateTime(2024, 1, 5, 9, 3, Second, 0);
        SaveBuffer[Slot].Device = 1;
        SaveBuffer[Slot].Values.fill(V);
    };
    put(1, 7, 230.25);
    put(2, 8, -12.5);
    SaveRowCount = 2;
    ASSERT_EQ(StartSaveLog(), slStarted);  // the disconnect's save, say; its writer still busy
    put(0, 9, 2048.5);
    put(1, 10, 0.125);
    put(2, 11, 49.98);
    SaveRowCount = 2;

    CloseByWindowManager(*Window);
    EXPECT_EQ(Window->zmtxstb.SimpleText(), " Writing data to measurement file -1");
    EXPECT_EQ(SaveRowCount, 2) << "the refusal leaves the rows buffered";
    opened.set_value();
    LoggerFinish(*Window);
    EXPECT_EQ(Window->FinalSaveResult, slStarted);
    EXPECT_FALSE(SaveLogBusy.load());

    auto line = [](const std::string& Time, const std::string& V) {
        std::string l = Time + "\t1";
        for (int k = 0; k < 24; ++k) l += "\t" + V;
        return l + "\n";
    };
    const std::string expected =
        "# Unit and modules\tZMT3 QX4T2   \n"
        "# date time\tDevice\tV01\tV02\tV02\tV03\tV12\tV23\tV31\tVAN\tVAL\tI01\tI02\tI03\tI0N"
        "\tIAV\tPFT\tFRQ\tP0T\tQ0T\tS0T\tIAE\tEAE\tIRE\tERE\tAEN\n" +
        line("5-1-24 09:03:07", "230.25") + line("5-1-24 09:03:08", "-12.50") +
        line("5-1-24 09:03:09", "2048.50") + line("5-1-24 09:03:10", "0.12") +
        line("5-1-24 09:03:11", "49.98");
    std::ifstream in(MeasFileName, std::ios::binary);
    std::ostringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), expected);
}

INSTANTIATE_TEST_SUITE_P(Locales, ProgramEndTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& Info) {
                             return Info.param ? "CommaLocale" : "CLocale";
                         });

using LifecycleDeathTest = LinkWindowTest;

TEST_F(LifecycleDeathTest, ForceExitEndsAtOnceWithCodeOne) {
    Window->ConnectMNClick();
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    BufferRows(5);
    EXPECT_EXIT(Window->ForceExitMNClick(), testing::ExitedWithCode(1), "");
}

}  // namespace
