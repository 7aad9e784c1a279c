// The portable settings store: data/settings.json beside the executable.
#pragma once

#include "common/atomic_file.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

using json = nlohmann::ordered_json;

const json& DEFAULTS();

// A whole number too large for 64 bits, which a double would round, is held as a binary value of
// this subtype whose bytes are the number's text as the file wrote it, and written back as it was.
constexpr std::uint64_t WHOLE_NUMBER_TEXT = 0x4e; // 'N'

// A larger settings file is unusable: the defaults apply and the file stays as it is.
constexpr std::size_t SETTINGS_SIZE_LIMIT = std::size_t{64} << 20;

// The settings file's text as a JSON value, big whole numbers kept as written; discarded when it
// is not valid UTF-8 JSON (a NUL byte anywhere included).
json parse_settings(std::string_view bytes);

// The folder of the running executable; empty when it can't be found.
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

    // Written::link when settings.json is a link: it is neither read nor replaced.
    Written save() const;

    // Readers: a member of the wrong type reads as its default.
    std::string language() const;
    std::string theme() const;
    std::vector<std::string> roots() const;
    double min_mb() const;

    // The folder marks "protected" and "excluded": text lists in the form of "roots", read as
    // empty when absent or of another type.
    std::vector<std::string> folder_list(const std::string& key) const;
    // Writes one of them right after "min_mb" ("excluded" after "protected"), or in its place
    // when the file had it. An empty list is written only over one that was there already, so a
    // file that never held marks keeps its exact layout.
    void set_folder_list(const std::string& key, const std::vector<std::string>& folders);

    // "cache": whether the window's scans keep digests between scans; true when absent or not a
    // boolean. Written in place when the file had it, else right after the folder marks
    // ("excluded", else "protected", else "min_mb").
    bool use_cache() const;
    void set_use_cache(bool on);

    json map;
    std::filesystem::path path; // empty when there is no data folder: nothing is saved

private:
    // A file too large to read may be anything but settings: it is replaced only once the map
    // holds something other than the defaults it gave.
    mutable bool oversized_ = false;
};

// The exact text that save() writes.
std::string dump_settings(const json& map);
std::string dump_settings(const json& map, std::string_view eol);

} // namespace ostrel
