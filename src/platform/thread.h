#pragma once
// Worker threads of the logger. A thread object is created without running, gets its own stack
// size, runs Execute once after Start, and may free itself when Execute returns. Whoever needs to
// stop it or to know that it ended holds its TThreadControl, which outlives the object: the
// window never touches a thread object whose run may have ended.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <pthread.h>
#include <stdexcept>

struct TThreadControl {
    std::atomic<bool> TerminateRequested{false};
    std::atomic<bool> Finished{false};
    void Terminate() { TerminateRequested.store(true); }
};

struct EThreadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TThread {
public:
    static constexpr size_t DefaultStackSize = 4 * 1024 * 1024;

    // Creates the operating-system thread, parked until Start. Throws EThreadError when the
    // system cannot create it.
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

protected:
    virtual void Execute() = 0;
    // Runs Fn in the GUI thread while this thread waits; an exception raised there is raised
    // again here.
    void Synchronize(const std::function<void()>& Fn);

private:
    static void* Trampoline(void* self);
    void Run();

    std::shared_ptr<TThreadControl> Control = std::make_shared<TThreadControl>();
    pthread_t Handle{};
    std::atomic<int> Gate{0};  // 0 parked, 1 run, 2 abandon
    bool Joinable = true;
};
