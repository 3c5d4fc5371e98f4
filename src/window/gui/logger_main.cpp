#include "window/gui/logger_main.h"

#include <gtkmm.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

#include "link/events.h"
#include "log/save_starter.h"
#include "platform/gui/application.h"
#include "platform/gui/display_loss.h"
#include "platform/messages.h"
#include "window/gui/end_signals.h"
#include "window/gui/main_window.h"
#include "window/gui/session.h"
#include "window/options.h"

namespace {

// A save as at a close, with its rules; an error of it goes to the output, where it may still be
// read. Returns the result, or slBusy when the writer could not be created.
int32_t SaveWithoutGui() {
    try {
        return StartFinalSaveLog();
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s\n", E.what());
        return slBusy;
    }
}

// The display is gone and the event loop with it: no event can be handled, no box shown, and the
// window may be half destroyed. What the close would have written is written now; the link is
// told to stop and not waited for. Nothing here waits for a thread that waits for the GUI thread.
int EndWithoutDisplay() {
    // The link's log lines and a writer's error box would wait for ever.
    AbandonSyncCalls();
    for (THeldLinkThread* Link : {&ClntTcpTh, &SerialTh})
        if (Link->Held()) Link->Control->Terminate();
    // A save refused because a writer was at work is started again once that writer is done,
    // as at the program's normal end.
    if (SaveWithoutGui() == slBusy) {
        WaitForSaveLogUnserved();
        SaveWithoutGui();
    }
    WaitForSaveLogUnserved();
    return 1;  // the user did not end it
}

}  // namespace

TTarvZMTx* LoggerStartUp(const std::vector<std::string>& Args) {
    // The window's creation stores MainHandle, so the posts below have their address.
    TarvZMTx = new TTarvZMTx();
    const StartSwitches switches = ApplyCommandLine(Args);
    // The help box's modal loop delivers whatever is queued: a request posted before it would be
    // handled before the window shows and fills its address fields (a connect would go to the
    // designed address, a minimise would hide the box). Posted after it, the requests wait in
    // the queue until the event loop has shown the window.
    if (switches.Help) Application.MessageBox(HelpText, "", TMessageButtons::Ok);
    // Handled in this order, whatever the order on the command line.
    if (switches.Connect) PostLoggerEvent(evConnect, 0);
    if (switches.Minimize) PostLoggerEvent(evMinimize, 0);
    if (switches.NoComm) PostLoggerEvent(evNoComm, 0);
    ClampSavePeriod();
    return TarvZMTx;
}

int LoggerMain(int argc, char** argv) {
    // Past a file-size limit a write is to fail with EFBIG, which the writer reports and survives,
    // not to end the process with every buffered row.
    signal(SIGXFSZ, SIG_IGN);
    InitSettings();
    Application.Title = "ZMTx Logger";
    // No setlocale: nothing the logger shows or writes may follow the user's locale.
    Gtk::Main kit(argc, argv, false);
    SetDisplayLostHandler(EndWithoutDisplay);
    Glib::add_exception_handler([] { Application.ShowException(std::current_exception()); });

    const std::vector<std::string> args(argv + 1, argv + argc);
    std::unique_ptr<TTarvZMTx> window(LoggerStartUp(args));
    StartSessionWatch(*window, argv[0]);
    // Before this a signal ends the process outright: nothing can have been buffered yet.
    StartEndSignalWatch(*window);
    Gtk::Main::run(*window);
    StopSessionWatch();

    LoggerFinish(*window);
    StopServingSyncCalls();
    return 0;
}

void LoggerFinish(TTarvZMTx& Window) {
    // The close started a final save; its writer may still need the GUI thread for its error box.
    WaitForSaveLog();
    if (Window.FinalSaveResult == slBusy) {
        Window.FinalSaveResult = StartFinalSaveLog();
        WaitForSaveLog();
    }
}
