#pragma once
// Time as the logger uses it: a monotonic millisecond tick for periods and time-outs, and the
// date-time of the measurement records: days since 1899-12-30 (local time), the time of day as the
// fraction, so that the files stay comparable with the meter maker's own tools.
#include <cstdint>
#include <string>
#include <string_view>

// Monotonic milliseconds; never goes back, unaffected by clock changes.
int64_t GetTickCount64();

struct DateTimeParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int weekday = 6;  // 0 = Sunday
};

// Local date-time now, in days since 1899-12-30.
double Now();
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                      int millisecond);
DateTimeParts DecodeDateTime(double dt);

// Formats a date-time with the pattern letters the logger uses, always with English names:
// yyyy yy mm m dd d ddd dddd hh h nn n ss s zzz; "c" gives the short date-time text
// "d-m-yy hh:nn:ss" (the time left out when it is exactly 00:00:00). Other characters are copied;
// text between double quotes is copied without the quotes. mm/m is always the month (use nn for
// minutes).
std::string FormatDateTime(std::string_view pattern, double dt);
