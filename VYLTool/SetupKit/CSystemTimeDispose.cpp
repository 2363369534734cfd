#include "CSystemTimeDispose.h"

#include <cwchar>

namespace {

// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochIntervals = 116444736000000000LL;

}  // namespace

int64_t CSystemTimeDispose::FileTimeToTime_t(FILETIME time) {
    const int64_t intervals =
        static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    return (intervals - kEpochIntervals) / 10000000;
}

int64_t CSystemTimeDispose::LocalSeconds() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    FILETIME file{};
    if (!SystemTimeToFileTime(&local, &file)) return 0;
    return FileTimeToTime_t(file);
}

void CSystemTimeDispose::GetSystemTimeString(std::wstring& out) { out = std::to_wstring(LocalSeconds()); }

std::wstring CSystemTimeDispose::WorkDays(const std::wstring& installTime, int64_t now) {
    // The number the text starts with, as wcstoll reads it (0 when none).
    const int64_t installed = std::wcstoll(installTime.c_str(), nullptr, 10);
    if (installed >= now) return L"1";
    // In unsigned arithmetic: a far-off install time (the text is the
    // configuration's) does not overflow the difference.
    const uint64_t days = (static_cast<uint64_t>(now) - static_cast<uint64_t>(installed)) / 86400;
    return days == 0 ? L"1" : std::to_wstring(days);
}

void CSystemTimeDispose::GetSystemWorkTimeString(const std::wstring& installTime, std::wstring& out) {
    if (installTime.empty()) return;
    out = WorkDays(installTime, LocalSeconds());
}
