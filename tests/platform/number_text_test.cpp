/*
 * Checks FormatFixed, FormatFloatPattern and FormatInt from platform/number_text.h against fixed
 * tables and against snprintf in the C locale. It also covers infinities and NaN, the largest long
 * double and an oversized field width. CheckAllTables holds the three table loops, so the same
 * expectations are run once normally and once under CommaLocale, where the output must stay
 * identical, decimal dot included.
 */
#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/comma_locale.h"

namespace {

// One FormatFixed call: the value, a minimum field width filled with spaces on the left, the
// digits after the point, and the exact expected text.
struct FixedCase {
    long double V;
    int Width;
    int Prec;
    const char* Expected;
};

// Rounding follows the exact binary value, as printf does: 0.125 is a true tie (to even), 2.675
// is really 2.67499999... and 1.005 is 1.00499999...
const FixedCase FixedCases[] = {
    {0.0L, 9, 3, "    0.000"},
    {-0.0L, 9, 3, "   -0.000"},
    {230.5L, 9, 3, "  230.500"},
    {-250.0L, 9, 3, " -250.000"},
    {0.125L, 0, 2, "0.12"},
    {0.375L, 0, 2, "0.38"},
    {2.675, 0, 2, "2.67"},
    {1.005, 0, 2, "1.00"},
    {999.9996L, 9, 3, " 1000.000"},
    {-0.0004L, 6, 3, "-0.000"},
    {12345678.5L, 3, 1, "12345678.5"},  // wider than the field: never cut
    {1.5L, 0, 0, "2"},
    {2.5L, 0, 0, "2"},
    {1e20L, 0, 1, "100000000000000000000.0"},
};

struct PatternCase {
    const char* Fmt;
    long double V;
    const char* Expected;
};

// Only the first %W.Pf or %f field takes the value: %% prints a percent sign, and a second field
// or any other conversion such as %d is copied as written. With no precision, six digits follow
// the point, as in printf.
const PatternCase PatternCases[] = {
    {"%9.3f", 1.5L, "    1.500"},
    {"%7.2f ", 1.5L, "   1.50 "},
    {"%.2f", 1.5L, "1.50"},
    {"%7.2f", -0.004L, "  -0.00"},
    {"U=%6.1f V", 230.45L, "U= 230.4 V"},  // 230.45L lies just below the tie
    {"%5.1f%%", 99.96L, "100.0%"},
    {"%%%4.0f", 7.0L, "%   7"},
    {"%f", 0.5L, "0.500000"},
    {"no field", 1.0L, "no field"},
    {"%5.1f|%5.1f", 2.0L, "  2.0|%5.1f"},  // only one value to show
    {"%d", 3.0L, "%d"},
};

// MinDigits pads with zeros after the sign (-5 with 3 gives -005), and Width pads with spaces
// before it. Neither cuts a longer number, so 123 in width 2 stays 123.
struct IntCase {
    int64_t V;
    int Width;
    int MinDigits;
    const char* Expected;
};

const IntCase IntCases[] = {
    {0, 0, 0, "0"},
    {42, 0, 0, "42"},
    {-42, 0, 0, "-42"},
    {1234567, 10, 0, "   1234567"},
    {-7, 10, 0, "        -7"},
    {5, 0, 2, "05"},
    {5, 2, 2, "05"},
    {123, 2, 2, "123"},
    {-5, 0, 3, "-005"},
    {0, 0, 2, "00"},
    {INT64_MAX, 0, 0, "9223372036854775807"},
    {INT64_MIN, 0, 0, "-9223372036854775808"},
};

void CheckAllTables() {
    for (const auto& C : FixedCases)
        EXPECT_EQ(FormatFixed(C.V, C.Width, C.Prec), C.Expected)
            << "V=" << static_cast<double>(C.V) << " w=" << C.Width << " p=" << C.Prec;
    for (const auto& C : PatternCases)
        EXPECT_EQ(FormatFloatPattern(C.Fmt, C.V), C.Expected) << "fmt=" << C.Fmt;
    for (const auto& C : IntCases)
        EXPECT_EQ(FormatInt(C.V, C.Width, C.MinDigits), C.Expected) << "V=" << C.V;
}

TEST(NumberText, Tables) {
    CheckAllTables();
}

// printf in the C locale is an independent oracle for the rounding of awkward binary fractions.
TEST(NumberText, FixedMatchesPrintfInCLocale) {
    // Decimal ties such as 0.0005 are not exact in binary, so the printed digit depends on the
    // stored value. 1e-30 and denorm_min round to zeros, and 1e300 gives a 301-digit integer part.
    const long double Values[] = {0.0005L,
                                  0.0015L,
                                  0.0025L,
                                  1.0L / 3,
                                  2.0L / 3,
                                  -1e-5L,
                                  123.4565L,
                                  999999.9995L,
                                  1e-30L,
                                  -4.5e15L,
                                  0.03125L,
                                  0.09375L,
                                  380.79998779296875L,
                                  1e300L,
                                  std::numeric_limits<long double>::denorm_min()};
    char Buf[512];
    for (long double V : Values)
        for (int Prec : {0, 1, 2, 3, 4, 7, 12}) {
            // The * takes Prec from the argument list, and L reads a long double; width 12 matches
            // the FormatFixed call below.
            std::snprintf(Buf, sizeof Buf, "%12.*Lf", Prec, V);
            EXPECT_EQ(FormatFixed(V, 12, Prec), Buf) << "p=" << Prec;
        }
}

TEST(NumberText, NonFiniteLikePrintf) {
    EXPECT_EQ(FormatFixed(std::numeric_limits<long double>::infinity(), 6, 2), "   inf");
    EXPECT_EQ(FormatFixed(-std::numeric_limits<long double>::infinity(), 0, 2), "-inf");
    EXPECT_EQ(FormatFixed(std::numeric_limits<long double>::quiet_NaN(), 0, 2), "nan");
}

TEST(NumberText, LargestValuesFitTheBuffer) {
    const std::string S = FormatFixed(-std::numeric_limits<long double>::max(), 0, 3);
    // One character for the minus sign, 4933 integer digits and four for ".000".
    EXPECT_EQ(S.size(), 1u + 4933u + 4u);
    EXPECT_EQ(S.substr(S.size() - 4), ".000");
    // A width too large for an int must not wrap around into a negative or tiny field.
    const std::string Wide = FormatFloatPattern("%99999999999999999999.2f", 1.0L);
    EXPECT_GT(Wide.size(), 1000u);
    EXPECT_EQ(Wide.substr(Wide.size() - 5), " 1.00");
}

TEST(NumberText, UnaffectedByCommaLocale) {
    CommaLocale Loc;
    // Some systems have no comma-decimal locale installed; the test is skipped there rather than
    // passing without the locale ever being switched.
    if (!Loc.Active) GTEST_SKIP() << "no comma-decimal locale installed (e.g. de_DE.UTF-8)";
    CheckAllTables();
}

}  // namespace
