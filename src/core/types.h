// Plain records shared by every stage of the scanning core.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel {

// Paths are kept in the platform's own encoding so that nothing is lost: raw bytes on POSIX
// (names need not be valid UTF-8), UTF-16 on Windows (names may hold unpaired surrogates).
#ifdef _WIN32
using path_char = wchar_t;
#else
using path_char = char;
#endif
using path_text = std::basic_string<path_char>;

struct FileInfo {
    path_text path;
    std::int64_t size = 0;
    double mtime = 0.0;

    bool operator==(const FileInfo&) const = default;
};

// Two or more records of one non-zero size with identical contents, in walk order.
using Group = std::vector<FileInfo>;

// Thrown out of scan() and find_duplicates() when their cancel callback answers true.
struct Cancelled : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

// A folder listing that broke off after it had been opened; it ends the whole walk.
struct WalkError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using WalkProgress = std::function<void(std::int64_t kept, const path_text& folder)>;
using HashProgress = std::function<void(std::int64_t done, std::int64_t total)>;
using CancelCheck = std::function<bool()>;

} // namespace ostrel
