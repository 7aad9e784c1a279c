#include "common/settings.h"
#include "common/settings_p.h"
#include "core/native_win.h"

#include <windows.h>

namespace ostrel {

namespace fs = std::filesystem;

const char* const platform::EOL = "\r\n";

fs::path base_dir() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) {
            return {};
        }
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        // Truncated: long paths need a bigger buffer.
        buf.resize(buf.size() * 2);
        if (buf.size() > 32768 * 2) {
            return {};
        }
    }
    return fs::path(buf).parent_path();
}

fs::path platform::env_path(const char* name) {
    // Read as UTF-16, so a user name outside the ANSI code page survives.
    std::wstring wname;
    for (const char* p = name; *p != '\0'; ++p) {
        wname += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    }
    DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n <= 1) {
        return {};
    }
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    if (n == 0 || n >= value.size()) {
        return {};
    }
    value.resize(n);
    return fs::path(value);
}

fs::path platform::home_dir() {
    if (fs::path home = env_path("USERPROFILE"); !home.empty()) {
        return home;
    }
    fs::path drive = env_path("HOMEDRIVE");
    fs::path rest = env_path("HOMEPATH");
    if (drive.empty() || rest.empty()) {
        return {};
    }
    return fs::path(drive.native() + rest.native());
}

// Through the long form of the path ("\\?\"): a portable folder deep below its drive's root
// would otherwise get no data folder where MAX_PATH holds (the system's long-path switch off),
// although the program itself runs from there.
bool platform::make_folders(const fs::path& folder) {
    const std::wstring path = platform::long_path(folder.native());
    auto is_folder = [](const std::wstring& p) {
        const DWORD attributes = ::GetFileAttributesW(p.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    };
    if (::CreateDirectoryW(path.c_str(), nullptr)) {
        return true;
    }
    if (::GetLastError() == ERROR_PATH_NOT_FOUND) {
        const fs::path parent = folder.parent_path();
        if (parent.empty() || parent == folder || !make_folders(parent)) {
            return false;
        }
        if (::CreateDirectoryW(path.c_str(), nullptr)) {
            return true;
        }
    }
    return is_folder(path);
}

} // namespace ostrel
