#include "core/keep.h"
#include "core/listing.h"
#include "core/posix_fd.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <sys/vfs.h>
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

} // namespace posix_detail

namespace listing_detail {

struct NativeListing {
    DIR* dir = nullptr;
    path_text folder;
    bool started = false; // an entry other than "." and ".." was read
};

struct NativeHold {
    DIR* dir = nullptr;
};

namespace {

// Folders held open at once, over every walk in the process. Each waits for a subfolder listed
// in it; a tree that branches at every level of a deep chain would otherwise hold one per level.
// Past the limit a folder is reached from the nearest held one above it, one name at a time.
constexpr int MAX_HELD = 128;
std::atomic<int> g_held{0};

constexpr int below_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// File systems that describe the running system rather than hold files: their listings change
// under the walk, some can't be read, and reading their files has side effects.
bool is_pseudo(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0:     // proc
    case 0x62656572: // sysfs
    case 0x1cd1:     // devpts
    case 0x27e0eb:   // cgroup
    case 0x63677270: // cgroup2
    case 0x64626720: // debugfs
    case 0x74726163: // tracefs
    case 0x73636673: // securityfs
    case 0x6165676c: // pstore
    case 0xcafe4a11: // bpf
    case 0x62656570: // configfs
    case 0x65735543: // fusectl
        return true;
    default:
        return false;
    }
}

// devtmpfs reports tmpfs's magic; it is told apart by being mounted on /dev, the only place a
// system mounts it. Checked by the device of /dev itself, once.
bool is_dev(int fd) {
    static const std::optional<dev_t> dev = [] {
        struct stat st {};
        return ::stat("/dev", &st) == 0 ? std::optional<dev_t>(st.st_dev) : std::nullopt;
    }();
    struct stat st {};
    return dev && ::fstat(fd, &st) == 0 && st.st_dev == *dev;
}

EntryKind kind_of(mode_t mode) {
    if (S_ISLNK(mode)) {
        return EntryKind::symlink;
    }
    if (S_ISDIR(mode)) {
        return EntryKind::directory;
    }
    if (S_ISREG(mode)) {
        return EntryKind::regular;
    }
    return EntryKind::other;
}

} // namespace

NativeListing* native_open(const FolderPlace& place, bool& passed_over) {
    const path_text& path = place.path;
    int fd = -1;
    bool own = true; // fd is ours to close, not the base's
    if (place.base) {
        fd = ::dirfd(place.base->dir);
        own = false;
    } else {
        fd = posix_detail::open_folder(path.substr(0, place.below));
        if (fd < 0) {
            return nullptr;
        }
    }
    // Down one name at a time, never through a link.
    std::size_t pos = place.below;
    while (pos < path.size()) {
        if (path[pos] == '/') {
            ++pos;
            continue;
        }
        std::size_t end = path.find('/', pos);
        if (end == path_text::npos) {
            end = path.size();
        }
        const path_text name = path.substr(pos, end - pos);
        const int next = ::openat(fd, name.c_str(), below_flags);
        if (own) {
            ::close(fd);
        }
        if (next < 0) {
            return nullptr;
        }
        fd = next;
        own = true;
        pos = end;
    }
    if (!own) {
        // The place is the held folder itself.
        fd = ::openat(fd, ".", below_flags);
        if (fd < 0) {
            return nullptr;
        }
    }
    if (place.crossing && (is_pseudo(fd) || is_dev(fd))) {
        ::close(fd);
        passed_over = true;
        return nullptr;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return nullptr;
    }
    return new NativeListing{dir, path};
}

Next native_next(NativeListing& listing, Entry& entry) {
    for (;;) {
        errno = 0;
        const dirent* d = ::readdir(listing.dir);
        if (d == nullptr) {
            if (errno == 0) {
                return Next::end;
            }
            // Some folders hand out "." and ".." and then refuse the rest (/proc/1/map_files):
            // nothing of them could be read.
            if (!listing.started) {
                return Next::unreadable;
            }
            listing_failure(listing.folder, errno);
        }
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        listing.started = true;
        entry.name.assign(name);
        entry.attributes.reset();
        entry.id.reset();
        struct stat st;
        if (::fstatat(::dirfd(listing.dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            entry.kind = EntryKind::unknown;
            entry.size = 0;
            entry.mtime = 0.0;
            return Next::entry;
        }
        entry.kind = kind_of(st.st_mode);
        entry.size = static_cast<std::int64_t>(st.st_size);
        entry.mtime =
            static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
        entry.id =
            FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
        return Next::entry;
    }
}

void native_close(NativeListing* listing) noexcept {
    if (listing == nullptr) {
        return;
    }
    ::closedir(listing->dir);
    delete listing;
}

NativeHold* native_hold(NativeListing* listing) noexcept {
    if (listing == nullptr || g_held.fetch_add(1) >= MAX_HELD) {
        g_held.fetch_sub(1);
        return nullptr;
    }
    auto* hold = new (std::nothrow) NativeHold{listing->dir};
    if (hold == nullptr) {
        g_held.fetch_sub(1);
        return nullptr;
    }
    delete listing;
    return hold;
}

void native_release(const NativeHold* hold) noexcept {
    if (hold == nullptr) {
        return;
    }
    ::closedir(hold->dir);
    delete hold;
    g_held.fetch_sub(1);
}

void listing_failure(const path_text& folder, long code) {
    throw WalkError("cannot read the listing of folder '" + folder +
                    "': " + std::strerror(static_cast<int>(code)));
}

} // namespace listing_detail

void expose_placeholders() noexcept {
    // No placeholders are hidden from a POSIX process.
}

std::optional<FolderFound> find_folder(const path_text& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            return std::nullopt;
        }
        return FolderFound{
            FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}};
    }
    if (errno != ENAMETOOLONG) {
        return std::nullopt;
    }
    const int fd = posix_detail::open_folder(path);
    if (fd < 0) {
        return std::nullopt;
    }
    FolderFound found;
    if (::fstat(fd, &st) == 0) {
        found.id =
            FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }
    ::close(fd);
    return found;
}

bool _through_link(const path_text& root) {
    char* real = ::realpath(root.c_str(), nullptr);
    if (real == nullptr) {
        return false;
    }
    const bool differs = root != real;
    std::free(real);
    return differs;
}

bool _is_top(const path_text& root, const std::optional<FileId>& id) {
    if (root == "/") {
        return true;
    }
    const auto slash = root.rfind('/');
    if (!id || slash == path_text::npos) {
        return false;
    }
    const path_text parent = slash == 0 ? path_text("/") : root.substr(0, slash);
    struct stat st;
    return ::stat(parent.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) != id->device;
}

std::optional<FileId> user_trash_identity() {
    path_text data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        data = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        data = path_text(home) + "/.local/share";
    } else {
        return std::nullopt;
    }
    struct stat st;
    if (::stat((data + "/Trash").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return std::nullopt;
    }
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<OnDisk> _on_disk(const path_text& path) {
    struct stat st;
    if (posix_detail::lstat_path(path, st) != 0) {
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
    if (posix_detail::lstat_path(path, st) == 0) {
        return false;
    }
    return errno == ENOENT || errno == ENOTDIR;
}

bool folder_exists(const path_text& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    if (errno != ENAMETOOLONG) {
        return false;
    }
    // Too long for stat(): a folder that can be opened exists.
    const int fd = posix_detail::open_folder(path);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace ostrel
