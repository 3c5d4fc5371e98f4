#include "link/run_results.h"

#include <atomic>

#include "link/events.h"
#include "platform/clock.h"

namespace {

// Readings kept for a window that does not take them: a run the window let go of posts a reading
// or two more, and a window that stops handling events altogether must not cost memory for ever.
// A day of polls at 600 ms is far below it.
constexpr size_t MaxQueuedReadings = 1u << 18;

std::atomic<uint64_t> LastRunId{0};

}  // namespace

TRunResults::TRunResults() : Id(++LastRunId) {}

void TRunResults::Post(int32_t Code, int32_t Arg) const {
    PostLoggerEvent(Code, Arg, Id);
}

void TRunResults::PostValues(const MeasValues& Values) {
    {
        std::lock_guard lock(ReadingsLock);
        // The oldest goes first: its event, when it comes, takes the next one instead, and the
        // surplus events at the end find nothing and do nothing.
        if (Readings.size() >= MaxQueuedReadings) Readings.pop_front();
        Readings.push_back({Values, Now()});
    }
    Post(evValues, 0);
}

std::optional<TLinkReading> TRunResults::TakeReading() {
    std::lock_guard lock(ReadingsLock);
    if (Readings.empty()) return std::nullopt;
    TLinkReading Taken = Readings.front();
    Readings.pop_front();
    return Taken;
}
