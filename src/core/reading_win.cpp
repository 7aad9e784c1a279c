#include "core/reading.h"
#include "core/win_path.h"

#include <windows.h>

namespace ostrel {

namespace {
HANDLE as_handle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}
} // namespace

InputFile::InputFile(const path_text& path) {
    // Other programs may go on writing, renaming or deleting the file while it is hashed; a
    // changed file simply gives another digest. A link put in the file's place is not followed:
    // its target is some other file, which would pair with itself.
    BY_HANDLE_FILE_INFORMATION info;
    const HANDLE h =
        win_detail::open_no_link(path, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN, false, &info);
    handle_ = reinterpret_cast<std::intptr_t>(h);
    if (h == INVALID_HANDLE_VALUE) {
        return;
    }
    id_ = FileId{info.dwVolumeSerialNumber,
                 (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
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
    if (!::ReadFile(as_handle(handle_), buffer, want, &got, nullptr)) {
        return -1;
    }
    return static_cast<std::ptrdiff_t>(got);
}

void InputFile::close() noexcept {
    if (handle_ != -1) {
        ::CloseHandle(as_handle(handle_));
        handle_ = -1;
    }
}

std::optional<FileStamp> stamp_of(const path_text& path) {
    const InputFile file(path);
    return file.stamp();
}

} // namespace ostrel
