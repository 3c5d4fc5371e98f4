// The X session manager's log-out requests, routed to the window's log-out handlers.
#include "window/gui/session.h"

#include "window/gui/main_window.h"

#ifdef ZMTX_HAVE_XSMP

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

namespace {

struct TSession {
    SmcConn Conn = nullptr;
    TTarvZMTx* Window = nullptr;
    sigc::connection Watch;
};

TSession Session;

// A handler that raised would unwind through the C library that called it.
template <class Fn>
void Guarded(Fn&& Action) {
    try {
        Action();
    } catch (...) {
        Application.ShowException(std::current_exception());
    }
}

void SaveYourself(SmcConn Conn, SmPointer, int, Bool Shutdown, int, Bool) {
    // A save request without a shutdown is a checkpoint of the session, not a log-out.
    if (Shutdown && Session.Window) {
        Guarded([] {
            bool cancel = false;
            Session.Window->VlastnostiAplikacieQueryEndSession(cancel);
        });
    }
    // The log-out is never refused.
    SmcSaveYourselfDone(Conn, True);
}

void Die(SmcConn, SmPointer) {
    if (Session.Window) Guarded([] { Session.Window->VlastnostiAplikacieEndSession(); });
    StopSessionWatch();
}

void SaveComplete(SmcConn, SmPointer) {}
void ShutdownCancelled(SmcConn, SmPointer) {}

// libICE's default reaction to a broken connection ends the process; a session manager that goes
// away must not take the logger and its unsaved rows with it.
void QuietIceIOError(IceConn) {}
void QuietIceError(IceConn, Bool, int, unsigned long, int, int, IcePointer) {}
void QuietSmcError(SmcConn, Bool, int, unsigned long, int, int, SmPointer) {}

void SetProperties(SmcConn Conn, const std::string& ProgramPath) {
    std::string user = std::to_string(getuid());
    if (const passwd* pw = getpwuid(getuid())) user = pw->pw_name;
    char restartNever = SmRestartNever;

    SmPropValue programValue{int(ProgramPath.size()), const_cast<char*>(ProgramPath.data())};
    SmPropValue userValue{int(user.size()), user.data()};
    SmPropValue styleValue{1, &restartNever};
    SmProp program{const_cast<char*>(SmProgram), const_cast<char*>(SmARRAY8), 1, &programValue};
    SmProp userId{const_cast<char*>(SmUserID), const_cast<char*>(SmARRAY8), 1, &userValue};
    SmProp restart{const_cast<char*>(SmRestartCommand), const_cast<char*>(SmLISTofARRAY8), 1,
                   &programValue};
    SmProp clone{const_cast<char*>(SmCloneCommand), const_cast<char*>(SmLISTofARRAY8), 1,
                 &programValue};
    SmProp style{const_cast<char*>(SmRestartStyleHint), const_cast<char*>(SmCARD8), 1, &styleValue};
    SmProp* props[] = {&program, &userId, &restart, &clone, &style};
    SmcSetProperties(Conn, 5, props);
}

}  // namespace

bool StartSessionWatch(TTarvZMTx& Window, const std::string& ProgramPath) {
    if (Session.Conn) return true;
    const char* manager = std::getenv("SESSION_MANAGER");
    if (!manager || !*manager) return false;

    IceSetIOErrorHandler(QuietIceIOError);
    IceSetErrorHandler(QuietIceError);
    SmcSetErrorHandler(QuietSmcError);

    SmcCallbacks callbacks{};
    callbacks.save_yourself.callback = SaveYourself;
    callbacks.die.callback = Die;
    callbacks.save_complete.callback = SaveComplete;
    callbacks.shutdown_cancelled.callback = ShutdownCancelled;
    char* clientId = nullptr;
    char error[256] = {};
    SmcConn conn = SmcOpenConnection(nullptr, nullptr, SmProtoMajor, SmProtoMinor,
                                     SmcSaveYourselfProcMask | SmcDieProcMask |
                                         SmcSaveCompleteProcMask | SmcShutdownCancelledProcMask,
                                     &callbacks, nullptr, &clientId, sizeof error, error);
    std::free(clientId);
    if (!conn) {
        std::fprintf(stderr, "zmtx-logger: no session manager: %s\n", error);
        return false;
    }
    Session.Conn = conn;
    Session.Window = &Window;
    SetProperties(conn, ProgramPath);

    IceConn ice = SmcGetIceConnection(conn);
    const int fd = IceConnectionNumber(ice);
    // Programs the logger starts (the file manager) must not inherit the connection.
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    Session.Watch = Glib::signal_io().connect(
        [ice](Glib::IOCondition) {
            const IceProcessMessagesStatus status = IceProcessMessages(ice, nullptr, nullptr);
            if (status == IceProcessMessagesIOError) StopSessionWatch();
            return status == IceProcessMessagesSuccess;
        },
        fd, Glib::IO_IN | Glib::IO_HUP | Glib::IO_ERR);
    return true;
}

void StopSessionWatch() {
    if (!Session.Conn) return;
    Session.Watch.disconnect();
    SmcCloseConnection(Session.Conn, 0, nullptr);
    Session = TSession{};
}

#else

bool StartSessionWatch(TTarvZMTx&, const std::string&) {
    return false;
}

void StopSessionWatch() {}

#endif
