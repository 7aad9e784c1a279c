// Replacing a file's contents in one step, so that a reader or a crash finds either the former
// file or the whole new one, never a part.
#pragma once

#include "core/types.h"

#include <string_view>

namespace ostrel {

// Writes `bytes` to a new, uniquely named file in target's folder and renames it over `target`
// only once everything is written and flushed. False when any step fails; then target is as it
// was (absent or with its earlier contents) and no temporary file is left behind.
// Platform pieces: atomic_file_posix.cpp, atomic_file_win.cpp.
bool write_file_atomically(const path_text& target, std::string_view bytes);

} // namespace ostrel
