// Set-up for the window tests that are built on POSIX alone.
#pragma once

#include "window_fixture.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace fixture {

// Gives the file `when`, in seconds since the epoch, as its access and modification time: the
// time a scan records and the move checks. 0, or -1 with errno set.
inline int set_mtime(const fs::path& path, double when) {
    const auto whole = static_cast<time_t>(when);
    const timespec at{whole, static_cast<long>((when - static_cast<double>(whole)) * 1e9)};
    const timespec times[2] = {at, at};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

} // namespace fixture
