// Reading a file's bytes, the platform piece under hashing.
//
// POSIX (reading_posix.cpp): open(path, O_RDONLY | O_CLOEXEC), read() retried on EINTR, close().
// A path too long for open() is opened relative to its folder, reached as listings reach it.
//
// Windows (reading_win.cpp) must: CreateFileW(long-path-prefixed path, GENERIC_READ,
// FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
// FILE_FLAG_SEQUENTIAL_SCAN, nullptr); INVALID_HANDLE_VALUE leaves the file closed. read() is
// ReadFile into the buffer (at most 0x7fffffff bytes per call): false from ReadFile is a failure
// (-1), zero bytes read is the end. CloseHandle when closed. The handle is kept in `handle_`
// as an intptr_t; -1 (INVALID_HANDLE_VALUE) means closed.
#pragma once

#include "core/types.h"

#include <cstddef>
#include <cstdint>

namespace ostrel {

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

private:
    std::intptr_t handle_ = -1;
};

} // namespace ostrel
