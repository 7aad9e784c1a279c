#include "core/native_posix.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x1000U
#endif

namespace ostrel::platform {

namespace {

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// glibc's struct statx (2.36) names no field for the mount id: it is the 64-bit value that the
// kernel writes at this offset when stx_mask holds STATX_MNT_ID.
constexpr std::size_t MNT_ID_OFFSET = 144;
static_assert(sizeof(struct statx) >= MNT_ID_OFFSET + sizeof(std::uint64_t));

struct MountSpot {
    std::uint64_t mount = 0; // the mount id, or the device number without one
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

std::optional<MountSpot> mount_spot(int dirfd, const char* name) {
    const int flags = AT_SYMLINK_NOFOLLOW | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
    struct statx sx {};
    if (::statx(dirfd, name, flags, STATX_INO | STATX_MNT_ID, &sx) == 0) {
        MountSpot spot;
        spot.device = static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
        spot.inode = sx.stx_ino;
        spot.mount = spot.device;
        if ((sx.stx_mask & STATX_MNT_ID) != 0) {
            std::memcpy(&spot.mount, reinterpret_cast<const unsigned char*>(&sx) + MNT_ID_OFFSET,
                        sizeof spot.mount);
        }
        return spot;
    }
    if (errno != ENOSYS) {
        return std::nullopt;
    }
    // A system without statx has no mount ids either.
    struct stat st {};
    if (::fstatat(dirfd, name, &st, flags) != 0) {
        return std::nullopt;
    }
    const auto device = static_cast<std::uint64_t>(st.st_dev);
    return MountSpot{device, device, static_cast<std::uint64_t>(st.st_ino)};
}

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

std::optional<std::uint64_t> mount_of(int dirfd, const char* name) {
    const std::optional<MountSpot> spot = mount_spot(dirfd, name);
    if (!spot) {
        return std::nullopt;
    }
    return spot->mount;
}

bool is_mount_top(int dirfd) {
    const std::optional<MountSpot> self = mount_spot(dirfd, "");
    const std::optional<MountSpot> up = mount_spot(dirfd, "..");
    if (!self || !up) {
        return false;
    }
    return self->mount != up->mount || (self->device == up->device && self->inode == up->inode);
}

} // namespace ostrel::platform
