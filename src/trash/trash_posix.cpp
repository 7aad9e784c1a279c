// The freedesktop.org trash on Linux and other POSIX desktops, on the raw bytes of every name.
//
// Neither Qt nor GIO serves here. Qt 6.4's QFile::moveToTrash reports success with an empty
// .trashinfo on a full disk, retries for ever when the note can't be created, writes Path=
// unescaped (a newline in a name adds lines), follows a planted .Trash-<uid> link and falls back
// to the working folder when the data home is missing. GIO is careful about the links and the
// escaping, but it still probes "name.2", "name.3", ... one by one (5,000 files named LICENSE
// cost 12.5 million probes), gives up on names whose note would exceed the name limit, and it
// would add GLib to the program for this one call. Doing it here also keeps names that are not
// UTF-8 byte for byte.
//
// The order of a move: reach the file's folder from "/" without following any link; pick the
// trash of the file's own mount (the home trash, else the volume's $topdir/.Trash/$uid or
// $topdir/.Trash-$uid, each checked the way the trash rules demand); claim a note with O_EXCL,
// write it whole, flush it and read it back; only then rename the file, refusing to replace
// anything, and drop the note again when the rename fails. Nothing is ever copied and deleted.
//
// The order of a restore: the entry in the trash's files/ must still be the file that went in
// (identity and size); the original folder is reached from the file's root as a move reaches it,
// never through a link below the root, and made again where it is gone; the entry is renamed
// back refusing to replace anything, what landed is looked at once more, and only then is the
// note dropped.
#include "core/native_posix.h"
#include "core/paths.h"
#include "core/trash_places.h"
#include "trash/trash.h"
#include "trash/trash_p.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <memory>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ostrel {

namespace {

constexpr std::string_view NOTE_SUFFIX = ".trashinfo";
// Random names make a second collision about as likely as guessing 31 bits, so this bound is
// only ever reached when something keeps failing in the same way.
constexpr int NAME_ATTEMPTS = 16;
// A batch ends after this many files or this much time, whichever comes first, so that a
// caller showing progress hears back often.
// The folders of a batch stay open until its renames are done; a few hundred of them keep well
// inside the common limit of 1,024 descriptors.
constexpr std::size_t BATCH_FILES = 2048;
constexpr std::size_t BATCH_FOLDERS = 256;
constexpr double BATCH_SECONDS = 0.15;

// The system's code behind the last message made on this thread, so that a failure can be told
// to the user in their language; the messages themselves stay as the system words them.
thread_local long t_code = 0;

std::string system_message(int error) {
    t_code = error;
    return std::strerror(error);
}

// The code behind the failure just made, which is then forgotten.
long take_code() {
    return std::exchange(t_code, 0);
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now and says whether that went well (a late write error can surface here).
    bool close_now() {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0;
    }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// What a name or descriptor leads to. `mount` tells mounts apart, bind mounts of one file
// system included (a rename never crosses them); kernels before 5.8 give only the device.
struct Node {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    std::uint64_t mount = 0;
    std::int64_t size = 0;
    double mtime = 0.0; // in the walk's own terms, so that an unchanged file compares equal

    bool same_file(const Node& other) const {
        return device == other.device && inode == other.inode;
    }
};

// glibc 2.36 has no name for the mount id in struct statx; it sits where the kernel puts it.
constexpr std::size_t STATX_MOUNT_ID_OFFSET = 144;
static_assert(sizeof(struct statx) >= STATX_MOUNT_ID_OFFSET + sizeof(std::uint64_t));

double seconds_of(std::int64_t seconds, std::uint32_t nanoseconds) {
    return static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9;
}

// The node of `name` in `folder` (of `folder` itself for an empty name), never following a link.
std::optional<Node> node_at(int folder, const char* name) {
    const int flags = AT_SYMLINK_NOFOLLOW | (*name == '\0' ? AT_EMPTY_PATH : 0);
    Node node;
    struct statx info {};
    if (::statx(folder, name, flags,
                STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_SIZE | STATX_MTIME |
                    STATX_MNT_ID,
                &info) == 0) {
        node.device = makedev(info.stx_dev_major, info.stx_dev_minor);
        node.inode = info.stx_ino;
        node.mode = info.stx_mode;
        node.owner = info.stx_uid;
        node.mount = node.device;
        node.size = static_cast<std::int64_t>(info.stx_size);
        node.mtime = seconds_of(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
        if (info.stx_mask & STATX_MNT_ID) {
            std::memcpy(&node.mount, reinterpret_cast<const char*>(&info) + STATX_MOUNT_ID_OFFSET,
                        sizeof node.mount);
        }
        return node;
    }
    if (errno != ENOSYS) {
        return std::nullopt;
    }
    struct stat plain {};
    if (::fstatat(folder, name, &plain, flags) != 0) {
        return std::nullopt;
    }
    node.device = plain.st_dev;
    node.inode = plain.st_ino;
    node.mode = plain.st_mode;
    node.owner = plain.st_uid;
    node.mount = plain.st_dev;
    node.size = static_cast<std::int64_t>(plain.st_size);
    node.mtime =
        seconds_of(plain.st_mtim.tv_sec, static_cast<std::uint32_t>(plain.st_mtim.tv_nsec));
    return node;
}

FileId id_of(const Node& node) {
    return FileId{static_cast<std::uint64_t>(node.device), static_cast<std::uint64_t>(node.inode)};
}

// Whether the node is still the file the scan recorded, by the rule of the check before a move.
bool is_scanned(const Node& node, const FileInfo& record) {
    return still_scanned_file(record,
                              OnDisk{S_ISREG(node.mode), id_of(node), node.size, node.mtime});
}

// Whether a file of this identity, size and time is `going` seen through another mount: its
// inode number, size and time to the nanosecond on another device. An overlay over one file
// system, a FUSE or NFS view that passes inode numbers through, show one file so far more often
// than two copies happen to match on all three.
bool seen_elsewhere(const FileId& id, std::int64_t size, double mtime, const Node& going) {
    const FileId there = id_of(going);
    return id.index == there.index && id.device != there.device && size == going.size &&
           mtime == going.mtime;
}

// mkdir -p of a root that is gone, the mode left to the user's umask as for any folder of theirs.
// The links in and above a root are the user's own and are followed, as the walk followed them.
std::optional<std::string> make_user_folders(const path_text& path) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') {
            continue;
        }
        if (::mkdir(path.substr(0, at).c_str(), 0777) != 0 && errno != EEXIST) {
            return system_message(errno);
        }
    }
    return std::nullopt;
}

std::vector<std::string> components(const path_text& folder) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < folder.size()) {
        const std::size_t slash = folder.find('/', at);
        const std::size_t end = slash == path_text::npos ? folder.size() : slash;
        if (end > at) {
            parts.push_back(folder.substr(at, end - at));
        }
        at = end + 1;
    }
    return parts;
}

// The folders that hold the files of one call, each reached one name at a time with
// O_NOFOLLOW, so that a link anywhere on the way (say a folder swapped for a link after the scan)
// is never crossed. The way starts at "/", or at the deepest scanned root above the file: the
// links in and above a root's own path are the user's choice (/home a link to /var/home) and are
// followed to reach it, as the walk followed them. The chain of the last folder is kept: the next
// file's folder usually shares most of it, and only the names beyond the shared part are opened.
// Of a deep chain only every ANCHOR_EVERY-th folder and the last KEEP_LAST stay open, so that a
// file thousands of folders deep needs a few hundred descriptors, not one per folder.
class Folders {
public:
    // With `make`, missing folders on the way are made (a restore puts a file back into the
    // folder it came from), each one name at a time below the root as it is reached.
    explicit Folders(const std::vector<path_text>& roots = {}, bool make = false) : make_(make) {
        for (const path_text& root : roots) {
            if (!root.empty() && root.front() == '/' && root != "/") {
                path_text text = root;
                while (text.size() > 1 && text.back() == '/') {
                    text.pop_back();
                }
                roots_.push_back({std::move(text), nullptr, {}});
            }
        }
    }

    // `physical`, when given, receives the folder's path with the links of its root resolved,
    // which is where the folder really lies (for a volume trash's top and its notes).
    std::optional<std::string> open(const path_text& path, std::shared_ptr<const Fd>& folder,
                                    path_text& parent, std::string& name,
                                    path_text* physical = nullptr) {
        if (path.empty() || path.front() != '/') {
            return "The path is not absolute; the file was left in place.";
        }
        const std::size_t slash = path.find_last_of('/');
        name = path.substr(slash + 1);
        parent = slash == 0 ? path_text("/") : path.substr(0, slash);
        if (name.empty() || name == "." || name == "..") {
            return "The path names no file; it was left in place.";
        }
        std::vector<std::string> parts = components(parent);
        for (const std::string& part : parts) {
            if (part == "." || part == "..") {
                return "The path is not in normal form; the file was left in place.";
            }
        }
        // The deepest root that holds the folder.
        std::size_t base = NONE;
        std::size_t base_parts = 0;
        for (std::size_t r = 0; r < roots_.size(); ++r) {
            const path_text& root = roots_[r].text;
            const bool holds = parent.size() >= root.size() &&
                               parent.compare(0, root.size(), root) == 0 &&
                               (parent.size() == root.size() || parent[root.size()] == '/');
            if (holds && (base == NONE || root.size() > roots_[base].text.size())) {
                base = r;
            }
        }
        std::shared_ptr<const Fd> start;
        path_text start_path;
        if (base == NONE) {
            if (!slash_) {
                auto root = std::make_shared<Fd>(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!*root) {
                    return system_message(errno);
                }
                slash_ = std::move(root);
            }
            start = slash_;
        } else {
            Root& root = roots_[base];
            if (!root.fd) {
                auto opened = std::make_shared<Fd>(
                    ::open(root.text.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!*opened && errno == ENOENT && make_) {
                    if (auto error = make_user_folders(root.text)) {
                        return error;
                    }
                    *opened = Fd(::open(root.text.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                }
                if (!*opened) {
                    return system_message(errno);
                }
                char* real = ::realpath(root.text.c_str(), nullptr);
                root.physical = real ? path_text(real) : root.text;
                std::free(real);
                root.fd = std::move(opened);
                ++opened_;
            }
            start = root.fd;
            start_path = root.physical == "/" ? path_text() : root.physical;
            base_parts = components(root.text).size();
            parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(base_parts));
        }
        if (base != base_) {
            base_ = base;
            parts_.clear();
            chain_.clear();
        }
        std::size_t shared = 0;
        while (shared < parts.size() && shared < parts_.size() && parts[shared] == parts_[shared]) {
            ++shared;
        }
        parts_.resize(shared);
        chain_.resize(shared);
        // Back to the nearest folder still held open.
        std::size_t from = shared;
        while (from > 0 && !chain_[from - 1]) {
            --from;
        }
        for (std::size_t i = from; i < parts.size(); ++i) {
            const int at = i == 0 ? start->get() : chain_[i - 1]->get();
            auto next = std::make_shared<Fd>(
                ::openat(at, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!*next && errno == ENOENT && make_ &&
                (::mkdirat(at, parts[i].c_str(), 0777) == 0 || errno == EEXIST)) {
                *next = Fd(
                    ::openat(at, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            }
            if (!*next) {
                const int error = errno;
                const std::optional<Node> node = node_at(at, parts[i].c_str());
                parts_.resize(i);
                chain_.resize(i);
                if (node && S_ISLNK(node->mode)) {
                    t_code = ELOOP;
                    return "A folder on the way to the file is a symbolic link; the file was left "
                           "in place.";
                }
                return system_message(error);
            }
            if (i < parts_.size()) {
                chain_[i] = std::move(next);
            } else {
                parts_.push_back(parts[i]);
                chain_.push_back(std::move(next));
            }
            ++opened_;
            if (i >= KEEP_LAST && (i - KEEP_LAST + 1) % ANCHOR_EVERY != 0) {
                chain_[i - KEEP_LAST].reset();
            }
        }
        folder = parts.empty() ? start : chain_.back();
        if (physical) {
            *physical = start_path;
            for (const std::string& part : parts) {
                *physical += "/" + part;
            }
            if (physical->empty()) {
                *physical = "/";
            }
        }
        return std::nullopt;
    }

    // How many folders were opened so far: each may stay open as long as a move holds it.
    std::size_t opened() const { return opened_; }

private:
    static constexpr std::size_t NONE = ~std::size_t{0};
    static constexpr std::size_t ANCHOR_EVERY = 64;
    static constexpr std::size_t KEEP_LAST = 16;

    struct Root {
        path_text text;
        std::shared_ptr<const Fd> fd;
        path_text physical;
    };
    std::vector<Root> roots_;
    bool make_ = false;
    std::shared_ptr<const Fd> slash_;
    std::size_t base_ = NONE; // the root the chain starts at; NONE for "/"
    std::vector<std::string> parts_;
    std::vector<std::shared_ptr<const Fd>> chain_; // null where let go
    std::size_t opened_ = 0;
};

// The XDG data home, as the walk knows it too (it must never list the trash the mover fills):
// $XDG_DATA_HOME when it is absolute, else ~/.local/share, with the password entry's home where
// HOME is unset or empty. Never a relative path: no trash in the working folder.
std::optional<std::string> data_home(path_text& home) {
    std::optional<path_text> found = user_data_home();
    if (!found || found->empty() || found->front() != '/') {
        return "No home folder is known for the trash; the file was left in place.";
    }
    home = std::move(*found);
    return std::nullopt;
}

// mkdir -p with 0700 for what it creates, as the base-directory rules ask for the data home.
std::optional<std::string> make_folders(const path_text& path) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') {
            continue;
        }
        const path_text prefix = path.substr(0, at);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return system_message(errno);
        }
    }
    return std::nullopt;
}

enum class Owner { any, user };

// `name` inside `folder` as a real folder (made with mkdir if missing, 0700), never a link. With
// Owner::user it must belong to the user and be writable by no one else; `exact` also asks for
// mode 0700 itself. Without `make` nothing is made: a missing folder that could be made leaves
// `out` closed and counts as good, so that asking whether a trash would take a file leaves no
// trace in the user's folders.
std::optional<std::string> trash_folder(int folder, const char* name, Owner owner, bool exact,
                                        Fd& out, bool make = true) {
    if (!make) {
        if (!node_at(folder, name)) {
            if (errno != ENOENT) {
                return std::string(name) + ": " + system_message(errno);
            }
            if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) {
                return std::string(name) + " can't be made: " + system_message(errno);
            }
            return std::nullopt;
        }
    } else if (::mkdirat(folder, name, 0700) != 0 && errno != EEXIST) {
        return system_message(errno);
    }
    Fd opened(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened) {
        const int error = errno;
        const std::optional<Node> node = node_at(folder, name);
        if (node && S_ISLNK(node->mode)) {
            t_code = ELOOP;
            return std::string(name) + " is a symbolic link, not a folder";
        }
        return std::string(name) + ": " + system_message(error);
    }
    const std::optional<Node> node = node_at(opened.get(), "");
    if (!node || !S_ISDIR(node->mode)) {
        return std::string(name) + " is not a folder";
    }
    if (owner == Owner::user) {
        if (node->owner != ::getuid()) {
            return std::string(name) + " belongs to another user";
        }
        if (exact ? (node->mode & 07777) != 0700 : (node->mode & 022) != 0) {
            return std::string(name) + " can be changed by other users";
        }
    }
    out = std::move(opened);
    return std::nullopt;
}

// Whether mkdir -p could make the folder: its nearest folder that exists is writable for us.
bool could_make(path_text path) {
    while (path.size() > 1) {
        const std::size_t slash = path.find_last_of('/');
        path = slash == 0 || slash == path_text::npos ? path_text("/") : path.substr(0, slash);
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) {
            return S_ISDIR(info.st_mode) && ::access(path.c_str(), W_OK | X_OK) == 0;
        }
        if (errno != ENOENT) {
            return false;
        }
    }
    return false;
}

struct TrashDir {
    std::size_t name_max = 0; // of the file system, once known
    path_text folder;         // for messages and trash_folder_for
    path_text top;            // the volume's top folder; empty for the home trash
    Fd files;
    Fd info;
    std::uint64_t mount = 0;
};

std::optional<std::uint64_t> home_mount();

std::optional<std::string> open_home_trash(TrashDir& trash, bool make) {
    path_text home;
    if (auto error = data_home(home)) {
        return error;
    }
    trash.folder = home + "/Trash";
    trash.top.clear();
    if (make) {
        if (auto error = make_folders(home)) {
            return "The data folder for the trash could not be created: " + *error;
        }
    } else if (struct stat info{}; ::stat(home.c_str(), &info) != 0) {
        if (errno != ENOENT || !could_make(home)) {
            return "The data folder for the trash can't be made: " + system_message(errno);
        }
        trash.mount = home_mount().value_or(0);
        return std::nullopt;
    }
    // The data home itself is the user's own setting and may be a link; below it nothing is.
    Fd base(::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!base) {
        return "The data folder for the trash could not be opened: " + system_message(errno);
    }
    Fd folder;
    if (auto error = trash_folder(base.get(), "Trash", Owner::any, false, folder, make)) {
        return "The home trash is unusable: " + *error;
    }
    if (folder) {
        for (auto [fd, name] : {std::pair{&trash.files, "files"}, std::pair{&trash.info, "info"}}) {
            if (auto error = trash_folder(folder.get(), name, Owner::any, false, *fd, make)) {
                return "The home trash is unusable: " + *error;
            }
        }
    }
    const int where = trash.files ? trash.files.get() : folder ? folder.get() : base.get();
    const std::optional<Node> files = node_at(where, "");
    if (!files) {
        return system_message(errno);
    }
    trash.mount = files->mount;
    return std::nullopt;
}

// The mount that the data home lies on, through its nearest folder that exists, for telling
// whether a file belongs in the home trash when that trash itself can't be made.
std::optional<std::uint64_t> home_mount() {
    path_text home;
    if (data_home(home)) {
        return std::nullopt;
    }
    for (;;) {
        Fd fd(::open(home.c_str(), O_PATH | O_CLOEXEC));
        if (fd) {
            const std::optional<Node> node = node_at(fd.get(), "");
            return node ? std::optional<std::uint64_t>(node->mount) : std::nullopt;
        }
        if (home == "/") {
            return std::nullopt;
        }
        const std::size_t slash = home.find_last_of('/');
        home = slash == 0 || slash == path_text::npos ? path_text("/") : home.substr(0, slash);
    }
}

// The trash folder of the volume: $topdir/.Trash/$uid when $topdir/.Trash is a real sticky
// folder, else $topdir/.Trash-$uid, a real folder of the user's with mode 0700. $topdir is the
// top folder of the file's mount, found by going up ".." from the file's folder.
std::optional<std::string> open_volume_trash(int parent_fd, const path_text& parent,
                                             std::uint64_t mount, TrashDir& trash, bool make) {
    Fd top(::openat(parent_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!top || !node_at(top.get(), "")) {
        return system_message(errno);
    }
    const std::vector<std::string> parts = components(parent);
    std::size_t levels = 0;
    // The top as the walk knows it too, so that the trash made here is one the walk leaves alone.
    while (levels < parts.size() && !platform::is_mount_top(top.get())) {
        Fd up(::openat(top.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        const std::optional<Node> up_node = up ? node_at(up.get(), "") : std::nullopt;
        if (!up_node) {
            return system_message(errno);
        }
        if (up_node->mount != mount) {
            break;
        }
        top = std::move(up);
        ++levels;
    }
    path_text top_path = "/";
    for (std::size_t i = 0; i + levels < parts.size(); ++i) {
        top_path += (i == 0 ? "" : "/") + parts[i];
    }
    const std::string uid = std::to_string(::getuid());
    const path_text base = top_path == "/" ? path_text() : top_path;

    const auto finish = [&](Fd& folder, const path_text& path) -> std::optional<std::string> {
        if (folder) {
            for (auto [fd, name] :
                 {std::pair{&trash.files, "files"}, std::pair{&trash.info, "info"}}) {
                if (auto error = trash_folder(folder.get(), name, Owner::user, false, *fd, make)) {
                    return error;
                }
            }
        }
        const int where = trash.files ? trash.files.get() : folder ? folder.get() : top.get();
        const std::optional<Node> files = node_at(where, "");
        if (!files || files->mount != mount) {
            return std::string("its files folder is on another mount");
        }
        trash.mount = mount;
        trash.folder = path;
        trash.top = top_path;
        return std::nullopt;
    };

    std::string shared_problem;
    const std::optional<Node> shared_node = node_at(top.get(), ".Trash");
    if (shared_node && S_ISDIR(shared_node->mode) && (shared_node->mode & S_ISVTX)) {
        Fd shared(::openat(top.get(), ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const std::optional<Node> opened = shared ? node_at(shared.get(), "") : std::nullopt;
        Fd user;
        if (opened && opened->same_file(*shared_node) && (opened->mode & S_ISVTX)) {
            if (auto error =
                    trash_folder(shared.get(), uid.c_str(), Owner::user, false, user, make)) {
                shared_problem = *error;
            } else if (auto problem = finish(user, base + "/.Trash/" + uid)) {
                shared_problem = *problem;
            } else {
                return std::nullopt;
            }
        }
    }
    // A .Trash that is a link, not sticky or unusable for us is passed over, as the rules ask.
    const std::string own = ".Trash-" + uid;
    Fd folder;
    std::optional<std::string> error =
        trash_folder(top.get(), own.c_str(), Owner::user, true, folder, make);
    if (!error) {
        error = finish(folder, base + "/" + own);
    }
    if (!error) {
        return std::nullopt;
    }
    std::string message = "No usable trash on this volume (" + base + "/" + own + ": " + *error;
    if (!shared_problem.empty()) {
        message += "; " + base + "/.Trash/" + uid + ": " + shared_problem;
    }
    return message + "); the file was left in place.";
}

std::string url_escaped(std::string_view path) {
    static const char* const HEX = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '/' || byte == '-' ||
                           byte == '_' || byte == '.' || byte == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0F];
        }
    }
    return out;
}

// The first `limit` bytes of `text`, cut back to the start of a UTF-8 sequence so that no
// character is split (bytes that are not UTF-8 are cut anywhere).
std::string_view cut(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    std::size_t end = limit;
    for (int back = 0;
         back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back) {
        --end;
    }
    if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80 || end == 0) {
        end = limit;
    }
    return text.substr(0, end);
}

// The name of the trash entry: the file's own name at the first attempt, after that the name
// with a short random tag before its extension ("LICENSE.k3x9qa", "report.7fz2m1.txt"); either
// cut to `budget` bytes, the extension and the tag kept.
std::string entry_name(std::string_view name, std::size_t budget, int attempt) {
    std::string tag;
    if (attempt > 0) {
        static const char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        tag = ".";
        for (int i = 0; i < 6; ++i) {
            tag += ALPHABET[::arc4random_uniform(sizeof ALPHABET - 1)];
        }
    }
    std::string_view stem = name;
    std::string_view extension;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= 16) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    if (extension.size() + tag.size() + 8 > budget) {
        stem = name;
        extension = {};
    }
    const std::size_t room =
        budget > extension.size() + tag.size() ? budget - extension.size() - tag.size() : 1;
    std::string entry(cut(stem, room));
    entry += tag;
    entry += extension;
    return entry;
}

bool write_all(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The note must be on disk as written: same size, same bytes read back.
bool reads_back(int fd, std::string_view text) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return false;
    }
    if (info.st_size != static_cast<off_t>(text.size())) {
        errno = EIO;
        return false;
    }
    std::string back(text.size(), '\0');
    std::size_t done = 0;
    while (done < back.size()) {
        const ssize_t n =
            ::pread(fd, back.data() + done, back.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            errno = n == 0 ? EIO : errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (back != text) {
        errno = EIO;
        return false;
    }
    return true;
}

std::string deletion_date() {
    char date[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return date;
}

// One file on its way to the trash.
struct Move {
    path_text path;
    path_text parent;
    path_text physical; // the parent with the links of its root resolved
    std::shared_ptr<const Fd> folder;
    std::string name;
    Node node;
    TrashDir* trash = nullptr;
    std::string note;  // the note's contents
    std::string entry; // the name claimed in files/ and, with NOTE_SUFFIX, in info/
    bool claimed = false;
};

// The trashes of one call, opened once: the home trash, and one per other mount met. Without
// `make` they are only looked at, and nothing is made.
class Trashes {
public:
    explicit Trashes(bool make = true) : make_(make) {}

    std::optional<std::string> pick(Move& move) {
        if (!home_tried_) {
            home_tried_ = true;
            home_error_ = open_home_trash(home_, make_);
            if (home_error_) {
                home_mount_ = home_mount();
            }
        }
        if (!home_error_ && home_.mount == move.node.mount) {
            move.trash = &home_;
            return std::nullopt;
        }
        if (home_error_ && (!home_mount_ || *home_mount_ == move.node.mount)) {
            return home_error_;
        }
        if (auto refused = refused_.find(move.node.mount); refused != refused_.end()) {
            return refused->second;
        }
        auto found = volumes_.find(move.node.mount);
        if (found == volumes_.end()) {
            auto trash = std::make_unique<TrashDir>();
            if (auto error = open_volume_trash(move.folder->get(), move.physical, move.node.mount,
                                               *trash, make_)) {
                // Asked once per volume and call: the next file there gets the same answer.
                refused_.emplace(move.node.mount, *error);
                return error;
            }
            found = volumes_.emplace(move.node.mount, std::move(trash)).first;
        }
        move.trash = found->second.get();
        return std::nullopt;
    }

    std::vector<TrashDir*> all() {
        std::vector<TrashDir*> list;
        if (!home_error_ && home_tried_) {
            list.push_back(&home_);
        }
        for (auto& [mount, trash] : volumes_) {
            list.push_back(trash.get());
        }
        return list;
    }

private:
    bool make_ = true;
    bool home_tried_ = false;
    TrashDir home_;
    std::optional<std::string> home_error_;
    std::optional<std::uint64_t> home_mount_;
    std::map<std::uint64_t, std::unique_ptr<TrashDir>> volumes_;
    std::map<std::uint64_t, std::string> refused_;
};

// Finds the file: its folder, reached without links below its root, and what its name leads to.
std::optional<std::string> locate(const path_text& path, Folders& folders, Move& move) {
    move.path = path;
    if (auto error = folders.open(path, move.folder, move.parent, move.name, &move.physical)) {
        return error;
    }
    const std::optional<Node> node = node_at(move.folder->get(), move.name.c_str());
    if (!node) {
        return system_message(errno);
    }
    move.node = *node;
    return std::nullopt;
}

std::optional<std::string> begin_move(const path_text& path, Folders& folders, Trashes& trashes,
                                      Move& move) {
    if (auto error = locate(path, folders, move)) {
        return error;
    }
    if (auto error = trashes.pick(move)) {
        return error;
    }
    std::string_view original = path;
    path_text below_top;
    if (!move.trash->top.empty()) {
        // A volume trash records the path below its top folder, so the volume can be mounted
        // elsewhere and still restore. The top is where the folder really lies, links resolved.
        below_top = move.physical == "/" ? "/" + move.name : move.physical + "/" + move.name;
        below_top.erase(0, move.trash->top == "/" ? 1 : move.trash->top.size() + 1);
        original = below_top;
    }
    move.note =
        "[Trash Info]\nPath=" + url_escaped(original) + "\nDeletionDate=" + deletion_date() + "\n";
    return std::nullopt;
}

void drop_note(Move& move) {
    if (move.claimed) {
        const std::string note_name = move.entry + std::string(NOTE_SUFFIX);
        ::unlinkat(move.trash->info.get(), note_name.c_str(), 0);
        move.claimed = false;
    }
}

// Claims a free entry name with its note, written whole and read back; flushed to disk as well
// when `flush` (a batch flushes all its notes at once instead).
std::optional<std::string> claim_note(Move& move, bool flush, int& attempts) {
    std::size_t& name_max = move.trash->name_max;
    if (name_max == 0) {
        struct statfs limits {};
        name_max = ::fstatfs(move.trash->info.get(), &limits) == 0 && limits.f_namelen > 0
                       ? static_cast<std::size_t>(limits.f_namelen)
                       : 255;
    }
    if (name_max < NOTE_SUFFIX.size() + 16) {
        return "The trash's file system allows only very short names; the file was left in place.";
    }
    const std::size_t budget = name_max - NOTE_SUFFIX.size();
    for (; attempts < NAME_ATTEMPTS; ++attempts) {
        move.entry = entry_name(move.name, budget, attempts);
        const std::optional<Node> taken = node_at(move.trash->files.get(), move.entry.c_str());
        if (taken) {
            continue;
        }
        const std::string note_name = move.entry + std::string(NOTE_SUFFIX);
        Fd fd(::openat(move.trash->info.get(), note_name.c_str(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST) {
                continue;
            }
            return "The trash note could not be created: " + system_message(errno) +
                   "; the file was left in place.";
        }
        move.claimed = true;
        const bool good = write_all(fd.get(), move.note) && (!flush || ::fsync(fd.get()) == 0) &&
                          reads_back(fd.get(), move.note);
        int error = errno;
        const bool closed = fd.close_now();
        if (!closed && good) {
            error = errno;
        }
        if (!good || !closed) {
            drop_note(move);
            return "The trash note could not be written: " + system_message(error) +
                   "; the file was left in place.";
        }
        return std::nullopt;
    }
    return "No free name in the trash; the file was left in place.";
}

// rename() that refuses to replace an existing target. On a file system that lacks the flag, a
// check right before a plain rename.
int rename_no_replace(int from_dir, const char* from, int to_dir, const char* to) {
    if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    if (node_at(to_dir, to)) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT) {
        return -1;
    }
    return ::renameat(from_dir, from, to_dir, to);
}

platform::TrashRename g_rename = rename_no_replace;

// Where a file is after a rename that answered with an error: a rename can happen and still
// report failure (EIO from a file system that did the work, ENOENT from NFS replaying a rename
// it already did), so the answer alone says nothing.
enum class Site { source, trash, unclear };
Site where_is(const Move& move) {
    const std::optional<Node> at_source = node_at(move.folder->get(), move.name.c_str());
    const std::optional<Node> in_trash = node_at(move.trash->files.get(), move.entry.c_str());
    const bool here = at_source && at_source->same_file(move.node);
    const bool there = in_trash && in_trash->same_file(move.node);
    if (here && !there) {
        return Site::source;
    }
    if (there && !here) {
        return Site::trash;
    }
    return Site::unclear;
}

// Renames the file into the trash under its claimed name. The name is taken afresh only when
// someone took it in between; then the new note is flushed on its own. A note is dropped only
// once the file is known to be still in its place: a note without its file is a harmless line in
// a trash tool, a file without its note can't be listed or restored by any.
std::optional<std::string> finish_move(Move& move, int& attempts) {
    for (;;) {
        if (g_rename(move.folder->get(), move.name.c_str(), move.trash->files.get(),
                     move.entry.c_str()) == 0) {
            break;
        }
        const int error = errno;
        const Site where = where_is(move);
        if (where == Site::trash) {
            break;
        }
        if (where == Site::unclear) {
            move.claimed = false;
            return system_message(error) + "; the file may be in the trash as " +
                   move.trash->folder + "/files/" + move.entry + ", whose note was kept";
        }
        drop_note(move);
        if (error != EEXIST) {
            if (error == EXDEV) {
                t_code = EXDEV;
                return "The file is on another file system than its trash; it was left in place.";
            }
            return system_message(error);
        }
        ++attempts;
        if (auto failure = claim_note(move, true, attempts)) {
            return failure;
        }
    }
    // The file that went must be the one examined before; a name swapped in between goes back.
    const std::optional<Node> landed = node_at(move.trash->files.get(), move.entry.c_str());
    if (!landed || !landed->same_file(move.node)) {
        if (rename_no_replace(move.trash->files.get(), move.entry.c_str(), move.folder->get(),
                              move.name.c_str()) == 0) {
            drop_note(move);
            return std::string("The file changed while it was being moved; it was put back.");
        }
        return "The file changed while it was being moved and is now in the trash as " +
               move.trash->folder + "/files/" + move.entry;
    }
    move.claimed = false;
    return std::nullopt;
}

// Takes a file that went back out of the trash to its place, refusing to replace anything there,
// and only then drops its note. Nothing when it is back.
std::optional<std::string> put_back(Move& move) {
    const int failed = g_rename(move.trash->files.get(), move.entry.c_str(), move.folder->get(),
                                move.name.c_str());
    if (failed == 0 || where_is(move) == Site::source) {
        move.claimed = true;
        drop_note(move);
        return std::nullopt;
    }
    return "It could not be put back and is in the trash as " + move.trash->folder + "/files/" +
           move.entry;
}

double seconds_now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// What a checked move looks at besides the file: whether a copy of its group that stays is still
// the file that was scanned. The copies are reached like the files, never through a link below
// their root, with a chain of folders of their own.
class Stays {
public:
    explicit Stays(const MoveOrder& order) : order_(order), folders_(order.roots) {
        for (std::size_t i = 0; i < order.files.size(); ++i) {
            if (order.group[i] != MoveOrder::NO_GROUP) {
                goers_[order.group[i]].push_back(&order.files[i]);
            }
        }
    }

    // Whether another member of the group, going or staying, is recorded as this very file seen
    // through another mount (seen_elsewhere). Such a file never goes: a move through one name
    // leaves the other showing a file that is no longer there (an overlay's merged view keeps
    // it in its cache when its upper folder changes), which would later pass for a copy that
    // stays. Nothing is lost by it: two names of one file waste no space.
    bool has_alias(std::size_t group, const Node& going) const {
        if (group == MoveOrder::NO_GROUP || group >= order_.stays.size()) {
            return false;
        }
        const auto alias = [&](const FileInfo& member) {
            return member.id && seen_elsewhere(*member.id, member.size, member.mtime, going);
        };
        for (const FileInfo& copy : order_.stays[group]) {
            if (alias(copy)) {
                return true;
            }
        }
        if (const auto it = goers_.find(group); it != goers_.end()) {
            for (const FileInfo* member : it->second) {
                if (alias(*member)) {
                    return true;
                }
            }
        }
        return false;
    }

    // `going`: the file about to go or just gone; a copy that is it seen through another mount
    // (seen_elsewhere) does not count.
    bool one_left(std::size_t group, const Node& going) {
        if (group == MoveOrder::NO_GROUP || group >= order_.stays.size()) {
            return true;
        }
        for (const FileInfo& copy : order_.stays[group]) {
            std::shared_ptr<const Fd> folder;
            path_text parent;
            std::string name;
            const path_text path = normalise<path_char>(copy.path, native_style);
            if (folders_.open(path, folder, parent, name)) {
                continue;
            }
            const std::optional<Node> node = node_at(folder->get(), name.c_str());
            if (node && is_scanned(*node, copy) &&
                !seen_elsewhere(id_of(*node), node->size, node->mtime, going)) {
                return true;
            }
        }
        return false;
    }

private:
    const MoveOrder& order_;
    Folders folders_;
    std::map<std::size_t, std::vector<const FileInfo*>> goers_; // by group
};

// The moves of one call, in batches: claim and write the notes of a batch, flush them together,
// then move the files one by one. With an order, each file is looked at on the folder it is
// renamed from right before its own rename, and the copies of its group that stay before and
// after it.
Landing landing_of(const Move& move) {
    if (!move.trash || move.entry.empty()) {
        return {};
    }
    return {move.trash->folder + "/files/" + move.entry,
            move.trash->folder + "/info/" + move.entry + std::string(NOTE_SUFFIX)};
}

std::size_t run_moves(const std::vector<path_text>& paths, const MoveOrder* order,
                      const MoveReport& done, const std::function<bool()>& stop,
                      const BatchHook& hook = {}) {
    static const std::vector<path_text> no_roots;
    Folders folders(order ? order->roots : no_roots);
    Trashes trashes;
    std::optional<Stays> stays;
    if (order) {
        stays.emplace(*order);
    }
    std::size_t next = 0;
    while (next < paths.size()) {
        const std::size_t first = next;
        const double started = seconds_now();
        const std::size_t folders_before = folders.opened();
        std::vector<Move> moves;
        std::vector<std::optional<std::string>> failures;
        std::vector<long> codes;
        std::vector<int> attempts;
        while (next < paths.size() && moves.size() < BATCH_FILES &&
               folders.opened() - folders_before < BATCH_FOLDERS &&
               (moves.empty() || seconds_now() - started < BATCH_SECONDS)) {
            Move& move = moves.emplace_back();
            failures.emplace_back();
            attempts.push_back(0);
            take_code();
            failures.back() = begin_move(paths[next], folders, trashes, move);
            if (!failures.back()) {
                failures.back() = claim_note(move, false, attempts.back());
            }
            codes.push_back(take_code());
            ++next;
        }
        // The caller hears of the batch before its notes are flushed, so that what it writes
        // down about the batch goes to disk with them, in the same flush.
        std::vector<SettledMove> settled;
        std::vector<bool> in_plan(moves.size(), false);
        if (hook.before || hook.after) {
            std::vector<PlannedMove> planned;
            for (std::size_t i = 0; i < moves.size(); ++i) {
                if (!failures[i]) {
                    const Move& move = moves[i];
                    in_plan[i] = true;
                    planned.push_back({first + i, move.path, landing_of(move), id_of(move.node),
                                       move.node.size, move.node.mtime});
                }
            }
            if (hook.before && !planned.empty()) {
                hook.before(planned);
            }
            settled.reserve(planned.size());
        }
        std::vector<dev_t> flushed;
        for (TrashDir* trash : trashes.all()) {
            bool used = false;
            for (std::size_t i = 0; i < moves.size(); ++i) {
                used = used || (!failures[i] && moves[i].trash == trash);
            }
            if (struct stat info{}; used && ::fstat(trash->info.get(), &info) == 0) {
                flushed.push_back(info.st_dev);
            }
            if (used && ::syncfs(trash->info.get()) != 0) {
                const std::string message =
                    "The trash note could not be flushed: " + system_message(errno) +
                    "; the file was left in place.";
                const long code = take_code();
                for (std::size_t i = 0; i < moves.size(); ++i) {
                    if (!failures[i] && moves[i].trash == trash) {
                        drop_note(moves[i]);
                        failures[i] = message;
                        codes[i] = code;
                    }
                }
            }
        }
        // The caller's records on a file system of their own get a flush of their own; they
        // are the caller's comfort, so a failure there holds no file back.
        if (!hook.flush_with.empty() && !flushed.empty()) {
            Fd records(::open(hook.flush_with.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            struct stat info {};
            if (records && ::fstat(records.get(), &info) == 0 &&
                std::find(flushed.begin(), flushed.end(), info.st_dev) == flushed.end()) {
                ::syncfs(records.get());
            }
        }
        const auto settle = [&] {
            if (hook.after && !settled.empty()) {
                hook.after(settled);
            }
        };
        for (std::size_t i = 0; i < moves.size(); ++i) {
            if (stop && stop()) {
                for (std::size_t rest = i; rest < moves.size(); ++rest) {
                    if (in_plan[rest] && hook.after) {
                        settled.push_back({first + rest, std::nullopt, {}});
                    }
                    drop_note(moves[rest]);
                }
                settle();
                return first + i;
            }
            const bool planned = in_plan[i];
            Move& move = moves[i];
            MoveOutcome outcome;
            const std::size_t group = order ? order->group[first + i] : MoveOrder::NO_GROUP;
            if (!failures[i] && order) {
                // Whatever happened since the scan, or since this batch was planned (the window
                // keeps handling events while a move runs), is seen here, right before the rename.
                const std::optional<Node> now = node_at(move.folder->get(), move.name.c_str());
                if (!now || !is_scanned(*now, order->files[first + i])) {
                    drop_note(move);
                    outcome.fate = MoveFate::changed;
                } else if (stays->has_alias(group, *now)) {
                    drop_note(move);
                    outcome.fate = MoveFate::same_file;
                } else if (!stays->one_left(group, *now)) {
                    drop_note(move);
                    outcome.fate =
                        stays->one_left(group, Node{}) ? MoveFate::same_file : MoveFate::changed;
                } else {
                    move.node = *now;
                }
            }
            if (outcome.fate == MoveFate::moved) {
                if (!failures[i]) {
                    take_code();
                    failures[i] = finish_move(move, attempts[i]);
                    codes[i] = take_code();
                }
                if (failures[i]) {
                    outcome.fate = MoveFate::failed;
                    outcome.reason = *failures[i];
                    outcome.code = codes[i];
                } else if (order && !stays->one_left(group, move.node)) {
                    // One file can have two names that no identity links: an overlay's merged
                    // view and its upper folder, a FUSE pass-through, an NFS or SMB share of a
                    // local folder each give it a device and inode of their own. Only looking at
                    // the copy that stays, after this file went, shows that they were one file.
                    if (auto error = put_back(move)) {
                        outcome.fate = MoveFate::failed;
                        outcome.reason = "The copy that stays went with this file. " + *error;
                    } else {
                        outcome.fate = MoveFate::same_file;
                    }
                }
            }
            if (planned && hook.after) {
                settled.push_back({first + i, outcome, landing_of(moves[i])});
            }
            if (done) {
                done(first + i, outcome);
            }
        }
        settle();
    }
    return next;
}

} // namespace

void platform::set_trash_rename(TrashRename rename) {
    g_rename = rename ? rename : rename_no_replace;
}

std::optional<std::string> move_to_trash(const path_text& path) {
    Folders folders;
    Trashes trashes;
    Move move;
    if (auto error = begin_move(path, folders, trashes, move)) {
        return error;
    }
    int attempts = 0;
    if (auto error = claim_note(move, true, attempts)) {
        return error;
    }
    return finish_move(move, attempts);
}

std::size_t move_many_to_trash(const std::vector<path_text>& paths, const TrashOutcome& done,
                               const std::function<bool()>& stop) {
    const MoveReport report = [&](std::size_t index, const MoveOutcome& outcome) {
        if (done) {
            done(index, outcome.fate == MoveFate::moved
                            ? std::nullopt
                            : std::optional<std::string>(outcome.reason));
        }
    };
    return run_moves(paths, nullptr, report, stop);
}

std::size_t move_checked_to_trash(const MoveOrder& order, const MoveReport& done,
                                  const std::function<bool()>& stop) {
    std::vector<path_text> paths;
    paths.reserve(order.files.size());
    for (const FileInfo& file : order.files) {
        paths.push_back(normalise<path_char>(file.path, native_style));
    }
    return run_moves(paths, &order, done, stop);
}

std::optional<std::string> trash_folder_for(const path_text& path, path_text& folder) {
    Folders folders;
    Trashes trashes;
    Move move;
    if (auto error = begin_move(path, folders, trashes, move)) {
        return error;
    }
    folder = move.trash->folder;
    return std::nullopt;
}

// A file that can't be found is "reachable" here: its move fails with its own reason.
std::vector<TrashReach> platform::trash_reach(const std::vector<path_text>& paths,
                                              const std::vector<path_text>& roots) {
    Folders folders(roots);
    Trashes trashes(false);
    std::vector<TrashReach> out;
    out.reserve(paths.size());
    for (const path_text& given : paths) {
        Move move;
        const bool found = !locate(normalise<path_char>(given, native_style), folders, move);
        out.push_back(found && trashes.pick(move) ? TrashReach::no_trash : TrashReach::reachable);
    }
    return out;
}

std::size_t Trash::move(const MoveOrder& order, const MoveReport& done,
                        const std::function<bool()>& stop, const BatchHook& hook) const {
    std::vector<path_text> paths;
    paths.reserve(order.files.size());
    for (const FileInfo& file : order.files) {
        paths.push_back(normalise<path_char>(file.path, native_style));
    }
    return run_moves(paths, &order, done, stop, hook);
}

namespace {

// A trash entry as the history knows it: its folder (the trash's own, reached as the trash was
// when the file went in, links and all) and what its name leads to now.
struct Entry {
    std::shared_ptr<const Fd> folder;
    std::string name;
    std::optional<Node> node;
};

// The trash folders of one restore, each opened once: a clean-up's files share a few.
class TrashFolders {
public:
    std::shared_ptr<const Fd> open(const path_text& folder) {
        auto& held = open_[folder];
        if (!held || !*held) {
            held = std::make_shared<const Fd>(
                ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        }
        return held;
    }

private:
    std::map<path_text, std::shared_ptr<const Fd>> open_;
};

Entry entry_of(const path_text& file, TrashFolders& folders) {
    Entry entry;
    const std::size_t slash = file.find_last_of('/');
    if (slash == path_text::npos || slash + 1 == file.size()) {
        return entry;
    }
    entry.name = file.substr(slash + 1);
    entry.folder = folders.open(slash == 0 ? path_text("/") : file.substr(0, slash));
    if (*entry.folder) {
        entry.node = node_at(entry.folder->get(), entry.name.c_str());
    }
    return entry;
}

// Whether what lies in the trash under the entry's name is still the file that was moved there:
// the same identity and size. Emptied, restored by a file manager, or replaced, it is not.
bool still_trashed(const std::optional<Node>& node, const TrashedFile& file) {
    return node && S_ISREG(node->mode) && id_of(*node) == file.id && node->size == file.size;
}

std::vector<path_text> roots_of(const TrashedFile& file) {
    return file.root.empty() ? std::vector<path_text>{} : std::vector<path_text>{file.root};
}

// Drops the note of an entry that has left the trash, as a file manager's restore does; only a
// regular file under the note's own name goes.
void drop_restored_note(const path_text& note, TrashFolders& trash) {
    Entry entry = entry_of(note, trash);
    if (entry.node && S_ISREG(entry.node->mode) && entry.name.ends_with(NOTE_SUFFIX)) {
        ::unlinkat(entry.folder->get(), entry.name.c_str(), 0);
    }
}

RestoreOutcome failed_restore(std::string reason) {
    return {RestoreFate::failed, std::move(reason), take_code()};
}

RestoreOutcome restore_one(const TrashedFile& file, Folders& folders, TrashFolders& trash) {
    take_code();
    Entry entry = entry_of(file.landing.file, trash);
    if (!still_trashed(entry.node, file)) {
        return {RestoreFate::gone, {}, 0};
    }
    std::shared_ptr<const Fd> folder;
    path_text parent;
    std::string name;
    const path_text original = normalise<path_char>(file.original, native_style);
    if (auto error = folders.open(original, folder, parent, name)) {
        return failed_restore(*error);
    }
    if (node_at(folder->get(), name.c_str())) {
        return {RestoreFate::taken, {}, 0};
    }
    if (g_rename(entry.folder->get(), entry.name.c_str(), folder->get(), name.c_str()) != 0) {
        const int error = errno;
        const std::optional<Node> there = node_at(folder->get(), name.c_str());
        const std::optional<Node> left = node_at(entry.folder->get(), entry.name.c_str());
        // A rename can do its work and still report failure: where the file is decides.
        if (!there || !there->same_file(*entry.node) || (left && left->same_file(*entry.node))) {
            if (error == EEXIST) {
                return {RestoreFate::taken, {}, 0};
            }
            return failed_restore(system_message(error));
        }
    }
    // The entry could have been swapped between the look and the rename: what came out must be
    // the file that went in, or it goes back where it was.
    const std::optional<Node> back = node_at(folder->get(), name.c_str());
    if (!back || !back->same_file(*entry.node)) {
        if (back && rename_no_replace(folder->get(), name.c_str(), entry.folder->get(),
                                      entry.name.c_str()) == 0) {
            return {RestoreFate::gone, {}, 0};
        }
        return failed_restore("The trash entry changed while it was being restored; what came "
                              "out is at " +
                              original);
    }
    drop_restored_note(file.landing.note, trash);
    return {RestoreFate::restored, {}, 0};
}

} // namespace

std::vector<RestoreOutcome> Trash::restore(const std::vector<TrashedFile>& files) const {
    std::vector<RestoreOutcome> out;
    out.reserve(files.size());
    // One chain of folders per root, kept while files of that root follow one another.
    std::optional<Folders> folders;
    path_text root;
    TrashFolders trash;
    for (const TrashedFile& file : files) {
        if (!folders || root != file.root) {
            folders.emplace(roots_of(file), true);
            root = file.root;
        }
        out.push_back(restore_one(file, *folders, trash));
    }
    return out;
}

Whereabouts Trash::where(const TrashedFile& file) const {
    TrashFolders trash;
    if (still_trashed(entry_of(file.landing.file, trash).node, file)) {
        return Whereabouts::in_trash;
    }
    Folders folders(roots_of(file));
    std::shared_ptr<const Fd> folder;
    path_text parent;
    std::string name;
    if (!folders.open(normalise<path_char>(file.original, native_style), folder, parent, name)) {
        const std::optional<Node> node = node_at(folder->get(), name.c_str());
        if (node && S_ISREG(node->mode) && id_of(*node) == file.id) {
            return Whereabouts::in_place;
        }
    }
    return Whereabouts::nowhere;
}

void Trash::drop_stray_note(const TrashedFile& file) const {
    if (file.landing.note.empty()) {
        return;
    }
    TrashFolders trash;
    const Entry entry = entry_of(file.landing.file, trash);
    struct stat there {};
    if (!entry.folder || !*entry.folder || entry.node ||
        ::fstatat(entry.folder->get(), entry.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 ||
        errno != ENOENT) {
        return; // something is there, or the look failed: the note may still describe it
    }
    drop_restored_note(file.landing.note, trash);
}

} // namespace ostrel
