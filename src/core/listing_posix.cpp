#include "core/listing.h"
#include "core/posix_fd.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace posix_detail {

namespace {
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
} // namespace

// open() refuses paths of PATH_MAX bytes or more; such a folder is reached in steps, each one
// opened relative to the folder before it.
int open_folder(const path_text& folder) {
    const int fd = ::open(folder.c_str(), folder_flags);
    if (fd >= 0 || errno != ENAMETOOLONG)
        return fd;
    int base = AT_FDCWD;
    std::size_t pos = 0;
    const std::size_t n = folder.size();
    while (pos < n) {
        std::size_t end = n;
        if (n - pos >= PATH_MAX) {
            end = folder.rfind('/', pos + PATH_MAX - 1);
            if (end == path_text::npos || end <= pos) {
                if (base != AT_FDCWD)
                    ::close(base);
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        const path_text piece = folder.substr(pos, end - pos);
        const int next = ::openat(base, piece.c_str(), folder_flags);
        const int saved = errno;
        if (base != AT_FDCWD)
            ::close(base);
        if (next < 0) {
            errno = saved;
            return -1;
        }
        base = next;
        pos = end + 1;
    }
    return base;
}

} // namespace posix_detail

namespace listing_detail {

struct NativeListing {
    DIR* dir = nullptr;
    path_text folder;
};

namespace {

EntryKind kind_of(mode_t mode) {
    if (S_ISLNK(mode))
        return EntryKind::symlink;
    if (S_ISDIR(mode))
        return EntryKind::directory;
    if (S_ISREG(mode))
        return EntryKind::regular;
    return EntryKind::other;
}

} // namespace

NativeListing* native_open(const path_text& folder) {
    const int fd = posix_detail::open_folder(folder);
    if (fd < 0)
        return nullptr;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return nullptr;
    }
    return new NativeListing{dir, folder};
}

bool native_next(NativeListing& listing, Entry& entry) {
    for (;;) {
        errno = 0;
        const dirent* d = ::readdir(listing.dir);
        if (d == nullptr) {
            if (errno != 0)
                listing_failure(listing.folder, errno);
            return false;
        }
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        entry.name.assign(name);
        entry.attributes.reset();
        entry.id.reset();
        struct stat st;
        if (::fstatat(::dirfd(listing.dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            entry.kind = EntryKind::unknown;
            entry.size = 0;
            entry.mtime = 0.0;
            return true;
        }
        entry.kind = kind_of(st.st_mode);
        entry.size = static_cast<std::int64_t>(st.st_size);
        entry.mtime =
            static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
        entry.id =
            FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
        return true;
    }
}

void native_close(NativeListing* listing) noexcept {
    if (listing == nullptr)
        return;
    ::closedir(listing->dir);
    delete listing;
}

void listing_failure(const path_text& folder, long code) {
    throw WalkError("cannot read the listing of folder '" + folder +
                    "': " + std::strerror(static_cast<int>(code)));
}

} // namespace listing_detail

void expose_placeholders() noexcept {
    // No placeholders are hidden from a POSIX process.
}

bool folder_exists(const path_text& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (errno != ENAMETOOLONG)
        return false;
    // Too long for stat(): a folder that can be opened exists.
    const int fd = posix_detail::open_folder(path);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace ostrel
