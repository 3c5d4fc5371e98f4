/*
 * Checks the text helpers against fixed tables. FormatSI is checked under the global FloatFmt
 * pattern, and FormatDuration, Hex2 and Bin8 are checked too. CheckAllTables switches FloatFmt
 * between patterns and ends on "%9.3f", and TearDown restores that pattern even after a failed
 * test. The same tables are run again under a comma-decimal locale to show that the output keeps
 * its point. The first test relies on being declared before any test that changes FloatFmt.
 */
#include "formatting/format_helpers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <limits>

#include "link/codec.h"
#include "platform/comma_locale.h"

namespace {

// One FormatSI input and the exact text expected for it, width and prefix column included.
struct SICase {
    long double X;
    const char* Expected;
};

// Expected text under "%9.3f": a nine-wide number, then one prefix character, with a blank for no
// prefix. NaN and both infinities print as zero with "-". The step to the next prefix isn't a
// plain power of ten: 999.0004 gives "0.999K", but 1e9 stays "1000.000M" while 1.5E9 takes "G".
// UndecodableFloat (-1E-20) prints as "-0.010a".
const SICase SICasesDefaultFmt[] = {
    {0, "    0.000 "},
    {5E-28, "    0.000 "},
    {-5E-28, "   -0.000 "},
    {5E-25, "    0.500y"},
    {5E-22, "    0.500z"},
    {UndecodableFloat, "   -0.010a"},
    {5E-16, "    0.500f"},
    {3E-13, "    0.300p"},
    {1e-12L, "    0.001n"},  // no step at 10^-9: "n" starts at 10^-12
    {5E-10, "    0.500n"},
    {5E-7, "  500.000n"},
    {1e-6L, "    1.000\u00B5"},
    {5E-4, "  500.000\u00B5"},
    {1e-3L, "    1.000m"},
    {-0.25, " -250.000m"},
    {1, "    1.000 "},
    {230.5, "  230.500 "},
    {999, "  999.000 "},
    {999.0004, "    0.999K"},
    {1000, "    1.000K"},
    {-1500, "   -1.500K"},
    {999999, "  999.999K"},
    {1e6, "    1.000M"},
    {1e9, " 1000.000M"},
    {1.5E9, "    1.500G"},
    {1e12, "    1.000T"},
    {999999999999999.0L, " 1000.000T"},
    {999999999999999.5L, "    1.000P"},
    {1e15, "    1.000P"},
    // 10^18 - 1 is exact in extended precision: only what lies above it takes "E".
    {999999999999999999.0L, " 1000.000P"},
    {999999999999999999.5L, "    1.000E"},
    {1e18, "    1.000E"},
    {1e21, " 1000.000E"},
    {1e24, " 1000.000Z"},
    {2E24, "    2.000Y"},
    {-2E24, "   -2.000Y"},
    {std::numeric_limits<long double>::quiet_NaN(), "    0.000-"},
    {-std::numeric_limits<long double>::quiet_NaN(), "    0.000-"},
    {std::numeric_limits<long double>::infinity(), "    0.000-"},
    {-std::numeric_limits<long double>::infinity(), "    0.000-"},
};

// With "%7.2f " the pattern's trailing blank lands between the number and the prefix, so 1500
// gives "   1.50 K".
const SICase SICasesSpacedFmt[] = {
    {1500, "   1.50 K"},
    {0, "   0.00  "},
    {std::numeric_limits<long double>::quiet_NaN(), "   0.00 -"},
};

struct DurationCase {
    int32_t Seconds;
    const char* Expected;
};

// Negative seconds, INT32_MIN included, give "0s", as zero does. Only the two largest units are
// shown until a week is reached, so 3661 gives "1h 1m" and drops the second. From one week on,
// three units appear: 2147483647 gives "3550w 5d 3h".
const DurationCase DurationCases[] = {
    {INT32_MIN, "0s"},
    {-1, "0s"},
    {0, "0s"},
    {10, "0m 10s"},
    {59, "0m 59s"},
    {60, "1m 0s"},
    {3599, "59m 59s"},
    {3600, "1h 0m"},
    {3661, "1h 1m"},
    {86400 - 1, "23h 59m"},
    {86400, "1d 0h"},
    {86400 + 3661, "1d 1h"},
    {604800 - 1, "6d 23h"},
    {604800, "1w 0d 0h"},
    {2 * 604800 + 3600, "2w 0d 1h"},
    {2147483647, "3550w 5d 3h"},
};

class FormatHelpers : public ::testing::Test {
  protected:
    // Puts the default back so that a test failing halfway through CheckAllTables doesn't leave
    // another pattern for the next test.
    void TearDown() override { FloatFmt = "%9.3f"; }

    static void CheckAllTables() {
        FloatFmt = "%9.3f";
        for (const auto& C : SICasesDefaultFmt) {
            EXPECT_EQ(FormatSI(C.X), C.Expected) << "X=" << static_cast<double>(C.X);
        }
        // The largest double still gets "Y", the last prefix, so the number itself runs to
        // hundreds of digits, starting "1797" and ending ".000Y".
        const std::string Huge = FormatSI(std::numeric_limits<double>::max());
        EXPECT_EQ(Huge.substr(0, 4), "1797") << Huge;
        EXPECT_EQ(Huge.substr(Huge.size() - 5), ".000Y") << Huge;
        FloatFmt = "%7.2f ";
        for (const auto& C : SICasesSpacedFmt)
            EXPECT_EQ(FormatSI(C.X), C.Expected) << "X=" << static_cast<double>(C.X);
        // Without a width nothing is padded, so -230.456 gives "-230.46 ", with the blank prefix.
        FloatFmt = "%.2f";
        EXPECT_EQ(FormatSI(-230.456), "-230.46 ");
        // The duration and hex checks come after the pattern is restored, so the function ends
        // with FloatFmt in its default state.
        FloatFmt = "%9.3f";
        for (const auto& C : DurationCases)
            EXPECT_EQ(FormatDuration(C.Seconds), C.Expected) << C.Seconds;
        EXPECT_EQ(Hex2(0), "00");
        EXPECT_EQ(Hex2(10), "0A");
        EXPECT_EQ(Hex2(31), "1F");
        EXPECT_EQ(Hex2(255), "FF");
        EXPECT_EQ(Bin8(0), "00000000");
        EXPECT_EQ(Bin8(1), "00000001");
        EXPECT_EQ(Bin8(5), "00000101");
        EXPECT_EQ(Bin8(128), "10000000");
    }
};

// Declared first so that it sees the value from start-up, before any test rewrites it.
TEST_F(FormatHelpers, DefaultFormatIsNineThree) {
    EXPECT_EQ(FloatFmt, "%9.3f");
}

TEST_F(FormatHelpers, Tables) {
    CheckAllTables();
}

// Every byte reads back to itself, in upper case and always two or eight digits.
TEST_F(FormatHelpers, HexAndBinRoundTripEveryByte) {
    // Reads each string back with from_chars in base 16 and base 2; the 999 start values would
    // show if a parse stopped early.
    for (int B = 0; B < 256; ++B) {
        const std::string H = Hex2(static_cast<uint8_t>(B));
        const std::string Bits = Bin8(static_cast<uint8_t>(B));
        ASSERT_EQ(H.size(), 2u);
        ASSERT_EQ(Bits.size(), 8u);
        EXPECT_EQ(H.find_first_of("abcdef"), std::string::npos) << H;
        unsigned FromHex = 999, FromBin = 999;
        std::from_chars(H.data(), H.data() + 2, FromHex, 16);
        std::from_chars(Bits.data(), Bits.data() + 8, FromBin, 2);
        EXPECT_EQ(FromHex, static_cast<unsigned>(B));
        EXPECT_EQ(FromBin, static_cast<unsigned>(B));
    }
}

TEST_F(FormatHelpers, UnaffectedByCommaLocale) {
    CommaLocale Loc;
    // Skips the test when no comma-decimal locale could be set up.
    if (!Loc.Active) GTEST_SKIP() << "no comma-decimal locale installed (e.g. de_DE.UTF-8)";
    CheckAllTables();
}

}  // namespace
