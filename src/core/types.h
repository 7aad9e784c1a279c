// Plain records shared by every stage of the scanning core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel {

// Paths are kept in the platform's own encoding so that nothing is lost: raw bytes on POSIX
// (names need not be valid UTF-8), UTF-16 on Windows (names may hold unpaired surrogates).
#ifdef _WIN32
using path_char = wchar_t;
#else
using path_char = char;
#endif
using path_text = std::basic_string<path_char>;

// Which file a name led to: device and inode number on POSIX, volume serial number and file
// index on Windows. Two names with one identity are hard links to one file; a name whose
// identity changed now leads to another file.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t index = 0;

    bool operator==(const FileId&) const = default;
};

struct FileIdHash {
    std::size_t operator()(const FileId& id) const noexcept {
        return std::hash<std::uint64_t>{}(id.index * 0x9e3779b97f4a7c15ULL ^ id.device);
    }
};

struct FileInfo {
    path_text path;
    std::int64_t size = 0;
    double mtime = 0.0;
    // The identity the scan last read for the file, where it read one: the walk fills it in on
    // POSIX from the metadata it lists anyway, and the members of a duplicate group carry the
    // identity of the very file whose contents were hashed (read from the open file). It is what
    // the disk said, not part of what the record says, so equality leaves it out.
    std::optional<FileId> id = std::nullopt;
    // The contents are not on this disk (a cloud placeholder, a file in offline storage): the
    // file is listed and counted, but never opened, so a scan downloads nothing, and it takes no
    // part in the duplicate search. Also what the disk said, so equality leaves it out.
    bool offline = false;

    bool operator==(const FileInfo& other) const {
        return path == other.path && size == other.size && mtime == other.mtime;
    }
};

// Two or more records of one non-zero size with identical contents, in walk order.
using Group = std::vector<FileInfo>;

// Thrown out of scan() and find_duplicates() when their cancel callback answers true.
struct Cancelled : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

// A folder listing that broke off after it had been opened; it ends the whole walk.
struct WalkError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using WalkProgress = std::function<void(std::int64_t kept, const path_text& folder)>;
using HashProgress = std::function<void(std::int64_t done, std::int64_t total)>;
using CancelCheck = std::function<bool()>;

} // namespace ostrel
