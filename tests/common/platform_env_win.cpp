#include "platform_env.h"

#include <cstdlib>
#include <ctime>

namespace ostrel::testenv {

// An empty value is how the C runtime removes a variable.
void set_env(const char* name, const std::optional<std::string>& value) {
    ::_putenv_s(name, value ? value->c_str() : "");
}

const char* home_var() {
    return "USERPROFILE";
}

void set_tz(const std::optional<std::string>& value) {
    set_env("TZ", value);
    ::_tzset();
}

// Local time comes from the system's zone through Win32, which never reads TZ.
bool tz_steers_local_time() {
    return false;
}

std::string make_read_only(const std::filesystem::path&) {
    return "a folder's read-only attribute does not stop new entries on Windows";
}

void make_writable(const std::filesystem::path&) {}

path_text path_without_utf8(std::string_view stem, std::string_view rest) {
    return L"C:\\d\\" + std::wstring(stem.begin(), stem.end()) + L"\xD800" +
           std::wstring(rest.begin(), rest.end());
}

bool shell_takes_missing_folders() {
    return false;
}

} // namespace ostrel::testenv
