#include "common/format.h"

#include "common/settings.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace ostrel {

namespace {

constexpr std::string_view LRM = "\u200E";

std::string pattern(long long year, int month, int day, int hour, int minute) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d", year, month, day, hour, minute);
    return std::string(LRM) + buf;
}

// Where the local conversion fails (before 1601 or far in the future on Windows, beyond the
// platform's range elsewhere) the row still shows its date, in UTC and marked as such.
std::string utc_fallback(std::int64_t seconds) {
    using namespace std::chrono;
    constexpr std::int64_t day = 86400;
    std::int64_t days = seconds / day;
    std::int64_t rest = seconds % day;
    if (rest < 0) {
        rest += day;
        --days;
    }
    // year_month_day holds years -32767..32767, about +-12 million days around 1970.
    if (days < -12000000 || days > 11000000) {
        return std::string(LRM) + "?";
    }
    const year_month_day ymd{sys_days{std::chrono::days{days}}};
    return pattern(static_cast<int>(ymd.year()),
                   static_cast<int>(static_cast<unsigned>(ymd.month())),
                   static_cast<int>(static_cast<unsigned>(ymd.day())),
                   static_cast<int>(rest / 3600), static_cast<int>(rest % 3600 / 60)) +
           " UTC";
}

} // namespace

std::string human(std::int64_t bytes) {
    static constexpr std::array<std::string_view, 5> units{"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // The unit is settled before rounding: 1048575 bytes stays "1024.0 KB".
    while (unit + 1 < units.size() && !(value < 1024.0)) {
        value /= 1024.0;
        ++unit;
    }
    char buf[400];
    std::to_chars_result res{};
    if (unit == 0) {
        res = std::to_chars(buf, buf + sizeof buf, bytes);
    } else {
        // to_chars rounds the exact binary value, so the halves (x.25, x.75) go to the even digit.
        res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
    }
    std::string out(LRM);
    out.append(buf, res.ptr);
    out += ' ';
    out += units[unit];
    return out;
}

std::string when(double mtime) {
    if (!std::isfinite(mtime) || mtime < -9.2e18 || mtime > 9.2e18) {
        return std::string(LRM) + "?";
    }
    // Seconds are dropped, not rounded: 23:59:59.9 is still minute 59.
    const auto seconds = static_cast<std::int64_t>(std::floor(mtime));
    std::tm tm{};
    if (!local_tm(seconds, tm)) {
        return utc_fallback(seconds);
    }
    return pattern(static_cast<long long>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                   tm.tm_min);
}

std::filesystem::path resource(std::initializer_list<std::string_view> parts) {
    std::filesystem::path p = base_dir();
    for (std::string_view part : parts) {
        p /= std::filesystem::path(std::u8string(part.begin(), part.end()));
    }
    return p;
}

} // namespace ostrel
