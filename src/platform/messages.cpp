#include "platform/messages.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>

namespace {

// The state of one synchronized call, shared by the waiting worker and the GUI thread so that
// neither outlives the other's view of it.
struct SyncCall {
    std::function<void()> fn;
    std::exception_ptr error;
    bool running = false;
    bool done = false;
    bool aborted = false;
};

struct PostedMessage {
    THandle handle;
    TMessage msg;
};

using QueueItem = std::variant<PostedMessage, std::shared_ptr<SyncCall>>;

struct Hub {
    std::mutex mutex;
    std::condition_variable callDone;
    std::deque<QueueItem> queue;
    bool wakeupScheduled = false;
    bool serving = true;
    // The GUI thread will never come back from the calls it is running (the display is gone):
    // their workers stop waiting too.
    bool abandoned = false;
    std::unordered_map<THandle, TMessageHandler> windows;  // GUI thread only
    THandle nextHandle = 0x10000;                          // GUI thread only
    std::thread::id guiThread = std::this_thread::get_id();
    // Workers wake the GUI thread's main loop through this counter; the loop's watch on it is
    // attached once, here in the GUI thread, so no worker ever touches a GLib context.
    int wakeFd = -1;
    Hub();
};

// Never destroyed: a worker may still wait on the hub's condition variable when the process
// ends, and destroying it under that worker blocks the end for ever.
Hub& TheHub() {
    static Hub& hub = *new Hub;
    return hub;
}

// Makes the GUI thread's hub exist before main(), so the thread that starts the program is the
// one that delivers messages.
const bool kHubReady = (TheHub(), true);

bool TakeFront(QueueItem& out) {
    Hub& hub = TheHub();
    std::lock_guard lock(hub.mutex);
    if (hub.queue.empty()) return false;
    out = std::move(hub.queue.front());
    hub.queue.pop_front();
    return true;
}

void Deliver(QueueItem& item) {
    Hub& hub = TheHub();
    if (auto* posted = std::get_if<PostedMessage>(&item)) {
        auto it = hub.windows.find(posted->handle);
        if (it == hub.windows.end()) return;
        // A copy: the handler may unregister its own window while it runs.
        TMessageHandler handler = it->second;
        handler(posted->msg);
        return;
    }
    auto& call = std::get<std::shared_ptr<SyncCall>>(item);
    {
        // A worker that gave up waiting (program end) may already have freed what fn uses.
        std::lock_guard lock(hub.mutex);
        if (call->aborted) return;
        call->running = true;
    }
    try {
        call->fn();
    } catch (...) {
        call->error = std::current_exception();
    }
    {
        std::lock_guard lock(hub.mutex);
        call->done = true;
    }
    hub.callDone.notify_all();
}

// Delivers the items queued when the pass started; items queued meanwhile wait for the next
// pass, so a handler that keeps posting cannot starve the window system.
void DeliverPending() {
    Hub& hub = TheHub();
    size_t count;
    {
        std::lock_guard lock(hub.mutex);
        count = hub.queue.size();
    }
    // A box opened by one of them serves the rest in its own loop: then there is less to take.
    QueueItem item;
    while (count-- > 0 && TakeFront(item)) Deliver(item);
}

void WakeLoop() {
    const uint64_t one = 1;
    while (write(TheHub().wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

gboolean OnWakeup(gint fd, GIOCondition, gpointer) {
    uint64_t count;
    while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard lock(TheHub().mutex);
        TheHub().wakeupScheduled = false;
    }
    DeliverPending();
    return G_SOURCE_CONTINUE;
}

void Enqueue(QueueItem item, bool Wake = true) {
    Hub& hub = TheHub();
    bool wake = false;
    {
        std::lock_guard lock(hub.mutex);
        hub.queue.push_back(std::move(item));
        if (Wake && !hub.wakeupScheduled) {
            hub.wakeupScheduled = true;
            wake = true;
        }
    }
    // One wake-up per burst: waking the loop for every message costs far more than the message
    // itself.
    if (wake) WakeLoop();
}

}  // namespace

Hub::Hub() {
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) g_error("no event counter for the message queue: %s", g_strerror(errno));
    GSource* watch = g_unix_fd_source_new(wakeFd, G_IO_IN);
    // A box opened by a delivered handler runs its loop inside this watch's dispatch; the watch
    // goes on serving there. Nothing else enters it again: no handler waits while serving.
    g_source_set_can_recurse(watch, TRUE);
    // An fd source calls its callback with the fd and the condition, whatever the type says.
    g_source_set_callback(watch, G_SOURCE_FUNC(OnWakeup), nullptr, nullptr);
    g_source_attach(watch, g_main_context_default());
    g_source_unref(watch);
}

bool IsGuiThread() {
    return std::this_thread::get_id() == TheHub().guiThread;
}

THandle RegisterMessageWindow(TMessageHandler Handler) {
    Hub& hub = TheHub();
    const THandle h = hub.nextHandle++;
    hub.windows.emplace(h, std::move(Handler));
    return h;
}

void UnregisterMessageWindow(THandle Handle) {
    TheHub().windows.erase(Handle);
}

bool PostMessage(THandle Handle, unsigned Msg, intptr_t WParam, intptr_t LParam, uint64_t Sender) {
    if (Handle == 0) return false;
    Enqueue(PostedMessage{Handle, TMessage{Msg, WParam, LParam, Sender}});
    return true;
}

bool PostMessageQuietly(THandle Handle, unsigned Msg, intptr_t WParam, intptr_t LParam,
                        uint64_t Sender) {
    if (Handle == 0) return false;
    Enqueue(PostedMessage{Handle, TMessage{Msg, WParam, LParam, Sender}}, false);
    return true;
}

void SendMessage(THandle Handle, unsigned Msg, intptr_t WParam, intptr_t LParam) {
    QueueItem item = PostedMessage{Handle, TMessage{Msg, WParam, LParam}};
    Deliver(item);
}

void ProcessMessages() {
    DeliverPending();
    GMainContext* ctx = g_main_context_default();
    // Only the owner may iterate; a nested loop (a modal dialog) already owns it.
    if (!g_main_context_acquire(ctx)) return;
    while (g_main_context_iteration(ctx, FALSE)) {
    }
    g_main_context_release(ctx);
}

void RunInGuiThread(const std::function<void()>& Fn) {
    if (IsGuiThread()) {
        Fn();
        return;
    }
    Hub& hub = TheHub();
    auto call = std::make_shared<SyncCall>();
    call->fn = Fn;
    {
        std::lock_guard lock(hub.mutex);
        if (!hub.serving) throw TSyncAborted();
    }
    Enqueue(call);
    {
        std::unique_lock lock(hub.mutex);
        hub.callDone.wait(lock, [&] {
            return call->done || (!hub.serving && (!call->running || hub.abandoned));
        });
        if (!call->done) {
            call->aborted = true;
            throw TSyncAborted();
        }
    }
    if (call->error) std::rethrow_exception(call->error);
}

void StopServingSyncCalls() {
    Hub& hub = TheHub();
    {
        std::lock_guard lock(hub.mutex);
        hub.serving = false;
    }
    hub.callDone.notify_all();
}

void AbandonSyncCalls() {
    Hub& hub = TheHub();
    {
        std::lock_guard lock(hub.mutex);
        hub.serving = false;
        hub.abandoned = true;
    }
    hub.callDone.notify_all();
}

size_t PendingMessageCount() {
    std::lock_guard lock(TheHub().mutex);
    return TheHub().queue.size();
}

std::vector<TMessage> PendingMessagesFor(THandle Handle) {
    Hub& hub = TheHub();
    std::lock_guard lock(hub.mutex);
    std::vector<TMessage> out;
    for (const QueueItem& item : hub.queue)
        if (const auto* posted = std::get_if<PostedMessage>(&item);
            posted && posted->handle == Handle)
            out.push_back(posted->msg);
    return out;
}
