#pragma once
// The logger's one window, TTarvZMTx: every control under its design name, each control event
// wired to its handler, and the message method that the link threads, the save starter and the
// window's own deferred steps reach through WM_LOGGER_EVENT. The handlers live in one file per
// concern: event_hub.cpp, lifecycle.cpp, recovery.cpp, value_display.cpp, graph.cpp,
// module_tabs.cpp and comm_tab.cpp; the layout and the wiring in main_window.cpp.
#include <gtkmm.h>

#include <cstdint>
#include <memory>
#include <string>

#include "link/meas_record.h"
#include "link/run_results.h"
#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "platform/messages.h"
#include "platform/thread.h"
#include "window/graph_geometry.h"
#include "window/hex_dec_sync.h"
#include "window/module_texts.h"
#include "window/value_texts.h"

// What the window puts into the application object: the application-wide title (the caption of
// boxes without one of their own) and the hint with its pause.
struct TApplicationProperties {
    std::string Title;
    std::string Hint;
    int HintPause = 500;
    // Puts the title, the hint and the hint pause into the application object.
    void Apply() const;
};

// A link thread the window holds only to ask it to stop, and the results of its run, the only
// run whose events the window acts on. The control block and the results outlive the thread
// object, which frees itself when its run ends: the window never touches the object, so it can
// neither use a freed thread nor race with the thread freeing itself.
struct THeldLinkThread {
    std::shared_ptr<TThreadControl> Control;
    std::shared_ptr<TRunResults> Run;
    bool Held() const { return Control != nullptr; }
    // Whether an event's Sender is the held run. Run numbers start at 1 and are never reused, so
    // neither the window's own events nor those of a run let go of long ago pass for it.
    bool Sent(uint64_t Sender) const { return Run && Run->Id == Sender; }
    // The connection the run was started over (window/meter_view.h).
    std::string Connection;
    void Release() {
        Control.reset();
        Run.reset();
        Connection.clear();
    }
};

class TTarvZMTx : public Gtk::Window {
  public:
    TTarvZMTx();
    ~TTarvZMTx() override;

    // The window's message handle (never 0 while the window exists).
    THandle Handle() const { return FHandle; }

    // Message method of WM_LOGGER_EVENT: WParam the event code, LParam its argument.
    void WMLoggerEvent(const TMessage& Msg);
    // Appends one whole line (the caller builds the time stamp) to Logm; GUI thread only.
    void AddLogLine(const std::string& Line);

    // Window events.
    void FormCreate();
    void FormShow();
    void FormCloseQuery(bool& CanClose);
    void FormClose();
    // What the close's final save returned; the program end starts it once more when a writer
    // that was still running refused it.
    int32_t FinalSaveResult = 0;

    // Connect, disconnect, recovery.
    void ConnectMNClick();
    void DisconnectMNClick();
    void ForceExitMNClick();
    void HandleCommError(int32_t Code, int32_t Err);
    // evDisconnected: whether it tells the state of the link the window holds (see lifecycle).
    bool EndReportOfHeldLink(uint64_t Sender);
    // evDisconnected of the held run: lets go of it, its run has ended.
    void ReleaseEndedLinkThread();
    // A command belongs to the run held when it was given: none is written while no run is held,
    // and one still pending when its run is let go of is dropped, each with a log line.
    bool CommandHasARun();
    void DropPendingCommand();
    void VlastnostiAplikacieQueryEndSession(bool& Cancel);
    void VlastnostiAplikacieEndSession();
    // A request to end the process (SIGTERM, SIGINT, SIGHUP): the log-out, then the close
    // without the question. Nothing happens once the window has closed.
    void EndOnSignal();

    // Live display.
    void ShowMeasurements(const TLinkReading& Reading);
    void L_freqDblClick();
    void L_freqMouseEnter();
    void L_freqMouseLeave();
    void DrawGraph();
    void GrafIMMouseMove(guint Shift, int X, int Y);
    void L_v0AClick();
    void L_v0AMouseEnter();
    void L_v0AMouseLeave();
    void ShowRelayStates(int32_t Bits);
    void ShowModuleTabs(int32_t Model);
    void ShowMainUnitIO(const TRunResults& Run);
    void ShowModuleData(const TRunResults& Run);
    void ShowNetworkInfo();

    // Communication tab and popup menu. A key-press handler that sets Key to 0 discards the key.
    void DevHEDChange();
    void DevHEDKeyPress(char& Key);
    void devSPEChange();
    void Edit4Change();
    void Edit4KeyPress(char& Key);
    void funcSPEChange();
    void Edit5Change();
    void Edit5KeyPress(char& Key);
    void regSPEChange();
    void Edit6Change();
    void Edit6KeyPress(char& Key);
    void dataSPEChange();
    void sendcmdbClick();
    void menubClick();
    void DO1btClick();
    void DO2btClick();
    void pmenuPopup();
    void aboutmniClick();
    void openfolderMNClick();
    void changeDevAddrMNClick();

    // The window's focus control, or the one that held the focus last.
    Gtk::Widget* ActiveControl() { return get_focus(); }
    void SetActiveControl(Gtk::Widget& Control) { set_focus(Control); }
    // The window's caption.
    void SetCaption(const std::string& Text) { set_title(Text); }
    std::string Caption() const { return get_title(); }

    // Components, in the order of the design.
    Gtk::Fixed Client;
    TPageControl unitsPC;
    TTabSheet muTS, grafTS, mod1TS, mod2TS, mod3TS, mod4TS, CommTS;

    TLabel Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8;
    TLabel L_v01, L_v02, L_v03, L_v12, L_v23, L_v31;
    TLabel L_a01, L_a02, L_a03, L_a0N;
    TLabel L_p01, L_p02, L_p03, L_p0T;
    TLabel L_q01, L_q02, L_q03, L_q0T;
    TLabel L_s01, L_s02, L_s03, L_s0T;
    TLabel L_pf01, L_pf02, L_pf03, L_pf0T;
    TLabel L_freq, L_v0A, L_v0P, L_a0A;
    TLabel L_IAE, L_EAE, L_IRE, L_ERE, L_AEN;

    TImage GrafIM{712, 156};
    TLabel L_p0T_max, L_p0T_min, L_s0T_max, L_S0T_min, L_U0T_max, L_U0T_min;

    TLabel M1Lab, M2Lab, M3Lab, M4Lab;

    TEdit adre, prte, DevHED;
    TSpinEdit devSPE{0, 255};
    TEdit Edit4;
    TSpinEdit funcSPE{0, 255};
    TEdit Edit5;
    TSpinEdit regSPE{0, 65535};
    TEdit Edit6;
    TSpinEdit dataSPE{0, 65535};
    TButton sendcmdb;
    TMemo Logm;

    TStatusBar zmtxstb;
    TButton menub, DO2bt, DO1bt;
    TApplicationProperties VlastnostiAplikacie;

    TPopupMenu pmenu;
    TMenuItem aboutmni;
    Gtk::SeparatorMenuItem Separator1;
    TMenuItem ConnectMN, DisconnectMN;
    Gtk::SeparatorMenuItem MenuItem4;
    TMenuItem openfolderMN;
    TCheckMenuItem changeDevAddrMN;
    Gtk::SeparatorMenuItem N1;
    TMenuItem ForceExitMN;

  protected:
    bool on_delete_event(GdkEventAny* Event) override;
    void on_show() override;
    bool on_key_press_event(GdkEventKey* Event) override;

  private:
    void BuildLayout();
    void WireEvents();
    void PlaceValueLabels();
    void PlaceGraphPage();
    void PlaceModulePages();
    void PlaceCommPage();
    void BuildMenu();

    // The recovery after a communication loss (recovery.cpp).
    void StartCountdown();
    bool CountdownStep();
    // The window is closing or the program ending: no countdown goes on, none starts, and no
    // link is started any more.
    void EndRecovery();
    // The window closes at once, or once the close's wait is over.
    void CloseNow();

    THandle FHandle = 0;
    // The countdown has come to its end and connects; the Connect it makes starts a recovery link.
    bool RecoveryConnectDue = false;
    // The link the recovery started, until it has run. Should it fail to connect or to identify,
    // nothing else would ever try again and every measurement from then on would be lost, so its
    // failure starts the loss sequence anew.
    std::shared_ptr<TThreadControl> RecoveryLink;
    // Set by Yes to the close question and by the close itself.
    bool Ending = false;
    // What the main loop runs when it is due, rather than a handler waiting for it: the
    // countdown's next step, the close after its wait, the log-out's last caption. Each is a
    // timer of the loop, removed with the window.
    sigc::connection CountdownDue;
    int32_t CountdownLeft = 0;
    sigc::connection CloseDue;
    sigc::connection EndSessionDue;
    // Button 1 went down on L_v0A and has not come up yet.
    bool L_v0APressed = false;
    // The texts and the graph of the last update: their buffers serve the next one.
    TMeasurementTexts FTexts;
    TGraphDrawing FDrawing;
    TModuleLabelTexts FModuleTexts;
    // The communication tab's hex/decimal pairs as their controls show them, from the design
    // values on; they tell a control's echo of our own update from a change by the user.
    THexDecSync DevHEDSync{DevHEDPair, 1};
    THexDecSync Edit4Sync{Edit4Pair, 4};
    THexDecSync Edit5Sync{Edit5Pair, 6};
    THexDecSync Edit6Sync{Edit6Pair, 2};
};

// The main window, once the program entry has created it.
extern TTarvZMTx* TarvZMTx;

// Window state that lives as long as the program; GUI thread only unless said otherwise.
extern int32_t CommErrCount;  // communication failures since the last reset
extern uint8_t StartDevAddr;  // DevAddr as it was when the window was shown
extern int64_t LastShowTick;  // tick of the last value display
extern TMeasRecord Measured;  // the reading on display, stamped with time and device
extern TGraphHistory GraphHistory;
extern THeldLinkThread ClntTcpTh;
extern THeldLinkThread SerialTh;
// The one of the two that the connection mode uses.
THeldLinkThread& CurrentLink();

// The typed character of a key press as a key-press handler sees it: backspace is 8, a key that
// types nothing gives 0.
char KeyPressChar(const GdkEventKey& Event);
