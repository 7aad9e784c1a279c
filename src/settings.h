// The portable settings store: data/settings.json beside the executable.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

using json = nlohmann::ordered_json;

const json& DEFAULTS();

std::filesystem::path base_dir();
// The data folder under `base` ("data"), or the per-user fallback; empty when neither can be made.
std::filesystem::path data_dir(const std::filesystem::path& base);
std::filesystem::path data_dir();

class Settings {
public:
    Settings();                                             // data_dir() of the running program
    explicit Settings(const std::filesystem::path& folder); // an explicit data folder (tests)

    json& operator[](const std::string& key) { return map[key]; }
    const json& at(const std::string& key) const { return map.at(key); }

    void save() const;

    // Readers: a member of the wrong type reads as its default.
    std::string language() const;
    std::string theme() const;
    std::vector<std::string> roots() const;
    double min_mb() const;

    json map;
    std::filesystem::path path; // empty when there is no data folder: nothing is saved
};

// The exact text that save() writes.
std::string dump_settings(const json& map);
std::string dump_settings(const json& map, std::string_view eol);

// Platform parts (settings_posix.cpp, settings_win.cpp).
std::filesystem::path _env_path(const char* name); // empty when unset or empty
std::filesystem::path _home_dir();
extern const char* const _EOL; // the platform's line break in the settings file

} // namespace ostrel
