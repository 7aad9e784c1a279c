// POSIX reading: open() without following a link and without blocking, then fstat, whose
// answer also gives identity() and stamp() without a call of their own.
#include "core/native_posix.h"
#include "core/reading.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {

// Opened without blocking, since open() of a FIFO put in a walked file's place waits for a
// writer that never comes (and a device node may block or have side effects). A link put in its
// place is not followed: its target is some other file, which would pair with itself. Only a
// regular file is kept; its reads then block as usual.
constexpr int OPEN_FLAGS = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;

FileStamp stamp_from(const struct stat& st) {
    auto ns = [](const timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::int64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

int regular_only(int fd, std::optional<FileId>& id, std::optional<FileStamp>& stamp) {
    if (fd < 0) {
        return fd;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    stamp = stamp_from(st);
    // O_NONBLOCK stays set: Linux's local file systems ignore it for regular files, and
    // clearing it would cost a call per file. Where a file system does honour it, the first
    // read that refuses to wait clears it (InputFile::read).
    return fd;
}

int open_file(const path_text& path, std::optional<FileId>& id, std::optional<FileStamp>& stamp) {
    const int fd = ::open(path.c_str(), OPEN_FLAGS);
    if (fd >= 0 || errno != ENAMETOOLONG) {
        return regular_only(fd, id, stamp);
    }
    const auto slash = path.rfind('/');
    if (slash == path_text::npos || slash == 0 || path.size() - slash - 1 >= PATH_MAX) {
        return -1;
    }
    const int base = platform::open_folder(path.substr(0, slash));
    if (base < 0) {
        return -1;
    }
    const int fd2 = ::openat(base, path.c_str() + slash + 1, OPEN_FLAGS);
    ::close(base);
    return regular_only(fd2, id, stamp);
}

} // namespace

struct InputFile::State {
    int fd = -1;
    bool blocking = false; // O_NONBLOCK cleared after a read refused to wait
};

void InputFile::Deleter::operator()(State* state) const noexcept {
    ::close(state->fd);
    delete state;
}

InputFile::InputFile(const path_text& path) {
    const int fd = open_file(path, id_, stamp_);
    if (fd < 0) {
        return;
    }
    try {
        state_.reset(new State{fd});
    } catch (...) {
        ::close(fd);
        throw;
    }
}

std::optional<FileId> InputFile::identity() const {
    return is_open() ? id_ : std::nullopt;
}

std::ptrdiff_t InputFile::read(void* buffer, std::size_t size) {
    if (!is_open()) {
        return -1;
    }
    for (;;) {
        const ssize_t got = ::read(state_->fd, buffer, size);
        if (got >= 0) {
            return got;
        }
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && !state_->blocking) {
            // The only status flag set at the open is O_NONBLOCK, so nothing else needs keeping.
            if (::fcntl(state_->fd, F_SETFL, 0) != 0) {
                return -1;
            }
            state_->blocking = true;
            continue;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

bool InputFile::seek(std::int64_t offset) {
    return is_open() &&
           ::lseek(state_->fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

void InputFile::advise_sequential() noexcept {
    if (is_open()) {
        ::posix_fadvise(state_->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
}

void InputFile::advise_will_need(std::int64_t length) noexcept {
    if (is_open()) {
        ::posix_fadvise(state_->fd, 0, static_cast<off_t>(length), POSIX_FADV_WILLNEED);
    }
}

std::optional<FileStamp> InputFile::stamp() const {
    return is_open() ? stamp_ : std::nullopt;
}

std::optional<std::int64_t> InputFile::change_time() const {
    if (!is_open() || !stamp_ || stamp_->changed == 0) {
        return std::nullopt;
    }
    return stamp_->changed;
}

std::optional<FileStamp> stamp_of(const path_text& path) {
    struct stat st {};
    if (platform::lstat_path(path, st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return stamp_from(st);
}

} // namespace ostrel
