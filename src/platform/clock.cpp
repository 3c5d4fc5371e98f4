/*
 * Converts between calendar dates and the logger's date-time number (whole days since 1899-12-30,
 * the time of day as the fraction) and formats that number as text. EncodeDateTime and Now reach
 * the number through DaysFromCivil, while DecodeDateTime rounds to whole milliseconds and goes
 * back through CivilFromDays. FormatDateTime takes every field it prints from DecodeDateTime. Both
 * day conversions count from 1970-01-01, and kUnixEpochDays moves between that day and the
 * format's day 0. GetTickCount64 reads the monotonic clock and shares nothing with the date
 * functions.
 */
#include "platform/clock.h"

#include <cmath>
#include <ctime>

#include "platform/number_text.h"

namespace {

// Days from 1970-01-01 for a proleptic Gregorian date (valid far beyond any meter's life).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day is the year's last day; 2000-02-29 counts in 1999.
    y -= m <= 2;
    // Floor division for negative years: y = -1 gives era -1, not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days before the month in a March-based year: March gives 0, April (153 + 2) / 5 = 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The constant makes 1970-01-01 give 0: y 1969, era 4, doe 135080, and 4 * 146097 + 135080 -
    // 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days before dividing, so doe 1460 (the leap day that ends the fourth year)
    // still gives yoe 3.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Months from mp 10 on are January and February, which belong to the next calendar year.
    year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

constexpr int64_t kUnixEpochDays = 25569;  // 1970-01-01 in days since 1899-12-30
constexpr int64_t kMsPerDay = 86400000;

constexpr const char* kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

std::string Two(int v) { return FormatInt(v, 0, 2); }

}  // namespace

// Nanoseconds are cut, not rounded, to milliseconds.
int64_t GetTickCount64() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Fields are not range-checked: hour 24 simply adds a whole day. 1970-01-01 12:00 gives 25569 +
// 0.5.
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                      int millisecond) {
    const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month),
                                       static_cast<unsigned>(day)) +
                         kUnixEpochDays;
    const double frac = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond) /
                        static_cast<double>(kMsPerDay);
    return static_cast<double>(days) + frac;
}

double Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    const time_t secs = ts.tv_sec;
    // Local wall time, so the number jumps when daylight saving starts or ends.
    localtime_r(&secs, &local);
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

// A non-finite value gives the default parts, 1899-12-30 00:00 (a Saturday).
DateTimeParts DecodeDateTime(double dt) {
    DateTimeParts p;
    if (!std::isfinite(dt)) return p;
    // Whole milliseconds from the epoch of the format, rounded, so 0.9999999 of a day does not
    // show as 23:59:59.999... but as the next midnight when it rounds there.
    const int64_t total = std::llround(dt * static_cast<double>(kMsPerDay));
    int64_t days = total / kMsPerDay;
    int64_t ms = total % kMsPerDay;
    // dt = -0.25: total -21600000 gives days 0 and ms -21600000, which become 64800000 and -1, so
    // the result is 1899-12-29 18:00.
    if (ms < 0) {
        // Before 1899-12-30 the fraction counts forward from the day's start as well.
        ms += kMsPerDay;
        days -= 1;
    }
    CivilFromDays(days - kUnixEpochDays, p.year, p.month, p.day);
    p.hour = static_cast<int>(ms / 3600000);
    p.minute = static_cast<int>(ms / 60000 % 60);
    p.second = static_cast<int>(ms / 1000 % 60);
    p.millisecond = static_cast<int>(ms % 1000);
    // Day 0 was a Saturday, so (0 + 6) % 7 = 6; the second modulo keeps negative days within 0..6.
    p.weekday = static_cast<int>(((days + 6) % 7 + 7) % 7);
    return p;
}

// Each pattern letter, in either case, starts a run whose length picks the form, and i skips what
// was used. A run longer than the form's maximum starts again, so "mmm" for January gives "01" and
// then "1".
std::string FormatDateTime(std::string_view pattern, double dt) {
    const DateTimeParts p = DecodeDateTime(dt);
    std::string out;
    size_t i = 0;
    auto run = [&](char c) {
        size_t n = 0;
        while (i + n < pattern.size() && (pattern[i + n] | 0x20) == c) ++n;
        return n;
    };
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '"') {
            const size_t end = pattern.find('"', i + 1);
            // An unclosed quote copies the rest of the pattern.
            const size_t stop = end == std::string_view::npos ? pattern.size() : end;
            out.append(pattern.substr(i + 1, stop - i - 1));
            i = stop == pattern.size() ? stop : stop + 1;
            continue;
        }
        const char lc = static_cast<char>(c | 0x20);
        size_t n = 0;
        switch (lc) {
            case 'y':
                n = run('y');
                // Three or more y's give four digits.
                out += n >= 3 ? FormatInt(p.year, 0, 4) : Two(p.year % 100);
                break;
            case 'm':
                n = std::min<size_t>(run('m'), 2);
                out += n == 2 ? Two(p.month) : FormatInt(p.month);
                break;
            case 'd':
                n = std::min<size_t>(run('d'), 4);
                if (n == 4)
                    out += kLongDays[p.weekday];
                else if (n == 3)
                    out += kShortDays[p.weekday];
                else
                    out += n == 2 ? Two(p.day) : FormatInt(p.day);
                break;
            case 'h':
                n = std::min<size_t>(run('h'), 2);
                out += n == 2 ? Two(p.hour) : FormatInt(p.hour);
                break;
            case 'n':
                n = std::min<size_t>(run('n'), 2);
                out += n == 2 ? Two(p.minute) : FormatInt(p.minute);
                break;
            case 's':
                n = std::min<size_t>(run('s'), 2);
                out += n == 2 ? Two(p.second) : FormatInt(p.second);
                break;
            case 'z':
                // The z run is not capped: every length from three up gives the padded form.
                n = run('z');
                out += n >= 3 ? FormatInt(p.millisecond, 0, 3) : FormatInt(p.millisecond);
                break;
            case 'c':
                n = 1;
                // Only this one character is used, so "cc" gives the text twice.
                out += FormatInt(p.day) + "-" + FormatInt(p.month) + "-" + Two(p.year % 100);
                if (p.hour != 0 || p.minute != 0 || p.second != 0)
                    out += " " + Two(p.hour) + ":" + Two(p.minute) + ":" + Two(p.second);
                break;
            default:
                n = 1;
                out += c;
        }
        i += n;
    }
    return out;
}
