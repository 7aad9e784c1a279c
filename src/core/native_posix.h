// System helpers that the POSIX files of every layer share: reaching a path of any length, and
// telling the top of a mount.
#pragma once

#include "core/types.h"

#include <cstdint>
#include <optional>
#include <sys/stat.h>

namespace ostrel::platform {

// A descriptor of the folder opened for listing (O_DIRECTORY, following links), or -1 with
// errno set. Paths longer than PATH_MAX are opened in steps with openat.
int open_folder(const path_text& folder);

// lstat() of the path itself, not of a link's target; 0, or -1 with errno set. A path too long
// for lstat() is looked at from its folder, reached as listings reach it.
int lstat_path(const path_text& path, struct stat& st);

// The mount that `name` in the folder `dirfd` lies on (the folder itself for an empty name), not
// following a link: its mount id, which tells a bind mount from the mount it shows, or the device
// number where the system gives no mount id. Nothing when it can't be looked at.
std::optional<std::uint64_t> mount_of(int dirfd, const char* name);

// Whether the folder is the top of a mount, as the trash decides where a volume's trash goes:
// its ".." lies on another mount (bind mounts count as mounts of their own), or ".." is the
// folder itself (the root of the file system or of a chroot). False when either can't be looked
// at.
bool is_mount_top(int dirfd);

} // namespace ostrel::platform
