// The window's life from creation to close, and the commands that start and stop the link.
#include <unistd.h>

#include "formatting/format_helpers.h"
#include "link/codec.h"
#include "link/events.h"
#include "window/gui/main_window.h"
#include "window/settings.h"

int32_t CommErrCount = 0;
uint8_t StartDevAddr = 1;
THeldLinkThread ClntTcpTh;
THeldLinkThread SerialTh;

namespace {

THeldLinkThread& CurrentLink() {
    return RtuMode ? SerialTh : ClntTcpTh;
}

}  // namespace

void TTarvZMTx::FormCreate() {
    MainHandle.store(FHandle);
    Logm.Clear();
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
    MainHandle.store(0);
    // Events still queued for the window are dropped with it.
    UnregisterMessageWindow(FHandle);
}

void TTarvZMTx::ConnectMNClick() {}

void TTarvZMTx::DisconnectMNClick() {}

void TTarvZMTx::ForceExitMNClick() {
    _exit(1);
}

void TTarvZMTx::HandleCommError(int32_t, int32_t) {}

void TTarvZMTx::ReconnectCountdown(int32_t) {}

void TTarvZMTx::ReleaseEndedLinkThread() {
    THeldLinkThread& link = CurrentLink();
    if (link.Ended()) link.Release();
}

void TTarvZMTx::VlastnostiAplikacieQueryEndSession(bool&) {}

void TTarvZMTx::VlastnostiAplikacieEndSession() {}
