#include "link/shared_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "link/run_results.h"

namespace {

// A writer thread stores sets whose parts all carry the same mark while the test thread reads;
// a read that mixes two marks saw a set half written.
template <class T, class Make, class Whole>
void HammerWithOneWriter(TSharedValue<T>& Shared, Make MakeSet, Whole IsWhole) {
    constexpr int writes = 20000;
    std::atomic<bool> done{false};
    Shared.Set(MakeSet(0));  // start from a whole set, whatever an earlier test left
    std::thread writer([&] {
        for (int i = 1; i <= writes; ++i) Shared.Set(MakeSet(i));
        done = true;
    });
    int reads = 0, torn = 0;
    while (!done.load() || reads == 0) {
        if (!IsWhole(Shared.Get())) ++torn;
        ++reads;
    }
    writer.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_TRUE(IsWhole(Shared.Get()));
}

TEST(SharedStateTest, ReadersNeverSeeASetHalfWritten) {
    TRunResults Run;
    HammerWithOneWriter(
        Run.PollRawA,
        [](int i) {
            TRawBlock b;
            b.fill(static_cast<uint8_t>(i));
            return b;
        },
        [](const TRawBlock& b) {
            return std::all_of(b.begin(), b.end(), [&](uint8_t x) { return x == b[0]; });
        });
    // Texts of changing length: a torn read shows mixed lengths or characters.
    HammerWithOneWriter(
        Run.ModuleType,
        [](int i) {
            TModuleTypes t;
            t.fill(std::string(1 + i % 40, static_cast<char>('a' + i % 26)));
            return t;
        },
        [](const TModuleTypes& t) {
            return std::all_of(t.begin(), t.end(), [&](const std::string& s) { return s == t[0]; });
        });
}

// The poll stores readings while the GUI thread takes them: each comes out once, whole, and in
// the order read, however the two interleave.
TEST(SharedStateTest, EachReadingIsTakenOnceInTheOrderRead) {
    TRunResults Run;
    constexpr int readings = 20000;
    std::thread poll([&] {
        for (int i = 1; i <= readings; ++i) {
            MeasValues v;
            v.fill(i);
            Run.PostValues(v, 1);  // no window: the event goes nowhere
        }
    });
    std::vector<double> taken;
    bool whole = true;
    while (taken.size() < readings) {
        if (const auto r = Run.TakeReading()) {
            whole = whole && std::all_of(r->Values.begin(), r->Values.end(),
                                         [&](double x) { return x == r->Values[0]; });
            taken.push_back(r->Values[0]);
        }
    }
    poll.join();
    EXPECT_TRUE(whole);
    EXPECT_FALSE(Run.TakeReading());
    for (int i = 0; i < readings; ++i)
        if (taken[i] != i + 1) FAIL() << "reading " << i + 1 << " came as " << taken[i];
    // Runs never share a number, so one run's events cannot pass for another's.
    TRunResults Next;
    EXPECT_GT(Next.Id, Run.Id);
}

}  // namespace
