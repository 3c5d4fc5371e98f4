#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "formatting/format_helpers.h"
#include "gui_support.h"
#include "held_run.h"
#include "link/events.h"
#include "link/fake_meter.h"
#include "link/link_thread.h"
#include "window/gui/main_window.h"
#include "window/meter_view.h"
#include "window/options.h"

namespace {

using namespace std::chrono_literals;

// One key as the keyboard delivers it to the focused control: press and release go to the
// window, which hands them to its focus widget, so the key-press filter and the edit's own key
// handling both see it.
void PressKey(TTarvZMTx& Window, Gtk::Widget& Target, guint KeyVal, guint State = 0) {
    // Focusing an edit selects its text, which the next key would replace: only when it moves.
    if (Window.get_focus() != &Target) Target.grab_focus();
    for (GdkEventType Type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* Event = gdk_event_new(Type);
        Event->key.window = GDK_WINDOW(g_object_ref(Window.get_window()->gobj()));
        Event->key.send_event = TRUE;
        Event->key.time = GDK_CURRENT_TIME;
        Event->key.state = State;
        Event->key.keyval = KeyVal;
        GdkKeymapKey* Keys = nullptr;
        gint Count = 0;
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_default(), KeyVal, &Keys, &Count)) {
            Event->key.hardware_keycode = static_cast<guint16>(Keys[0].keycode);
            g_free(Keys);
        }
        gtk_main_do_event(Event);
        gdk_event_free(Event);
    }
    DrainEvents();
}

// Types Text at the cursor as a person would: upper-case letters with Shift held.
void Type(TTarvZMTx& Window, Gtk::Widget& Target, const std::string& Text) {
    for (char C : Text) {
        const guint KeyVal = gdk_unicode_to_keyval(static_cast<unsigned char>(C));
        PressKey(Window, Target, KeyVal, C >= 'A' && C <= 'Z' ? GDK_SHIFT_MASK : 0);
    }
}

// Puts the cursor at the end and deletes backwards until the edit is empty.
void Erase(TTarvZMTx& Window, Gtk::Entry& Edit) {
    Edit.grab_focus();
    Edit.set_position(-1);
    for (size_t n = Edit.get_text().size(); n > 0; --n) PressKey(Window, Edit, GDK_BackSpace);
}

// A mouse click on the up or down arrow of a spin edit, which takes the focus as it spins.
// The click moves the pointer onto the arrow; it is put back, since a window that later opens
// under it would show that control's hint in its status bar.
void ClickArrow(TSpinEdit& Spin, bool Up) {
    GdkDisplay* Display = gdk_display_get_default();
    GdkScreen* Screen = nullptr;
    int X = 0, Y = 0;
    gdk_display_get_pointer(Display, &Screen, &X, &Y, nullptr);
    const int Before = Spin.Value();
    const bool Clicked = gtk_test_spin_button_click(Spin.gobj(), 1, Up);
    const bool Spun = RunUntil([&] { return Spin.Value() != Before; }, std::chrono::seconds(5));
    gdk_display_warp_pointer(Display, Screen, X, Y);
    DrainEvents();
    ASSERT_TRUE(Clicked && Spun);
}

class CommTabTest : public testing::Test {
  protected:
    void SetUp() override {
        InitSettings();
        SavePeriod = -1;  // no measurement files from a test
        CmdSlot.Take();
        Window = std::make_unique<TTarvZMTx>();
        Window->show();
        ASSERT_TRUE(RunUntil([&] { return Window->get_mapped(); }, 5s));
        DrainEvents();
    }
    void TearDown() override {
        Window.reset();
        DrainEvents();
        CmdSlot.Take();
        InitSettings();
    }

    std::unique_ptr<TTarvZMTx> Window;
};

struct PairRef {
    const char* Name;
    TEdit* Edit;
    TSpinEdit* Spin;
};

std::vector<PairRef> Pairs(TTarvZMTx& w) {
    return {{"DevHED", &w.DevHED, &w.devSPE},
            {"Edit4", &w.Edit4, &w.funcSPE},
            {"Edit5", &w.Edit5, &w.regSPE},
            {"Edit6", &w.Edit6, &w.dataSPE}};
}

TEST_F(CommTabTest, TypedHexTextSetsTheSpinEditAndStaysAsTyped) {
    TTarvZMTx& w = *Window;
    struct Case {
        TEdit* Edit;
        TSpinEdit* Spin;
        const char* Typed;
        int Value;
    };
    const Case Cases[] = {
        {&w.Edit4, &w.funcSPE, "1ff", 255},  // above the range: the maximum
        {&w.Edit5, &w.regSPE, "10000", 65535},
        {&w.Edit5, &w.regSPE, "FFFFFFFF", 0},  // low 32 bits read as -1: the minimum
        {&w.Edit6, &w.dataSPE, "1a2B", 0x1A2B},
        {&w.DevHED, &w.devSPE, "7f", 127},
        // Sixteen digits hold 64 bits; the seventeenth makes it no number, and the value stays.
        {&w.Edit6, &w.dataSPE, "FFFFFFFF000012345", 0x1234},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Typed);
        Erase(w, *C.Edit);
        Type(w, *C.Edit, C.Typed);
        EXPECT_EQ(C.Edit->get_text(), C.Typed);
        EXPECT_EQ(C.Spin->Value(), C.Value);
    }

    // Spinning the value afterwards rewrites the edit in upper case with the pair's width.
    ClickArrow(w.funcSPE, false);
    EXPECT_EQ(w.funcSPE.Value(), 254);
    EXPECT_EQ(w.Edit4.get_text(), "FE");
}

TEST_F(CommTabTest, SpinEditChangesWriteTheEditUnlessItIsBeingTyped) {
    TTarvZMTx& w = *Window;
    w.funcSPE.SetValue(9);
    ClickArrow(w.funcSPE, true);
    EXPECT_EQ(w.Edit4.get_text(), "0A");
    w.regSPE.SetValue(65535);
    EXPECT_EQ(w.Edit5.get_text(), "FFFF");
    w.regSPE.SetValue(70000);
    EXPECT_EQ(w.regSPE.Value(), 65535);
    w.dataSPE.SetValue(4096);
    EXPECT_EQ(w.Edit6.get_text(), "1000");
    // With the online switch off only the edit follows devSPE.
    const std::string Status = w.zmtxstb.SimpleText();
    w.devSPE.SetValue(255);
    EXPECT_EQ(w.DevHED.get_text(), "FF");
    EXPECT_EQ(DevAddr.load(), 1);
    EXPECT_EQ(w.zmtxstb.SimpleText(), Status);

    // While the user types in the edit, it keeps the text even when the value changes.
    Erase(w, w.Edit5);
    Type(w, w.Edit5, "00ff");
    w.regSPE.SetValue(17);
    EXPECT_EQ(w.Edit5.get_text(), "00ff");
    w.unitsPC.grab_focus();
    w.regSPE.SetValue(18);
    EXPECT_EQ(w.Edit5.get_text(), "0012");
}

TEST_F(CommTabTest, FirstUpOrDownKeyInASpinEditStepsAtOnce) {
    TTarvZMTx& w = *Window;
    struct Case {
        TSpinEdit* Spin;
        Gtk::Entry* Edit;
        int Start;
        const char* Up;
    };
    const Case cases[] = {{&w.funcSPE, &w.Edit4, 9, "0A"},
                          {&w.devSPE, &w.DevHED, 1, "02"},
                          {&w.regSPE, &w.Edit5, 4095, "1000"},
                          {&w.dataSPE, &w.Edit6, 2, "0003"}};
    // Each spin edit's very first key: none of them has been clicked or keyed before.
    for (const Case& c : cases) {
        c.Spin->SetValue(c.Start);
        PressKey(w, *c.Spin, GDK_Up);
        EXPECT_EQ(c.Spin->Value(), c.Start + 1) << c.Up;
        EXPECT_EQ(c.Edit->get_text().raw(), c.Up);
    }
    w.Edit4.grab_focus();
    PressKey(w, w.funcSPE, GDK_Down);
    PressKey(w, w.funcSPE, GDK_KP_Down);
    EXPECT_EQ(w.funcSPE.Value(), 8);
}

TEST_F(CommTabTest, KeysOtherThanHexDigitsNeverReachTheEdits) {
    TTarvZMTx& w = *Window;
    struct Refused {
        const char* Name;
        guint KeyVal;
        guint State;
    };
    const Refused Keys[] = {{"G", GDK_G, GDK_SHIFT_MASK},   {"x", GDK_x, 0},
                            {"blank", GDK_space, 0},        {"minus", GDK_minus, 0},
                            {"Enter", GDK_Return, 0},       {"keypad Enter", GDK_KP_Enter, 0},
                            {"a-umlaut", GDK_adiaeresis, 0}};
    for (const PairRef& P : Pairs(w)) {
        SCOPED_TRACE(P.Name);
        const std::string Text = P.Edit->get_text();
        const int Value = P.Spin->Value();
        P.Edit->set_position(-1);
        for (const Refused& K : Keys) {
            PressKey(w, *P.Edit, K.KeyVal, K.State);
            EXPECT_EQ(P.Edit->get_text(), Text) << K.Name;
        }
        EXPECT_EQ(P.Spin->Value(), Value);
        // The editing keys still work: backspace at the end, Delete at the start.
        P.Edit->set_position(-1);
        PressKey(w, *P.Edit, GDK_BackSpace);
        EXPECT_EQ(P.Edit->get_text(), Text.substr(0, Text.size() - 1));
        P.Edit->set_position(0);
        PressKey(w, *P.Edit, GDK_Delete);
        EXPECT_EQ(P.Edit->get_text(), Text.substr(1, Text.size() - 2));
    }
}

TEST_F(CommTabTest, EmptiedEditLeavesTheValueAlone) {
    TTarvZMTx& w = *Window;
    Erase(w, w.Edit4);
    EXPECT_EQ(w.Edit4.get_text(), "");
    // "04" erased from the end passes "0", which is a number.
    EXPECT_EQ(w.funcSPE.Value(), 0);
    Type(w, w.Edit4, "3");
    EXPECT_EQ(w.funcSPE.Value(), 3);
    w.Edit4.set_position(0);
    PressKey(w, w.Edit4, GDK_Delete);
    EXPECT_EQ(w.Edit4.get_text(), "");
    EXPECT_EQ(w.funcSPE.Value(), 3);
}

TEST_F(CommTabTest, OnlineAddressFollowsTheTypedDeviceAddress) {
    TTarvZMTx& w = *Window;
    ASSERT_EQ(StartDevAddr, 1);
    w.devSPE.SetValue(5);
    EXPECT_EQ(DevAddr.load(), 1) << "the switch is off";
    ASSERT_EQ(w.DevHED.get_text(), "05");

    w.changeDevAddrMN.activate();
    EXPECT_TRUE(w.changeDevAddrMN.Checked());
    EXPECT_EQ(DevAddr.load(), 5);
    EXPECT_EQ(w.zmtxstb.SimpleText(), " RTU device address Changed: 5");

    w.DevHED.grab_focus();
    w.DevHED.set_position(-1);
    Type(w, w.DevHED, "F");
    EXPECT_EQ(w.DevHED.get_text(), "05F");
    EXPECT_EQ(w.devSPE.Value(), 95);
    EXPECT_EQ(DevAddr.load(), 95);
    EXPECT_EQ(w.zmtxstb.SimpleText(), " RTU device address: 95");
    Type(w, w.DevHED, "0");
    EXPECT_EQ(w.DevHED.get_text(), "05F0");
    EXPECT_EQ(w.devSPE.Value(), 255);
    EXPECT_EQ(DevAddr.load(), 255);
    EXPECT_EQ(w.zmtxstb.SimpleText(), " RTU device address: 255");

    w.changeDevAddrMN.activate();
    EXPECT_FALSE(w.changeDevAddrMN.Checked());
    EXPECT_EQ(DevAddr.load(), 1);
    EXPECT_EQ(w.zmtxstb.SimpleText(), " RTU device address Restored: 1");
    EXPECT_EQ(w.devSPE.Value(), 255);
    EXPECT_EQ(w.DevHED.get_text(), "05F0");
}

TEST_F(CommTabTest, SendAndRelayButtonsFillTheCommand) {
    TTarvZMTx& w = *Window;
    HoldTestRun();
    DevAddr = 7;
    w.devSPE.SetValue(1);
    w.regSPE.SetValue(0);
    Erase(w, w.Edit6);
    Type(w, w.Edit6, "a");
    // A number typed into a spin edit but not yet entered is what the field shows: it counts.
    w.funcSPE.grab_focus();
    w.funcSPE.set_text("");
    Type(w, w.funcSPE, "3");
    w.sendcmdb.set_sensitive(true);
    w.sendcmdb.clicked();
    const TCommand Sent = CmdSlot.Peek();
    EXPECT_EQ(Sent.CmdDevAddr, 1) << "devSPE, not DevAddr";
    EXPECT_EQ(Sent.CmdFunction, 3);
    EXPECT_EQ(Sent.CmdRegister, 0);
    EXPECT_EQ(Sent.CmdData, 10);
    EXPECT_EQ(Sent.CmdKind, ckWithDump);

    struct Relay {
        TButton* Button;
        int32_t Tag;
        uint16_t Register, Data;
    };
    const Relay Relays[] = {{&w.DO2bt, 0xFF00, 1, 0xFF00},
                            {&w.DO1bt, 0, 0, 0x0000},  // before the first relay state
                            {&w.DO1bt, 0x0000FF00 | 0x7FFF0000, 0, 0xFF00}};
    for (const Relay& R : Relays) {
        CmdSlot.Take();
        R.Button->Tag = R.Tag;
        w.devSPE.grab_focus();
        R.Button->clicked();
        const TCommand Relay = CmdSlot.Peek();
        EXPECT_EQ(Relay.CmdDevAddr, 7) << "DevAddr, not devSPE";
        EXPECT_EQ(Relay.CmdFunction, 5);
        EXPECT_EQ(Relay.CmdRegister, R.Register);
        EXPECT_EQ(Relay.CmdData, R.Data);
        EXPECT_EQ(Relay.CmdKind, ckSilent);
        EXPECT_EQ(w.ActiveControl(), static_cast<Gtk::Widget*>(&w.unitsPC));
        EXPECT_EQ(R.Button->Tag, R.Tag) << "the next relay state changes it, not the click";
    }
    ReleaseTestRun();
}

// A command kept for a later run would switch a relay minutes later, maybe on another meter.
TEST_F(CommTabTest, CommandsBelongToTheRunHeldWhenGiven) {
    TTarvZMTx& w = *Window;
    auto LastLine = [&] {
        const std::string Text = w.Logm.Text();
        const size_t Start = Text.rfind('\n', Text.size() - 2);
        return Text.substr(Start == std::string::npos ? 0 : Start + 1);
    };
    const int Before = w.Logm.LineCount();
    for (TButton* Button : {&w.DO1bt, &w.DO2bt}) {
        Button->clicked();
        EXPECT_FALSE(CmdSlot.Pending()) << "no run held: nothing is kept for the next";
        EXPECT_NE(LastLine().find(" Command not sent: not connected"), std::string::npos)
            << LastLine();
    }
    EXPECT_EQ(w.Logm.LineCount(), Before + 2);

    // Given while a run is held and still pending when Disconnect lets go of it.
    HoldTestRun();
    w.DO1bt.clicked();
    ASSERT_TRUE(CmdSlot.Pending());
    w.DisconnectMNClick();
    EXPECT_FALSE(CmdSlot.Pending());
    EXPECT_NE(LastLine().find(" Command dropped: its connection has ended"), std::string::npos)
        << LastLine();
    DrainEvents();

    // Given while the held run has ended by itself and not yet reported it.
    TRunResults& Run = HoldTestRun();
    w.DO2bt.clicked();
    ASSERT_TRUE(CmdSlot.Pending());
    Run.Post(evDisconnected, 0);
    DrainEvents();
    EXPECT_FALSE(CmdSlot.Pending());
    EXPECT_FALSE(ClntTcpTh.Held());
    EXPECT_NE(LastLine().find(" Command dropped: its connection has ended"), std::string::npos)
        << LastLine();
    ReleaseTestRun();
}

// Holds modifier keys on the X server for as long as it lives, as a person holding them would.
class HeldKeys {
  public:
    explicit HeldKeys(std::string Keys) : FKeys(std::move(Keys)) {
        if (!FKeys.empty()) Ok = std::system(("xdotool keydown " + FKeys).c_str()) == 0;
    }
    ~HeldKeys() {
        if (!FKeys.empty()) (void)std::system(("xdotool keyup " + FKeys).c_str());
    }
    bool Ok = true;

  private:
    std::string FKeys;
};

TEST_F(CommTabTest, MenuOpensBelowTheButtonAndShowsForceExitWhileAModifierIsHeld) {
    TTarvZMTx& w = *Window;
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "no xdotool";
    ResetMeterView("/tmp/zmtx data/");
    w.move(100, 50);
    ASSERT_TRUE(RunUntil(
        [&] {
            int x = 0, y = 0;
            w.get_position(x, y);
            return x == 100 && y == 50;
        },
        5s));
    struct Case {
        const char* Keys;
        bool ForceExit;
    };
    const Case Cases[] = {{"ctrl", true}, {"alt", false}, {"shift", true}, {"", false}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Keys);
        {
            HeldKeys Held(C.Keys);
            ASSERT_TRUE(Held.Ok);
            w.menub.clicked();
            DrainEvents();
            EXPECT_TRUE(w.pmenu.get_visible());
        }
        EXPECT_EQ(w.ForceExitMN.get_visible(), C.ForceExit);
        EXPECT_EQ(w.openfolderMN.Hint(), "Open: /tmp/zmtx data/");
        int x = 0, y = 0;
        w.pmenu.get_toplevel()->get_window()->get_origin(x, y);
        EXPECT_EQ(x, 793);
        EXPECT_EQ(y, 89);
        w.pmenu.popdown();
        DrainEvents();
        // The next menu's grab must not come before the toolkit has seen this one end, or it
        // takes the old grab's end for a broken grab and closes the new menu at once.
        gdk_display_sync(gdk_display_get_default());
        ASSERT_TRUE(RunUntil(
            [] { return !gdk_display_pointer_is_grabbed(gdk_display_get_default()); }, 5s));
    }
}

// Answers the message boxes that open while a handler runs, noting caption and text.
struct BoxAnswerer {
    BoxAnswerer()
        : Answerer(Gtk::RESPONSE_OK, [this](Gtk::MessageDialog& Box) {
              Captions.push_back(Box.get_title());
              Texts.push_back(Box.property_text().get_value());
          }) {}
    std::vector<std::string> Captions, Texts;
    TBoxAnswerer Answerer;
};

TEST_F(CommTabTest, AboutBoxShowsTheVersionBlockAndTheHelp) {
    TTarvZMTx& w = *Window;
    BoxAnswerer Boxes;
    Application.Title = "ZMTx Logger - disconnected";
    w.aboutmni.activate();
    ASSERT_EQ(Boxes.Texts.size(), 1u);
    EXPECT_EQ(Boxes.Captions[0], "ZMTx Logger - disconnected");
    const std::string& Text = Boxes.Texts[0];
    EXPECT_EQ(Text.rfind("Description: ZMTx Modbus data logger\r\nFile Version: 1.1.2.112\r\n", 0),
              0u)
        << Text;
    EXPECT_NE(Text.find(", libc: "), std::string::npos);
    EXPECT_EQ(Text.substr(Text.size() - HelpText.size()), HelpText);
}

// A box belongs to the window it is about: it opens over that window, not wherever the screen's
// middle is, and the window manager keeps it with that window. With no window shown (the help
// box at start) it takes the screen's middle.
TEST_F(CommTabTest, BoxesOpenCentredOverTheShownWindow) {
    TTarvZMTx& w = *Window;
    struct TBoxSeen {
        Gtk::Window* Parent = nullptr;
        int CentreX = 0, CentreY = 0;
    };
    auto OpenAbout = [&w] {
        std::vector<TBoxSeen> Seen;
        TBoxAnswerer Answerer(Gtk::RESPONSE_OK, [&Seen](Gtk::MessageDialog& Box) {
            const Glib::RefPtr<Gdk::Window> Frame = Box.get_window();
            TBoxSeen One;
            One.Parent = Box.get_transient_for();
            Frame->get_origin(One.CentreX, One.CentreY);
            One.CentreX += Frame->get_width() / 2;
            One.CentreY += Frame->get_height() / 2;
            Seen.push_back(One);
        });
        w.aboutmni.activate();
        return Seen;
    };
    const int ScreenX = w.get_screen()->get_width() / 2, ScreenY = w.get_screen()->get_height() / 2;
    // Away from the screen's middle, so that a box there would miss it.
    w.move(40, ScreenY + 80);
    DrainEvents();
    ASSERT_TRUE(RunUntil(
        [&w, ScreenY] {
            int X = 0, Y = 0;
            w.get_window()->get_origin(X, Y);
            return X == 40 && Y == ScreenY + 80;
        },
        5s));
    const Glib::RefPtr<Gdk::Window> Frame = w.get_window();
    int X = 0, Y = 0;
    Frame->get_origin(X, Y);
    const int CentreX = X + Frame->get_width() / 2, CentreY = Y + Frame->get_height() / 2;

    std::vector<TBoxSeen> Seen = OpenAbout();
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Parent, &w);
    EXPECT_NEAR(Seen[0].CentreX, CentreX, 2);
    EXPECT_NEAR(Seen[0].CentreY, CentreY, 2);

    w.hide();
    DrainEvents();
    Seen = OpenAbout();
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Parent, nullptr);
    EXPECT_NEAR(Seen[0].CentreX, ScreenX, 2);
    EXPECT_NEAR(Seen[0].CentreY, ScreenY, 2);
}

// The link runs as the window runs it; the request is composed on the tab and sent with the
// button, and its log lines come into the memo.
TEST_F(CommTabTest, ManualRequestIsLoggedWithItsReplyDumps) {
    struct Case {
        const char* Name;
        bool Rtu;
    };
    for (const Case& C : {Case{"TCP", false}, Case{"RTU", true}}) {
        SCOPED_TRACE(C.Name);
        std::unique_ptr<TFakeMeter> Meter;
        Window.reset();
        InitSettings();
        SavePeriod = -1;
        if (C.Rtu) {
            auto M = std::make_unique<TFakeRtuMeter>();
            RtuMode = true;
            SetSerialLine({M->Device(), 19200});
            Meter = std::move(M);
        } else {
            auto M = std::make_unique<TFakeTcpMeter>();
            HostAddress = M->Host();
            HostPort = M->Port();
            Meter = std::move(M);
        }
        DevAddr = 3;
        Meter->SetInputFloat(0x0100, 230.5f);  // 43 66 80 00: "Cf" in the text dump
        Window = std::make_unique<TTarvZMTx>();
        TTarvZMTx& w = *Window;
        w.show();
        DrainEvents();

        THeldLinkThread& Held = C.Rtu ? SerialTh : ClntTcpTh;
        TLinkThread* Link = nullptr;
        if (C.Rtu)
            Link = new TSerialTh(true, w.adre.get_text(), w.prte.get_text());
        else
            Link = new TClntTcpTh(true, w.adre.get_text(), w.prte.get_text());
        Held.Control = Link->GetControl();
        Held.Run = Link->Results();
        const auto Control = Held.Control;
        Link->Start();
        ASSERT_TRUE(RunUntil([&] { return w.sendcmdb.is_sensitive(); }, 10s));

        w.unitsPC.SetActivePage(w.CommTS);
        Erase(w, w.Edit5);
        Type(w, w.Edit5, "100");
        Erase(w, w.Edit6);
        Type(w, w.Edit6, "2");
        w.sendcmdb.clicked();
        auto IsCommand = [](const TFakeRequest& R) {
            return R.Function == 4 && R.Register == 0x0100 && R.Data == 2;
        };
        auto LineIndex = [&](const std::string& Start) {
            for (int i = 0; i < w.Logm.LineCount(); ++i)
                if (w.Logm.Line(i).substr(11).rfind(Start, 0) == 0) return i;
            return -1;
        };
        // Each line comes through its own synchronized call: wait for the last, the text dump.
        ASSERT_TRUE(RunUntil(
            [&] {
                const int Received = LineIndex("Received");
                return Received >= 0 && w.Logm.LineCount() > Received + 2;
            },
            10s));

        TFakeRequest Request;
        for (const TFakeRequest& R : Meter->Requests())
            if (IsCommand(R)) Request = R;
        ASSERT_FALSE(Request.Frame.empty());
        EXPECT_EQ(Request.Unit, 3);
        std::string RequestHex;
        for (uint8_t B : Request.Frame) RequestHex += (RequestHex.empty() ? "" : " ") + Hex2(B);
        const std::vector<uint8_t> Pdu = {4, 4, 0x43, 0x66, 0x80, 0x00};
        const std::vector<uint8_t> Reply =
            C.Rtu ? RtuFrame(3, Pdu) : TcpFrame(Request.TransId, 3, Pdu);
        std::string ReplyHex;
        for (uint8_t B : Reply) ReplyHex += Hex2(B) + " ";

        const int At = LineIndex(RequestHex);
        ASSERT_GE(At, 0) << w.Logm.Text();
        ASSERT_GE(w.Logm.LineCount(), At + 4);
        std::vector<std::string> Got;
        for (int i = At; i < At + 4; ++i) Got.push_back(w.Logm.Line(i).substr(11));
        const std::vector<std::string> Want = {RequestHex,
                                               "Received " + std::to_string(Reply.size()) + "  ",
                                               ReplyHex, C.Rtu ? "   Cf  " : "         Cf  "};
        EXPECT_EQ(Got, Want);

        Control->Terminate();
        ASSERT_TRUE(RunUntil([&] { return Control->Finished.load(); }, 10s));
        DrainEvents();
        Held.Release();
        Window.reset();
        DrainEvents();
    }
}

}  // namespace
