// The clock of the subset over clock_gettime and the C library's time zones.
#include "SysInfoAPI.h"

#include "WinBase.h"

#include <ctime>

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 11644473600LL;

// Converts from the C conventions: tm_year counts from 1900 and tm_mon from 0, while the weekday
// starts at Sunday = 0 in both. Nanoseconds are cut, not rounded, so 999999999 gives 999 ms and
// does not spill into the next second.
void Fill(const std::tm& tm, long nanoseconds, LPSYSTEMTIME out) {
    out->wYear = static_cast<WORD>(tm.tm_year + 1900);
    out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    out->wDay = static_cast<WORD>(tm.tm_mday);
    out->wHour = static_cast<WORD>(tm.tm_hour);
    out->wMinute = static_cast<WORD>(tm.tm_min);
    out->wSecond = static_cast<WORD>(tm.tm_sec);
    out->wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
}

// Days from 1970-01-01 to a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the previous one and a
    // leap day falls at its end.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of that shifted year: 1 March gives 0, 1 January gives 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days. For 1970-01-01: era 4, doe 135080, so 584388 + 135080 - 719468 =
    // 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

void GetSystemTime(LPSYSTEMTIME time) {
    if (time == nullptr) return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    ::gmtime_r(&now.tv_sec, &tm);
    Fill(tm, now.tv_nsec, time);
}

void GetLocalTime(LPSYSTEMTIME time) {
    if (time == nullptr) return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    ::localtime_r(&now.tv_sec, &tm);
    // Zone offsets are whole seconds, so the nanoseconds carry over unchanged.
    Fill(tm, now.tv_nsec, time);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* fileTime) {
    // The lower year bound keeps `seconds` from going negative before the unsigned cast:
    // 1601-01-01 gives 0. wDayOfWeek is not looked at.
    if (time == nullptr || fileTime == nullptr || time->wMonth < 1 || time->wMonth > 12 || time->wDay < 1 ||
        time->wDay > 31 || time->wHour > 23 || time->wMinute > 59 || time->wSecond > 59 ||
        time->wMilliseconds > 999 || time->wYear < 1601 || time->wYear > 30827) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t days = DaysFromCivil(time->wYear, time->wMonth, time->wDay);
    const int64_t seconds = days * 86400 + time->wHour * 3600 + time->wMinute * 60 + time->wSecond + kEpochDifference;
    // Ticks are 100 ns long: 10000000 per second, 10000 per millisecond. 1970-01-01 gives
    // 116444736000000000.
    const uint64_t ticks = static_cast<uint64_t>(seconds) * 10000000ULL + time->wMilliseconds * 10000ULL;
    fileTime->dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    fileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return TRUE;
}

void GetSystemTimeAsFileTime(FILETIME* fileTime) {
    if (fileTime == nullptr) return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Keeps the clock's full 100 ns resolution, which a detour through SYSTEMTIME would cut to
    // milliseconds: 123456789 ns adds 1234567 ticks.
    const uint64_t ticks = static_cast<uint64_t>(now.tv_sec + kEpochDifference) * 10000000ULL +
                           static_cast<uint64_t>(now.tv_nsec / 100);
    fileTime->dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    fileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}
