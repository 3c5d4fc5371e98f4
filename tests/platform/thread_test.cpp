#include "platform/thread.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/wait_helpers.h"

namespace {

class Probe : public TThread {
  public:
    explicit Probe(std::atomic<int>* runs, bool freeOnTerminate) : TThread(true), Runs(runs) {
        FreeOnTerminate = freeOnTerminate;
    }
    ~Probe() override { ++Destroyed; }
    static inline std::atomic<int> Destroyed{0};

  protected:
    void Execute() override {
        ++*Runs;
        while (!Terminated()) Sleep(1);
    }

  private:
    std::atomic<int>* Runs;
};

TEST(Thread, DoesNotRunBeforeStartAndIsReleasedUnstarted) {
    std::atomic<int> runs{0};
    {
        Probe p(&runs, false);
        TThread::Sleep(20);
        EXPECT_EQ(runs.load(), 0);
    }
    EXPECT_EQ(runs.load(), 0);
}

TEST(Thread, FreeOnTerminateDeletesItselfAndTheControlOutlivesIt) {
    std::atomic<int> runs{0};
    const int destroyedBefore = Probe::Destroyed.load();
    auto* p = new Probe(&runs, true);
    auto control = p->GetControl();
    p->Start();
    ASSERT_TRUE(PollUntil([&] { return runs.load() == 1; }));
    EXPECT_FALSE(control->Finished.load());
    control->Terminate();  // the owner only ever touches the control
    // The end of every thread's run wakes the threads that wait.
    WaitUntilWoken(GetTickCount64() + 10000, [&] { return control->Finished.load(); });
    ASSERT_TRUE(control->Finished.load());
    EXPECT_EQ(Probe::Destroyed.load(), destroyedBefore + 1);
}

TEST(Thread, RunsWithTheRequestedStackSize) {
    // Larger than the default, so that the size asked for is what the thread got.
    static constexpr size_t Requested = 2 * TThread::DefaultStackSize;
    struct Deep : TThread {
        size_t stack = 0;
        Deep() : TThread(true, Requested) {}
        void Execute() override {
            pthread_attr_t attr;
            pthread_getattr_np(pthread_self(), &attr);
            pthread_attr_getstacksize(&attr, &stack);
            pthread_attr_destroy(&attr);
        }
    } d;
    d.Start();
    d.WaitFor();
    EXPECT_GE(d.stack, Requested);
}

// Something ends the process with exit() (a library that gives up, as the toolkit does when its
// display goes) while one worker waits for the GUI thread in a synchronized call and another
// sleeps until a far deadline: the exit must not wait for either of them.
TEST(Thread, ExitDoesNotWaitForThreadsThatWait) {
    struct Waiter : TThread {
        bool Sync;
        std::atomic<bool>* Waiting;
        Waiter(bool Sync, std::atomic<bool>* Waiting)
            : TThread(true), Sync(Sync), Waiting(Waiting) {
            FreeOnTerminate = true;
        }
        void Execute() override {
            Waiting->store(true);
            if (Sync)
                Synchronize([] {});  // nobody serves: the GUI thread is busy ending
            else
                WaitUntil(GetTickCount64() + 60000, [] { return false; });
        }
    };
    std::fflush(nullptr);  // the child must not write the parent's buffered output again
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::atomic<bool> syncing{false}, sleeping{false};
        (new Waiter(true, &syncing))->Start();
        (new Waiter(false, &sleeping))->Start();
        while (!syncing.load() || !sleeping.load() || PendingMessageCount() == 0) TThread::Sleep(1);
        TThread::Sleep(20);  // into their waits
        std::exit(7);
    }
    int status = 0;
    pid_t done = 0;
    const int64_t end = GetTickCount64() + 10000;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && GetTickCount64() < end)
        TThread::Sleep(10);
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "exit() still waited after 10 s";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
