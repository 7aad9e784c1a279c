// What settings_posix.cpp and settings_win.cpp give the settings store.
#pragma once

#include <filesystem>

namespace ostrel::platform {

// The environment variable as a path; empty when unset or empty.
std::filesystem::path env_path(const char* name);

// The user's home folder; empty when none can be found.
std::filesystem::path home_dir();

// Makes the folder and those above it that are missing; whether it is a folder now.
bool make_folders(const std::filesystem::path& folder);

// The platform's line break in the settings file.
extern const char* const EOL;

} // namespace ostrel::platform
