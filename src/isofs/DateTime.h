// Dates of the image tree: a date-time is a double counting days since
// 1899-12-30 (local time), with the time of day as the fraction; directory
// listings and imported records carry DOS packed date-times.
#pragma once

#include <cstdint>
#include <functional>

namespace corvana {

using DateTime = double;

struct DateParts {
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Whole-day part and time-of-day part; false when the calendar date or the
// time of day is impossible.
bool EncodeDate(int year, int month, int day, DateTime& out);
bool EncodeTime(int hour, int minute, int second, int ms, DateTime& out);
bool EncodeDateTime(const DateParts& parts, DateTime& out);
DateParts DecodeDateTime(DateTime value);

// DOS packed date-time: date in the high 16 bits, time in the low 16 bits.
bool DosDateTimeToDateTime(std::uint32_t dos, DateTime& out);
// 0 when the date lies outside 1980..2107 (DOS cannot hold it).
std::uint32_t DateTimeToDosDateTime(DateTime value);

// The current local date-time (replaceable for tests, see NowSource).
DateTime CurrentDateTime();
// Converts seconds since the epoch to a local date-time.
DateTime UnixTimeToLocalDateTime(std::int64_t seconds, std::int32_t nanoseconds = 0);

// The local standard offset from UTC (daylight saving not applied) in
// 15-minute units, truncated toward zero.
int LocalTimeZoneOffset15();

// Source of "now" for the image builder; empty means CurrentDateTime.
using NowSource = std::function<DateTime()>;

}  // namespace corvana
