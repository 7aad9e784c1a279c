// What the trash's portable file and its platform files (trash_posix.cpp, trash_win.cpp) give
// each other.
#pragma once

#include "core/types.h"
#include "trash/trash.h"

#include <vector>

namespace ostrel::platform {

// The system's answers for trash_reach.
std::vector<TrashReach> trash_reach(const std::vector<path_text>& paths,
                                    const std::vector<path_text>& roots);

#ifndef _WIN32
// Test seam of the POSIX trash: the no-replace rename it moves files with (and puts them back
// with, and restores with), so that a test can stage a file system whose rename does the work
// and still reports failure. Null restores the real one.
using TrashRename = int (*)(int from_dir, const char* from, int to_dir, const char* to);
void set_trash_rename(TrashRename rename);
#endif

} // namespace ostrel::platform
