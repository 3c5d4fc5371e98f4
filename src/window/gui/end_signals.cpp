// The end signals (kill, Ctrl-C, the end of the terminal), routed to the window as a log-out.
#include "window/gui/end_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "window/gui/main_window.h"

namespace {

constexpr int EndSignals[] = {SIGTERM, SIGINT, SIGHUP};
int EndSignalPipe[2] = {-1, -1};
std::atomic<int> EndSignalCount{0};

// Signal context: nothing but the pipe, or the default action of the signal.
void OnEndSignal(int Sig) {
    if (EndSignalCount.fetch_add(1) > 0) {
        signal(Sig, SIG_DFL);
        raise(Sig);
        return;
    }
    const int savedErrno = errno;
    const char byte = static_cast<char>(Sig);
    [[maybe_unused]] const ssize_t n = write(EndSignalPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

void StartEndSignalWatch(TTarvZMTx& Window) {
    if (EndSignalPipe[0] >= 0) return;
    if (pipe2(EndSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    Glib::signal_io().connect(
        [&Window](Glib::IOCondition) {
            char byte = 0;
            while (read(EndSignalPipe[0], &byte, 1) == 1) {
            }
            Window.EndOnSignal();
            return true;
        },
        EndSignalPipe[0], Glib::IO_IN);
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : EndSignals) sigaction(sig, &action, nullptr);
}
