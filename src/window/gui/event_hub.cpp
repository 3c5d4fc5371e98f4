// The event hub: everything the link threads, the save starter and the window's own deferred
// steps ask of the window arrives here, one event at a time, in posting order.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "link/events.h"
#include "link/log_sink.h"
#include "platform/clock.h"
#include "platform/number_text.h"
#include "window/gui/main_window.h"
#include "window/meter_view.h"
#include "window/options.h"

namespace {

constexpr int MaxLogLines = 300;

}  // namespace

void TTarvZMTx::WMLoggerEvent(const TMessage& Msg) {
    AssertGuiThread();
    const auto code = static_cast<int32_t>(Msg.WParam);
    const auto arg = static_cast<int32_t>(Msg.LParam);
    // A run the window has let go of may still finish its last turn, or complete a connect long
    // after, while the next run polls another meter: nothing it posts speaks for the meter
    // connected now. Events without a Sender are the window's own.
    // A copy: an action may let go of the run (a loss disconnects) while it still reads it.
    std::shared_ptr<TRunResults> run;
    if (Msg.Sender != 0) {
        const THeldLinkThread& link = CurrentLink();
        if (!link.Sent(Msg.Sender)) return;
        run = link.Run;
    }
    // A failing action must not take the event loop down with it: the user sees the error and
    // the next event is handled as usual.
    try {
        switch (code) {
            case evValues:
                // One reading per event: events that pile up still show each reading once.
                if (run)
                    if (const std::optional<TLinkReading> reading = run->TakeReading())
                        ShowMeasurements(*reading);
                break;
            case evZMT3Block:
                if (!run) break;
                ShowRelayStates(arg);
                ShowModuleData(*run);
                break;
            case evZMT1Block:
                if (!run) break;
                ShowRelayStates(arg);
                ShowMainUnitIO(*run);
                break;
            case evDeviceType:
                // The held run has named a meter: from here on the window shows it, and the rows
                // it buffers are that meter's.
                if (run && arg != dtUnknown)
                    SetMeterIdentity(run->ModuleType.Get(), run->DataDir.Get(),
                                     CurrentLink().Connection);
                ShowModuleTabs(arg);
                break;
            case evNetInfo:
                if (run) MeterView.NetInfo = run->NetInfo.Get();
                ShowNetworkInfo();
                break;
            case evDO1Avail:
                DO1bt.set_sensitive(arg == 1);
                break;
            case evDO2Avail:
                DO2bt.set_sensitive(arg == 1);
                break;
            case evSaveConflict:
                AddLogLine(LogTimeStamp() + " Measurements to file Error: thread conflict...");
                break;
            case evSaveStarted:
                AddLogLine(LogTimeStamp() + " Measurements saved to file: " + FormatInt(arg));
                break;
            case evSaveFailed:
                AddLogLine(LogTimeStamp() + " Measurements not written to file: " + FormatInt(arg));
                break;
            case evDisconnected:
                if (!EndReportOfHeldLink(Msg.Sender)) break;
                ConnectMN.set_sensitive(true);
                sendcmdb.set_sensitive(false);
                DisconnectMN.set_sensitive(false);
                Application.Title = "ZMTx Logger - disconnected";
                SetCaption("Disconnected...");
                DropPendingCommand();
                ReleaseEndedLinkThread();
                break;
            case evRunning:
                ConnectMN.set_sensitive(false);
                sendcmdb.set_sensitive(true);
                DisconnectMN.set_sensitive(true);
                SetCaption(WindowTitle);
                break;
            case evStarting:
                DisconnectMN.set_sensitive(true);
                break;
            case evShowValues:
                unitsPC.SetActivePage(muTS);
                break;
            case evRecvResult:
                HandleCommError(evRecvResult, arg);
                break;
            case evSendResult:
                HandleCommError(evSendResult, arg);
                break;
            case evConnect:
                ConnectMNClick();
                break;
            case evDisconnect:
                DisconnectMNClick();
                break;
            case evCountdownCaption:
                SetCaption("Wait to restore communication ... " + FormatInt(arg));
                break;
            case evMinimize:
                Application.Minimize();
                break;
            case evNoComm:
                CommTS.SetEnabled(false);
                ConnectMN.hide();
                DisconnectMN.hide();
                break;
            default:
                break;  // not ours: ignored without a word
        }
    } catch (...) {
        Application.ShowException(std::current_exception());
    }
}

void TTarvZMTx::AddLogLine(const std::string& Line) {
    AssertGuiThread();
    Logm.Append(Line);
    // The line that would make it 301 removes the two oldest: the memo keeps fewer than 300.
    if (Logm.LineCount() > MaxLogLines)
        while (Logm.LineCount() >= MaxLogLines) Logm.DeleteFirstLine();
    Logm.ScrollToEnd();
}
