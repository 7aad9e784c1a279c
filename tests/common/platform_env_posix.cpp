#include "platform_env.h"

#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::testenv {

void set_env(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

const char* home_var() {
    return "HOME";
}

void set_tz(const std::optional<std::string>& value) {
    set_env("TZ", value);
    ::tzset();
}

bool tz_steers_local_time() {
    return true;
}

std::string make_read_only(const std::filesystem::path& dir) {
    if (::geteuid() == 0) {
        return "root writes through permission bits";
    }
    if (::chmod(dir.c_str(), 0555) != 0) {
        return "chmod failed";
    }
    return {};
}

void make_writable(const std::filesystem::path& dir) {
    ::chmod(dir.c_str(), 0755);
}

path_text path_without_utf8(std::string_view stem, std::string_view rest) {
    return "/d/" + std::string(stem) + "\xFF" + std::string(rest);
}

bool shell_takes_missing_folders() {
    return true;
}

} // namespace ostrel::testenv
