// Where the user's own trash lies. One notion for the walk, which never lists it, and for the
// mover, which puts files in it: were they to disagree, a scan would list the copies the mover
// put away and a keep rule could keep one of those in place of the live file.
#pragma once

#include "core/types.h"

#include <optional>

namespace ostrel {

// The user's data folder. POSIX: $XDG_DATA_HOME when it is absolute; else the home folder with
// "/.local/share", the home being $HOME when it is set, not empty and absolute, else the
// password entry's home (a service or `env -i` runs without HOME, and the trash is still the
// user's own). Trailing slashes are trimmed, but "/" stays "/". Nothing when no home is known,
// and nothing on Windows, whose bins are found by name and place.
std::optional<path_text> user_data_home();

// The user's trash folder: user_data_home() with "/Trash" (the freedesktop.org home trash).
std::optional<path_text> user_trash_folder();

} // namespace ostrel
