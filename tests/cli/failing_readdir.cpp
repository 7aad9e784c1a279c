// Preloaded into the program under test: a listing of a folder whose name is "breaks-off" hands
// out "." and ".." and its first real entry, then fails with EIO, as a disk error or a vanished
// network share would.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

namespace {

bool is_target(DIR* dir) {
    static const char* const TARGET = "/breaks-off";
    char link[64];
    char path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", ::dirfd(dir));
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0) {
        return false;
    }
    path[n] = '\0';
    const std::size_t length = static_cast<std::size_t>(n);
    const std::size_t target = std::strlen(TARGET);
    return length >= target && std::strcmp(path + length - target, TARGET) == 0;
}

} // namespace

extern "C" dirent* readdir(DIR* dir) {
    using Real = dirent* (*)(DIR*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "readdir"));
    static DIR* seen = nullptr;
    if (is_target(dir)) {
        if (seen == dir) {
            errno = EIO;
            return nullptr;
        }
        dirent* d = real(dir);
        if (d != nullptr && std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) {
            seen = dir;
        }
        return d;
    }
    return real(dir);
}
