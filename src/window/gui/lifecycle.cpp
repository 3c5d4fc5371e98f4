// The window's life from creation to close and the commands that start and stop the link. The
// recovery after a communication loss is in recovery.cpp.
#include <unistd.h>

#include <memory>
#include <utility>

#include "formatting/format_helpers.h"
#include "link/events.h"
#include "link/link_thread.h"
#include "link/log_sink.h"
#include "log/save_starter.h"
#include "log/save_writer.h"
#include "platform/clock.h"
#include "platform/number_text.h"
#include "window/gui/main_window.h"
#include "window/meter_view.h"
#include "window/options.h"

int32_t CommErrCount = 0;
uint8_t StartDevAddr = 1;
THeldLinkThread ClntTcpTh;
THeldLinkThread SerialTh;

THeldLinkThread& CurrentLink() {
    return RtuMode ? SerialTh : ClntTcpTh;
}

void TTarvZMTx::FormCreate() {
    MainHandle.store(FHandle);
    Logm.Clear();
    // A writer that cannot write tells the user in a box and waits until it is closed, the
    // program's end included; the window's destruction, after the program end has waited for the
    // last writer, removes it.
    SetSaveErrorReporter([](const std::string& Text) {
        Application.MessageBox(Text, "", TMessageButtons::Ok, TMessageIcon::None, true);
    });
    RecoveryConnectDue = false;
    RecoveryLink.reset();
    // evRunning is the one event that disables ConnectMN: a recovery link that got there has
    // run, and a later end of it is no failure to reconnect.
    ConnectMN.signal_state_changed().connect([this](Gtk::StateType) {
        if (!ConnectMN.is_sensitive()) RecoveryLink.reset();
    });
}

void TTarvZMTx::FormShow() {
    // Straight into the memo: this one line carries no time stamp.
    Logm.Append("Save period: " + FormatDuration(SavePeriod));
    unitsPC.SetActivePage(CommTS);
    adre.set_text(HostAddress);
    prte.set_text(HostPort);
    devSPE.SetValue(DevAddr.load());
    StartDevAddr = DevAddr.load();
    M1Lab.SetFont("Monospace", M1Lab.FontHeight());
    M2Lab.AssignFont(M1Lab);
    M3Lab.AssignFont(M1Lab);
    M4Lab.AssignFont(M1Lab);
}

void TTarvZMTx::FormCloseQuery(bool& CanClose) {
    if (ConnectMN.is_sensitive()) return;  // not connected: close without asking
    if (Application.MessageBox("Do you want to close?", "ZMTx Logger", TMessageButtons::YesNo,
                               TMessageIcon::Question) != mrYes) {
        CanClose = false;
        return;
    }
    CanClose = true;
    EndRecovery();
    PostLoggerEvent(evDisconnect, 0);
    // The disconnect and the end report it posts are handled before the window closes, in the
    // main loop: nothing waits here, so a box opened meanwhile holds nothing beneath it.
    CloseDue = Glib::signal_timeout().connect(
        [this] {
            CloseNow();
            return false;
        },
        800);
}

void TTarvZMTx::CloseNow() {
    CloseDue.disconnect();
    if (MainHandle.load() != FHandle) return;  // closed already (an end signal came first)
    FormClose();
    hide();  // ends the event loop that runs this window
    // A box opened meanwhile (the about box) would hold the end until it is answered.
    Application.CloseMessageBoxes();
}

void TTarvZMTx::FormClose() {
    EndRecovery();
    const int32_t r = StartFinalSaveLog();
    FinalSaveResult = r;
    zmtxstb.SetSimpleText(" Writing data to measurement file " + FormatInt(r));
    zmtxstb.Repaint();
    MainHandle.store(0);
    // Events still queued for the window are dropped with it.
    UnregisterMessageWindow(FHandle);
}

void TTarvZMTx::ConnectMNClick() {
    const bool byRecovery = std::exchange(RecoveryConnectDue, false);
    if (Ending) return;  // no link starts after Yes to the close question or at the end
    THeldLinkThread& link = CurrentLink();
    // ConnectMN stays enabled until evRunning, and the countdown's Connect may come after a
    // Connect by hand: a second link would fight the first for the meter. A run is held until
    // the window has handled its end report.
    if (link.Held()) return;
    const std::string host = adre.get_text(), port = prte.get_text();
    std::unique_ptr<TLinkThread> thread;
    if (RtuMode)
        thread = std::make_unique<TSerialTh>(true, host, port);
    else
        thread = std::make_unique<TClntTcpTh>(true, host, port);
    link.Control = thread->GetControl();
    link.Run = thread->Results();
    link.Connection = ConnectionKey(RtuMode, host, port, GetSerialLine().Port, DevAddr.load());
    // Another meter may answer here, and one that does not identify itself must not be shown, nor
    // its rows filed, as the meter found before.
    if (StartMeterViewRun(link.Connection, DefaultDataDir())) ShowModuleTabs(dtUnknown);
    RecoveryLink = byRecovery ? link.Control : nullptr;
    // From Start on the thread owns itself.
    thread.release()->Start();
}

void TTarvZMTx::DisconnectMNClick() {
    THeldLinkThread& link = CurrentLink();
    if (!link.Held()) return;
    link.Control->Terminate();
    link.Release();
    DropPendingCommand();
    RecoveryLink.reset();
    CommErrCount = 0;
    const int32_t r = StartSaveLog();
    if (r != slStarted)
        zmtxstb.SetSimpleText(" Writing data to measurement file, result:" + FormatInt(r));
    PostLoggerEvent(evDisconnected, 0);
}

void TTarvZMTx::ForceExitMNClick() {
    _exit(1);
}

// Every run reports its end with evDisconnected once its port is closed, and a run that Disconnect
// stopped and let go of may still be finishing its last turn when Connect starts the next one. The
// hub hands on only the held run's events, so a report with a Sender is the held run's own; one
// without comes from Disconnect and tells the state only when no run is held. The held run is let
// go of at its first end report, whenever its thread object goes: a failed start reports twice,
// and the second finds no run held.
bool TTarvZMTx::EndReportOfHeldLink(uint64_t Sender) {
    return Sender != 0 || !CurrentLink().Held();
}

void TTarvZMTx::ReleaseEndedLinkThread() {
    THeldLinkThread& link = CurrentLink();
    if (!link.Held()) return;
    const bool recoveryFailed = RecoveryLink && link.Control == RecoveryLink;
    link.Release();
    if (recoveryFailed) {
        RecoveryLink.reset();
        StartCountdown();
    }
}

void TTarvZMTx::VlastnostiAplikacieQueryEndSession(bool&) {
    const int32_t r = StartFinalSaveLog();
    zmtxstb.SetSimpleText(" Writing data to measurement file, result:" + FormatInt(r));
}

void TTarvZMTx::VlastnostiAplikacieEndSession() {
    // The session ends the program: a countdown under way must not connect again.
    EndRecovery();
    SetCaption("End Session...");
    SendMessage(MainHandle.load(), WM_LOGGER_EVENT, evDisconnect, 0);
    // The disconnect's end report is handled first.
    EndSessionDue = Glib::signal_timeout().connect(
        [this] {
            SetCaption("End Session.......");
            return false;
        },
        50);
}

void TTarvZMTx::EndOnSignal() {
    if (MainHandle.load() != FHandle) return;  // closed: the program is ending already
    bool cancel = false;
    VlastnostiAplikacieQueryEndSession(cancel);
    VlastnostiAplikacieEndSession();
    FormClose();
    hide();  // ends the event loop that runs this window
    // A box open now (the close question, the about box) runs a loop of its own, which would
    // hold the end until someone answered it.
    Application.CloseMessageBoxes();
}
