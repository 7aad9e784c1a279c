#include "common/settings.h"
#include "common/settings_p.h"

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

} // namespace ostrel
