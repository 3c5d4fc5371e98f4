/*
 * Builds the main window and connects it to the rest of the program. The constructor registers the
 * window's message handler, then lays out every widget at fixed pixel positions, wires the GTK
 * signals to the form's handler methods, installs the log sink and finally runs FormCreate. The
 * destructor undoes these registrations and clears the shared pointers that still name this
 * window. KeyPressChar turns a GTK key event into the single character the edits' key-press
 * handlers expect. A close request from the window manager is routed through the close question
 * rather than destroying the window directly.
 */
#include "window/gui/main_window.h"

#include <gdk/gdkkeysyms.h>

#include <array>
#include <utility>

#include "link/events.h"
#include "link/log_sink.h"
#include "log/save_writer.h"
#include "window/options.h"

// Set by LoggerStartUp; the destructor resets it only while it still points at the window being
// destroyed.
TTarvZMTx* TarvZMTx = nullptr;

namespace {

// Width and height of the fixed client area; the status bar, 23 high at top 197, ends exactly at
// 220.
constexpr int ClientWidth = 733;
constexpr int ClientHeight = 220;
constexpr const char* ValueFont = "Lucida Console";
constexpr int ValueFontHeight = 12;
constexpr TColor clPhase3 = 6316128;  // grey 96, 96, 96
constexpr TColor clTotals = 8388672;  // blue 128, red 64: dark violet
constexpr const char* AppTitle = " ZMTx Modbus TCP communication logger ";

// A small meter face: three bars of rising height on a dark blue ground.
Glib::RefPtr<Gdk::Pixbuf> MakeWindowIcon() {
    // The pixbuf has an alpha channel, so each pixel is four bytes (R, G, B, A); rows are
    // addressed through the row stride, which may be wider than 32 × 4.
    constexpr int size = 32;
    auto icon = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, size, size);
    guint8* pixels = icon->get_pixels();
    const int stride = icon->get_rowstride();
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            guint8* p = pixels + y * stride + x * 4;
            const bool border = x < 2 || y < 2 || x >= size - 2 || y >= size - 2;
            const int bar = (x - 5) / 8;  // bars at x 5..10, 13..18, 21..26
            // Bar 0 covers y 20..26, bar 1 y 14..26 and bar 2 y 8..26: each bar is six rows taller
            // than the one before, and all end on row 26. Columns from 29 give bar 3 and are
            // refused by bar < 3.
            const bool inBar =
                x >= 5 && (x - 5) % 8 < 6 && bar < 3 && y >= 26 - 6 * (bar + 1) && y < 27;
            // The two-pixel border is tested first, so it wins over a bar at the edge.
            if (border) {
                p[0] = 0x10, p[1] = 0x20, p[2] = 0x50;
            } else if (inBar) {
                p[0] = 0x40, p[1] = 0xC0 + 0x20 * bar, p[2] = 0x40;
            } else {
                p[0] = 0x20, p[1] = 0x40, p[2] = 0x90;
            }
            p[3] = 0xFF;
        }
    }
    return icon;
}

}  // namespace

void TApplicationProperties::Apply() const {
    Application.Title = Title;
    // The hint is the application's own; the status bar shows hints only as the pointer moves.
    Application.SetHint(Hint, false);
    Application.SetHintPause(HintPause);
}

TTarvZMTx::TTarvZMTx() {
    // FormCreate stores FHandle in MainHandle, so the registration has to come before it; logger
    // events reach WMLoggerEvent through this callback.
    FHandle = RegisterMessageWindow([this](const TMessage& Msg) {
        if (Msg.Msg == WM_LOGGER_EVENT) WMLoggerEvent(Msg);
    });
    // The layout is built before WireEvents, so the default texts and values set during layout
    // fire no change handlers.
    BuildLayout();
    WireEvents();
    Application.MainForm = this;
    // Log lines are routed to AddLogLine only from here on.
    SetLogSink([this](const std::string& Line) { AddLogLine(Line); });
    // FormCreate clears the memo, which removes the "Memo1" line that PlaceCommPage appended.
    FormCreate();
}

TTarvZMTx::~TTarvZMTx() {
    // The pending timeouts capture this; disconnecting them keeps their lambdas from running on a
    // destroyed window.
    for (sigc::connection* due : {&CountdownDue, &CloseDue, &EndSessionDue}) due->disconnect();
    SetLogSink({});
    SetSaveErrorReporter({});
    UnregisterMessageWindow(FHandle);
    THandle mine = FHandle;
    // MainHandle is reset only while it still holds this window's handle; FormClose may already
    // have set it to 0.
    MainHandle.compare_exchange_strong(mine, 0);
    if (TarvZMTx == this) TarvZMTx = nullptr;
    if (Application.MainForm == this) Application.MainForm = nullptr;
    // A page's tab label is its member and goes first: take the pages out of the notebook while
    // both are whole.
    for (TTabSheet* page : {&muTS, &grafTS, &mod1TS, &mod2TS, &mod3TS, &mod4TS, &CommTS})
        unitsPC.remove_page(*page);
}

void TTarvZMTx::BuildLayout() {
    set_title("Tarv ZMTx Energy Logger");
    set_resizable(false);
    set_position(Gtk::WIN_POS_NONE);
    set_icon(MakeWindowIcon());
    Client.set_size_request(ClientWidth, ClientHeight);
    add(Client);

    // Children in creation order: a later sibling lies on top of an earlier one.
    unitsPC.set_size_request(720, 184);
    // unitsPC spans x 8..728 and y 8..192, leaving the status bar at 197 uncovered.
    Client.put(unitsPC, 8, 8);
    for (TTabSheet* page : {&muTS, &grafTS, &mod1TS, &mod2TS, &mod3TS, &mod4TS, &CommTS}) {
        page->set_size_request(712, 156);
        unitsPC.AddPage(*page);
    }
    muTS.SetCaption("ZMT Main unit");
    grafTS.SetCaption("Graf");
    for (TTabSheet* page : {&mod1TS, &mod2TS, &mod3TS, &mod4TS}) page->SetCaption("QX00.0000");
    CommTS.SetCaption("Comm.");
    PlaceValueLabels();
    PlaceGraphPage();
    PlaceModulePages();
    PlaceCommPage();

    zmtxstb.set_size_request(ClientWidth, 23);
    zmtxstb.AutoHint = true;
    Client.put(zmtxstb, 0, 197);

    menub.SetCaption("&Menu");
    menub.set_size_request(75, 25);
    // The menu button ends at x 728, level with the notebook's right edge.
    Client.put(menub, 653, 4);
    DO2bt.SetCaption("DOx");
    DO2bt.SetHint(" Toggle Main Unit Relay 2 ");
    DO2bt.set_size_request(64, 21);
    Client.put(DO2bt, 584, 8);
    DO1bt.SetCaption("DOx");
    DO1bt.SetHint(" Toggle Main Unit Relay 1 ");
    DO1bt.set_size_request(64, 21);
    Client.put(DO1bt, 520, 8);
    std::vector<Gtk::Widget*> chain{&unitsPC, &menub, &DO1bt, &DO2bt};
    // Tab moves between the notebook, the menu button and the two relay buttons in this order.
    Client.set_focus_chain(chain);

    VlastnostiAplikacie.Title = AppTitle;
    VlastnostiAplikacie.Hint = AppTitle;
    VlastnostiAplikacie.HintPause = 200;
    // Apply pushes Title, Hint and HintPause into Application, so all three must be set before
    // this call.
    VlastnostiAplikacie.Apply();

    BuildMenu();

    // show_all would also show the two voltage limit labels, so they are hidden straight
    // afterwards; they appear only after L_v0AClick switches voltage mode on.
    Client.show_all();
    L_U0T_max.hide();
    L_U0T_min.hide();
    // The main unit page is the first one shown; FormShow later switches to CommTS.
    unitsPC.SetActivePage(muTS);
}

void TTarvZMTx::PlaceValueLabels() {
    struct Heading {
        TLabel* Label;
        const char* Caption;
        int Left;
    };
    // The array size must equal the number of entries: any missing entry would be
    // value-initialised with a null Label, which the loop dereferences.
    const std::array<Heading, 8> headings{{{&Label1, "Voltage L-N", 16},
                                           {&Label2, "Voltage L-L", 96},
                                           {&Label3, "Current", 184},
                                           {&Label4, "Power", 272},
                                           {&Label5, "Reactive", 360},
                                           {&Label6, "Apparent", 464},
                                           {&Label7, "PF", 552},
                                           {&Label8, "Energy (Total)", 616}}};
    for (const Heading& h : headings) {
        h.Label->SetCaption(h.Caption);
        h.Label->SetFont("", ValueFontHeight);
        h.Label->SetColor(clGray);
        muTS.put(*h.Label, h.Left, 8);
    }

    struct Value {
        TLabel* Label;
        int Left, Top;
        const char* Caption;
        TColor Color;
        const char* Hint;
    };
    // The rows are 24 pixels apart; the totals row comes after a fourth row that has only
    // frequency, neutral current and export reactive energy.
    constexpr int row1 = 35, row2 = 59, row3 = 83, row4 = 107, rowT = 131;
    // As with the headings, 35 must match the entry count exactly.
    const std::array<Value, 35> values{{
        {&L_v01, 16, row1, "000.00V", clMaroon, "Voltage L1"},
        {&L_v12, 88, row1, "000.00V", clMaroon, "Voltage L1-L2"},
        {&L_a01, 168, row1, "0000.00kA", clMaroon, "Current L1"},
        {&L_p01, 256, row1, "0000.00kW", clMaroon, "Power L1"},
        {&L_q01, 344, row1, "0000.00kvar", clMaroon, "Reactive Power L1"},
        {&L_s01, 448, row1, "0000.00kva", clMaroon, "Apparent Power L1"},
        {&L_pf01, 544, row1, "-0.00", clMaroon, "Power Factor L1"},
        {&L_IAE, 608, row1, "0000.00kWh", clTotals, "Import Active Energy"},
        {&L_v02, 16, row2, "000.00V", clDefault, "Voltage L2"},
        {&L_v23, 88, row2, "000.00V", clDefault, "Voltage L2-L3"},
        {&L_a02, 168, row2, "0000.00kA", clDefault, "Current L2"},
        {&L_p02, 256, row2, "0000.00kW", clDefault, "Power L2"},
        {&L_q02, 344, row2, "0000.00kvar", clDefault, "Reactive Power L2"},
        {&L_s02, 448, row2, "0000.00kva", clDefault, "Apparent Power L2"},
        {&L_pf02, 544, row2, "-0.00", clDefault, "Power Factor L2"},
        {&L_EAE, 608, row2, "0000.00kWh", clTotals, "Export Active Energy"},
        {&L_v03, 16, row3, "000.00V", clPhase3, "Voltage L3"},
        {&L_v31, 88, row3, "000.00V", clPhase3, "Voltage L3-L1"},
        {&L_a03, 168, row3, "0000.00kA", clPhase3, "Current L3"},
        {&L_p03, 256, row3, "0000.00kW", clPhase3, "Power L3"},
        {&L_q03, 344, row3, "0000.00kvar", clPhase3, "Reactive Power L3"},
        {&L_s03, 448, row3, "0000.00kva", clPhase3, "Apparent Power L3"},
        {&L_pf03, 544, row3, "-0.00", clPhase3, "Power Factor L3"},
        {&L_IRE, 608, row3, "0000.00kvarh", clTotals, "Import Reactive Energy"},
        {&L_freq, 16, row4, "00.00Hz", clTeal, "Frequency"},
        {&L_a0N, 168, row4, "0000.00kA", clNavy, "Current N"},
        {&L_ERE, 608, row4, "0000.00kvarh", clTotals, "Export Reactive Energy"},
        {&L_v0A, 16, rowT, "000.00V", clTotals, "Average Voltage L-N"},
        {&L_v0P, 88, rowT, "000.00V", clTotals, "Average Voltage L-L"},
        {&L_a0A, 168, rowT, "0000.00kA", clTotals, "Average Current"},
        {&L_p0T, 256, rowT, "0000.00kW", clTotals, "Total Power"},
        {&L_q0T, 344, rowT, "0000.00kvar", clTotals, "Total Reactive Power"},
        {&L_s0T, 448, rowT, "0000.00kva", clTotals, "Total Apparent Power"},
        {&L_pf0T, 544, rowT, "-0.00", clTotals, "Power Factor"},
        {&L_AEN, 608, rowT, "0000.00kVAh", clTotals, "Apparent Energy"},
    }};
    // Each caption is only a placeholder that shows the field's width and unit until a reading
    // replaces it.
    for (const Value& v : values) {
        v.Label->SetCaption(v.Caption);
        v.Label->SetFont(ValueFont, ValueFontHeight);
        v.Label->SetColor(v.Color);
        v.Label->SetHint(v.Hint);
        muTS.put(*v.Label, v.Left, v.Top);
    }
}

void TTarvZMTx::PlaceGraphPage() {
    grafTS.put(GrafIM, 0, 0);
    GrafIM.SetCursor(Gdk::CROSSHAIR);
    struct Limit {
        TLabel* Label;
        int Left, Top;
        const char* Caption;
        TColor Color;
        const char* Hint;
    };
    // Maxima sit at top 8 and minima at top 136. DrawGraph overwrites these captions whenever
    // GraphGeometry supplies a text for them.
    const std::array<Limit, 6> limits{{
        {&L_p0T_max, 8, 8, "0000.00kW", clGreen, " Power - Maximum "},
        {&L_p0T_min, 8, 136, "0000.00kW", clGreen, " Power - Minimum "},
        {&L_s0T_max, 88, 8, "0000.00kW", clTeal, " Apparent Power - Maximum "},
        {&L_S0T_min, 88, 136, "0000.00kW", clTeal, " Apparent Power - Minimum "},
        {&L_U0T_max, 628, 8, "0000.00V", clTotals, " Mean Voltage - Maximum "},
        {&L_U0T_min, 628, 136, "0000.00V", clTotals, " Mean Voltage - Minimum "},
    }};
    for (const Limit& l : limits) {
        l.Label->SetCaption(l.Caption);
        l.Label->SetFont(ValueFont, ValueFontHeight);
        l.Label->SetColor(l.Color);
        l.Label->SetHint(l.Hint);
        grafTS.put(*l.Label, l.Left, l.Top);
    }
    L_p0T_max.SetCursor(Gdk::QUESTION_ARROW);
}

void TTarvZMTx::PlaceModulePages() {
    const std::array<std::pair<TTabSheet*, TLabel*>, 4> pages{
        {{&mod1TS, &M1Lab}, {&mod2TS, &M2Lab}, {&mod3TS, &M3Lab}, {&mod4TS, &M4Lab}}};
    int n = 1;
    for (auto [page, label] : pages) {
        // The counter is post-incremented, so the pages are captioned Module 1 to Module 4 in
        // array order. FormShow later gives M1Lab a Monospace font and copies it to the other
        // three labels.
        label->SetCaption("Module " + std::to_string(n++));
        label->SetFont(ValueFont, ValueFontHeight);
        page->put(*label, 16, 16);
    }
}

void TTarvZMTx::PlaceCommPage() {
    constexpr int top = 8;
    struct Field {
        Gtk::Widget* Widget;
        int Left, Width;
    };
    // Each hex edit stands directly to the left of the spin button that shows the same value in
    // decimal.
    const std::array<Field, 11> row{{{&adre, 8, 112},
                                     {&prte, 121, 48},
                                     {&DevHED, 192, 40},
                                     {&devSPE, 232, 56},
                                     {&Edit4, 296, 40},
                                     {&funcSPE, 336, 56},
                                     {&Edit5, 400, 48},
                                     {&regSPE, 448, 64},
                                     {&Edit6, 520, 48},
                                     {&dataSPE, 568, 64},
                                     {&sendcmdb, 656, 46}}};
    for (const Field& f : row) {
        // The send button is 25 high and every other field 23.
        f.Widget->set_size_request(f.Width, f.Widget == &sendcmdb ? 25 : 23);
        CommTS.put(*f.Widget, f.Left, top);
    }

    adre.SetHint(" IP Address or Hostname ");
    // FormShow later overwrites the host and port with HostAddress and HostPort.
    adre.set_text(std::string(DefaultHostAddress));
    prte.SetHint(" TCP Port ");
    prte.set_text("502");
    DevHED.SetHint("Device Address HEX ");
    // Each hex default matches its decimal twin: 01/1, 04/4, 0006/6, 0002/2. They are set before
    // WireEvents connects the change handlers, so neither side updates the other here.
    DevHED.set_text("01");
    DevHED.set_max_length(6);
    devSPE.SetHint(" Device Address DEC ");
    devSPE.SetValue(1);
    Edit4.SetHint("function HEX ");
    Edit4.set_text("04");
    Edit4.set_max_length(6);
    funcSPE.SetHint(" function DEC ");
    funcSPE.SetValue(4);
    Edit5.SetHint("register no HEX ");
    Edit5.set_text("0006");
    regSPE.SetHint(" register no DEC ");
    regSPE.SetValue(6);
    Edit6.SetHint(" length or data HEX ");
    Edit6.set_text("0002");
    dataSPE.SetHint(" length or data DEC ");
    dataSPE.SetValue(2);
    for (TEdit* hex : {&DevHED, &Edit4, &Edit5, &Edit6}) hex->SetTextColor(clNavy);
    sendcmdb.SetCaption("Se&nd");
    sendcmdb.SetHint("send command");
    // The send button starts disabled.
    sendcmdb.set_sensitive(false);

    Logm.set_size_request(700, 114);
    Logm.SetFont("Courier New", 11);
    Logm.Append("Memo1");
    CommTS.put(Logm, 8, 40);

    // The Tab order leaves the placement order: the device address fields come last, after the
    // memo.
    std::vector<Gtk::Widget*> chain{&adre,  &prte,    &Edit4,    &funcSPE, &Edit5,  &regSPE,
                                    &Edit6, &dataSPE, &sendcmdb, &Logm,    &devSPE, &DevHED};
    CommTS.set_focus_chain(chain);
}

void TTarvZMTx::BuildMenu() {
    aboutmni.SetCaption("&About");
    aboutmni.SetHint("About");
    ConnectMN.SetCaption("Connect");
    ConnectMN.SetHint(" connect to device ");
    DisconnectMN.SetCaption("Disconnect");
    DisconnectMN.SetHint(" disconnect from connected device ");
    openfolderMN.SetCaption("Open Folder with Data");
    openfolderMN.SetHint(" dir ");
    changeDevAddrMN.SetCaption("Change Device Address online");
    changeDevAddrMN.SetHint(" change RTU device address while working online ");
    ForceExitMN.SetCaption("Force Exit");
    // Items appear in the popup in exactly this order.
    for (Gtk::MenuItem* item : std::initializer_list<Gtk::MenuItem*>{
             &aboutmni, &Separator1, &ConnectMN, &DisconnectMN, &MenuItem4, &openfolderMN,
             &changeDevAddrMN, &N1, &ForceExitMN})
        pmenu.append(*item);
    pmenu.show_all();
    // show_all has just shown Force Exit as well, so it is hidden again and the entry starts out
    // of view.
    ForceExitMN.hide();
}

namespace {

// Wires an edit's key presses to a key-press handler that sees the typed character first.
void WireKeyPress(TEdit& Edit, TTarvZMTx& Window, void (TTarvZMTx::*Handler)(char&)) {
    // With after set to false the lambda runs before the edit's own handler, so it sees the key
    // before any text is inserted.
    Edit.signal_key_press_event().connect(
        [&Window, Handler](GdkEventKey* Event) {
            char key = KeyPressChar(*Event);
            if (key == 0) return false;  // no character: editing keys go on as usual
            (Window.*Handler)(key);
            // A handler that sets the key to 0 swallows the press by returning true; any other
            // value lets the event go on to the edit.
            return key == 0;
        },
        false);
}

}  // namespace

char KeyPressChar(const GdkEventKey& Event) {
    // Shortcuts such as Ctrl+V type nothing; they keep their usual meaning.
    if (Event.state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return 0;
    // Backspace, Enter and Escape map to control codes 8, 13 and 27, so handlers can compare
    // against those plain char values.
    switch (Event.keyval) {
        case GDK_BackSpace:
            return 8;
        case GDK_Return:
        case GDK_KP_Enter:
            return 13;
        case GDK_Escape:
            return 27;
        case GDK_Tab:
        case GDK_ISO_Left_Tab:
            return 0;  // focus moves, nothing is typed
        default:
            break;
    }
    const gunichar c = gdk_keyval_to_unicode(Event.keyval);
    if (c == 0) return 0;
    // Example: the 'a' key gives 0x61 and is returned as 'a'.
    if (c < 0x80) return static_cast<char>(c);
    // Any other character stands as the lead byte of its UTF-8 form: never a plain ASCII
    // character, so a filter that accepts only ASCII refuses it.
    char utf8[6];
    // g_unichar_to_utf8 writes at most six bytes, which the buffer holds. For é (U+00E9) the bytes
    // are C3 A9, so 0xC3 is returned.
    g_unichar_to_utf8(c, utf8);
    return utf8[0];
}

void TTarvZMTx::WireEvents() {
    L_freq.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
    L_freq.signal_button_press_event().connect([this](GdkEventButton* e) {
        // Only a left double click counts; returning false lets GTK's own handling of the press go
        // on.
        if (e->type == GDK_2BUTTON_PRESS && e->button == 1) L_freqDblClick();
        return false;
    });
    L_freq.signal_enter_notify_event().connect([this](GdkEventCrossing*) {
        L_freqMouseEnter();
        return false;
    });
    L_freq.signal_leave_notify_event().connect([this](GdkEventCrossing*) {
        L_freqMouseLeave();
        return false;
    });

    // A click is a press and a release on the label: letting go elsewhere takes it back.
    L_v0A.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::ENTER_NOTIFY_MASK |
                     Gdk::LEAVE_NOTIFY_MASK);
    L_v0A.signal_button_press_event().connect([this](GdkEventButton* e) {
        if (e->type == GDK_BUTTON_PRESS && e->button == 1) L_v0APressed = true;
        return false;
    });
    L_v0A.signal_button_release_event().connect([this](GdkEventButton* e) {
        // Any left release clears the pressed flag, so a press with no matching release leaves no
        // click behind.
        if (e->button != 1 || !std::exchange(L_v0APressed, false)) return false;
        const Gtk::Allocation area = L_v0A.get_allocation();
        // The release point must lie inside the label's allocated size: with a width of 60, a
        // release at x 60 or beyond gives no click.
        if (e->x >= 0 && e->y >= 0 && e->x < area.get_width() && e->y < area.get_height())
            L_v0AClick();
        return false;
    });
    L_v0A.signal_enter_notify_event().connect([this](GdkEventCrossing*) {
        L_v0AMouseEnter();
        return false;
    });
    L_v0A.signal_leave_notify_event().connect([this](GdkEventCrossing*) {
        L_v0AMouseLeave();
        return false;
    });

    // GrafIM calls OnMouseMove with the pointer's x, which GrafIMMouseMove turns into the status
    // bar readout.
    GrafIM.OnMouseMove = [this](guint State, int X, int Y) { GrafIMMouseMove(State, X, Y); };

    DevHED.signal_changed().connect([this] { DevHEDChange(); });
    devSPE.signal_value_changed().connect([this] { devSPEChange(); });
    Edit4.signal_changed().connect([this] { Edit4Change(); });
    funcSPE.signal_value_changed().connect([this] { funcSPEChange(); });
    Edit5.signal_changed().connect([this] { Edit5Change(); });
    regSPE.signal_value_changed().connect([this] { regSPEChange(); });
    Edit6.signal_changed().connect([this] { Edit6Change(); });
    dataSPE.signal_value_changed().connect([this] { dataSPEChange(); });
    WireKeyPress(DevHED, *this, &TTarvZMTx::DevHEDKeyPress);
    WireKeyPress(Edit4, *this, &TTarvZMTx::Edit4KeyPress);
    WireKeyPress(Edit5, *this, &TTarvZMTx::Edit5KeyPress);
    WireKeyPress(Edit6, *this, &TTarvZMTx::Edit6KeyPress);

    sendcmdb.signal_clicked().connect([this] { sendcmdbClick(); });
    menub.signal_clicked().connect([this] { menubClick(); });
    DO1bt.signal_clicked().connect([this] { DO1btClick(); });
    DO2bt.signal_clicked().connect([this] { DO2btClick(); });

    // OnPopup lets pmenuPopup run whenever the menu pops up.
    pmenu.OnPopup = [this] { pmenuPopup(); };
    aboutmni.signal_activate().connect([this] { aboutmniClick(); });
    ConnectMN.signal_activate().connect([this] { ConnectMNClick(); });
    DisconnectMN.signal_activate().connect([this] { DisconnectMNClick(); });
    openfolderMN.signal_activate().connect([this] { openfolderMNClick(); });
    changeDevAddrMN.signal_activate().connect([this] { changeDevAddrMNClick(); });
    ForceExitMN.signal_activate().connect([this] { ForceExitMNClick(); });
}

bool TTarvZMTx::on_delete_event(GdkEventAny*) {
    // Yes was said: the close comes when its wait is over.
    if (CloseDue.connected()) return true;
    bool canClose = true;
    // Three outcomes: when not connected, canClose stays true and no timer is set, so the window
    // closes at once; a Yes sets the CloseDue timer and leaves the close to it; a No sets canClose
    // to false and nothing more happens.
    FormCloseQuery(canClose);
    if (canClose && !CloseDue.connected()) CloseNow();
    return true;
}

void TTarvZMTx::on_show() {
    // FormShow fills the address fields and the memo before the base handler shows the window.
    FormShow();
    Gtk::Window::on_show();
}

bool TTarvZMTx::on_key_press_event(GdkEventKey* Event) {
    const bool ctrl = Event->state & GDK_CONTROL_MASK;
    // Ctrl+Tab is taken before the focused widget sees it and changes the notebook page; adding
    // Shift moves to the previous page instead.
    if (ctrl && (Event->keyval == GDK_Tab || Event->keyval == GDK_ISO_Left_Tab)) {
        unitsPC.SelectNextPage(!(Event->state & GDK_SHIFT_MASK));
        return true;
    }
    // Every other key goes through GTK's usual handling, which includes passing it to the focused
    // widget.
    return Gtk::Window::on_key_press_event(Event);
}
