// A pass-through FUSE file system whose rename may lie: it serves a backing folder as it is, but
// a rename can be done and then answered with an error (as a server that loses its reply does,
// or as NFS answers ENOENT to a rename it replays), or answered with an error and not done.
// The trash tests mount it to see what the mover makes of a rename whose answer is not the truth.
//
// Usage: lying_rename_fs --rename=MODE BACKING MOUNTPOINT [FUSE options...]
//   MODE ok          rename honestly
//        eio         rename, then answer EIO
//        enoent      rename, then answer ENOENT
//        eio-undone  answer EIO without renaming
// It runs in the foreground, single-threaded, until it is unmounted or sent SIGTERM.
#define FUSE_USE_VERSION 31

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

enum class Rename { ok, eio, enoent, eio_undone };

int backing = -1;
Rename rename_mode = Rename::ok;

// FUSE paths start with '/'; below the backing folder they are relative, "/" itself is ".".
const char* rel(const char* path) {
    while (*path == '/') {
        ++path;
    }
    return *path == '\0' ? "." : path;
}

int fail() {
    return -errno;
}

// Whatever the daemon creates belongs to the caller, as it would on a real file system.
void give_to_caller(const char* path) {
    const fuse_context* context = fuse_get_context();
    if (::geteuid() == 0 && context != nullptr) {
        ::fchownat(backing, rel(path), context->uid, context->gid, AT_SYMLINK_NOFOLLOW);
    }
}

void* fs_init(fuse_conn_info*, fuse_config* cfg) {
    // Inode numbers as the backing folder has them, and nothing cached: every question the
    // kernel asks after a lying rename must reach the backing folder.
    cfg->use_ino = 1;
    cfg->attr_timeout = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    // No .fuse_hidden files in the folders when an open file is unlinked or replaced.
    cfg->hard_remove = 1;
    return nullptr;
}

int fs_getattr(const char* path, struct stat* st, fuse_file_info* fi) {
    const int done = fi != nullptr ? ::fstat(static_cast<int>(fi->fh), st)
                                   : ::fstatat(backing, rel(path), st, AT_SYMLINK_NOFOLLOW);
    return done == 0 ? 0 : fail();
}

int fs_access(const char* path, int mask) {
    return ::faccessat(backing, rel(path), mask, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : fail();
}

int fs_readlink(const char* path, char* buffer, size_t size) {
    if (size == 0) {
        return -EINVAL;
    }
    const ssize_t n = ::readlinkat(backing, rel(path), buffer, size - 1);
    if (n < 0) {
        return fail();
    }
    buffer[n] = '\0';
    return 0;
}

int fs_opendir(const char* path, fuse_file_info* fi) {
    const int fd = ::openat(backing, rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return fail();
    }
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int fs_readdir(const char*, void* buffer, fuse_fill_dir_t filler, off_t, fuse_file_info* fi,
               fuse_readdir_flags) {
    // The whole listing in one answer (offset 0 for every entry), read from the start each time.
    const int fd = ::dup(static_cast<int>(fi->fh));
    if (fd < 0) {
        return fail();
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(fd);
        return -error;
    }
    ::rewinddir(dir);
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (filler(buffer, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) {
            break;
        }
    }
    const int error = errno;
    ::closedir(dir);
    return -error;
}

int fs_releasedir(const char*, fuse_file_info* fi) {
    ::close(static_cast<int>(fi->fh));
    return 0;
}

int fs_fsyncdir(const char*, int, fuse_file_info* fi) {
    return ::fsync(static_cast<int>(fi->fh)) == 0 ? 0 : fail();
}

int fs_mkdir(const char* path, mode_t mode) {
    if (::mkdirat(backing, rel(path), mode) != 0) {
        return fail();
    }
    give_to_caller(path);
    return 0;
}

int fs_rmdir(const char* path) {
    return ::unlinkat(backing, rel(path), AT_REMOVEDIR) == 0 ? 0 : fail();
}

int fs_unlink(const char* path) {
    return ::unlinkat(backing, rel(path), 0) == 0 ? 0 : fail();
}

int fs_symlink(const char* target, const char* path) {
    if (::symlinkat(target, backing, rel(path)) != 0) {
        return fail();
    }
    give_to_caller(path);
    return 0;
}

int fs_link(const char* from, const char* to) {
    return ::linkat(backing, rel(from), backing, rel(to), 0) == 0 ? 0 : fail();
}

int fs_rename(const char* from, const char* to, unsigned int flags) {
    if (rename_mode == Rename::eio_undone) {
        return -EIO;
    }
    if (::renameat2(backing, rel(from), backing, rel(to), flags) != 0) {
        return fail();
    }
    switch (rename_mode) {
    case Rename::eio:
        return -EIO;
    case Rename::enoent:
        return -ENOENT;
    default:
        return 0;
    }
}

int fs_chmod(const char* path, mode_t mode, fuse_file_info* fi) {
    const int done = fi != nullptr ? ::fchmod(static_cast<int>(fi->fh), mode)
                                   : ::fchmodat(backing, rel(path), mode, 0);
    return done == 0 ? 0 : fail();
}

int fs_chown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    const int done = fi != nullptr ? ::fchown(static_cast<int>(fi->fh), uid, gid)
                                   : ::fchownat(backing, rel(path), uid, gid, AT_SYMLINK_NOFOLLOW);
    return done == 0 ? 0 : fail();
}

int fs_truncate(const char* path, off_t size, fuse_file_info* fi) {
    if (fi != nullptr) {
        return ::ftruncate(static_cast<int>(fi->fh), size) == 0 ? 0 : fail();
    }
    const int fd = ::openat(backing, rel(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail();
    }
    const int done = ::ftruncate(fd, size);
    const int error = errno;
    ::close(fd);
    return done == 0 ? 0 : -error;
}

int fs_utimens(const char* path, const timespec times[2], fuse_file_info* fi) {
    const int done = fi != nullptr ? ::futimens(static_cast<int>(fi->fh), times)
                                   : ::utimensat(backing, rel(path), times, AT_SYMLINK_NOFOLLOW);
    return done == 0 ? 0 : fail();
}

int fs_create(const char* path, mode_t mode, fuse_file_info* fi) {
    // O_EXCL and O_NOFOLLOW come along in the flags and are honoured by the backing folder.
    const int fd = ::openat(backing, rel(path), fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) {
        return fail();
    }
    fi->fh = static_cast<uint64_t>(fd);
    give_to_caller(path);
    return 0;
}

int fs_open(const char* path, fuse_file_info* fi) {
    const int fd = ::openat(backing, rel(path), fi->flags | O_CLOEXEC);
    if (fd < 0) {
        return fail();
    }
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int fs_read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    const ssize_t n = ::pread(static_cast<int>(fi->fh), buffer, size, offset);
    return n >= 0 ? static_cast<int>(n) : fail();
}

int fs_write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buffer, size, offset);
    return n >= 0 ? static_cast<int>(n) : fail();
}

int fs_statfs(const char*, struct statvfs* st) {
    return ::fstatvfs(backing, st) == 0 ? 0 : fail();
}

int fs_flush(const char*, fuse_file_info* fi) {
    // A close of a duplicate reports the late write errors that close() of the caller would.
    const int fd = ::dup(static_cast<int>(fi->fh));
    if (fd < 0) {
        return fail();
    }
    return ::close(fd) == 0 ? 0 : fail();
}

int fs_release(const char*, fuse_file_info* fi) {
    ::close(static_cast<int>(fi->fh));
    return 0;
}

int fs_fsync(const char*, int data_only, fuse_file_info* fi) {
    const int fd = static_cast<int>(fi->fh);
    return (data_only != 0 ? ::fdatasync(fd) : ::fsync(fd)) == 0 ? 0 : fail();
}

int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s --rename=ok|eio|enoent|eio-undone BACKING MOUNTPOINT [FUSE options]\n",
                 program);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        return usage(argv[0]);
    }
    const std::string mode = argv[1];
    if (mode == "--rename=ok") {
        rename_mode = Rename::ok;
    } else if (mode == "--rename=eio") {
        rename_mode = Rename::eio;
    } else if (mode == "--rename=enoent") {
        rename_mode = Rename::enoent;
    } else if (mode == "--rename=eio-undone") {
        rename_mode = Rename::eio_undone;
    } else {
        return usage(argv[0]);
    }
    backing = ::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (backing < 0) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[2], std::strerror(errno));
        return 1;
    }
    // The kernel has applied the caller's umask already.
    ::umask(0);

    fuse_operations ops{};
    ops.init = fs_init;
    ops.getattr = fs_getattr;
    ops.access = fs_access;
    ops.readlink = fs_readlink;
    ops.opendir = fs_opendir;
    ops.readdir = fs_readdir;
    ops.releasedir = fs_releasedir;
    ops.fsyncdir = fs_fsyncdir;
    ops.mkdir = fs_mkdir;
    ops.rmdir = fs_rmdir;
    ops.unlink = fs_unlink;
    ops.symlink = fs_symlink;
    ops.link = fs_link;
    ops.rename = fs_rename;
    ops.chmod = fs_chmod;
    ops.chown = fs_chown;
    ops.truncate = fs_truncate;
    ops.utimens = fs_utimens;
    ops.create = fs_create;
    ops.open = fs_open;
    ops.read = fs_read;
    ops.write = fs_write;
    ops.statfs = fs_statfs;
    ops.flush = fs_flush;
    ops.release = fs_release;
    ops.fsync = fs_fsync;

    std::vector<char*> args = {argv[0],
                               argv[3],
                               const_cast<char*>("-f"),
                               const_cast<char*>("-s"),
                               const_cast<char*>("-o"),
                               const_cast<char*>("fsname=lying-rename,subtype=lying")};
    for (int i = 4; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    return fuse_main(static_cast<int>(args.size()) - 1, args.data(), &ops, nullptr);
}
