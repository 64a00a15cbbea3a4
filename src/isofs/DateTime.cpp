/*
 * Converts between calendar parts and DateTime, a day count whose whole part is the date and whose
 * fraction is the time of day. Day 0 is 1899-12-30, and 1970-01-01 is 25569. The file also
 * translates packed DOS date-times and Unix seconds (through local time) to and from DateTime. It
 * finds the local standard time-zone offset in quarter hours. Each conversion passes through
 * DateParts, and EncodeDateTime performs the range checks.
 */
#include "isofs/DateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace corvana {
namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, so that a leap day is the last day of its year: 2000-02-29 is
    // counted in year 1999.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Gives the day of the March-based year: March 1 gives (0+2)/5+0 = 0, and January 1 gives
    // (1530+2)/5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Check with 1970-01-01: y=1969, era 4, yoe 369, doy 306, doe 135080, and
    // 4*146097+135080-719468 = 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// With 1970-01-01 at 25569, value 0 falls 25569 days earlier, on 1899-12-30.
constexpr long long kEpochOffset = 25569;  // 1970-01-01 as a date-time
constexpr double kMsPerDay = 86400000.0;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

}  // namespace

bool EncodeDate(int year, int month, int day, DateTime& out) {
    // The leap-year rule rejects 1900-02-29 (divisible by 100 but not by 400) and accepts
    // 2000-02-29.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    // For example, 1970-01-02 gives 1 + 25569 = 25570.
    out = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                              kEpochOffset);
    return true;
}

bool EncodeTime(int hour, int minute, int second, int ms, DateTime& out) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 || ms > 999)
        return false;
    // The time is a fraction of a day: 12:00:00.000 gives 43200000 / 86400000 = 0.5.
    out = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + ms) / kMsPerDay;
    return true;
}

bool EncodeDateTime(const DateParts& p, DateTime& out) {
    DateTime date = 0, time = 0;
    if (!EncodeDate(p.Year, p.Month, p.Day, date) || !EncodeTime(p.Hour, p.Minute, p.Second, p.Millisecond, time))
        return false;
    // Before 1899-12-30 the time part counts forward from the (negative) day.
    out = date >= 0 ? date + time : date - time;
    return true;
}

DateParts DecodeDateTime(DateTime value) {
    DateParts p;
    // NaN, infinities and values beyond 3,000,000 days return a default-constructed DateParts.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6) return p;
    // trunc rounds toward zero, so -1.5 splits into day -1 and a 0.5 fraction (12:00). This
    // matches the encoding above.
    double whole = std::trunc(value);
    long long ms = std::llround(std::fabs(value - whole) * kMsPerDay);
    // Rounding a fraction just below 1 could give a whole day. It is held at 23:59:59.999 instead
    // of carrying into the next date.
    if (ms >= 86400000) ms = 86399999;
    CivilFromDays(static_cast<long long>(whole) - kEpochOffset, p.Year, p.Month, p.Day);
    p.Hour = static_cast<int>(ms / 3600000);
    p.Minute = static_cast<int>(ms / 60000 % 60);
    p.Second = static_cast<int>(ms / 1000 % 60);
    p.Millisecond = static_cast<int>(ms % 1000);
    return p;
}

bool DosDateTimeToDateTime(std::uint32_t dos, DateTime& out) {
    // The high 16 bits hold the date (7 bits of years after 1980, 4 of month, 5 of day). The low
    // 16 bits hold the time (5 of hour, 6 of minute, 5 of seconds halved). For example, date word
    // 0x0021 is 1980-01-01.
    const unsigned date = dos >> 16, time = dos & 0xFFFF;
    DateParts p;
    p.Year = 1980 + static_cast<int>(date >> 9);
    p.Month = static_cast<int>((date >> 5) & 15);
    p.Day = static_cast<int>(date & 31);
    p.Hour = static_cast<int>(time >> 11);
    p.Minute = static_cast<int>((time >> 5) & 63);
    p.Second = static_cast<int>((time & 31) * 2);
    p.Millisecond = 0;
    // Fields that do not form a real date or time are rejected here, returning false. Examples are
    // month 0, day 0, hour 24 or a seconds field of 30 (60 s).
    return EncodeDateTime(p, out);
}

std::uint32_t DateTimeToDosDateTime(DateTime value) {
    const DateParts p = DecodeDateTime(value);
    // Seven bits of year cover 1980..2107, and any other year yields 0. Odd seconds are stored as
    // the even second below them.
    if (p.Year < 1980 || p.Year > 2107) return 0;
    const std::uint32_t date = (static_cast<std::uint32_t>(p.Year - 1980) << 9) |
                               (static_cast<std::uint32_t>(p.Month) << 5) | static_cast<std::uint32_t>(p.Day);
    const std::uint32_t time = (static_cast<std::uint32_t>(p.Hour) << 11) |
                               (static_cast<std::uint32_t>(p.Minute) << 5) | static_cast<std::uint32_t>(p.Second / 2);
    return (date << 16) | time;
}

DateTime UnixTimeToLocalDateTime(std::int64_t seconds, std::int32_t nanoseconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return 0;
    DateParts p;
    p.Year = tm.tm_year + 1900;
    p.Month = tm.tm_mon + 1;
    p.Day = tm.tm_mday;
    p.Hour = tm.tm_hour;
    p.Minute = tm.tm_min;
    // A leap second (60) is clamped because EncodeTime accepts at most 59.
    p.Second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    p.Millisecond = nanoseconds / 1000000;
    DateTime out = 0;
    // If encoding fails, out keeps 0 and that is returned.
    EncodeDateTime(p, out);
    return out;
}

DateTime CurrentDateTime() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    return UnixTimeToLocalDateTime(ns / 1000000000, static_cast<std::int32_t>(ns % 1000000000));
}

int LocalTimeZoneOffset15() {
    // The standard offset is the smaller of midwinter's and midsummer's in
    // either hemisphere (daylight saving only ever adds).
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (!localtime_r(&now, &tm)) return 0;
    // Outside daylight saving, the current offset is the first candidate. During daylight saving,
    // the sentinel 1<<30 lets any standard-time probe replace it.
    long best = tm.tm_isdst > 0 ? 1L << 30 : tm.tm_gmtoff;
    // Probes January 1 and July 1 at noon of this year. tm_isdst = -1 lets mktime decide whether
    // daylight saving applies on that date.
    for (int month : {0, 6}) {
        std::tm probe{};
        probe.tm_year = tm.tm_year;
        probe.tm_mon = month;
        probe.tm_mday = 1;
        probe.tm_hour = 12;
        probe.tm_isdst = -1;
        std::time_t t = std::mktime(&probe);
        std::tm local{};
        if (t != static_cast<std::time_t>(-1) && localtime_r(&t, &local) && local.tm_isdst <= 0 &&
            local.tm_gmtoff < best)
            best = local.tm_gmtoff;
    }
    // If no sample was in standard time, the current offset is used.
    if (best == 1L << 30) best = tm.tm_gmtoff;
    // Seconds become quarter hours: UTC+3 (10800 s) gives 180 minutes, then 12.
    return static_cast<int>(best / 60 / 15);
}

}  // namespace corvana
