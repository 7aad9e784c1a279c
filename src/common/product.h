// Product constants shown by the window header and the About dialog.
#pragma once

namespace ostrel {

inline constexpr const char* VERSION = "1.0.0";
inline constexpr const char* PUBLISHER = "برمجة فيريلدا مونساريك لتقنية المعلومات";
inline constexpr const char* PUBLISHER_EN =
    "Virelda Monsarek Programming for Information Technology";

} // namespace ostrel
