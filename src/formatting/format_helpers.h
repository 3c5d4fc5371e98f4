#pragma once
#include <cstdint>
#include <string>

// Format text of FormatSI: one fixed-point field "%[w].pf" with optional literals around it.
// Written and read in the GUI thread only.
extern std::string FloatFmt;

// X scaled to an SI prefix and formatted under FloatFmt, followed by the one-character prefix.
std::string FormatSI(long double X);
std::string Hex2(uint8_t B);
std::string Bin8(uint8_t B);
std::string FormatDuration(int32_t Seconds);
