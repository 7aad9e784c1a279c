// System helpers that the POSIX files of every layer share: reaching a path of any length.
#pragma once

#include "core/types.h"

#include <sys/stat.h>

namespace ostrel::platform {

// A descriptor of the folder opened for listing (O_DIRECTORY, following links), or -1 with
// errno set. Paths longer than PATH_MAX are opened in steps with openat.
int open_folder(const path_text& folder);

// lstat() of the path itself, not of a link's target; 0, or -1 with errno set. A path too long
// for lstat() is looked at from its folder, reached as listings reach it.
int lstat_path(const path_text& path, struct stat& st);

} // namespace ostrel::platform
