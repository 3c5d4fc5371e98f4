/*
 * Runs the logger start-up with different command lines and checks three things it leaves behind:
 * the message boxes it opened, the requests it posted to the window, and the global settings. A
 * BoxWatcher answers each box with OK. While the box is still open, it records the caption and
 * text along with the window and setting state, so a test can tell what happened before the box
 * and what happened after it. Each test owns the resulting window. TearDown first stops any link
 * thread, then destroys the window, drains events and resets the settings, so nothing carries into
 * the next test.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui_support.h"
#include "link/events.h"
#include "window/gui/logger_main.h"
#include "window/gui/main_window.h"
#include "window/options.h"

namespace {

// One record per answered box. The last three fields are copied while the box is open, so they
// show the state before start-up went on past it.
struct SeenBox {
    std::string Caption, Text;
    bool MainWindowVisible = true;
    bool NoCommHandled = false;
    int32_t SavePeriodThen = 0;
};

// Answers every message box that opens while the start-up runs, noting what it showed.
struct BoxWatcher {
    BoxWatcher()
        : Answerer(Gtk::RESPONSE_OK, [this](Gtk::MessageDialog& box) {
              SeenBox seen;
              seen.Caption = box.get_title();
              seen.Text = box.property_text().get_value();
              // TarvZMTx can still be null if a box opens before a window is registered. A null
              // window counts as not visible and as no request handled.
              seen.MainWindowVisible = TarvZMTx && TarvZMTx->get_visible();
              // A disabled communication tab means the no-comm request has already run.
              seen.NoCommHandled = TarvZMTx && !TarvZMTx->CommTS.Enabled();
              // Copied before start-up resumes, which lets the help test show that the clamp had
              // not run yet when the box appeared.
              seen.SavePeriodThen = SavePeriod;
              Boxes.push_back(seen);
          }) {}
    std::vector<SeenBox> Boxes;
    // Boxes is declared first, so it is constructed before the answerer that pushes into it.
    TBoxAnswerer Answerer;
};

class StartUpTest : public testing::Test {
  protected:
    // Start-up writes into globals, so every test begins from the defaults.
    void SetUp() override { InitSettings(); }
    void TearDown() override {
        // A "-c" start-up really connects: its run must end before the next test's window
        // takes its events.
        if (auto link = ClntTcpTh.Control) {
            link->Terminate();
            // Waits, bounded by ten seconds, for the link thread's Finished flag before its
            // control is released.
            RunUntil([&] { return link->Finished.load(); }, std::chrono::seconds(10));
            ClntTcpTh.Release();
        }
        // The window goes first and events are drained after it, so no queued work is left for the
        // next test's window.
        Window.reset();
        DrainEvents();
        InitSettings();
    }
    // LoggerStartUp runs while any earlier window still exists. reset deletes that earlier window
    // only after the new one is stored.
    void StartUp(const std::vector<std::string>& Args) { Window.reset(LoggerStartUp(Args)); }

    BoxWatcher Watcher;
    std::unique_ptr<TTarvZMTx> Window;
};

TEST_F(StartUpTest, HelpBoxBeforeTheWindowShowsThenTheClamp) {
    // Each spelling of the help switch comes with a save period above the maximum. The box must
    // still see 99999, and start-up clamps it to 3599 only afterwards.
    for (const char* help : {"-?", "--HELP", "-help"}) {
        Watcher.Boxes.clear();
        // The previous round already clamped SavePeriod, so the settings are reset for each
        // spelling.
        InitSettings();
        StartUp({"--saveperiod=99999", help});
        ASSERT_EQ(Watcher.Boxes.size(), 1u) << help;
        const SeenBox& box = Watcher.Boxes[0];
        EXPECT_EQ(box.Caption, " ZMTx Modbus TCP communication logger ") << help;
        EXPECT_EQ(box.Text, HelpText);
        EXPECT_EQ(box.Text.size(), 485u);
        EXPECT_EQ(box.Text.find('/'), std::string::npos);
        EXPECT_FALSE(box.MainWindowVisible);
        EXPECT_EQ(box.SavePeriodThen, 99999) << "the clamp comes after the box";
        EXPECT_EQ(SavePeriod, 3599);
        EXPECT_FALSE(Window->get_visible());
        Window.reset();
        DrainEvents();
    }
}

TEST_F(StartUpTest, NoArgumentsPostNothingAndShowNoBox) {
    StartUp({});
    EXPECT_TRUE(Watcher.Boxes.empty());
    // With no switches the queue stays empty and SavePeriod keeps its default of 10. Start-up
    // still records the window's handle in MainHandle and the window in TarvZMTx.
    EXPECT_EQ(PendingMessageCount(), 0u);
    EXPECT_EQ(SavePeriod, 10);
    EXPECT_EQ(MainHandle.load(), Window->Handle());
    EXPECT_EQ(TarvZMTx, Window.get());
}

TEST_F(StartUpTest, SwitchesPostTheirRequestsToTheWindow) {
    // -d 300 keeps only the low 8 bits: 300 - 256 = 44. Each of the three switches posts one
    // request, and these run only when DrainEvents delivers them.
    StartUp({"-n", "-m", "-c", "-d", "300"});
    EXPECT_TRUE(Watcher.Boxes.empty());
    EXPECT_EQ(PendingMessageCount(), 3u);
    EXPECT_EQ(DevAddr.load(), 44);
    DrainEvents();
    EXPECT_FALSE(Window->CommTS.Enabled());
    EXPECT_FALSE(Window->ConnectMN.get_visible());
}

TEST_F(StartUpTest, SwitchRequestsAreQueuedConnectMinimiseNoComm) {
    // Different orders and spellings, including a repeated -m, must all give one event per switch.
    // The order is fixed (connect, minimise, no-comm), the code travels in WParam and LParam is 0.
    const std::vector<std::vector<std::string>> orders = {
        {"-n", "-m", "-c"}, {"--min", "--nocomm", "--conn"}, {"-c", "-m", "-n", "-m"}};
    for (const auto& args : orders) {
        StartUp(args);
        std::vector<intptr_t> codes;
        for (const TMessage& m : PendingMessagesFor(Window->Handle())) {
            EXPECT_EQ(m.Msg, WM_LOGGER_EVENT);
            EXPECT_EQ(m.LParam, 0);
            codes.push_back(m.WParam);
        }
        EXPECT_EQ(codes, (std::vector<intptr_t>{evConnect, evMinimize, evNoComm})) << args[0];
        // Not delivered: the next start-up's window must not connect.
        Window.reset();
        DrainEvents();
        InitSettings();
    }
}

TEST_F(StartUpTest, HelpBoxHandlesNoRequestThatWaitsForTheWindow) {
    // The box opens while minimise and no-comm are still queued. The tab is enabled during the box
    // and is still enabled afterwards.
    StartUp({"-n", "-m", "-?"});
    ASSERT_EQ(Watcher.Boxes.size(), 1u);
    EXPECT_FALSE(Watcher.Boxes[0].NoCommHandled) << "a request ran while the box was open";
    std::vector<intptr_t> codes;
    for (const TMessage& m : PendingMessagesFor(Window->Handle())) codes.push_back(m.WParam);
    EXPECT_EQ(codes, (std::vector<intptr_t>{evMinimize, evNoComm}));
    EXPECT_TRUE(Window->CommTS.Enabled());
}

TEST_F(StartUpTest, ShowingTheWindowFillsTheFieldsFromTheSettings) {
    // The fields are filled only once the window is shown and events are drained. The -1 save
    // period is logged as 0s.
    StartUp({"-a", "10.1.2.3", "-p", "1502", "-d", "7", "--saveperiod=-1"});
    Window->show();
    DrainEvents();
    EXPECT_EQ(Window->adre.get_text(), "10.1.2.3");
    EXPECT_EQ(Window->prte.get_text(), "1502");
    EXPECT_EQ(Window->devSPE.Value(), 7);
    EXPECT_EQ(StartDevAddr, 7);
    EXPECT_EQ(Window->unitsPC.ActivePage(), &Window->CommTS);
    ASSERT_EQ(Window->Logm.LineCount(), 1);
    EXPECT_EQ(Window->Logm.Line(0), "Save period: 0s");
    EXPECT_EQ(Window->M3Lab.FontName(), "Monospace");
}

}  // namespace
