// Reading a file's bytes, the platform piece under hashing. A file is opened only when its path
// names a regular file itself: a link, FIFO or device put in a walked file's place is left
// unread, and opening never waits. A path too long for the system's own calls is opened as the
// walk reached it.
#pragma once

#include "core/types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace ostrel {

// Identity and version of an open file (POSIX: fstat's st_dev, st_ino, st_size, st_mtim and
// st_ctim; Windows: the file's FileId, as InputFile::identity() gives it, and
// GetFileInformationByHandle's size and last write time). Equal stamps taken at two moments mean
// the file was, as far as the system can tell, not changed in between.
struct FileStamp {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0; // in the platform's own units
    std::int64_t changed = 0;  // 0 where the platform has no change time
#ifdef _WIN32
    std::uint64_t index_high = 0; // the upper 64 bits of the file id (FileId::index_high)
#endif

    bool operator==(const FileStamp&) const = default;
};

class InputFile {
public:
    // Opens the file for reading bytes; check is_open() afterwards.
    explicit InputFile(const path_text& path);

    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool is_open() const { return state_ != nullptr; }

    // Reads up to `size` bytes into `buffer`: the number read, 0 at the end of the file, or -1
    // when the read fails.
    std::ptrdiff_t read(void* buffer, std::size_t size);

    void close() noexcept { state_.reset(); }

    // Moves the read position to `offset` bytes from the start; false when that fails.
    bool seek(std::int64_t offset);

    // Tells the system that the file will be read through to its end from here, so that it
    // reads ahead generously.
    void advise_sequential() noexcept;

    // Asks the system to start reading the first `length` bytes into its cache now, without
    // waiting for them, where it takes such a hint.
    void advise_will_need(std::int64_t length) noexcept;

    // What changes when the file is written or replaced, as it was when the file was opened (on
    // Windows: asked when called): no value when it can't be read.
    std::optional<FileStamp> stamp() const;

    // The identity of the file that is open, that is of the very file whose bytes are read; no
    // value when closed or when the system gives none.
    std::optional<FileId> identity() const;

    // When the file's contents or metadata last changed, in nanoseconds since 1970 (POSIX: the
    // open's st_ctim; Windows: FILE_BASIC_INFO's ChangeTime, asked when called); no value when
    // closed or when the system gives none.
    std::optional<std::int64_t> change_time() const;

    // The platform's open file: completed, and closed by the deleter, in the platform file.
    struct State;
    struct Deleter {
        void operator()(State* state) const noexcept;
    };

private:
    std::unique_ptr<State, Deleter> state_;
    std::optional<FileId> id_;       // taken when the file was opened
    std::optional<FileStamp> stamp_; // likewise, where the open gives it
};

// The stamp of the regular file that `path` names, not following a link; what an InputFile
// opened there now would give (POSIX: fstatat without opening the file; Windows: opens it). No
// value when it can't be read or is not a regular file.
std::optional<FileStamp> stamp_of(const path_text& path);

} // namespace ostrel
