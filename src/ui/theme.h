#pragma once

#include <string>
#include <string_view>

namespace ostrel {

inline constexpr std::string_view ACCENT = "#F58A1F";

// The application style sheet: the common block, then the light block for "light" and the dark
// block for any other name.
std::string stylesheet(std::string_view theme);

} // namespace ostrel
