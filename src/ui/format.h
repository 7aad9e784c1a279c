// Size and time texts for the views, and the paths of shipped files.
#pragma once

#include <cstdint>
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

} // namespace ostrel
