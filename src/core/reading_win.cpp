// Windows reading: the file is opened without following a link (an ordinary reparse point, as a
// cloud or deduplicated file, reads through) and with FILE_FLAG_SEQUENTIAL_SCAN, which is the
// whole read-ahead hint on Windows.
#include "core/native_win.h"
#include "core/reading.h"

#include <windows.h>

namespace ostrel {

struct InputFile::State {
    HANDLE handle = INVALID_HANDLE_VALUE;
};

void InputFile::Deleter::operator()(State* state) const noexcept {
    ::CloseHandle(state->handle);
    delete state;
}

InputFile::InputFile(const path_text& path) {
    // Other programs may go on writing, renaming or deleting the file while it is hashed; a
    // changed file simply gives another digest. A link put in the file's place is not followed:
    // its target is some other file, which would pair with itself.
    BY_HANDLE_FILE_INFORMATION info;
    const HANDLE h =
        platform::open_no_link(path, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN, false, info);
    if (h == INVALID_HANDLE_VALUE) {
        return;
    }
    try {
        state_.reset(new State{h});
    } catch (...) {
        ::CloseHandle(h);
        throw;
    }
    id_ = platform::file_identity(h, info);
}

std::optional<FileId> InputFile::identity() const {
    return is_open() ? id_ : std::nullopt;
}

std::ptrdiff_t InputFile::read(void* buffer, std::size_t size) {
    if (!is_open()) {
        return -1;
    }
    const DWORD want = size > 0x7fffffffu ? 0x7fffffffu : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!::ReadFile(state_->handle, buffer, want, &got, nullptr)) {
        return -1;
    }
    return static_cast<std::ptrdiff_t>(got);
}

bool InputFile::seek(std::int64_t offset) {
    if (!is_open()) {
        return false;
    }
    LARGE_INTEGER to;
    to.QuadPart = offset;
    return ::SetFilePointerEx(state_->handle, to, nullptr, FILE_BEGIN) != 0;
}

void InputFile::advise_sequential() noexcept {
    // The file was opened with FILE_FLAG_SEQUENTIAL_SCAN, which is the whole hint on Windows.
}

void InputFile::advise_will_need(std::int64_t) noexcept {
    // Windows has no such hint for a file handle; its cache manager reads ahead on its own.
}

// The identity part is the one taken at the open, which an open handle keeps: stamps of two names
// are compared to tell whether they lead to one file, so they carry the whole 128-bit id.
std::optional<FileStamp> InputFile::stamp() const {
    BY_HANDLE_FILE_INFORMATION info;
    if (!is_open() || !id_ || !::GetFileInformationByHandle(state_->handle, &info)) {
        return std::nullopt;
    }
    auto join = [](DWORD high, DWORD low) {
        return (static_cast<std::uint64_t>(high) << 32) | low;
    };
    return FileStamp{id_->device,
                     id_->index,
                     static_cast<std::int64_t>(join(info.nFileSizeHigh, info.nFileSizeLow)),
                     static_cast<std::int64_t>(join(info.ftLastWriteTime.dwHighDateTime,
                                                    info.ftLastWriteTime.dwLowDateTime)),
                     0,
                     id_->index_high};
}

std::optional<std::int64_t> InputFile::change_time() const {
    FILE_BASIC_INFO info;
    if (!is_open() ||
        !::GetFileInformationByHandleEx(state_->handle, FileBasicInfo, &info, sizeof info) ||
        info.ChangeTime.QuadPart == 0) {
        return std::nullopt;
    }
    // 100 ns ticks since 1601 to nanoseconds since 1970.
    constexpr std::int64_t epoch_ticks = 116444736000000000;
    return (info.ChangeTime.QuadPart - epoch_ticks) * 100;
}

std::optional<FileStamp> stamp_of(const path_text& path) {
    const InputFile file(path);
    return file.stamp();
}

} // namespace ostrel
