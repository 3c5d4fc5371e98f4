#include "platform/messages.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/message_wait.h"
#include "platform/thread.h"
#include "platform/wait_helpers.h"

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
    // Nothing is delivered until the call is queued: the worker must be parked in it.
    ASSERT_TRUE(PollUntil([] { return PendingMessageCount() == 1; }));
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
    handle = RegisterMessageWindow(
        [&](const TMessage& m) { order.push_back("event " + std::to_string(m.WParam)); });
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

// Runs the main loop as the program does, the queue's own watch delivering, until Done holds or
// the deadline passes; returns Done().
bool RunMainLoopUntil(const std::function<bool()>& Done, std::chrono::seconds Limit) {
    GMainContext* ctx = g_main_context_default();
    bool late = false;
    const guint deadline = g_timeout_add_seconds(
        Limit.count(),
        [](gpointer late) { return *static_cast<bool*>(late) = true, G_SOURCE_REMOVE; }, &late);
    while (!Done() && !late) g_main_context_iteration(ctx, TRUE);
    if (!late) g_source_remove(deadline);
    return Done();
}

// A box runs a main loop of its own from inside the delivery of a synchronized call (a writer's
// error report): what is posted meanwhile is delivered in that loop, in posting order, not held
// until the box is closed, and what comes after the box follows it.
TEST_F(WindowFixture, ABoxOpenedByADeliveredCallServesTheQueueInItsLoop) {
    GMainLoop* box = g_main_loop_new(nullptr, FALSE);
    std::vector<std::string> order;
    handle = RegisterMessageWindow([&](const TMessage& m) {
        order.push_back("event " + std::to_string(m.WParam));
        if (m.WParam == 3) g_main_loop_quit(box);  // the user answers once all is seen
    });
    const THandle h = handle;
    SyncWorker w;
    w.body = [&] {
        PostMessage(h, WM_LOGGER_EVENT, 1, 0);
        w.Call([&] {
            order.push_back("box opens");
            // Posted by another thread while the box is open, as a link thread would.
            std::thread([h] {
                PostMessage(h, WM_LOGGER_EVENT, 2, 0);
                PostMessage(h, WM_LOGGER_EVENT, 3, 0);
            }).detach();
            // Nobody answers a box that serves nothing: it gives up after a while.
            const guint giveUp = g_timeout_add_seconds(
                10,
                [](gpointer loop) {
                    return g_main_loop_quit(static_cast<GMainLoop*>(loop)), G_SOURCE_REMOVE;
                },
                box);
            g_main_loop_run(box);
            if (order.back() == "event 3") g_source_remove(giveUp);
            order.push_back("box closed");
        });
        PostMessage(h, WM_LOGGER_EVENT, 4, 0);
    };
    w.Start();
    ASSERT_TRUE(RunMainLoopUntil([&] { return order.size() == 6; }, std::chrono::seconds(20)));
    w.WaitFor();
    g_main_loop_unref(box);
    EXPECT_EQ(order, (std::vector<std::string>{"event 1", "box opens", "event 2", "event 3",
                                               "box closed", "event 4"}));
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
