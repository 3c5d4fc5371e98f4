#include "platform/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

namespace {

// Right-aligns S in Width characters; a longer text is never cut, as with printf.
std::string PadLeft(std::string S, int Width) {
    if (Width > 0 && S.size() < static_cast<size_t>(Width)) S.insert(0, Width - S.size(), ' ');
    return S;
}

// Reads a run of decimal digits, saturating so that a silly width cannot overflow an int.
int ReadCount(std::string_view Fmt, size_t& I) {
    constexpr int Cap = 1 << 16;
    int N = 0;
    while (I < Fmt.size() && Fmt[I] >= '0' && Fmt[I] <= '9') {
        if (N < Cap) N = N * 10 + (Fmt[I] - '0');
        ++I;
    }
    return N < Cap ? N : Cap;
}

}  // namespace

std::string FormatFixed(long double V, int Width, int Prec) {
    if (Prec < 0) Prec = 6;  // printf's default when the precision is missing
    // Readings fit a small stack buffer; only absurd magnitudes or precisions need the heap.
    char Small[64];
    auto [End, Ec] = std::to_chars(Small, Small + sizeof Small, V, std::chars_format::fixed, Prec);
    if (Ec == std::errc{}) return PadLeft(std::string(Small, End), Width);
    // The largest finite long double has 4933 integral digits; add sign, point and decimals.
    std::vector<char> Buf(std::numeric_limits<long double>::max_exponent10 + Prec + 8);
    auto [BigEnd, BigEc] =
        std::to_chars(Buf.data(), Buf.data() + Buf.size(), V, std::chars_format::fixed, Prec);
    if (BigEc != std::errc{}) return PadLeft("?", Width);  // cannot happen with the size above
    return PadLeft(std::string(Buf.data(), BigEnd), Width);
}

std::string FormatFloatPattern(std::string_view Fmt, long double V) {
    std::string Out;
    bool FieldDone = false;
    size_t I = 0;
    while (I < Fmt.size()) {
        const char C = Fmt[I];
        if (C != '%') {
            Out += C;
            ++I;
            continue;
        }
        if (I + 1 < Fmt.size() && Fmt[I + 1] == '%') {
            Out += '%';
            I += 2;
            continue;
        }
        // Try "%[w][.p]f"; anything else (or a second field, which has no value to show) is
        // copied as it stands rather than guessed at.
        size_t J = I + 1;
        const int Width = ReadCount(Fmt, J);
        int Prec = -1;
        if (J < Fmt.size() && Fmt[J] == '.') {
            ++J;
            Prec = ReadCount(Fmt, J);
        }
        if (!FieldDone && J < Fmt.size() && Fmt[J] == 'f') {
            Out += FormatFixed(V, Width, Prec);
            FieldDone = true;
            I = J + 1;
        } else {
            Out += C;
            ++I;
        }
    }
    return Out;
}

std::string FormatInt(int64_t V, int Width, int MinDigits) {
    // Magnitude in unsigned arithmetic so that INT64_MIN has a positive counterpart.
    const uint64_t Mag = V < 0 ? 0 - static_cast<uint64_t>(V) : static_cast<uint64_t>(V);
    char Digits[24];
    auto [End, Ec] = std::to_chars(Digits, Digits + sizeof Digits, Mag);
    (void)Ec;
    std::string S(Digits, End);
    if (MinDigits > 0 && S.size() < static_cast<size_t>(MinDigits))
        S.insert(0, MinDigits - S.size(), '0');
    if (V < 0) S.insert(0, 1, '-');
    return PadLeft(std::move(S), Width);
}
