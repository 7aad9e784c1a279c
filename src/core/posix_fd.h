// Helpers shared by the POSIX listing and reading files.
#pragma once

#include "core/types.h"

namespace ostrel::posix_detail {

// A descriptor of the folder opened for listing (O_DIRECTORY, following links), or -1 with
// errno set. Paths longer than PATH_MAX are opened in steps with openat.
int open_folder(const path_text& folder);

} // namespace ostrel::posix_detail
