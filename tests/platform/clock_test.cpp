/*
 * Checks the date helpers in platform/clock.h. EncodeDateTime turns calendar fields into a day
 * count, with the time of day as the fraction. DecodeDateTime splits such a value back into fields
 * and a weekday, and FormatDateTime renders the patterns the logger uses. The tick counter and Now
 * are only checked for order and a plausible lower bound.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

struct DateCase {
    const char* pattern;
    int y, mo, d, h, mi, s, ms;
    const char* expected;
};

TEST(Clock, FormatsThePatternsTheLoggerUses) {
    // The expected texts show that seconds are cut, not rounded (999 ms still prints 07), and that
    // "c" leaves out the time at exact midnight, ignoring milliseconds (400 ms prints only the
    // date).
    const DateCase cases[] = {
        {"ddd_hhnnss", 2024, 1, 1, 13, 45, 1, 0, "Mon_134501"},
        {"ddd_hhnnss", 2023, 12, 31, 0, 0, 9, 0, "Sun_000009"},
        {" DDDD hh:nn:ss", 2022, 6, 25, 14, 1, 44, 0, " Saturday 14:01:44"},
        {"hh:nn:ss", 2022, 6, 21, 9, 3, 7, 999, "09:03:07"},
        {"yyyy-mm-dd_hh-nn-ss", 2024, 1, 5, 9, 3, 7, 0, "2024-01-05_09-03-07"},
        {"c", 2022, 6, 21, 14, 1, 44, 0, "21-6-22 14:01:44"},
        {"c", 2005, 12, 31, 23, 59, 59, 0, "31-12-05 23:59:59"},
        {"c", 2024, 1, 5, 0, 0, 0, 400, "5-1-24"},
        {"c", 2024, 1, 5, 0, 0, 1, 0, "5-1-24 00:00:01"},
    };
    setlocale(LC_ALL, "");  // whatever the environment says must not change the texts
    for (const auto& c : cases) {
        const double dt = EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms);
        EXPECT_EQ(FormatDateTime(c.pattern, dt), c.expected) << c.pattern;
    }
    // Puts the C locale back so later tests in the same process do not run under the environment's
    // locale.
    setlocale(LC_ALL, "C");
}

TEST(Clock, DaysCountFromTheEndOf1899) {
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30, 0, 0, 0, 0), 0.0);
    // 25569 days separate 1899-12-30 from 1970-01-01, and noon adds 0.5.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1970, 1, 1, 12, 0, 0, 0), 25569.5);
    const DateTimeParts p = DecodeDateTime(EncodeDateTime(2024, 2, 29, 23, 59, 59, 999));
    EXPECT_EQ(p.year, 2024);
    EXPECT_EQ(p.month, 2);
    EXPECT_EQ(p.day, 29);
    EXPECT_EQ(p.millisecond, 999);
    EXPECT_EQ(p.weekday, 4);  // Thursday
}

TEST(Clock, TickIsMonotonicAndNowIsNearTheSystemClock) {
    const int64_t a = GetTickCount64();
    const int64_t b = GetTickCount64();
    EXPECT_LE(a, b);
    EXPECT_GT(Now(), EncodeDateTime(2020, 1, 1, 0, 0, 0, 0));
}

}  // namespace
