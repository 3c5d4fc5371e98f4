#include "platform/messages.h"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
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
    std::unordered_map<THandle, TMessageHandler> windows;  // GUI thread only
    THandle nextHandle = 0x10000;                          // GUI thread only
    std::thread::id guiThread = std::this_thread::get_id();
};

Hub& TheHub() {
    static Hub hub;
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
    size_t count;
    {
        std::lock_guard lock(TheHub().mutex);
        count = TheHub().queue.size();
    }
    QueueItem item;
    while (count-- > 0 && TakeFront(item)) Deliver(item);
}

gboolean OnWakeup(gpointer) {
    {
        std::lock_guard lock(TheHub().mutex);
        TheHub().wakeupScheduled = false;
    }
    DeliverPending();
    return G_SOURCE_REMOVE;
}

void Enqueue(QueueItem item) {
    Hub& hub = TheHub();
    bool wake = false;
    {
        std::lock_guard lock(hub.mutex);
        hub.queue.push_back(std::move(item));
        if (!hub.wakeupScheduled) {
            hub.wakeupScheduled = true;
            wake = true;
        }
    }
    // One idle source per burst: waking the loop for every message costs far more than the
    // message itself.
    if (wake) {
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, OnWakeup, nullptr, nullptr);
        g_source_attach(source, g_main_context_default());
        g_source_unref(source);
    }
}

}  // namespace

bool IsGuiThread() { return std::this_thread::get_id() == TheHub().guiThread; }

THandle RegisterMessageWindow(TMessageHandler Handler) {
    Hub& hub = TheHub();
    const THandle h = hub.nextHandle++;
    hub.windows.emplace(h, std::move(Handler));
    return h;
}

void UnregisterMessageWindow(THandle Handle) { TheHub().windows.erase(Handle); }

bool PostMessage(THandle Handle, unsigned Msg, intptr_t WParam, intptr_t LParam) {
    if (Handle == 0) return false;
    Enqueue(PostedMessage{Handle, TMessage{Msg, WParam, LParam}});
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
    if (g_main_context_acquire(ctx)) {
        while (g_main_context_iteration(ctx, FALSE)) {
        }
        g_main_context_release(ctx);
    }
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
        hub.callDone.wait(lock,
                          [&] { return call->done || (!hub.serving && !call->running); });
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

size_t PendingMessageCount() {
    std::lock_guard lock(TheHub().mutex);
    return TheHub().queue.size();
}
