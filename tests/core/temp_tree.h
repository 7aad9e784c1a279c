// A temporary folder of the test's own, removed with everything in it at the end, and the small
// file helpers the Qt-free tests share. Paths are the core's own text, so what a test builds is
// spelled as the walk spells it: names below the folder are given as UTF-8 (bytes on POSIX) with
// '/' between parts, and come back with the platform's separator. Platform pieces:
// temp_tree_posix.cpp, temp_tree_win.cpp.
#pragma once

#include "core/types.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ostrel::test {

// Deterministic bytes that differ from one seed to the next.
inline std::string pattern(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

// UTF-8 text (any bytes on POSIX) as path text of the platform, as it is.
inline path_text text(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).native();
}

// The same with '/' turned into the platform's separator.
inline path_text native(std::string_view utf8) {
    return std::filesystem::path(text(utf8)).make_preferred().native();
}

// Path text as UTF-8, for comparing with messages (bytes as they are on POSIX).
inline std::string utf8(const path_text& path) {
    const std::u8string text = std::filesystem::path(path).u8string();
    return {text.begin(), text.end()};
}

// An absolute native path from a POSIX-spelled one: "/a/b" stays "/a/b" on POSIX and is "C:\a\b"
// on Windows, on the drive of the working folder, so that it needs nothing made absolute.
inline path_text abs_path(std::string_view posix_path) {
    return std::filesystem::current_path().root_name().native() + native(posix_path);
}

// Text that has no form in Unicode: `count` units of the platform's path text that stand for no
// character, bytes that begin no UTF-8 sequence on POSIX and unpaired surrogates on Windows.
path_text stray_units(std::size_t count);

// Writes `content` to `path`, making the folders above it first. An existing file is truncated
// and rewritten in place, so it stays the same file.
inline void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    out.flush();
    if (!out.good()) {
        throw std::runtime_error("write failed: " + path.string());
    }
}

// The file's bytes; empty when it can't be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry below `folder`, at any depth.
inline std::vector<std::filesystem::path> everything_below(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        found.push_back(entry.path());
    }
    return found;
}

// Makes the folder, or writes the file anew, at a path of any length (on Windows through the
// "\\?\" form, past MAX_PATH). Throws when that fails.
void make_folder(const path_text& path);
void write_bytes(const path_text& path, const std::string& content);

// Sets the file's modification time, in seconds since 1970 with a fraction (kept to the
// precision the platform stores: nanoseconds on POSIX, 100 ns on Windows).
void set_mtime(const path_text& path, double seconds);

// The number of files, folders and other kernel objects this process holds open: descriptors on
// POSIX, handles on Windows (where Wine answers 0 whatever is open).
std::size_t open_handles();

// Whether the walk gives its records the files' identities: on POSIX it has them from the
// metadata it reads anyway; a Windows listing holds none.
bool walk_reads_identities();

// The number of threads this process runs now.
std::size_t threads_now();

// The thread count once it has settled at `expected` or after a second: a joined thread may
// linger for a moment while the system finishes its exit.
inline std::size_t thread_count(std::size_t expected = 0) {
    std::size_t n = threads_now();
    for (int i = 0; i < 100 && n != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = threads_now();
    }
    return n;
}

class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const path_text& root() const { return root_; }
    path_text path(std::string_view rel) const { return root_ + separator() + native(rel); }

    path_text dir(std::string_view rel) const {
        const path_text p = path(rel);
        make_folder(p);
        return p;
    }

    // The folders above the file must exist already.
    path_text file(std::string_view rel, const std::string& content = {}) const {
        const path_text p = path(rel);
        write_bytes(p, content);
        return p;
    }

    // A symbolic link named `rel` that leads to `target`.
    path_text link(const path_text& target, std::string_view rel) const {
        const path_text p = path(rel);
        std::filesystem::create_symlink(target, p);
        return p;
    }

private:
    static path_text separator() {
        return path_text(1, static_cast<path_char>(std::filesystem::path::preferred_separator));
    }

    path_text root_;
};

} // namespace ostrel::test
