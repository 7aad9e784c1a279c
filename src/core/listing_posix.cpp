// POSIX listings. A root is open()ed by its path with O_DIRECTORY, following links (a path longer
// than the system allows is opened piecewise with openat); every folder below it is opened from
// the folder above it, held open for the purpose, by name with openat(parent, name, O_DIRECTORY
// | O_NOFOLLOW). Then fdopendir, and per entry one readdir and one fstatat(dirfd, name,
// AT_SYMLINK_NOFOLLOW), which also gives the entry's identity. No attributes. A folder on another
// device than the one it was listed in is checked with fstatfs, and a pseudo file system (proc,
// sysfs, ...) counts as a folder that can't be opened. Only for the walk's rare trash names is a
// folder looked at further, through an O_PATH descriptor: whether it is a mount's top, and
// whether a subfolder has a trash's shape.
#include "core/listing.h"
#include "core/listing_p.h"
#include "core/native_posix.h"
#include "core/trash_places.h"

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

struct Listing::State {
    DIR* dir = nullptr;
    path_text folder;
    bool started = false; // an entry other than "." and ".." was read
};

void Listing::Deleter::operator()(State* state) const noexcept {
    ::closedir(state->dir);
    delete state;
}

struct HeldFolder {
    DIR* dir = nullptr;
};

namespace platform {

namespace {

// Folders held open at once, over every walk in the process. Each waits for a subfolder listed
// in it; a tree that branches at every level of a deep chain would otherwise hold one per level.
// Past the limit a folder is reached from the nearest held one above it, one name at a time.
constexpr int MAX_HELD = 128;
std::atomic<int> g_held{0};

constexpr int below_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// For looking at a folder and its names without reading it.
constexpr int path_flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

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

// The folder's descriptor, opened with `flags` (below_flags or path_flags): from the held folder
// above it, or else its root part by path, then down one name at a time, never through a link;
// -1 where it can't be reached.
int reach(const FolderPlace& place, int flags) {
    const path_text& path = place.path;
    int fd = -1;
    bool own = true; // fd is ours to close, not the base's
    if (place.base) {
        fd = ::dirfd(place.base->dir);
        own = false;
    } else {
        fd = platform::open_folder(path.substr(0, place.below));
        if (fd < 0) {
            return -1;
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
        const int next = ::openat(fd, name.c_str(), flags);
        if (own) {
            ::close(fd);
        }
        if (next < 0) {
            return -1;
        }
        fd = next;
        own = true;
        pos = end;
    }
    if (!own) {
        // The place is the held folder itself.
        fd = ::openat(fd, ".", flags);
    }
    return fd;
}

} // namespace

ListingState open_listing(const FolderPlace& place, bool& passed_over) {
    const path_text& path = place.path;
    const int fd = reach(place, below_flags);
    if (fd < 0) {
        return nullptr;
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
    return ListingState(new Listing::State{dir, path});
}

Next next_entry(Listing::State& listing, Entry& entry) {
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
            entry.changed = 0;
            return Next::entry;
        }
        entry.kind = kind_of(st.st_mode);
        entry.size = static_cast<std::int64_t>(st.st_size);
        entry.mtime =
            static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
        entry.id =
            FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
        entry.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 +
                        static_cast<std::int64_t>(st.st_ctim.tv_nsec);
        return Next::entry;
    }
}

FolderHold hold_listing(ListingState& listing) {
    if (!listing || g_held.fetch_add(1) >= MAX_HELD) {
        g_held.fetch_sub(1);
        return {};
    }
    auto* hold = new (std::nothrow) HeldFolder{listing->dir};
    if (hold == nullptr) {
        g_held.fetch_sub(1);
        return {};
    }
    delete listing.release(); // its folder is the hold's now
    return FolderHold(hold, [](const HeldFolder* h) {
        ::closedir(h->dir);
        delete h;
        g_held.fetch_sub(1);
    });
}

void listing_failure(const path_text& folder, long code) {
    throw WalkError("cannot read the listing of folder '" + folder +
                    "': " + std::strerror(static_cast<int>(code)));
}

bool through_link(const path_text& root) {
    char* real = ::realpath(root.c_str(), nullptr);
    if (real == nullptr) {
        return false;
    }
    const bool differs = root != real;
    std::free(real);
    return differs;
}

bool is_top(const path_text& root, const std::optional<FileId>&) {
    return root == "/" || at_mount_top(FolderPlace{root, {}, root.size(), false});
}

bool at_mount_top(const FolderPlace& folder) {
    const int fd = reach(folder, path_flags);
    if (fd < 0) {
        return false;
    }
    const bool top = is_mount_top(fd);
    ::close(fd);
    return top;
}

bool trash_shaped(const FolderPlace& folder, const path_text& name) {
    const int parent = reach(folder, path_flags);
    if (parent < 0) {
        return false;
    }
    const int fd = ::openat(parent, name.c_str(), path_flags);
    ::close(parent);
    if (fd < 0) {
        return false;
    }
    auto holds_folder = [fd](const char* inside) {
        struct stat st {};
        return ::fstatat(fd, inside, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    };
    const bool shaped = holds_folder("files") && holds_folder("info");
    ::close(fd);
    return shaped;
}

} // namespace platform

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
    const int fd = platform::open_folder(path);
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

std::optional<FileId> user_trash_identity() {
    const std::optional<path_text> trash = user_trash_folder();
    if (!trash) {
        return std::nullopt;
    }
    const std::optional<FolderFound> found = find_folder(*trash);
    return found ? found->id : std::nullopt;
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
    const int fd = platform::open_folder(path);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace ostrel
