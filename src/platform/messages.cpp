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
    // Runs a modal box: never inside a wait of another handler (see RunModalInGuiThread).
    bool modal = false;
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
    // Passes of ProcessMessages under way, the innermost box's loop counting as none, and whether
    // a wake-up came during them (GUI thread only).
    int passDepth = 0;
    bool wakeupMissed = false;
    // Modal calls that came during a pass, for the next delivery outside one (GUI thread only).
    std::deque<std::shared_ptr<SyncCall>> deferred;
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

void WakeLoop();

// Delivers the items queued when the pass started; items queued meanwhile wait for the next
// pass, so a handler that keeps posting cannot starve the window system. InWait: a handler is
// waiting below (ProcessMessages); a modal call is put off until it is done.
void DeliverPending(bool InWait) {
    Hub& hub = TheHub();
    size_t count;
    {
        std::lock_guard lock(hub.mutex);
        count = hub.queue.size();
    }
    QueueItem item;
    while (count-- > 0 && TakeFront(item)) {
        auto* call = std::get_if<std::shared_ptr<SyncCall>>(&item);
        if (InWait && call && (*call)->modal) {
            hub.deferred.push_back(std::move(*call));
            WakeLoop();
            continue;
        }
        Deliver(item);
    }
}

void WakeLoop() {
    const uint64_t one = 1;
    while (write(TheHub().wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void DrainWakeups(int fd) {
    uint64_t count;
    while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

// After a wait or a pass that may have taken a wake-up without delivering what it announced: the
// queue's own watch is woken for what is left, and later posts wake it again.
void RearmWakeup() {
    Hub& hub = TheHub();
    bool wake;
    {
        std::lock_guard lock(hub.mutex);
        wake = !hub.queue.empty() || !hub.deferred.empty();
        hub.wakeupScheduled = wake;
    }
    if (wake) WakeLoop();
}

// A second watch on the wake-up counter, for a loop or a wait entered from inside the first one's
// dispatch, where GLib does not dispatch that one again.
GSource* AttachWakeWatch(gboolean (*Callback)(gint, GIOCondition, gpointer)) {
    GSource* source = g_unix_fd_source_new(TheHub().wakeFd, G_IO_IN);
    // An fd source calls its callback with the fd and the condition, whatever the type says.
    g_source_set_callback(source, G_SOURCE_FUNC(Callback), nullptr, nullptr);
    g_source_attach(source, g_main_context_default());
    return source;
}

void DetachWakeWatch(GSource* Source) {
    g_source_destroy(Source);
    g_source_unref(Source);
}

gboolean OnWakeup(gint fd, GIOCondition, gpointer) {
    DrainWakeups(fd);
    Hub& hub = TheHub();
    // Inside a pass of ProcessMessages the queue has just been served. What came since waits for
    // the end of the pass: a handler that keeps posting (the countdown) would otherwise hold the
    // pass, and the wait that runs it, for as long as it goes on.
    if (hub.passDepth > 0) {
        hub.wakeupMissed = true;
        return G_SOURCE_CONTINUE;
    }
    {
        std::lock_guard lock(hub.mutex);
        hub.wakeupScheduled = false;
    }
    while (!hub.deferred.empty()) {
        QueueItem call = std::move(hub.deferred.front());
        hub.deferred.pop_front();
        Deliver(call);
    }
    DeliverPending(false);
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
    g_unix_fd_add_full(G_PRIORITY_DEFAULT, wakeFd, G_IO_IN, OnWakeup, nullptr, nullptr);
}

TQueueWakeWatch::TQueueWakeWatch()
    : Source(AttachWakeWatch([](gint fd, GIOCondition, gpointer) -> gboolean {
          DrainWakeups(fd);
          // The waiter delivers right after; what comes later must wake it again.
          std::lock_guard lock(TheHub().mutex);
          TheHub().wakeupScheduled = false;
          return G_SOURCE_CONTINUE;
      })) {}

TQueueWakeWatch::~TQueueWakeWatch() {
    DetachWakeWatch(static_cast<GSource*>(Source));
    // The wait may end before it delivered what woke it.
    RearmWakeup();
}

void RunNestedLoopServing(const std::function<void()>& Loop) {
    // A box opened by a handler (a writer's error report comes as a synchronized call) runs its
    // loop from inside the wake-up source's dispatch: readings, countdown steps and the link's
    // calls would wait until the box is closed. A second watch serves them meanwhile. The first
    // is not made recursive: a wait inside a handler would then go on delivering for as long as
    // posts keep coming.
    Hub& hub = TheHub();
    struct TRestore {
        GSource* Source;
        int PassDepth;
        ~TRestore() {
            DetachWakeWatch(Source);
            TheHub().passDepth = PassDepth;
        }
    } restore{AttachWakeWatch(OnWakeup), std::exchange(hub.passDepth, 0)};
    // A wake-up that a pass put off would otherwise never come to this loop.
    hub.wakeupMissed = false;
    WakeLoop();
    Loop();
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
    DeliverPending(true);
    GMainContext* ctx = g_main_context_default();
    // Only the owner may iterate; a nested loop (a modal dialog) already owns it.
    if (!g_main_context_acquire(ctx)) return;
    struct TPass {
        TPass() { ++TheHub().passDepth; }
        ~TPass() {
            Hub& hub = TheHub();
            if (--hub.passDepth > 0 || !std::exchange(hub.wakeupMissed, false)) return;
            RearmWakeup();
        }
    };
    {
        TPass pass;
        while (g_main_context_iteration(ctx, FALSE)) {
        }
    }
    g_main_context_release(ctx);
}

namespace {

void CallInGuiThread(const std::function<void()>& Fn, bool Modal) {
    if (IsGuiThread()) {
        Fn();
        return;
    }
    Hub& hub = TheHub();
    auto call = std::make_shared<SyncCall>();
    call->fn = Fn;
    call->modal = Modal;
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

}  // namespace

void RunInGuiThread(const std::function<void()>& Fn) {
    CallInGuiThread(Fn, false);
}

void RunModalInGuiThread(const std::function<void()>& Fn) {
    CallInGuiThread(Fn, true);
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
