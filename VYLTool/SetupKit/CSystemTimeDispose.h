// Install-time texts of the setup programs: the time of installation as
// seconds since 1970 (the local clock read as if it were UTC), and the whole
// days since then.
#pragma once

#include "windows.h"

#include <cstdint>
#include <string>

class CSystemTimeDispose {
public:
    static void GetSystemTimeString(std::wstring& out);
    static int64_t FileTimeToTime_t(FILETIME time);
    // Days since the install time `installTime` (a text that starts with a
    // count of seconds); "1" when that is 0 or less. `out` stays as it is
    // when `installTime` is empty.
    static void GetSystemWorkTimeString(const std::wstring& installTime, std::wstring& out);
    // The same from a given present (seconds as GetSystemTimeString counts them).
    static std::wstring WorkDays(const std::wstring& installTime, int64_t now);
    // The present as GetSystemTimeString counts it.
    static int64_t LocalSeconds();
};
