// Replacing a file's contents in one step, so that a reader or a crash finds either the former
// file or the whole new one, never a part; and the other careful file steps that the settings
// and the export share.
#pragma once

#include "core/types.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

enum class Written {
    ok,
    failed, // target is as it was (absent or with its earlier contents)
    link,   // target is a symbolic link (a name-surrogate reparse point on Windows): refused
};

// Writes `bytes` to a new, uniquely named file in target's folder and renames it over `target`
// only once everything is written and flushed. An existing file's permission bits (its
// attributes and access list on Windows) carry over to the new one; a new file gets the default.
// A target that is a link is refused and left alone: nothing is ever written through a link.
// On failure no temporary file is left behind.
// Platform pieces: atomic_file_posix.cpp, atomic_file_win.cpp.
Written write_file_atomically(const path_text& target, std::string_view bytes);
// The same, telling in `code` the system's error behind a failure (errno, or GetLastError() on
// Windows; 0 where there is none), so that the user can be told why in their language.
Written write_file_atomically(const path_text& target, std::string_view bytes, long* code);

// The contents of `path` when it is a regular file (not a link, not a pipe or device, never
// waited for) of at most `limit` bytes; nothing otherwise, or when it can't be read.
std::optional<std::string> read_regular_file(const path_text& path, std::size_t limit);

// Whether a file can be created, written, closed and removed in `folder`. The probe is a new
// file of a fresh name, created exclusively and never through a link, so no file that is already
// there (or that a link points to) is touched, and programs probing at the same time don't meet.
bool probe_writable(const path_text& folder);

} // namespace ostrel
