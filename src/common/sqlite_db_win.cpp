#include "common/sqlite_db_p.h"
#include "core/native_win.h"

#include <windows.h>

namespace ostrel::sqlite::platform {

std::string sqlite_name(const path_text& file) {
    return ostrel::platform::to_utf8(file);
}

bool exists(const path_text& file) {
    return ::GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_regular_file(const path_text& file) {
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

Aside rename_aside(const path_text& from, const path_text& to) {
    // Without MOVEFILE_REPLACE_EXISTING the rename never replaces what has the new name.
    if (::MoveFileExW(from.c_str(), to.c_str(), 0)) {
        return Aside::moved;
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Aside::taken
                                                                       : Aside::failed;
}

} // namespace ostrel::sqlite::platform
