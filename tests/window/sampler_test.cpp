/*
 * Drives SampleForSaving through the Sample helper, which sets the tick, builds a row timed at
 * FakeNow plus the tick as a day fraction, passes a lambda that returns that tick as the clock,
 * then pumps messages so a save the call started gets handled. Tests then read SaveRowCount, the
 * SaveBuffer slots, NextSampleTick, NextSaveTick and the recorded events. SetUp zeroes both next
 * ticks, so a first sample at a positive tick is due.
 */
#include "window/sampler.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "log/save_log_fixture.h"

namespace {

class Sampler : public SaveLogFixture {
  protected:
    void SetUp() override {
        SaveLogFixture::SetUp();
        NextSampleTick = 0;
        NextSaveTick = 0;
    }
    void TearDown() override {
        // Tests set SaveLogBusy to stand for a writer in use; clearing it here keeps that state
        // out of the next test.
        SaveLogBusy = false;
        SaveLogFixture::TearDown();
    }

    // One non-empty reading at tick T.
    std::string Sample(int64_t T) {
        Tick = T;
        // Ticks are milliseconds and FakeNow counts days, so T / 86400000 turns the tick into the
        // matching day fraction.
        Measured = Row(FakeNow + T / 86400000.0, static_cast<double>(T));
        std::string Status = SampleForSaving(Measured, [this] { return Tick; });
        ProcessMessages();
        return Status;
    }

    int Count(int32_t Code) const {
        return static_cast<int>(std::count_if(Events.begin(), Events.end(),
                                              [&](const auto& E) { return E.first == Code; }));
    }

    int64_t Tick = 0;
    TMeasRecord Measured;
};

// The status depends on how long the program has run: 3600 s after StartTime gives result -4 and
// 10 s gives -3. Either way the row lands in slot 1, the next sample is due 9950 ms later and the
// next save 600000 ms later.
TEST_F(Sampler, FirstReadingIsBufferedInSlotOneAndTriedAtOnce) {
    struct Case {
        double SinceStart;  // seconds
        const char* Status;
    } Cases[] = {
        {3600, " Writing data to measurement file, result:-4"},
        {10, " Writing data to measurement file, result:-3"},
    };
    for (const Case& C : Cases) {
        ResetSaveLogForTest();
        NextSampleTick = NextSaveTick = 0;
        FakeNow = StartTime + C.SinceStart / 86400;
        EXPECT_EQ(Sample(5000), C.Status);
        EXPECT_EQ(SaveRowCount, 1);
        EXPECT_EQ(SaveBuffer[1].Time, Measured.Time);
        EXPECT_EQ(SaveBuffer[1].Values, Measured.Values);
        EXPECT_EQ(NextSampleTick, 5000 + 9950);
        EXPECT_EQ(NextSaveTick, 5000 + 600000);  // moved on although refused
    }
}

// With period 10 the spacing is 9950 ms: 10949 is only 9949 after 1000 and is skipped, while 10950
// is stored. In the third case 5000 and 20000 are skipped and 12000 and 21950 are stored. Period 0
// stores each sample, even a repeated tick.
TEST_F(Sampler, RowsAreAtLeastTheSavePeriodTimes995MsApart) {
    struct Case {
        int32_t Period;
        std::vector<int64_t> Ticks;
        int32_t Rows;
    } Cases[] = {
        {10, {1000, 10949}, 1},
        {10, {1000, 10949, 10950}, 2},
        {10, {1000, 5000, 12000, 20000, 21950}, 3},
        {0, {1000, 1700, 2400, 2400}, 4},
    };
    for (const Case& C : Cases) {
        ResetSaveLogForTest();
        NextSampleTick = NextSaveTick = 0;
        SavePeriod = C.Period;
        for (int64_t T : C.Ticks) Sample(T);
        EXPECT_EQ(SaveRowCount, C.Rows) << "period " << C.Period << ", " << C.Ticks.size();
    }
}

TEST_F(Sampler, RowInSlot3601StartsASaveBeforeTenMinutes) {
    // Leaves the buffer one row short of slot 3600 and pushes the periodic save far away, so only
    // the slot count can start a save.
    Buffer(1, 3599, FakeNow - 0.5);
    NextSaveTick = 1'000'000'000;
    EXPECT_EQ(Sample(100), "");
    EXPECT_EQ(SaveRowCount, 3600);
    EXPECT_TRUE(Events.empty());

    // 9950 ms later the 3601st row goes in and the save starts at once. SaveRowCount becomes -1,
    // the event carries 3601 and the periodic timer restarts from this tick.
    EXPECT_EQ(Sample(100 + 9950), "");
    EXPECT_EQ(SaveRowCount, -1);
    EXPECT_EQ(Events, (TEvents{{evSaveStarted, 3601}}));
    EXPECT_EQ(NextSaveTick, 100 + 9950 + 600000);
}

TEST_F(Sampler, BusyWriterFillsTheBufferThenDropsAndTheNextHandOverTakesEveryRow) {
    Buffer(0, 3601, FakeNow - 0.5);  // a hand-over happened before: slot 0 is in use
    NextSaveTick = 1'000'000'000;
    SaveLogBusy = true;
    const std::string Busy = " Writing data to measurement file, result:-1";

    // Each busy attempt returns -1 and records a conflict; the two accepted rows take the count to
    // 3602, where the buffer is full.
    EXPECT_EQ(Sample(10000), Busy);
    EXPECT_EQ(Sample(20000), Busy);
    EXPECT_EQ(SaveRowCount, 3602);
    const TMeasRecord Last = SaveBuffer[3602];
    EXPECT_EQ(Sample(30000), Busy);  // full: dropped, but tried again
    EXPECT_EQ(SaveRowCount, 3602);
    EXPECT_EQ(SaveBuffer[3602].Time, Last.Time);
    EXPECT_EQ(Count(evSaveConflict), 3);

    SaveLogBusy = false;
    // Once the writer is free, the next sample starts a save of 3602 rows. The file then holds two
    // lines more than the 3603 rows, which include slot 0.
    EXPECT_EQ(Sample(40000), "");
    EXPECT_EQ(Events.back(), TEvent(evSaveStarted, 3602));
    WaitForSaveLog();
    const std::string File = ReadFile(MeasFileName);
    EXPECT_EQ(std::count(File.begin(), File.end(), '\n'), 2 + 3603);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(Sampler, DuePeriodicSaveAndFullBufferWithBusyWriterTryTwice) {
    // NextSaveTick is 0 from SetUp, so at 700000 the periodic save is due while the buffer is also
    // full. With the writer busy both paths try, giving two conflicts, and the timer still moves
    // on.
    Buffer(0, 3601, FakeNow - 0.5);
    SaveLogBusy = true;
    EXPECT_EQ(Sample(700000), " Writing data to measurement file, result:-1");
    EXPECT_EQ(Count(evSaveConflict), 2);
    EXPECT_EQ(NextSaveTick, 700000 + 600000);
}

}  // namespace
