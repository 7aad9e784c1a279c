#include "core/keep.h"
#include "core/native_win.h"

#include <windows.h>

namespace ostrel {

std::optional<OnDisk> _on_disk(const path_text& path) {
    BY_HANDLE_FILE_INFORMATION info;
    const HANDLE h =
        platform::open_no_link(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS, true, info);
    OnDisk d;
    if (h == INVALID_HANDLE_VALUE) {
        // A link in the file's place is something, but no regular file.
        const DWORD attributes = ::GetFileAttributesW(platform::long_path(path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            return std::nullopt;
        }
        return d;
    }
    // The identity the search took from the file it read, in the same form (native_win.h).
    d.id = platform::file_identity(h, info);
    ::CloseHandle(h);
    d.regular = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    d.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                       info.nFileSizeLow);
    d.mtime = platform::unix_seconds(info.ftLastWriteTime);
    return d;
}

bool _gone(const path_text& path) {
    if (::GetFileAttributesW(platform::long_path(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

} // namespace ostrel
