#include "platform/message_wait.h"

#include <glib.h>

#include "platform/fd_wait.h"
#include "platform/messages.h"

bool ProcessMessagesUntil(const std::function<bool()>& Done,
                          std::chrono::steady_clock::time_point Deadline, int RecheckMs) {
    using Clock = std::chrono::steady_clock;
    GMainContext* ctx = g_main_context_default();
    for (;;) {
        if (Done()) return true;
        int sleepMs = -1;  // until something wakes the context
        if (Deadline != Clock::time_point::max()) {
            sleepMs = MsUntil(Deadline);
            if (sleepMs == 0) return false;
        }
        if (RecheckMs > 0 && (sleepMs < 0 || RecheckMs < sleepMs)) sleepMs = RecheckMs;
        // Messages posted quietly wake nothing; they are delivered here.
        ProcessMessages();
        if (Done()) return true;
        // A timer of our own bounds the sleep; it does nothing but end the iteration.
        GSource* timer = nullptr;
        if (sleepMs >= 0) {
            timer = g_timeout_source_new(static_cast<guint>(sleepMs));
            g_source_set_callback(
                timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
            g_source_attach(timer, ctx);
        }
        g_main_context_iteration(ctx, TRUE);
        if (timer) {
            g_source_destroy(timer);
            g_source_unref(timer);
        }
    }
}
