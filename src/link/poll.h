#pragma once
#include <cstdint>
#include <span>

#include "link/meas_record.h"

class TLinkExchange;

// One measurement poll of a link run over X: drains stale input, then reads the measurement block
// into the run's readings and the blocks of the model (IsZMT3) into its PollRawA and PollRawB
// (X.Results()), posting evValues and the block event in the run's name. NextPoll becomes the tick
// at which the next poll is due, PeriodMs from the end of the drain; a stop during the drain ends
// the poll there, before any request.
void PollMeasurements(TLinkExchange& X, bool IsZMT3, int PeriodMs, int64_t& NextPoll);

// The 35 values of a measurement reply (input registers 6 to 75) whose data byte 0 lies at index
// DataIndex of Reply, in base units. Reply must hold DataIndex + 140 bytes.
MeasValues DecodeMeasurements(std::span<const uint8_t> Reply, int DataIndex);
