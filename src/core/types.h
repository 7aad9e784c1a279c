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

// Which file a name led to: device and inode number on POSIX; on Windows the volume serial
// number and the file id, which has 128 bits (FILE_ID_INFO: ReFS, and some network servers, give
// ids whose lower 64 bits alone don't tell two files apart), or the 64-bit file index where the
// file system gives no such id. Two names with one identity are hard links to one file; a name
// whose identity changed now leads to another file.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t index = 0; // the lower 64 bits of a Windows file id
#ifdef _WIN32
    std::uint64_t index_high = 0; // its upper 64 bits (0 for a file index)
#endif

    bool operator==(const FileId&) const = default;
};

struct FileIdHash {
    std::size_t operator()(const FileId& id) const noexcept {
        std::uint64_t mixed = id.index * 0x9e3779b97f4a7c15ULL ^ id.device;
#ifdef _WIN32
        mixed ^= id.index_high * 0xc2b2ae3d27d4eb4fULL;
#endif
        return std::hash<std::uint64_t>{}(mixed);
    }
};

// An optional FileId in the space of the FileId alone, for the records, which are kept by the
// million: a device number of all ones (NODEV on POSIX; on Windows no volume's serial number,
// whose 64 bits are a formatting time and a count) stands for no identity. Reads and writes like
// std::optional<FileId>.
class MaybeFileId {
public:
    constexpr MaybeFileId() noexcept = default;
    constexpr MaybeFileId(std::nullopt_t) noexcept {}
    constexpr MaybeFileId(const FileId& id) noexcept : id_(id) {}
    constexpr MaybeFileId(const std::optional<FileId>& id) noexcept {
        if (id) {
            id_ = *id;
        }
    }

    constexpr bool has_value() const noexcept { return id_.device != NONE; }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr const FileId& operator*() const noexcept { return id_; }
    constexpr const FileId* operator->() const noexcept { return &id_; }
    const FileId& value() const {
        if (!has_value()) {
            throw std::bad_optional_access();
        }
        return id_;
    }
    constexpr void reset() noexcept { id_ = FileId{NONE, 0}; }
    constexpr operator std::optional<FileId>() const noexcept {
        return has_value() ? std::optional<FileId>(id_) : std::nullopt;
    }

    constexpr bool operator==(const MaybeFileId& other) const noexcept {
        return has_value() == other.has_value() && (!has_value() || id_ == other.id_);
    }
    constexpr bool operator==(std::nullopt_t) const noexcept { return !has_value(); }

private:
    static constexpr std::uint64_t NONE = ~std::uint64_t{0};
    FileId id_{NONE, 0};
};

struct FileInfo {
    path_text path;
    std::int64_t size = 0;
    double mtime = 0.0;
    // The identity the scan last read for the file, where it read one: the walk fills it in on
    // POSIX from the metadata it lists anyway, and the members of a duplicate group carry the
    // identity of the very file whose contents were hashed (read from the open file). It is what
    // the disk said, not part of what the record says, so equality leaves it out.
    MaybeFileId id = std::nullopt;
    // The contents are not on this disk (a cloud placeholder, a file in offline storage): the
    // file is listed and counted, but never opened, so a scan downloads nothing, and it takes no
    // part in the duplicate search. Also what the disk said, so equality leaves it out.
    bool offline = false;
    // The change time the walk read with the rest (POSIX: st_ctim, in nanoseconds since 1970),
    // which no user tool sets back, so that a rewritten file with its size and modification time
    // put back still shows as changed; 0 where the walk's metadata holds none (Windows, whose
    // search reads it from the open file). Equality leaves it out as well.
    std::int64_t changed = 0;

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
