#pragma once
// Which measurements reach the measurement file, and when a save starts. GUI thread only: the
// value display calls SampleForSaving for every reading that is not empty while saving is on.
#include <cstdint>
#include <functional>
#include <string>

#include "link/meas_record.h"

// Monotonic milliseconds: the tick from which the next row may be buffered, and the tick after
// which the next periodic save is due. Both 0 at start, so the first reading is buffered and
// tried at once.
extern int64_t NextSampleTick;
extern int64_t NextSaveTick;

using TTickSource = std::function<int64_t()>;

// Buffers Measured (already stamped with time and device) at most once per SavePeriod and
// starts a save every ten minutes or when the buffer is nearly full. Returns the status-bar text
// to show, or an empty text when the status bar is to be left alone. Tick defaults to
// GetTickCount64.
std::string SampleForSaving(const TMeasRecord& Measured, const TTickSource& Tick = {});

// One save attempt at Tick: moves NextSaveTick ten minutes ahead whatever the outcome and returns
// the status text of a refusal, or an empty text when the save started.
std::string SaveAndReport(int64_t Tick);
