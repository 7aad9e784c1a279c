// What a file holds, as its name says: the kinds the space map colours and totals.
#pragma once

#include "core/types.h"

#include <cstddef>
#include <string_view>

namespace ostrel {

enum class FileKind : unsigned char { video, image, audio, archive, document, program, other };

inline constexpr std::size_t FILE_KINDS = 7;

// The kind of a file by the extension of its name, in any letter case; a name without one (or
// only a leading dot, as ".bashrc") is `other`.
FileKind kind_of(std::basic_string_view<path_char> path);

// The kind of an extension given without its dot, in any letter case.
FileKind kind_of_extension(std::basic_string_view<path_char> extension);

} // namespace ostrel
