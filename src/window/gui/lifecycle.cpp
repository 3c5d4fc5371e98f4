// The window's life from creation to close, the commands that start and stop the link, and the
// recovery after a communication loss.
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "formatting/format_helpers.h"
#include "link/events.h"
#include "link/link_thread.h"
#include "link/log_sink.h"
#include "log/save_starter.h"
#include "log/save_writer.h"
#include "platform/clock.h"
#include "platform/message_wait.h"
#include "platform/number_text.h"
#include "window/gui/main_window.h"
#include "window/meter_view.h"
#include "window/options.h"

int32_t CommErrCount = 0;
uint8_t StartDevAddr = 1;
THeldLinkThread ClntTcpTh;
THeldLinkThread SerialTh;

namespace {

constexpr int32_t CountdownSteps = 600;
constexpr int32_t LossCount = 10;

// The countdown has posted its evConnect; the Connect that handles it starts a recovery link.
bool RecoveryConnectDue = false;
// The link the recovery started, until it has run. Should it fail to connect or to identify,
// nothing else would ever try again and every measurement from then on would be lost, so its
// failure starts the loss sequence anew.
std::shared_ptr<TThreadControl> RecoveryLink;

// Everything of the loss after the disconnect: the pause lets the stopped link finish its turn
// without events being handled, then the countdown starts.
void StartCountdown(TTarvZMTx& Window) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    CommErrCount = LossCount;
    Application.Title = "Communication lost!";
    Window.AddLogLine(LogTimeStamp() + " Try to restore communication...");
    Window.SetCaption(Application.Title);
    PostLoggerEvent(evCountdownTick, CountdownSteps);
}

}  // namespace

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
    PostLoggerEvent(evDisconnect, 0);
    DelayProcessing(800);
}

void TTarvZMTx::FormClose() {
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
    THeldLinkThread& link = CurrentLink();
    // ConnectMN stays enabled until evRunning, and the countdown's evConnect may come after a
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

void TTarvZMTx::HandleCommError(int32_t Code, int32_t Err) {
    if (Err == ecOk || Err == ecTimedOut) return;
    // The first two failures of a row are often a single hiccup: they are counted silently.
    if (CommErrCount > 1) {
        const std::string tail = FormatInt(Err) + " ... " + FormatInt(CommErrCount);
        if (Code == evRecvResult)
            AddLogLine(LogTimeStamp() + " Recv Err: " + tail);
        else if (Code == evSendResult)
            AddLogLine(LogTimeStamp() + " Send Err: " + tail);
        zmtxstb.SetSimpleText(FormatDateTime(" dddd hh:nn:ss", Now()) +
                              " Communication Error: " + FormatInt(Err));
    }
    ++CommErrCount;
    if (CommErrCount >= LossCount) {
        DisconnectMNClick();
        StartCountdown(*this);
    }
}

void TTarvZMTx::ReconnectCountdown(int32_t N) {
    // Tested before the wait: a reset during the wait stops the next step, not this one.
    if (CommErrCount == 0) return;
    DelayProcessing(5);
    if (N == 0) {
        RecoveryConnectDue = true;
        PostLoggerEvent(evConnect, 0);
        AddLogLine(LogTimeStamp() + " Re Connecting.");
        CommErrCount = 0;
        return;
    }
    if (N % 100 == 0) PostLoggerEvent(evCountdownCaption, N / 100);
    PostLoggerEvent(evCountdownTick, N - 1);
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
        StartCountdown(*this);
    }
}

void TTarvZMTx::VlastnostiAplikacieQueryEndSession(bool&) {
    const int32_t r = StartFinalSaveLog();
    zmtxstb.SetSimpleText(" Writing data to measurement file, result:" + FormatInt(r));
}

void TTarvZMTx::VlastnostiAplikacieEndSession() {
    SetCaption("End Session...");
    SendMessage(MainHandle.load(), WM_LOGGER_EVENT, evDisconnect, 0);
    DelayProcessing(50);
    SetCaption("End Session.......");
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
