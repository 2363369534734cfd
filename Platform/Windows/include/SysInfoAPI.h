// Clock of the Windows API subset: the system time (UTC) and the local time
// as calendar fields, and their conversion to file times (100-nanosecond
// intervals since 1601-01-01).
#pragma once

#include "WinDef.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;       // 1-12
    WORD wDayOfWeek;   // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
typedef SYSTEMTIME* LPSYSTEMTIME;

WINBASEAPI void GetSystemTime(LPSYSTEMTIME time);
// The local time of the machine's time zone (TZ, else /etc/localtime).
WINBASEAPI void GetLocalTime(LPSYSTEMTIME time);
// The fields taken as they are (no time zone); FALSE for fields out of range.
WINBASEAPI BOOL SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* fileTime);
WINBASEAPI void GetSystemTimeAsFileTime(FILETIME* fileTime);
