#include "atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <random>
#include <string>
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
    static std::mt19937_64 gen{std::random_device{}()};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::uint64_t v = gen() ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter++;
    std::string out;
    for (int i = 0; i < 10; ++i) {
        out += digits[v % 36];
        v /= 36;
    }
    return out;
}

} // namespace

bool write_file_atomically(const path_text& target, std::string_view bytes) {
    if (target.empty() || target.back() == '/') {
        return false;
    }
    // A fresh name each time (O_EXCL), so no file of the user's that happens to bear the
    // temporary's name is ever overwritten.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".part-" + random_suffix();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }
    // Flushed before the rename, so a crash leaves either the old file or the whole new one.
    bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) {
        return true;
    }
    ::unlink(temp.c_str());
    return false;
}

} // namespace ostrel
