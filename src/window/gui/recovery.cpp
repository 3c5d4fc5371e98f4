// The recovery after a communication loss: the failures are counted, the tenth gives the link up,
// and a countdown of 601 steps connects again a little over three seconds later.
//
// The countdown is a timer of the main loop, one step each time it is due, not a handler that
// waits: a box opened during it (the about box, the close question, a writer's error box) runs its
// loop with no step half done beneath it, and the steps go on in that loop.
#include <glibmm/main.h>

#include <exception>

#include "link/events.h"
#include "link/link_port.h"
#include "link/log_sink.h"
#include "platform/clock.h"
#include "platform/number_text.h"
#include "window/gui/main_window.h"

namespace {

constexpr int32_t CountdownSteps = 600;
constexpr int32_t LossCount = 10;
// The stopped link finishes its turn before the first step.
constexpr unsigned LossPauseMs = 100;
constexpr unsigned StepMs = 5;

}  // namespace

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
        StartCountdown();
    }
}

// Everything of the loss after the disconnect. A countdown already under way goes on: it is the
// one that reconnects first.
void TTarvZMTx::StartCountdown() {
    if (Ending) return;
    CommErrCount = LossCount;
    Application.Title = "Communication lost!";
    AddLogLine(LogTimeStamp() + " Try to restore communication...");
    SetCaption(Application.Title);
    if (CountdownDue.connected()) return;
    CountdownLeft = CountdownSteps;
    CountdownDue = Glib::signal_timeout().connect(
        [this] {
            CountdownDue =
                Glib::signal_timeout().connect([this] { return CountdownStep(); }, StepMs);
            return false;
        },
        LossPauseMs);
}

// One step; true while more are to come. A count reset by anyone (good values, a Disconnect by
// hand) ends the countdown at its next step without a reconnect.
bool TTarvZMTx::CountdownStep() {
    if (CommErrCount == 0) {
        CountdownDue.disconnect();
        return false;
    }
    const int32_t n = CountdownLeft--;
    if (n > 0) {
        if (n % 100 == 0) PostLoggerEvent(evCountdownCaption, n / 100);
        return true;
    }
    CountdownDue.disconnect();
    AddLogLine(LogTimeStamp() + " Re Connecting.");
    CommErrCount = 0;
    // Connect at once rather than through a posted evConnect, which Yes to the close question
    // could overtake.
    RecoveryConnectDue = true;
    try {
        ConnectMNClick();
    } catch (...) {
        Application.ShowException(std::current_exception());
    }
    return false;
}

void TTarvZMTx::EndRecovery() {
    Ending = true;
    CountdownDue.disconnect();
    CommErrCount = 0;
    RecoveryConnectDue = false;
}
