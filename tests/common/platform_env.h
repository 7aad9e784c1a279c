// The few things the tests do differently on POSIX and on Windows: the process environment and
// the time zone, permission bits, and text that has no UTF-8 form. Platform pieces:
// platform_env_posix.cpp, platform_env_win.cpp.
#pragma once

#include "core/types.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::testenv {

// Sets an environment variable of this process; no value removes it.
void set_env(const char* name, const std::optional<std::string>& value);

// The variable's value, or none when it is not set.
inline std::optional<std::string> get_env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

// The variable that names the user's home folder.
const char* home_var();

// Sets or removes TZ and makes the C library read it again.
void set_tz(const std::optional<std::string>& value);

// Whether TZ, in its POSIX form with daylight rules, steers the program's local time here.
bool tz_steers_local_time();

// Takes away the right to make entries in `dir`. Empty when that holds now; otherwise why it
// can't here, for a skip message.
std::string make_read_only(const std::filesystem::path& dir);

// Gives the right back; harmless on a folder that was never made read-only or is gone.
void make_writable(const std::filesystem::path& dir);

// A path text that has no UTF-8 form: `stem`, then a stray byte (an unpaired surrogate on
// Windows), then `rest`, in a folder d at the top of the file system.
path_text path_without_utf8(std::string_view stem, std::string_view rest);

// Whether the file manager is handed a folder that no longer exists. Windows' shell opens some
// other folder for a missing path, so the window refuses it there and says so.
bool shell_takes_missing_folders();

} // namespace ostrel::testenv
