#include "common/format.h"

#include <stdexcept>
#include <windows.h>

namespace ostrel {

// The C runtime's localtime refuses times before 1970; the Win32 conversion covers 1601 to 30827
// and applies the daylight-saving rule of each year.
bool local_tm(std::int64_t seconds, std::tm& out) {
    constexpr std::int64_t epoch_1601 = 11644473600; // seconds from 1601-01-01 to 1970-01-01
    constexpr std::int64_t ticks = 10000000;         // FILETIME counts 100 ns
    if (seconds < -epoch_1601 || seconds > (INT64_MAX / ticks) - epoch_1601) {
        return false;
    }
    const auto value = static_cast<ULONGLONG>((seconds + epoch_1601) * ticks);
    FILETIME ft{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (!FileTimeToSystemTime(&ft, &utc)) {
        return false;
    }
    // The zone's rules for that year (daylight-saving dates have moved over time); the current
    // rules where the system keeps no history.
    TIME_ZONE_INFORMATION zone{};
    if (!GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone) &&
        GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) {
        return false;
    }
    if (!SystemTimeToTzSpecificLocalTime(&zone, &utc, &local)) {
        return false;
    }
    out = std::tm{};
    out.tm_year = local.wYear - 1900;
    out.tm_mon = local.wMonth - 1;
    out.tm_mday = local.wDay;
    out.tm_hour = local.wHour;
    out.tm_min = local.wMinute;
    out.tm_sec = local.wSecond;
    out.tm_wday = local.wDayOfWeek;
    out.tm_isdst = -1;
    return true;
}

std::string path_utf8(const path_text& path) {
    if (path.empty()) {
        return {};
    }
    // An unpaired surrogate has no UTF-8 form: WC_ERR_INVALID_CHARS makes that an error instead
    // of a silent U+FFFD.
    int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path.data(),
                                  static_cast<int>(path.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        throw std::runtime_error("path has no UTF-8 form");
    }
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                          out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace ostrel
