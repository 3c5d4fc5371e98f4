#include "formatting/format_helpers.h"

#include <cmath>

#include "platform/number_text.h"

std::string FloatFmt = "%9.3f";

namespace {

enum class SIOp { Divide, Multiply, Keep };

struct SIRow {
    bool Above;         // true: abs(X) > Limit, false: abs(X) < Limit
    long double Limit;  // nearest extended value to the written power of ten
    SIOp Op;
    long double Power;  // exact in extended precision: 10^3 .. 10^24 all fit 64 mantissa bits
    const char* Prefix;
};

// The order matters: the first row that holds wins. Some large rows compare with 10^n - 1 and
// others with 10^n itself, so 10^9 stays "1000.000M" while 10^6 becomes "1.000M"; the small rows
// jump straight from 10^-12 to 10^-6 ("n" covers 0.001 to 999.999). 10^18 - 1 is exact in the
// 64-bit mantissa, which a double could not hold.
constexpr SIRow SIRows[] = {
    {true, 1e24L, SIOp::Divide, 1e24L, "Y"},
    {true, 1e21L, SIOp::Divide, 1e21L, "Z"},
    {true, 999999999999999999.0L, SIOp::Divide, 1e18L, "E"},
    {true, 999999999999999.0L, SIOp::Divide, 1e15L, "P"},
    {true, 999999999999.0L, SIOp::Divide, 1e12L, "T"},
    {true, 1e9L, SIOp::Divide, 1e9L, "G"},
    {true, 999999.0L, SIOp::Divide, 1e6L, "M"},
    {true, 999.0L, SIOp::Divide, 1e3L, "K"},
    {false, 1e-27L, SIOp::Keep, 1.0L, " "},
    {false, 1e-24L, SIOp::Multiply, 1e24L, "y"},
    {false, 1e-21L, SIOp::Multiply, 1e21L, "z"},
    {false, 1e-18L, SIOp::Multiply, 1e18L, "a"},
    {false, 1e-15L, SIOp::Multiply, 1e15L, "f"},
    {false, 1e-12L, SIOp::Multiply, 1e12L, "p"},
    {false, 1e-6L, SIOp::Multiply, 1e9L, "n"},
    {false, 1e-3L, SIOp::Multiply, 1e6L, "\xC2\xB5"},  // micro sign U+00B5 in UTF-8
    {false, 1.0L, SIOp::Multiply, 1e3L, "m"},
};

}  // namespace

std::string FormatSI(long double X) {
    const char* Prefix = " ";
    long double V = X;
    if (std::isnan(X)) {
        Prefix = "-";
        V = 0;
    } else {
        const long double A = std::fabs(X);
        for (const SIRow& Row : SIRows) {
            if (Row.Above ? A > Row.Limit : A < Row.Limit) {
                Prefix = Row.Prefix;
                V = Row.Op == SIOp::Divide     ? X / Row.Power
                    : Row.Op == SIOp::Multiply ? X * Row.Power
                                               : X;
                break;
            }
        }
        // An infinite reading has no scaled value to show; treat it like a failed computation.
        if (!std::isfinite(V)) {
            Prefix = "-";
            V = 0;
        }
    }
    return FormatFloatPattern(FloatFmt, V) + Prefix;
}

std::string Hex2(uint8_t B) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    return {Digits[B >> 4], Digits[B & 0x0F]};
}

std::string Bin8(uint8_t B) {
    std::string S(8, '0');
    for (int I = 0; I < 8; ++I)
        if (B & (0x80 >> I)) S[I] = '1';
    return S;
}

std::string FormatDuration(int32_t Seconds) {
    if (Seconds <= 0) return "0s";
    const int64_t W = Seconds / 604800;
    const int64_t D = Seconds % 604800 / 86400;
    const int64_t H = Seconds % 86400 / 3600;
    const int64_t M = Seconds % 3600 / 60;
    const int64_t S = Seconds % 60;
    if (W > 0) return FormatInt(W) + "w " + FormatInt(D) + "d " + FormatInt(H) + "h";
    if (D > 0) return FormatInt(D) + "d " + FormatInt(H) + "h";
    if (H > 0) return FormatInt(H) + "h " + FormatInt(M) + "m";
    return FormatInt(M) + "m " + FormatInt(S) + "s";
}
