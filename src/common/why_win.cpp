#include "common/why.h"

#include <windows.h>

namespace ostrel {

Why why_of(long code) {
    switch (static_cast<DWORD>(code)) {
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return Why::denied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return Why::busy;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return Why::missing;
    case ERROR_WRITE_PROTECT:
        return Why::readonly;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return Why::full;
    case ERROR_FILENAME_EXCED_RANGE:
        return Why::too_long;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
        return Why::io;
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
        return Why::link;
    default:
        return Why::other;
    }
}

} // namespace ostrel
