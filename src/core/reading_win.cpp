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
    // changed file simply gives another digest.
    const HANDLE h = ::CreateFileW(win_detail::long_path(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    handle_ = reinterpret_cast<std::intptr_t>(h);
}

std::ptrdiff_t InputFile::read(void* buffer, std::size_t size) {
    if (!is_open())
        return -1;
    const DWORD want = size > 0x7fffffffu ? 0x7fffffffu : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!::ReadFile(as_handle(handle_), buffer, want, &got, nullptr))
        return -1;
    return static_cast<std::ptrdiff_t>(got);
}

void InputFile::close() noexcept {
    if (handle_ != -1) {
        ::CloseHandle(as_handle(handle_));
        handle_ = -1;
    }
}

} // namespace ostrel
