#include "common/sqlite_db_p.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::sqlite::platform {

std::string sqlite_name(const path_text& file) {
    return file;
}

bool exists(const path_text& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0;
}

bool is_regular_file(const path_text& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Aside rename_aside(const path_text& from, const path_text& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return Aside::moved;
    }
    if (errno == EEXIST) {
        return Aside::taken;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return Aside::failed;
    }
    // A file system without no-replace renames: a hard link claims the name without replacing
    // anything, then the old name goes. Folders can't be linked; they are left where they are.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno == EEXIST ? Aside::taken : Aside::failed;
    }
    return ::unlink(from.c_str()) == 0 ? Aside::moved : Aside::failed;
}

} // namespace ostrel::sqlite::platform
