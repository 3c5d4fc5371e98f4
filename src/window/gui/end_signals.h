#pragma once
// The signals with which a user or a desktop ends a program, taken as a log-out.

class TTarvZMTx;

// GUI thread, once. SIGTERM, SIGINT and SIGHUP (kill, Ctrl-C, the end of the terminal or of the
// session) end the program as a log-out does: Window's log-out handlers save and disconnect, then
// the window closes. The handler itself only wakes the GUI thread; a second signal, while that
// runs or whenever the GUI thread does not get to it, ends the process at once.
void StartEndSignalWatch(TTarvZMTx& Window);
