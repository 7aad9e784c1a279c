// The freedesktop.org trash on Linux and other POSIX desktops.
//
// Qt 6.4's QFile::moveToTrash has two traps here. When the XDG data home does not exist it can't
// make "Trash" there, falls back to an empty trash path, which QDir reads as the current working
// folder, and "succeeds" by moving the file into ./files with a note in ./info. And it speaks
// QString, so a name that is not valid UTF-8 can't reach it unchanged. So: the data home is made
// first, every result Qt reports is checked against the places a trash can be (and undone when
// it is none of them), and names Qt would mangle go through a byte-exact move into the home
// trash instead. Nothing is ever copied and deleted: a file that can't be renamed into a trash
// stays where it is.
#include "trash.h"
#include "ui/qpath.h"

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {

std::string system_message(int error) {
    return std::strerror(error);
}

path_text parent_of(const path_text& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == path_text::npos) {
        return ".";
    }
    return slash == 0 ? path_text("/") : path.substr(0, slash);
}

path_text name_of(const path_text& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == path_text::npos ? path : path.substr(slash + 1);
}

bool exists_no_follow(const path_text& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::optional<path_text> real_path(const path_text& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        return std::nullopt;
    }
    path_text result(resolved);
    std::free(resolved);
    return result;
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
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return system_message(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return system_message(ENOTDIR);
    }
    return std::nullopt;
}

// The data home Qt uses for the home trash, as native bytes.
path_text data_home() {
    return QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .toStdString();
}

// rename() that refuses to replace an existing target, so a name taken in the trash between our
// check and the move is never overwritten.
// Linux's renameat2; on a file system that lacks the flag, a check right before a plain rename.
int rename_no_replace(const path_text& from, const path_text& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    if (exists_no_follow(to)) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

// Whether `landed` is an entry of a trash "files" folder: the home trash, or one of the two
// per-volume forms $topdir/.Trash/$uid and $topdir/.Trash-$uid.
bool is_trash_entry(const path_text& landed, const path_text& home) {
    const path_text files = parent_of(landed);
    if (name_of(files) != "files") {
        return false;
    }
    const path_text trash = parent_of(files);
    const std::string uid = std::to_string(::getuid());
    const std::optional<path_text> real_trash = real_path(trash);
    const std::optional<path_text> home_trash = real_path(home + "/Trash");
    if (real_trash && home_trash && *real_trash == *home_trash) {
        return true;
    }
    if (name_of(trash) == ".Trash-" + uid) {
        return true;
    }
    return name_of(trash) == uid && name_of(parent_of(trash)) == ".Trash";
}

std::string url_escaped(const path_text& path) {
    static const char* const HEX = "0123456789ABCDEF";
    std::string out;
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

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The home-trash move on the raw bytes, for names that QString can't carry. The info file is
// claimed first with O_EXCL, so two movers never share a name, and removed again if the rename
// fails; a file on another file system than the home trash is refused, never copied.
std::optional<std::string> trash_bytes(const path_text& path, const path_text& home) {
    struct stat source {};
    if (::lstat(path.c_str(), &source) != 0) {
        return system_message(errno);
    }
    const path_text trash = home + "/Trash";
    const path_text files = trash + "/files";
    const path_text info = trash + "/info";
    for (const path_text& folder : {files, info}) {
        if (auto error = make_folders(folder)) {
            return "The trash folder could not be created: " + *error;
        }
    }
    struct stat target {};
    if (::stat(files.c_str(), &target) != 0) {
        return system_message(errno);
    }
    if (target.st_dev != source.st_dev) {
        return "The file is on another file system than the trash; it was left in place.";
    }

    char date[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string note =
        "[Trash Info]\nPath=" + url_escaped(path) + "\nDeletionDate=" + date + "\n";

    const path_text name = name_of(path);
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const path_text entry = attempt == 0 ? name : name + "." + std::to_string(attempt);
        const path_text landed = files + "/" + entry;
        const path_text note_path = info + "/" + entry + ".trashinfo";
        if (exists_no_follow(landed)) {
            continue;
        }
        const int fd = ::open(note_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return system_message(errno);
        }
        const bool written = write_all(fd, note);
        const int write_error = errno;
        if (::close(fd) != 0 || !written) {
            ::unlink(note_path.c_str());
            return system_message(written ? errno : write_error);
        }
        if (rename_no_replace(path, landed) != 0) {
            const int error = errno;
            ::unlink(note_path.c_str());
            if (error == EEXIST) {
                continue;
            }
            return system_message(error);
        }
        return std::nullopt;
    }
    return "No free name in the trash; the file was left in place.";
}

// Qt 6.4 writes the note's Path= value as plain text although it must be URL-escaped; a file
// manager would then restore "50%41.txt" as "50A.txt". Escape it when it is the raw original
// path (home trash) or its raw tail below the volume's top folder (volume trash).
void escape_note_path(const path_text& landed, const path_text& original) {
    const path_text note_path =
        parent_of(parent_of(landed)) + "/info/" + name_of(landed) + ".trashinfo";
    std::string note;
    {
        const int fd = ::open(note_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            note.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        if (n < 0) {
            return;
        }
    }
    const std::string key = "\nPath=";
    const std::size_t start = note.find(key);
    if (start == std::string::npos) {
        return;
    }
    const std::size_t begin = start + key.size();
    const std::size_t end = note.find('\n', begin);
    const std::string value = note.substr(begin, end == std::string::npos ? end : end - begin);
    const bool raw = value == original ||
                     (original.size() > value.size() &&
                      original.compare(original.size() - value.size(), value.size(), value) == 0 &&
                      original[original.size() - value.size() - 1] == '/');
    const std::string escaped = url_escaped(value);
    if (!raw || escaped == value) {
        return;
    }
    note.replace(begin, value.size(), escaped);
    const int fd = ::open(note_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd >= 0) {
        write_all(fd, note);
        ::close(fd);
    }
}

} // namespace

std::optional<std::string> move_to_trash(const path_text& path) {
    const path_text home = data_home();
    if (home.empty() || home.front() != '/') {
        return "No data folder for the trash could be found; the file was left in place.";
    }
    if (auto error = make_folders(home)) {
        return "The data folder for the trash could not be created: " + *error;
    }

    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    const QString text = QFile::decodeName(bytes);
    if (QFile::encodeName(text) != bytes) {
        return trash_bytes(path, home);
    }

    // Qt's known misplacement lands in ./files and ./info; remember whether they were there.
    const bool had_files = exists_no_follow("files");
    const bool had_info = exists_no_follow("info");
    QString landed_text;
    if (auto error = _qt_move_to_trash(text, landed_text)) {
        return error;
    }
    const path_text landed = QFile::encodeName(landed_text).toStdString();
    if (is_trash_entry(landed, home) && exists_no_follow(landed) && !exists_no_follow(path)) {
        escape_note_path(landed, path);
        return std::nullopt;
    }

    // Qt put the file somewhere that is no trash: move it back and drop the note it wrote (Qt
    // created that note under a fresh name, so it is no one else's file).
    if (exists_no_follow(path)) {
        return "The file did not reach a trash folder; it was left in place.";
    }
    if (rename_no_replace(landed, path) != 0) {
        return "The file went to " + landed +
               " instead of the trash and could not be put back: " + system_message(errno);
    }
    const path_text note = parent_of(parent_of(landed)) + "/info/" + name_of(landed) + ".trashinfo";
    ::unlink(note.c_str());
    // Only folders that Qt made and left empty go; rmdir() never removes anything else.
    if (!had_files) {
        ::rmdir("files");
    }
    if (!had_info) {
        ::rmdir("info");
    }
    return "The file did not reach a trash folder; it was put back.";
}

std::vector<TrashReach> _native_trash_reach(const std::vector<path_text>& paths) {
    return std::vector<TrashReach>(paths.size(), TrashReach::reachable);
}

} // namespace ostrel
