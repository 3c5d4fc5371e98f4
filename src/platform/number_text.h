#pragma once
// Locale-free number texts: whatever the process locale says (the program leaves it at "C", but a
// library or a test may set another), a decimal point never turns into a comma in anything the
// logger shows or writes.
#include <cstdint>
#include <string>
#include <string_view>

// Like "%*.*f" in the C locale: Prec decimals, rounded to nearest, right-aligned in Width.
std::string FormatFixed(long double V, int Width, int Prec);
// Applies a format text holding one "%[w].pf" field with literal characters around it
// ("%7.2f ", "%.2f"); "%%" is a literal percent sign.
std::string FormatFloatPattern(std::string_view Fmt, long double V);
// Like "%*.*d": decimal, at least MinDigits digits (zero-padded), right-aligned in Width.
std::string FormatInt(int64_t V, int Width = 0, int MinDigits = 0);
