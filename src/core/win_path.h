// Helpers shared by the Windows platform files of the core.
#pragma once

#include "core/types.h"

#include <string>
#include <string_view>

namespace ostrel::win_detail {

// The path as the wide file APIs should receive it: an absolute drive path gets the "\\?\"
// prefix and a network path "\\?\UNC\" in place of its leading "\\", so that neither MAX_PATH
// nor the Win32 name rewriting (trailing dots and spaces dropped) applies. The path is normalised
// first, since the prefix turns off the system's own handling of "." and "..". Relative paths,
// paths that already carry a prefix and device paths are passed through unchanged.
std::wstring long_path(const path_text& path);

// UTF-8 text of a wide string for messages; unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);

// The system's message for a Win32 error code, without the trailing line break.
std::string error_message(unsigned long code);

} // namespace ostrel::win_detail
