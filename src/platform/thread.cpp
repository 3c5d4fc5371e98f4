#include "platform/thread.h"

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/messages.h"

namespace {

// One wake-up for every waiting thread: there are at most a couple of them (a link run and one
// that was stopped and finishes its last turn), and each looks only at its own conditions.
// Never destroyed: a thread may still sleep on them when the process ends, and destroying the
// condition variable under it would hold up the end until that thread wakes.
struct TWake {
    std::mutex Lock;
    std::condition_variable Signal;
};

TWake& Wake() {
    static TWake& wake = *new TWake;
    return wake;
}

}  // namespace

void WakeWaitingThreads() {
    // Taking the lock orders the change the caller made before it against a waiter that is just
    // testing its conditions, so the wake-up cannot fall between its test and its sleep.
    { std::lock_guard<std::mutex> hold(Wake().Lock); }
    Wake().Signal.notify_all();
}

TThread::TThread(bool CreateSuspended, size_t StackSize) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, StackSize);
    const int rc = pthread_create(&Handle, &attr, &TThread::Trampoline, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) throw EThreadError(std::string("Cannot create thread: ") + std::strerror(rc));
    (void)CreateSuspended;  // always parked: the subclass is not constructed yet
}

TThread::~TThread() {
    if (!Joinable) return;  // the thread itself is deleting us, or it was detached
    if (Gate.load() == 0) {
        // Never started: release the parked thread without running Execute.
        Gate.store(2);
        WakeWaitingThreads();
    }
    pthread_join(Handle, nullptr);
}

void TThread::Start() {
    if (FreeOnTerminate) {
        Joinable = false;
        pthread_detach(Handle);
    }
    // From this store on, a thread that frees itself may run to its end and delete the object:
    // the wake-up that follows touches only what every thread shares.
    Gate.store(1);
    WakeWaitingThreads();
}

void TThread::WaitFor() {
    if (Joinable) {
        pthread_join(Handle, nullptr);
        Joinable = false;
    }
}

void TThread::Sleep(unsigned Ms) {
    timespec ts{static_cast<time_t>(Ms / 1000), static_cast<long>(Ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void TThread::NameCurrent(const char* Name) {
    pthread_setname_np(pthread_self(), Name);
}

void WaitUntilWoken(int64_t DeadlineTick, const std::function<bool()>& Ready) {
    std::unique_lock<std::mutex> hold(Wake().Lock);
    for (;;) {
        if (Ready()) return;
        if (DeadlineTick == std::numeric_limits<int64_t>::max()) {
            Wake().Signal.wait(hold);
            continue;
        }
        const int64_t left = DeadlineTick - GetTickCount64();
        if (left <= 0) return;
        // The tick and steady_clock both count CLOCK_MONOTONIC, so the wait ends on the tick.
        Wake().Signal.wait_for(hold, std::chrono::milliseconds(left));
    }
}

void TThread::WaitUntil(int64_t DeadlineTick, const std::function<bool()>& Ready) {
    WaitUntilWoken(DeadlineTick, [&] { return Terminated() || Ready(); });
}

void TThread::Synchronize(const std::function<void()>& Fn) {
    RunInGuiThread(Fn);
}

void* TThread::Trampoline(void* self) {
    static_cast<TThread*>(self)->Run();
    return nullptr;
}

void TThread::Run() {
    WaitUntilWoken(std::numeric_limits<int64_t>::max(), [this] { return Gate.load() != 0; });
    if (Gate.load() == 2) return;
    try {
        Execute();
    } catch (...) {
        // A run ends on an uncaught fault like on a normal return; the subclass reports what
        // it must before that.
    }
    auto control = Control;  // keep the flag alive past our own deletion
    const bool selfFree = FreeOnTerminate;
    if (selfFree) delete this;
    control->Finished.store(true);
    // A GUI thread that sleeps until this run has ended (the program's end waiting for the last
    // writer, in its main context or, with the display gone, in WaitUntilWoken) looks again now.
    g_main_context_wakeup(nullptr);
    WakeWaitingThreads();
}
