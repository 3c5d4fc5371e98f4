#pragma once
#include <array>
#include <cstdint>
#include <string_view>

// One measurement in base units (V, A, W, var, VA, Hz, Wh, varh, VAh; power factors plain).
// The meter sends powers and energies in kilo-units; the poll scales them before they land here.
// The two tables keep the meter's rows of ten; the formatter leaves them so.
// clang-format off
enum MeasIndex : int {
    V01, V02, V03, V12, V23, V31, I01, I02, I03, I0N,
    P01, P02, P03, P0T, Q01, Q02, Q03, Q0T, S01, S02, S03, S0T,
    PF01, PF02, PF03, PFT, FRQ, VAN, VAL, IAV, IAE, EAE, IRE, ERE, AEN,
    MeasValueCount
};
static_assert(MeasValueCount == 35);

inline constexpr std::array<std::string_view, MeasValueCount> MeasValueNames = {
    "V01", "V02", "V03", "V12", "V23", "V31", "I01", "I02", "I03", "I0N",
    "P01", "P02", "P03", "P0T", "Q01", "Q02", "Q03", "Q0T", "S01", "S02", "S03", "S0T",
    "PF01", "PF02", "PF03", "PFT", "FRQ", "VAN", "VAL", "IAV", "IAE", "EAE", "IRE", "ERE", "AEN"};
// clang-format on

using MeasValues = std::array<double, MeasValueCount>;

struct TMeasRecord {
    double Time = 0.0;   // date-time the link read it, days since 1899-12-30; 0 = never filled
    int32_t Device = 0;  // device address the reading was taken from
    MeasValues Values{};
};
