#include "common/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {

bool write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string random_suffix() {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 gen{std::random_device{}()};
    std::uint64_t v = gen() ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter++;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    for (int i = 0; i < 10; ++i) {
        out += digits[v % 36];
        v /= 36;
    }
    return out;
}

// A new file beside `stem` (stem + infix + a fresh suffix), opened for writing. O_EXCL with
// O_NOFOLLOW never opens anything that is already there, a link included.
int create_fresh(const std::string& stem, const char* infix, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = stem + infix + random_suffix();
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

} // namespace

Written write_file_atomically(const path_text& target, std::string_view bytes) {
    return write_file_atomically(target, bytes, nullptr);
}

Written write_file_atomically(const path_text& target, std::string_view bytes, long* code) {
    long ignored = 0;
    long& error = code ? *code : ignored;
    error = 0;
    if (target.empty() || target.back() == '/') {
        error = EISDIR;
        return Written::failed;
    }
    struct stat former {};
    bool replaces = false;
    if (::lstat(target.c_str(), &former) == 0) {
        if (S_ISLNK(former.st_mode)) {
            return Written::link;
        }
        replaces = S_ISREG(former.st_mode);
    }
    // Should a link take the file's place after the check, the rename below replaces the link
    // itself: the rename never writes through it.
    std::string temp;
    int fd = create_fresh(target, ".part-", temp);
    if (fd < 0) {
        error = errno;
        return Written::failed;
    }
    // The former file's bits, umask or not: a private 0600 file stays private.
    bool ok = !replaces || ::fchmod(fd, former.st_mode & 07777 & ~(S_ISUID | S_ISGID)) == 0;
    // Flushed before the rename, so a crash leaves either the old file or the whole new one.
    ok = ok && write_all(fd, bytes) && ::fsync(fd) == 0;
    if (!ok) {
        error = errno;
    }
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) {
        return Written::ok;
    }
    if (ok) {
        error = errno;
    }
    ::unlink(temp.c_str());
    return Written::failed;
}

std::optional<std::string> read_regular_file(const path_text& path, std::size_t limit) {
    // O_NONBLOCK: opening a pipe would otherwise wait for a writer for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> result;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
        static_cast<std::uint64_t>(st.st_size) <= limit) {
        std::string bytes;
        bytes.reserve(static_cast<std::size_t>(st.st_size));
        std::string block(std::size_t{1} << 20, '\0');
        bool ok = true;
        for (;;) {
            const ssize_t n = ::read(fd, block.data(), block.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            // A file that grows while it is read is held to the same limit.
            if (static_cast<std::size_t>(n) > limit - bytes.size()) {
                ok = false;
                break;
            }
            bytes.append(block.data(), static_cast<std::size_t>(n));
        }
        if (ok) {
            result = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

bool probe_writable(const path_text& folder) {
    std::string probe;
    const int fd = create_fresh(folder + "/", ".w-", probe);
    if (fd < 0) {
        return false;
    }
    bool ok = write_all(fd, "1");
    ok = ::close(fd) == 0 && ok;
    return ::unlink(probe.c_str()) == 0 && ok;
}

} // namespace ostrel
