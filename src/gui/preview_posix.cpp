#include "gui/preview_p.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::preview_detail {

namespace {

Facts facts_of(const struct stat& st) {
    Facts facts;
    facts.known = true;
    facts.regular = S_ISREG(st.st_mode);
    facts.size = static_cast<std::int64_t>(st.st_size);
    facts.mtime =
        static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    facts.links = static_cast<std::uint64_t>(st.st_nlink);
    return facts;
}

} // namespace

Opened open_native(const path_text& path) {
    Opened out;
    // Without O_NONBLOCK a FIFO put in the file's place would hold the worker until a writer
    // came; it changes nothing for a plain file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        out.error = errno;
        // A file without read permission still has a size and a date to show.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            out.facts = facts_of(st);
        }
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        out.error = errno;
        ::close(fd);
        return out;
    }
    out.facts = facts_of(st);
    if (!out.facts.regular) {
        ::close(fd);
        return out;
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        out.error = EIO;
        return out;
    }
    out.file = std::move(file);
    return out;
}

QString decode_8bit(QByteArrayView bytes) {
    return QString::fromLatin1(bytes);
}

} // namespace ostrel::preview_detail
