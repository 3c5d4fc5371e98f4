#include "platform/messages.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/message_wait.h"
#include "platform/thread.h"

namespace {

// The test's own thread plays the GUI thread: it owns the GLib default context.
struct WindowFixture : ::testing::Test {
    std::vector<TMessage> got;
    THandle handle = 0;
    void SetUp() override {
        ProcessMessages();  // nothing left over from another test
        handle = RegisterMessageWindow([this](const TMessage& m) { got.push_back(m); });
    }
    void TearDown() override { UnregisterMessageWindow(handle); }

    // Unlike the other tests' PumpUntil it never asks again by itself: what these tests wait for
    // must wake the main context, or the wait runs out.
    bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 5000) {
        return ProcessMessagesUntil(
            pred, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
    }
};

TEST_F(WindowFixture, PostsFromSeveralThreadsArriveInPostingOrderPerThread) {
    constexpr int kThreads = 4, kPerThread = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([this, t] {
            for (int i = 0; i < kPerThread; ++i) PostMessage(handle, WM_LOGGER_EVENT, t, i);
        });
    for (auto& w : workers) w.join();
    ASSERT_TRUE(PumpUntil([&] { return got.size() == kThreads * kPerThread; }));
    std::vector<intptr_t> next(kThreads, 0);
    for (const auto& m : got) {
        ASSERT_EQ(m.Msg, WM_LOGGER_EVENT);
        EXPECT_EQ(m.LParam, next[m.WParam]++) << "thread " << m.WParam;
    }
}

TEST_F(WindowFixture, GlobalOrderFollowsPostingOrder) {
    for (int code : {72, 20, 71, 73}) PostMessage(handle, WM_LOGGER_EVENT, code, 0);
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 4; }));
    EXPECT_EQ(got[0].WParam, 72);
    EXPECT_EQ(got[1].WParam, 20);
    EXPECT_EQ(got[2].WParam, 71);
    EXPECT_EQ(got[3].WParam, 73);
}

// A quiet message does not wake the main loop, and goes with the next one that does, in its place.
TEST_F(WindowFixture, QuietMessageWaitsForTheNextWakeUpAndKeepsItsPlace) {
    std::thread([this] { PostMessageQuietly(handle, WM_LOGGER_EVENT, 78, 0); }).join();
    GMainContext* ctx = g_main_context_default();
    while (g_main_context_iteration(ctx, FALSE)) {
    }
    EXPECT_TRUE(got.empty()) << "woke the main loop";

    std::thread([this] { PostMessage(handle, WM_LOGGER_EVENT, 1, 0); }).join();
    g_main_context_iteration(ctx, TRUE);  // returns once the wake-up is served
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].WParam, 78);
    EXPECT_EQ(got[1].WParam, 1);
}

TEST_F(WindowFixture, HandleZeroAndUnknownHandlesAreDropped) {
    EXPECT_FALSE(PostMessage(0, WM_LOGGER_EVENT, 1, 0));
    PostMessage(handle + 12345, WM_LOGGER_EVENT, 2, 0);
    PostMessage(handle, WM_LOGGER_EVENT, 3, 0);
    ASSERT_TRUE(PumpUntil([&] { return !got.empty(); }));
    ProcessMessages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].WParam, 3);
}

TEST_F(WindowFixture, MessagesToAClosedWindowAreDropped) {
    PostMessage(handle, WM_LOGGER_EVENT, 1, 0);
    UnregisterMessageWindow(handle);
    ProcessMessages();
    EXPECT_TRUE(got.empty());
}

TEST_F(WindowFixture, SendMessageRunsTheHandlerAtOnce) {
    SendMessage(handle, WM_LOGGER_EVENT, 82, 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].WParam, 82);
}

TEST_F(WindowFixture, DelayProcessingZeroStillDeliversPendingWorkOnce) {
    PostMessage(handle, WM_LOGGER_EVENT, 5, 0);
    const int64_t start = GetTickCount64();
    DelayProcessing(0);
    EXPECT_EQ(got.size(), 1u);
    EXPECT_GE(GetTickCount64() - start, 1);
}

TEST_F(WindowFixture, DelayProcessingWaitsPastItsDeadline) {
    const int64_t start = GetTickCount64();
    DelayProcessing(30);
    EXPECT_GE(GetTickCount64() - start, 31);
}

// A worker thread that records what the GUI thread did for it.
class SyncWorker : public TThread {
public:
    std::function<void()> body;
    SyncWorker() : TThread(true) {}
    void Call(const std::function<void()>& fn) { Synchronize(fn); }

protected:
    void Execute() override { body(); }
};

TEST_F(WindowFixture, SynchronizeBlocksTheWorkerUntilTheGuiThreadRanTheCall) {
    std::atomic<int> phase{0};
    bool ranInGui = false;
    SyncWorker w;
    w.body = [&] {
        phase = 1;
        w.Call([&] { ranInGui = IsGuiThread(); });
        phase = 2;
    };
    w.Start();
    // Wait without delivering anything: the worker must stay parked in its call.
    for (int i = 0; i < 5000 && phase.load() < 1; ++i) TThread::Sleep(1);
    TThread::Sleep(50);
    EXPECT_EQ(phase.load(), 1);
    ASSERT_TRUE(PumpUntil([&] { return phase.load() == 2; }));
    EXPECT_TRUE(ranInGui);
    w.WaitFor();
}

TEST_F(WindowFixture, SynchronizePassesAnExceptionBackToTheWorker) {
    std::string caught;
    SyncWorker w;
    w.body = [&] {
        try {
            w.Call([] { throw std::runtime_error("raised in the GUI thread"); });
        } catch (const std::exception& e) {
            caught = e.what();
        }
    };
    w.Start();
    ASSERT_TRUE(PumpUntil([&] { return w.GetControl()->Finished.load(); }));
    w.WaitFor();
    EXPECT_EQ(caught, "raised in the GUI thread");
}

TEST_F(WindowFixture, EventsPostedBeforeASynchronizedCallAreDeliveredBeforeIt) {
    std::vector<std::string> order;
    handle = RegisterMessageWindow([&](const TMessage& m) {
        order.push_back("event " + std::to_string(m.WParam));
    });
    SyncWorker w;
    const THandle h = handle;
    w.body = [&] {
        PostMessage(h, WM_LOGGER_EVENT, 1, 0);
        w.Call([&] { order.push_back("call"); });
        PostMessage(h, WM_LOGGER_EVENT, 2, 0);
    };
    w.Start();
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 3; }));
    w.WaitFor();
    EXPECT_EQ(order, (std::vector<std::string>{"event 1", "call", "event 2"}));
}

// A modal box runs a main loop of its own from inside the delivery of a synchronized call (a
// writer's error report): what is posted meanwhile must be delivered in that loop, not pile up
// until the box is closed.
TEST_F(WindowFixture, MessagesPostedWhileACallRunsANestedMainLoopAreDeliveredInIt) {
    GMainLoop* box = g_main_loop_new(nullptr, FALSE);
    handle = RegisterMessageWindow([&](const TMessage& m) {
        got.push_back(m);
        if (got.size() == 3) g_main_loop_quit(box);
    });
    std::atomic<bool> boxOpen{false};
    size_t deliveredInBox = 0;
    SyncWorker w;
    w.body = [&] {
        w.Call([&] {
            boxOpen = true;
            // Nobody answers: the box closes by itself after a while.
            const guint answer = g_timeout_add(
                2000,
                [](gpointer loop) {
                    return g_main_loop_quit(static_cast<GMainLoop*>(loop)), G_SOURCE_REMOVE;
                },
                box);
            RunNestedLoopServing([&] { g_main_loop_run(box); });
            deliveredInBox = got.size();
            if (deliveredInBox == 3) g_source_remove(answer);
        });
    };
    const THandle h = handle;
    std::thread poster([&] {
        while (!boxOpen.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; i < 3; ++i) PostMessage(h, WM_LOGGER_EVENT, i, 0);
    });
    w.Start();
    // The program's main loop delivers the call, not ProcessMessages.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!w.GetControl()->Finished.load() && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    poster.join();
    w.WaitFor();
    g_main_loop_unref(box);
    EXPECT_EQ(deliveredInBox, 3u);
}

// A wait inside a handler serves what is queued, but a chain of posts that goes on (the
// countdown) must not hold it past its time, in a box's loop or not.
TEST_F(WindowFixture, AWaitInAHandlerEndsOnTimeWhileAChainOfPostsGoesOn) {
    for (const bool inBox : {false, true}) {
        SCOPED_TRACE(inBox ? "in a box's loop" : "in the main loop");
        THandle h = 0;
        int64_t waited = -1;
        const int64_t chainEnd = GetTickCount64() + 1000;
        h = RegisterMessageWindow([&](const TMessage& m) {
            if (m.WParam == 1) {
                if (GetTickCount64() < chainEnd) PostMessage(h, WM_LOGGER_EVENT, 1, 0);
                return;
            }
            auto wait = [&] {
                const int64_t start = GetTickCount64();
                DelayProcessing(20);
                waited = GetTickCount64() - start;
            };
            if (inBox)
                RunNestedLoopServing(wait);
            else
                wait();
        });
        PostMessage(h, WM_LOGGER_EVENT, 1, 0);
        PostMessage(h, WM_LOGGER_EVENT, 0, 0);
        while (GetTickCount64() < chainEnd + 100) g_main_context_iteration(nullptr, FALSE);
        UnregisterMessageWindow(h);
        ProcessMessages();
        EXPECT_GE(waited, 20);
        EXPECT_LT(waited, 500);
    }
}

// A box asked for while a handler waits (a countdown step) would hold the rest of that handler
// until it is closed: it comes once the handler is done. Other calls are served in the wait.
TEST_F(WindowFixture, AModalCallWaitsForTheHandlerThatIsWaiting) {
    std::vector<std::string> order;
    std::atomic<bool> waiting{false};
    handle = RegisterMessageWindow([&](const TMessage&) {
        order.push_back("wait begins");
        waiting = true;
        DelayProcessing(200);
        order.push_back("wait ends");
    });
    SyncWorker w;
    w.body = [&] {
        while (!waiting.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        w.Call([&] { order.push_back("call"); });
        RunModalInGuiThread([&] { order.push_back("box"); });
    };
    w.Start();
    PostMessage(handle, WM_LOGGER_EVENT, 1, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!w.GetControl()->Finished.load() && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    w.WaitFor();
    EXPECT_EQ(order, (std::vector<std::string>{"wait begins", "call", "wait ends", "box"}));
}

// The wait sleeps in the main context: what wakes it (a message from another thread, the end of
// a thread) ends it, and until then its condition is not asked over and over.
TEST_F(WindowFixture, WaitUntilSleepsUntilAMessageOrAThreadsEndWakesIt) {
    int asked = 0;
    std::thread poster([this] {
        TThread::Sleep(50);
        PostMessage(handle, WM_LOGGER_EVENT, 7, 0);
    });
    EXPECT_TRUE(ProcessMessagesUntil(
        [&] {
            ++asked;
            return !got.empty();
        },
        std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    poster.join();
    EXPECT_LE(asked, 8) << "polled instead of sleeping";

    SyncWorker w;
    w.body = [] { TThread::Sleep(50); };
    w.Start();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ProcessMessagesUntil([&] { return w.GetControl()->Finished.load(); },
                                     start + std::chrono::seconds(20)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10))
        << "slept on to the deadline";
    w.WaitFor();
}

TEST_F(WindowFixture, WaitUntilEndsAtItsDeadlineAndRechecksQuietChangesWhenAsked) {
    using namespace std::chrono_literals;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ProcessMessagesUntil([] { return false; }, start + 30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

    // A flag set in another thread wakes nothing: only the recheck sees it.
    std::atomic<bool> flag{false};
    std::thread setter([&] {
        TThread::Sleep(20);
        flag = true;
    });
    EXPECT_TRUE(ProcessMessagesUntil([&] { return flag.load(); },
                                     std::chrono::steady_clock::now() + 10s, 5));
    setter.join();
}

}  // namespace
