/*
 * Tests the main logger window: its state right after construction, how posted logger events
 * change its menu items, buttons, captions and titles, the trim rule of the log memo, hint and
 * Ctrl+Tab handling, and two free helpers that convert captions and key presses. Each fixture test
 * initializes the settings, builds a fresh window, and on teardown destroys it before draining the
 * queue. Posting an event only queues it, so every check of an event's effect comes after
 * DrainEvents. StateOf snapshots the widgets an event can touch, so whole states can be compared
 * at once.
 */
#include "window/gui/main_window.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "gui_support.h"
#include "link/events.h"
#include "window/options.h"

namespace {

// What the hub's actions change, taken at one moment.
struct WindowState {
    bool ConnectEnabled, DisconnectEnabled, SendEnabled, DO1Enabled, DO2Enabled, CommEnabled;
    bool ConnectVisible, DisconnectVisible;
    std::string Caption, AppTitle, StatusText, PageCaption;
    int LogLines;
    // The defaulted comparison lets one EXPECT_EQ compare every field of two snapshots.
    bool operator==(const WindowState&) const = default;
};

// With no active page, PageCaption is left empty, so a snapshot can still be taken.
WindowState StateOf(TTarvZMTx& w) {
    TTabSheet* page = w.unitsPC.ActivePage();
    return {w.ConnectMN.is_sensitive(), w.DisconnectMN.is_sensitive(), w.sendcmdb.is_sensitive(),
            w.DO1bt.is_sensitive(),     w.DO2bt.is_sensitive(),        w.CommTS.Enabled(),
            w.ConnectMN.get_visible(),  w.DisconnectMN.get_visible(),  w.Caption(),
            Application.Title,          w.zmtxstb.SimpleText(),        page ? page->Caption() : "",
            w.Logm.LineCount()};
}

class MainWindowTest : public testing::Test {
  protected:
    // Settings are initialized before the window is built, so each test's window starts from the
    // same values.
    void SetUp() override {
        InitSettings();
        Window = std::make_unique<TTarvZMTx>();
    }
    // The window goes first, then the queue is drained, so messages left over from one test are
    // not handled in the next.
    void TearDown() override {
        Window.reset();
        DrainEvents();
    }
    // This only queues the event; the window changes when DrainEvents runs the queue.
    void Post(int32_t Code, int32_t Arg = 0) { PostLoggerEvent(Code, Arg); }

    std::unique_ptr<TTarvZMTx> Window;
};

TEST_F(MainWindowTest, CreationStateAsDesigned) {
    TTarvZMTx& w = *Window;
    // Construction publishes the window's handle in MainHandle; FormClose sets it back to 0.
    EXPECT_EQ(MainHandle.load(), w.Handle());
    EXPECT_EQ(w.Logm.LineCount(), 0) << "the creation handler empties the memo";
    EXPECT_EQ(w.unitsPC.ActivePage(), &w.muTS);
    EXPECT_EQ(w.unitsPC.get_n_pages(), 7);
    EXPECT_FALSE(w.sendcmdb.is_sensitive());
    EXPECT_TRUE(w.ConnectMN.is_sensitive() && w.DisconnectMN.is_sensitive());
    EXPECT_TRUE(w.DO1bt.is_sensitive() && w.DO2bt.is_sensitive());
    EXPECT_FALSE(w.ForceExitMN.get_visible());
    EXPECT_FALSE(w.L_U0T_max.get_visible() || w.L_U0T_min.get_visible());
    EXPECT_FALSE(w.changeDevAddrMN.Checked());
    EXPECT_EQ(w.zmtxstb.SimpleText(), "");
    EXPECT_EQ(w.Caption(), "Tarv ZMTx Energy Logger");
    EXPECT_FALSE(w.get_resizable());
    EXPECT_EQ(Application.Title, " ZMTx Modbus TCP communication logger ");
    EXPECT_EQ(Application.HintPause(), 200);
    EXPECT_EQ(w.L_v01.Caption(), "000.00V");
    EXPECT_EQ(w.L_v01.Hint(), "Voltage L1");
    EXPECT_EQ(w.L_freq.Caption(), "00.00Hz");
    EXPECT_EQ(w.L_AEN.Caption(), "0000.00kVAh");

    // Children of neither menu item type are recorded as "-". Captions are compared with their
    // ampersands kept.
    std::vector<std::string> items;
    for (Gtk::Widget* child : w.pmenu.get_children()) {
        if (auto* item = dynamic_cast<TMenuItem*>(child))
            items.push_back(item->Caption());
        else if (auto* check = dynamic_cast<TCheckMenuItem*>(child))
            items.push_back(check->Caption());
        else
            items.push_back("-");
    }
    EXPECT_EQ(items, (std::vector<std::string>{"&About", "-", "Connect", "Disconnect", "-",
                                               "Open Folder with Data",
                                               "Change Device Address online", "-", "Force Exit"}));
}

TEST_F(MainWindowTest, EventsAreHandledInPostingOrderEachOnce) {
    TTarvZMTx& w = *Window;
    // The communication page is made active and a disconnect is drained first, so the Disconnect
    // item starts disabled and the later switch to the values page shows.
    w.unitsPC.SetActivePage(w.CommTS);
    Post(evDisconnected);
    DrainEvents();
    ASSERT_FALSE(w.DisconnectMN.is_sensitive());

    // A second message window in the same queue records the state between the events.
    std::vector<WindowState> seen;
    // Each probe message is queued right after one logger event, so the probe's handler runs
    // between that event and the next one, giving one snapshot per event in posting order.
    const THandle probe =
        RegisterMessageWindow([&](const TMessage&) { seen.push_back(StateOf(w)); });
    for (int32_t code : {evStarting, evDeviceType, evRunning, evShowValues}) {
        // Only the device-type event carries an argument, dtZMT3; the other events get 0.
        Post(code, code == evDeviceType ? dtZMT3 : 0);
        PostMessage(probe, WM_LOGGER_EVENT, 0, 0);
    }
    DrainEvents();
    UnregisterMessageWindow(probe);

    // Exactly four snapshots show that each event reached the probe once.
    ASSERT_EQ(seen.size(), 4u);
    // 72: only the Disconnect item changes.
    EXPECT_TRUE(seen[0].DisconnectEnabled);
    EXPECT_TRUE(seen[0].ConnectEnabled);
    EXPECT_EQ(seen[0].Caption, "Disconnected...");
    // 71 after 20: connected, caption from the settings, still on the communication page.
    EXPECT_FALSE(seen[2].ConnectEnabled);
    EXPECT_TRUE(seen[2].SendEnabled);
    EXPECT_EQ(seen[2].Caption, WindowTitle);
    EXPECT_EQ(seen[2].PageCaption, "Comm.");
    // 73 last: the values page.
    EXPECT_EQ(seen[3].PageCaption, w.muTS.Caption());
    EXPECT_EQ(seen[3].Caption, WindowTitle);
}

TEST_F(MainWindowTest, CodesOutsideTheTableChangeNothing) {
    TTarvZMTx& w = *Window;
    // A log line is added first, so LogLines is not zero and a dropped or added line would change
    // the snapshot.
    w.AddLogLine("a line");
    DrainEvents();
    const WindowState before = StateOf(w);
    // Each code gets argument 1; the list includes zero and a negative value.
    for (int32_t code : {0, 4, 100, -1, 1029}) Post(code, 1);
    DrainEvents();
    EXPECT_EQ(StateOf(w), before);
}

TEST_F(MainWindowTest, RelayAvailabilityEnablesOnlyOnOne) {
    TTarvZMTx& w = *Window;
    struct Case {
        int32_t Code, Arg;
        TButton* Button;
        bool Enabled;
    };
    // Only argument 1 enables a button; 0, 2 and 255 disable it. The last case enables DO2, which
    // the final check relies on.
    const Case cases[] = {
        {evDO1Avail, 2, &w.DO1bt, false}, {evDO1Avail, 1, &w.DO1bt, true},
        {evDO1Avail, 0, &w.DO1bt, false}, {evDO2Avail, 255, &w.DO2bt, false},
        {evDO2Avail, 1, &w.DO2bt, true},
    };
    for (const Case& c : cases) {
        Post(c.Code, c.Arg);
        DrainEvents();
        EXPECT_EQ(c.Button->is_sensitive(), c.Enabled) << "code " << c.Code << " arg " << c.Arg;
    }
    EXPECT_TRUE(w.DO2bt.is_sensitive()) << "DO1 events leave DO2 alone";
}

TEST_F(MainWindowTest, CaptionsOfTheConnectionStates) {
    TTarvZMTx& w = *Window;
    // WindowTitle is set before the running event, because the connected caption is taken from it.
    WindowTitle = "Meter in hall 3";
    Post(evRunning);
    // The countdown caption ends with the event's argument: 6 gives "... 6".
    Post(evCountdownCaption, 6);
    DrainEvents();
    EXPECT_EQ(w.Caption(), "Wait to restore communication ... 6");

    // Both events of a pair are drained together and the later one decides the final state.
    Post(evRunning);
    Post(evDisconnected);
    DrainEvents();
    EXPECT_TRUE(w.ConnectMN.is_sensitive());
    EXPECT_FALSE(w.sendcmdb.is_sensitive());
    EXPECT_FALSE(w.DisconnectMN.is_sensitive());
    EXPECT_EQ(w.Caption(), "Disconnected...");
    EXPECT_EQ(Application.Title, "ZMTx Logger - disconnected");

    // In the reverse order the window ends up connected, with the caption taken from WindowTitle
    // again.
    Post(evDisconnected);
    Post(evRunning);
    DrainEvents();
    EXPECT_EQ(w.Caption(), "Meter in hall 3");
    EXPECT_FALSE(w.ConnectMN.is_sensitive());
}

TEST_F(MainWindowTest, SaveEventsAreLoggedWithTimeStamp) {
    TTarvZMTx& w = *Window;
    Post(evSaveStarted, 57);
    Post(evSaveConflict, 1);
    DrainEvents();
    ASSERT_EQ(w.Logm.LineCount(), 2);
    // The stamp is a three-letter weekday, an underscore and HHMMSS, ten characters in all, so
    // substr(10) starts at the space after it.
    const std::regex stamp(
        "^(Sun|Mon|Tue|Wed|Thu|Fri|Sat)_([01][0-9]|2[0-3])[0-5][0-9][0-5][0-9] ");
    EXPECT_TRUE(std::regex_search(w.Logm.Line(0), stamp)) << w.Logm.Line(0);
    EXPECT_EQ(w.Logm.Line(0).substr(10), " Measurements saved to file: 57");
    EXPECT_EQ(w.Logm.Line(1).substr(10), " Measurements to file Error: thread conflict...");
}

TEST_F(MainWindowTest, NoCommDisablesTheTabAndHidesTheConnectItems) {
    TTarvZMTx& w = *Window;
    Post(evNoComm);
    DrainEvents();
    EXPECT_FALSE(w.CommTS.Enabled());
    EXPECT_FALSE(w.ConnectMN.get_visible());
    EXPECT_FALSE(w.DisconnectMN.get_visible());
    EXPECT_TRUE(w.aboutmni.get_visible());
}

TEST_F(MainWindowTest, EventsAfterCloseAreDropped) {
    TTarvZMTx& w = *Window;
    // After FormClose, events are dropped whether they go through Post or are sent straight to the
    // old handle, and the caption keeps its value from construction.
    w.FormClose();
    EXPECT_EQ(MainHandle.load(), 0u);
    Post(evCountdownCaption, 6);
    PostMessage(w.Handle(), WM_LOGGER_EVENT, evCountdownCaption, 5);  // queued before the close
    DrainEvents();
    EXPECT_EQ(w.Caption(), "Tarv ZMTx Energy Logger");
}

TEST_F(MainWindowTest, LogMemoKeepsFewerThanThreeHundredAfterATrim) {
    TTarvZMTx& w = *Window;
    for (int i = 1; i <= 299; ++i) w.AddLogLine("line " + std::to_string(i));
    ASSERT_EQ(w.Logm.LineCount(), 299);
    w.AddLogLine("line 300");
    EXPECT_EQ(w.Logm.LineCount(), 300) << "300 lines are still allowed";
    w.AddLogLine("line 301");
    EXPECT_EQ(w.Logm.LineCount(), 299) << "the 301st line removes the two oldest";
    EXPECT_EQ(w.Logm.Line(0), "line 3");
    EXPECT_EQ(w.Logm.Line(298), "line 301");
    // After the trim there are 299 lines, so the empty line brings the count back to 300 without
    // another trim.
    w.AddLogLine("");
    EXPECT_EQ(w.Logm.LineCount(), 300) << "an empty line counts like any other";
    EXPECT_EQ(w.Logm.Line(299), "");
}

TEST_F(MainWindowTest, HintShowsAsTooltipAndInTheStatusBar) {
    TTarvZMTx& w = *Window;
    w.show();
    DrainEvents();
    // A status text is set first, so the check shows that the hint replaces it.
    w.zmtxstb.SetSimpleText(" some status");
    struct Case {
        TTabSheet* Page;
        Gtk::Widget* Widget;
        std::string Hint;
    };
    const Case cases[] = {{&w.muTS, &w.L_p0T, "Total Power"},
                          {&w.muTS, &w.DO1bt, " Toggle Main Unit Relay 1 "},
                          {&w.CommTS, &w.adre, " IP Address or Hostname "},
                          {&w.grafTS, &w.L_S0T_min, " Apparent Power - Minimum "}};
    for (const Case& c : cases) {
        w.unitsPC.SetActivePage(*c.Page);
        DrainEvents();
        // The crossing event must name the widget's input window. That window exists only once the
        // window is shown and the widget's page is active, hence the show and the page switch
        // before this.
        auto input = InputWindowOf(*c.Widget);
        ASSERT_TRUE(input) << c.Hint;
        // The event is zeroed and only its type, window and mode are filled in.
        GdkEventCrossing crossing{};
        crossing.type = GDK_ENTER_NOTIFY;
        crossing.window = input->gobj();
        crossing.mode = GDK_CROSSING_NORMAL;
        c.Widget->event(reinterpret_cast<GdkEvent*>(&crossing));
        EXPECT_EQ(w.zmtxstb.SimpleText(), c.Hint);
        EXPECT_EQ(c.Widget->get_tooltip_text(), c.Hint);
    }
}

TEST_F(MainWindowTest, CtrlTabWalksTheVisiblePages) {
    TTarvZMTx& w = *Window;
    w.show();
    DrainEvents();
    // Sends Ctrl+Tab, or Ctrl+Shift+Tab with keyval GDK_ISO_Left_Tab, to the toplevel and returns
    // the page that is active afterwards.
    auto press = [&](bool shift) {
        GdkEventKey key{};
        key.type = GDK_KEY_PRESS;
        key.window = w.get_window()->gobj();
        key.keyval = shift ? GDK_ISO_Left_Tab : GDK_Tab;
        key.state = GDK_CONTROL_MASK | (shift ? GDK_SHIFT_MASK : 0);
        w.event(reinterpret_cast<GdkEvent*>(&key));
        return w.unitsPC.ActivePage();
    };
    w.unitsPC.SetActivePage(w.muTS);
    // Forward from muTS reaches grafTS. Backward from muTS reaches CommTS, so going back from muTS
    // wraps around to the last page.
    EXPECT_EQ(press(false), &w.grafTS);
    EXPECT_EQ(press(true), &w.muTS);
    EXPECT_EQ(press(true), &w.CommTS) << "wraps around";
    w.mod2TS.SetTabVisible(false);
    w.mod3TS.SetTabVisible(false);
    // With mod2TS and mod3TS hidden, one step forward from mod1TS lands on mod4TS.
    w.unitsPC.SetActivePage(w.mod1TS);
    EXPECT_EQ(press(false), &w.mod4TS) << "hidden pages are skipped";
}

TEST(MnemonicTest, AmpersandMarksTheAcceleratorLetter) {
    struct Case {
        const char* Caption;
        const char* Mnemonic;
    };
    // A single ampersand becomes an underscore before its letter, "&&" becomes a literal "&", an
    // existing underscore is doubled and a trailing ampersand is dropped. "&&&x" combines two of
    // these into "&_x".
    const Case cases[] = {{"&Menu", "_Menu"}, {"Se&nd", "Se_nd"}, {"Tom && Jerry", "Tom & Jerry"},
                          {"a_b", "a__b"},    {"DOx", "DOx"},     {"end&", "end"},
                          {"&&&x", "&_x"}};
    for (const Case& c : cases) EXPECT_EQ(AmpersandToMnemonic(c.Caption), c.Mnemonic) << c.Caption;
}

TEST(KeyPressTest, TypedCharacterAsTheFiltersSeeIt) {
    struct Case {
        guint KeyVal;
        guint State;
        char Expected;
    };
    // Backspace gives 8 and Return 13, and printable keys give their character, with shift already
    // reflected in the keyval. Delete, arrow keys and Ctrl combinations give 0. The non-ASCII
    // letter gives the byte listed.
    const Case cases[] = {
        {GDK_BackSpace, 0, 8},       {GDK_a, 0, 'a'},     {GDK_F, GDK_SHIFT_MASK, 'F'},
        {GDK_minus, 0, '-'},         {GDK_space, 0, ' '}, {GDK_Return, 0, 13},
        {GDK_Delete, 0, 0},          {GDK_Left, 0, 0},    {GDK_v, GDK_CONTROL_MASK, 0},
        {GDK_adiaeresis, 0, '\xC3'},
    };
    for (const Case& c : cases) {
        // Only the type, keyval and state are set; the window and all other fields stay zero.
        GdkEventKey key{};
        key.type = GDK_KEY_PRESS;
        key.keyval = c.KeyVal;
        key.state = c.State;
        EXPECT_EQ(KeyPressChar(key), c.Expected) << "keyval " << c.KeyVal;
    }
}

}  // namespace
