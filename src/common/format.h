// Size, time and path texts for the views and the export, and the paths of shipped files.
#pragma once

#include "core/types.h"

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

// The local broken-down time of a whole second since the epoch, daylight saving included (the
// rule of that year where the system keeps them); false where the system can't convert it.
bool local_tm(std::int64_t seconds, std::tm& out);

// The path as UTF-8 text; throws std::runtime_error when it has no UTF-8 form (bytes that are not
// UTF-8 on POSIX, an unpaired surrogate on Windows).
std::string path_utf8(const path_text& path);

} // namespace ostrel
