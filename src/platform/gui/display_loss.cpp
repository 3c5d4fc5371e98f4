#include "platform/gui/display_loss.h"

#include <X11/Xlib.h>
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

std::function<int()> DisplayLostHandler;

// Xlib ends the process with exit() when this returns, so it never does.
int OnDisplayLost(Display* Dpy) {
    static std::atomic<bool> Entered{false};
    // Whatever the end touched needed the display once more: no second try.
    if (Entered.exchange(true)) _exit(1);
    std::fprintf(stderr, "%s: lost the connection to the display %s\n", g_get_prgname(),
                 DisplayString(Dpy));
    int Code = 1;
    if (DisplayLostHandler) {
        try {
            Code = DisplayLostHandler();
        } catch (...) {
        }
    }
    std::fflush(nullptr);
    _exit(Code);
}

}  // namespace

void SetDisplayLostHandler(std::function<int()> End) {
    DisplayLostHandler = std::move(End);
    // Replaces the toolkit's own handler, which calls exit().
    XSetIOErrorHandler(OnDisplayLost);
}
