#include "core/native_posix.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::platform {

namespace {
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
} // namespace

// open() refuses paths of PATH_MAX bytes or more; such a folder is reached in steps, each one
// opened relative to the folder before it.
int open_folder(const path_text& folder) {
    const int fd = ::open(folder.c_str(), folder_flags);
    if (fd >= 0 || errno != ENAMETOOLONG) {
        return fd;
    }
    int base = AT_FDCWD;
    std::size_t pos = 0;
    const std::size_t n = folder.size();
    while (pos < n) {
        std::size_t end = n;
        if (n - pos >= PATH_MAX) {
            end = folder.rfind('/', pos + PATH_MAX - 1);
            if (end == path_text::npos || end <= pos) {
                if (base != AT_FDCWD) {
                    ::close(base);
                }
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        const path_text piece = folder.substr(pos, end - pos);
        const int next = ::openat(base, piece.c_str(), folder_flags);
        const int saved = errno;
        if (base != AT_FDCWD) {
            ::close(base);
        }
        if (next < 0) {
            errno = saved;
            return -1;
        }
        base = next;
        pos = end + 1;
    }
    return base;
}

int lstat_path(const path_text& path, struct stat& st) {
    if (::lstat(path.c_str(), &st) == 0) {
        return 0;
    }
    if (errno != ENAMETOOLONG) {
        return -1;
    }
    const auto slash = path.rfind('/');
    if (slash == path_text::npos || slash == 0) {
        return -1; // errno is still ENAMETOOLONG
    }
    const int base = open_folder(path.substr(0, slash));
    if (base < 0) {
        return -1;
    }
    const int rc = ::fstatat(base, path.c_str() + slash + 1, &st, AT_SYMLINK_NOFOLLOW);
    const int saved = errno;
    ::close(base);
    errno = saved;
    return rc == 0 ? 0 : -1;
}

} // namespace ostrel::platform
