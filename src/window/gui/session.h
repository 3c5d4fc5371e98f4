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
