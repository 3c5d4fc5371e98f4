#pragma once
#include <cstdint>
#include <span>

#include "link/meas_record.h"

// The 35 values of a measurement reply (input registers 6 to 75) whose data byte 0 lies at index
// DataIndex of Reply, in base units. Reply must hold DataIndex + 140 bytes.
MeasValues DecodeMeasurements(std::span<const uint8_t> Reply, int DataIndex);
