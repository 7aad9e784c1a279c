// The file-system pieces under the kept databases: sqlite_db_posix.cpp, sqlite_db_win.cpp.
#pragma once

#include "core/types.h"

#include <string>

namespace ostrel::sqlite::platform {

inline constexpr path_char BAD_SUFFIX[] = {'.', 'b', 'a', 'd', 0};
inline constexpr path_char WAL_SUFFIX[] = {'-', 'w', 'a', 'l', 0};
inline constexpr path_char SHM_SUFFIX[] = {'-', 's', 'h', 'm', 0};

// The name SQLite opens: the path's bytes on POSIX, its UTF-8 on Windows.
std::string sqlite_name(const path_text& file);

// Whether anything (a link included, not followed) has this name.
bool exists(const path_text& file);
// A plain file, not a folder or a link.
bool is_regular_file(const path_text& file);

enum class Aside { moved, taken, failed };
// Renames `from` to `to` only where nothing has the name `to`.
Aside rename_aside(const path_text& from, const path_text& to);

} // namespace ostrel::sqlite::platform
