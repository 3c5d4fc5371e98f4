#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/clock.h"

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

bool WaitFor(const std::function<bool()>& pred) {
    const int64_t end = GetTickCount64() + 5000;
    while (!pred())
        if (GetTickCount64() > end) return false;
        else TThread::Sleep(1);
    return true;
}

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
    ASSERT_TRUE(WaitFor([&] { return runs.load() == 1; }));
    EXPECT_FALSE(control->Finished.load());
    control->Terminate();  // the owner only ever touches the control
    ASSERT_TRUE(WaitFor([&] { return control->Finished.load(); }));
    EXPECT_EQ(Probe::Destroyed.load(), destroyedBefore + 1);
}

TEST(Thread, RunsWithTheRequestedStackSize) {
    struct Deep : TThread {
        size_t stack = 0;
        Deep() : TThread(true, 4 * 1024 * 1024) {}
        void Execute() override {
            pthread_attr_t attr;
            pthread_getattr_np(pthread_self(), &attr);
            pthread_attr_getstacksize(&attr, &stack);
            pthread_attr_destroy(&attr);
        }
    } d;
    d.Start();
    d.WaitFor();
    EXPECT_GE(d.stack, 4u * 1024 * 1024);
}

}  // namespace
