#include "window/sampler.h"

#include "log/save_starter.h"
#include "platform/clock.h"
#include "platform/number_text.h"
#include "window/options.h"

int64_t NextSampleTick = 0;
int64_t NextSaveTick = 0;

namespace {

// The save period counts 995 ms per second, so a reading that arrives a little early for its
// poll still lands in the sample it was meant for instead of slipping a whole poll later.
constexpr int64_t MsPerSavePeriodSecond = 995;
constexpr int64_t SaveInterval = 600000;  // ten minutes
// Past this index a save is tried at every sample, so the buffer's last slot is reached only
// when saves keep being refused.
constexpr int32_t SaveRowLimit = 3600;

}  // namespace

std::string SaveAndReport(int64_t Tick) {
    NextSaveTick = Tick + SaveInterval;
    const int32_t R = StartSaveLog();
    if (R == slStarted) return {};  // the started event reports it in the log
    return " Writing data to measurement file, result:" + FormatInt(R);
}

std::string SampleForSaving(const TMeasRecord& Measured, const TTickSource& Tick) {
    auto ReadTick = [&Tick] { return Tick ? Tick() : GetTickCount64(); };
    const int64_t SampleTick = ReadTick();
    if (SampleTick < NextSampleTick) return {};
    NextSampleTick = SampleTick + static_cast<int64_t>(SavePeriod) * MsPerSavePeriodSecond;

    // A full buffer drops the sample: no row is ever written beyond the last slot.
    BufferSaveRow(Measured);

    std::string Status;
    const int64_t SaveTick = ReadTick();
    if (SaveTick > NextSaveTick) Status = SaveAndReport(SaveTick);
    // After a refused periodic attempt a nearly full buffer is tried once more at once.
    if (SaveRowCount > SaveRowLimit) {
        std::string Again = SaveAndReport(SaveTick);
        if (!Again.empty()) Status = std::move(Again);
    }
    return Status;
}
