// Reading a file's bytes, the platform piece under hashing.
//
// POSIX (reading_posix.cpp): open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW), then
// fstat: anything but a regular file (a FIFO, device or link put in a walked file's place) is
// closed and left unread; O_NONBLOCK is then cleared. That fstat also gives identity(), so the
// identity costs no call of its own. read() retried on EINTR, close().
// A path too long for open() is opened relative to its folder, reached as listings reach it.
//
// Windows (reading_win.cpp) must: open through win_detail::open_no_link (CreateFileW on the
// long-path form, GENERIC_READ, every share mode, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, a link
// in the file's place refused, an ordinary reparse point read through); INVALID_HANDLE_VALUE
// leaves the file closed. The GetFileInformationByHandle made there gives identity(). read() is
// ReadFile into the buffer (at most 0x7fffffff bytes per call): false from ReadFile is a failure
// (-1), zero bytes read is the end. CloseHandle when closed. The handle is kept in `handle_`
// as an intptr_t; -1 (INVALID_HANDLE_VALUE) means closed.
#pragma once

#include "core/types.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ostrel {

// Identity and version of an open file (POSIX: fstat's st_dev, st_ino, st_size, st_mtim and
// st_ctim; Windows: GetFileInformationByHandle's volume serial number, file index, size and last
// write time). Equal stamps taken at two moments mean the file was, as far as the system can
// tell, not changed in between.
struct FileStamp {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0; // in the platform's own units
    std::int64_t changed = 0;  // 0 where the platform has no change time

    bool operator==(const FileStamp&) const = default;
};

class InputFile {
public:
    // Opens the file for reading bytes; check is_open() afterwards.
    explicit InputFile(const path_text& path);
    ~InputFile() { close(); }

    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool is_open() const { return handle_ != -1; }

    // Reads up to `size` bytes into `buffer`: the number read, 0 at the end of the file, or -1
    // when the read fails.
    std::ptrdiff_t read(void* buffer, std::size_t size);

    void close() noexcept;

    // Moves the read position to `offset` bytes from the start; false when that fails.
    bool seek(std::int64_t offset);

    // Tells the system that the file will be read through to its end from here, so that it
    // reads ahead generously (POSIX: posix_fadvise POSIX_FADV_SEQUENTIAL; Windows: nothing more,
    // since the file was opened with FILE_FLAG_SEQUENTIAL_SCAN).
    void advise_sequential() noexcept;

    // Asks the system to start reading the first `length` bytes into its cache now, without
    // waiting for them (POSIX: posix_fadvise POSIX_FADV_WILLNEED; Windows: nothing).
    void advise_will_need(std::int64_t length) noexcept;

    // What changes when the file is written or replaced, as it was when the file was opened
    // (POSIX: from the fstat made at the open; Windows: asked when called): no value when it
    // can't be read.
    std::optional<FileStamp> stamp() const;

    // The identity of the file that is open, that is of the very file whose bytes are read; no
    // value when closed or when the system gives none.
    std::optional<FileId> identity() const;

private:
    std::intptr_t handle_ = -1;
    std::optional<FileId> id_;       // POSIX: taken from the fstat made when the file was opened
    std::optional<FileStamp> stamp_; // POSIX: likewise
};

// The stamp of the regular file that `path` names, not following a link; what an InputFile
// opened there now would give (POSIX: fstatat without opening the file; Windows: opens it). No
// value when it can't be read or is not a regular file.
std::optional<FileStamp> stamp_of(const path_text& path);

} // namespace ostrel
