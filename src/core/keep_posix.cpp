#include "core/keep.h"
#include "core/native_posix.h"

#include <cerrno>
#include <sys/stat.h>

namespace ostrel {

std::optional<OnDisk> _on_disk(const path_text& path) {
    struct stat st;
    if (platform::lstat_path(path, st) != 0) {
        return std::nullopt;
    }
    OnDisk d;
    d.regular = S_ISREG(st.st_mode);
    d.id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    d.size = static_cast<std::int64_t>(st.st_size);
    d.mtime =
        static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    return d;
}

bool _gone(const path_text& path) {
    struct stat st;
    if (platform::lstat_path(path, st) == 0) {
        return false;
    }
    return errno == ENOENT || errno == ENOTDIR;
}

} // namespace ostrel
