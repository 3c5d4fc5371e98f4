#include "window/gui/logger_main.h"

#include <gtkmm.h>

#include <memory>

#include "link/events.h"
#include "log/save_starter.h"
#include "platform/gui/application.h"
#include "window/gui/main_window.h"
#include "window/gui/session.h"
#include "window/settings.h"

TTarvZMTx* LoggerStartUp(const std::vector<std::string>& Args) {
    // The window's creation stores MainHandle, so the posts below have their address.
    TarvZMTx = new TTarvZMTx();
    const StartSwitches switches = ApplyCommandLine(Args);
    // Queued now, handled once the loop runs, always in this order.
    if (switches.Connect) PostLoggerEvent(evConnect, 0);
    if (switches.Minimize) PostLoggerEvent(evMinimize, 0);
    if (switches.NoComm) PostLoggerEvent(evNoComm, 0);
    if (switches.Help) Application.MessageBox(HelpText, "", TMessageButtons::Ok);
    ClampSavePeriod();
    return TarvZMTx;
}

int LoggerMain(int argc, char** argv) {
    InitSettings();
    Application.Title = "ZMTx Logger";
    // No setlocale: nothing the logger shows or writes may follow the user's locale.
    Gtk::Main kit(argc, argv, false);
    Glib::add_exception_handler([] { Application.ShowException(std::current_exception()); });

    const std::vector<std::string> args(argv + 1, argv + argc);
    std::unique_ptr<TTarvZMTx> window(LoggerStartUp(args));
    StartSessionWatch(*window, argv[0]);
    Gtk::Main::run(*window);
    StopSessionWatch();

    // The close started a final save; its writer may still need the GUI thread for its error box.
    WaitForSaveLog();
    StopServingSyncCalls();
    return 0;
}
