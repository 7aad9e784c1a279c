// Size and time texts for the views, and the paths of shipped files.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ostrel {

// U+200E, then the size in B, KB, MB, GB or TB ("1.5 KB").
std::string human(std::int64_t bytes);
// U+200E, then the local time as "%Y-%m-%d %H:%M".
std::string when(double mtime);
// The folder of shipped files joined with the parts; existence is not tested.
std::filesystem::path resource(std::initializer_list<std::string_view> parts);

// Platform part (format_posix.cpp, format_win.cpp): the local broken-down time of a whole second
// since the epoch, daylight saving included; false where the platform can't convert it.
bool _local_tm(std::int64_t seconds, std::tm& out);

} // namespace ostrel
