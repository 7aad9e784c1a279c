#include "temp_tree.h"

#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::test {

void make_folder(const path_text& path) {
    if (::mkdir(path.c_str(), 0755) != 0) {
        throw std::runtime_error("mkdir failed: " + path);
    }
}

void write_bytes(const path_text& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("create failed: " + path);
    }
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("write failed: " + path);
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void set_mtime(const path_text& path, double seconds) {
    timespec when{};
    when.tv_sec = static_cast<time_t>(seconds);
    long nanos = std::lround((seconds - static_cast<double>(when.tv_sec)) * 1e9);
    if (nanos < 0) {
        --when.tv_sec;
        nanos += 1000000000L;
    }
    when.tv_nsec = nanos;
    const timespec times[2] = {when, when};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("utimensat failed: " + path);
    }
}

path_text stray_units(std::size_t count) {
    path_text out;
    for (std::size_t i = 0; i < count; ++i) {
        out += static_cast<char>(0xFF - i % 8);
    }
    return out;
}

std::size_t open_handles() {
    std::size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d) != nullptr) {
            ++n;
        }
        ::closedir(d);
    }
    return n;
}

bool walk_reads_identities() {
    return true;
}

std::size_t threads_now() {
    std::size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d)) {
            n += e->d_name[0] != '.';
        }
        ::closedir(d);
    }
    return n;
}

TempTree::TempTree() {
    char pattern[] = "/tmp/ostrel-core-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    root_ = pattern;
}

TempTree::~TempTree() {
    // rm copes with trees deeper than PATH_MAX and with folders a test took the rights from; the
    // folder is ours, made by mkdtemp.
    const std::string command =
        "chmod -R u+rwx '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'";
    [[maybe_unused]] int rc = std::system(command.c_str());
}

} // namespace ostrel::test
