#include "link/run_results.h"

#include <algorithm>
#include <atomic>

#include "link/events.h"
#include "platform/clock.h"

namespace {

// Readings kept for a window that does not take them: a run the window let go of posts a reading
// or two more, and a window that stops handling events altogether must not cost memory for ever.
// The cap, 262,144 readings, is about 44 hours of polls at 600 ms (a day is 144,000).
constexpr size_t MaxQueuedReadings = 1u << 18;

std::atomic<uint64_t> LastRunId{0};

}  // namespace

TRunResults::TRunResults() : Id(++LastRunId) {}

void TRunResults::Post(int32_t Code, int32_t Arg) const {
    PostLoggerEvent(Code, Arg, Id);
}

void TRunResults::PostValues(const MeasValues& Values, uint8_t Device) {
    {
        std::lock_guard lock(ReadingsLock);
        if (Queued == MaxQueuedReadings) {
            // The oldest goes: its event, when it comes, takes the next one instead, and the
            // surplus events at the end find nothing and do nothing.
            First = (First + 1) % Readings.size();
            --Queued;
        }
        if (Queued == Readings.size()) {
            // Full: lay the ring out oldest first in a larger one.
            std::vector<TLinkReading> Larger;
            Larger.reserve(std::max<size_t>(4, 2 * Readings.size()));
            for (size_t i = 0; i < Queued; ++i)
                Larger.push_back(Readings[(First + i) % Readings.size()]);
            Larger.resize(Larger.capacity());
            Readings = std::move(Larger);
            First = 0;
        }
        Readings[(First + Queued) % Readings.size()] = {Values, Now(), Device};
        ++Queued;
    }
    Post(evValues, 0);
}

std::optional<TLinkReading> TRunResults::TakeReading() {
    std::lock_guard lock(ReadingsLock);
    if (Queued == 0) return std::nullopt;
    const TLinkReading Taken = Readings[First];
    First = (First + 1) % Readings.size();
    --Queued;
    return Taken;
}
