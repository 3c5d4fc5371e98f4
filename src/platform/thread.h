#pragma once
// Worker threads of the logger. A thread object is created without running, gets its own stack
// size, runs Execute once after Start, and may free itself when Execute returns. Whoever needs to
// stop it or to know that it ended holds its TThreadControl, which outlives the object: the
// window never touches a thread object whose run may have ended.
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

// Makes every thread that sleeps in TThread::WaitUntil or WaitUntilWoken look again at what it
// waits for. Whoever changes that state calls it after the change; a stop request and the end of
// every TThread's run call it by themselves.
void WakeWaitingThreads();

// Sleeps until Ready() holds or the monotonic tick (GetTickCount64) reaches DeadlineTick
// (INT64_MAX: no deadline); returns at once when Ready already holds. Ready is asked again only
// after WakeWaitingThreads, so whatever it reads must be changed before that call.
void WaitUntilWoken(int64_t DeadlineTick, const std::function<bool()>& Ready);

struct TThreadControl {
    std::atomic<bool> TerminateRequested{false};
    std::atomic<bool> Finished{false};
    void Terminate() {
        TerminateRequested.store(true);
        WakeWaitingThreads();
    }
};

struct EThreadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TThread {
  public:
    static constexpr size_t DefaultStackSize = 4 * 1024 * 1024;

    // Creates the operating-system thread, parked until Start whatever CreateSuspended says: the
    // subclass is not built yet, so a subclass that is not to start suspended calls Start at the
    // end of its own constructor. Throws EThreadError when the system cannot create it.
    explicit TThread(bool CreateSuspended, size_t StackSize = DefaultStackSize);
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Lets the thread run Execute. After Start with FreeOnTerminate set, the object belongs to
    // the thread: it is deleted when Execute returns and must not be used by anyone else.
    void Start();
    void Terminate() { Control->Terminate(); }
    bool Terminated() const { return Control->TerminateRequested.load(); }
    std::shared_ptr<TThreadControl> GetControl() const { return Control; }

    bool FreeOnTerminate = false;

    // Blocks until the thread has finished (not for FreeOnTerminate threads).
    void WaitFor();

    static void Sleep(unsigned Ms);
    // Names the calling thread as the system lists it (/proc, ps, top); at most 15 characters.
    static void NameCurrent(const char* Name);

  protected:
    virtual void Execute() = 0;
    // Runs Fn in the GUI thread while this thread waits; an exception raised there is raised
    // again here.
    void Synchronize(const std::function<void()>& Fn);
    // Sleeps until Ready() holds, the stop is requested or the monotonic tick (GetTickCount64)
    // reaches DeadlineTick, whichever comes first; returns at once when one already holds. Ready
    // is asked again only after WakeWaitingThreads, so whatever it reads must be changed before
    // that call.
    void WaitUntil(int64_t DeadlineTick, const std::function<bool()>& Ready);

  private:
    static void* Trampoline(void* self);
    void Run();

    std::shared_ptr<TThreadControl> Control = std::make_shared<TThreadControl>();
    pthread_t Handle{};
    std::atomic<int> Gate{0};  // 0 parked, 1 run, 2 abandon
    bool Joinable = true;
};
