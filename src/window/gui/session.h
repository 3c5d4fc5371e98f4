#pragma once
// The desktop's log-out notifications for the window's two log-out handlers, from the X session
// manager (XSMP). Without a session manager, or in a build without XSMP, the handlers never run.
#include <string>

class TTarvZMTx;

// GUI thread. Registers with the session manager that SESSION_MANAGER names and routes its
// log-out requests to Window: a save request for a shutdown to the query handler, the order to
// die to the end handler. ProgramPath is the command the manager records for this client (it is
// told never to restart it). Returns false, and watches nothing, when no manager can be reached.
bool StartSessionWatch(TTarvZMTx& Window, const std::string& ProgramPath);
// Leaves the session manager; nothing happens when no watch runs.
void StopSessionWatch();

// GUI thread, once. SIGTERM, SIGINT and SIGHUP (kill, Ctrl-C, the end of the terminal or of the
// session) end the program as a log-out does: Window's log-out handlers save and disconnect, then
// the window closes. The handler itself only wakes the GUI thread; a second signal, while that
// runs or whenever the GUI thread does not get to it, ends the process at once.
void StartEndSignalWatch(TTarvZMTx& Window);
