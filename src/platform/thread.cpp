#include "platform/thread.h"

#include <cstring>
#include <ctime>
#include <string>

#include "platform/messages.h"

TThread::TThread(bool CreateSuspended, size_t StackSize) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, StackSize);
    const int rc = pthread_create(&Handle, &attr, &TThread::Trampoline, this);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        throw EThreadError(std::string("Cannot create thread: ") + std::strerror(rc));
    (void)CreateSuspended;  // always parked: the subclass is not constructed yet
}

TThread::~TThread() {
    if (!Joinable) return;  // the thread itself is deleting us, or it was detached
    if (Gate.load() == 0) {
        // Never started: release the parked thread without running Execute.
        Gate.store(2);
        Gate.notify_all();
    }
    pthread_join(Handle, nullptr);
}

void TThread::Start() {
    if (FreeOnTerminate) {
        Joinable = false;
        pthread_detach(Handle);
    }
    Gate.store(1);
    Gate.notify_all();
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

void TThread::Synchronize(const std::function<void()>& Fn) { RunInGuiThread(Fn); }

void* TThread::Trampoline(void* self) {
    static_cast<TThread*>(self)->Run();
    return nullptr;
}

void TThread::Run() {
    while (Gate.load() == 0) Gate.wait(0);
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
}
