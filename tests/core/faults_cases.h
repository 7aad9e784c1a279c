// The tables of faults_test.cpp and faults_posix_test.cpp: a tree, a change made to the disk at a
// known point, and what the search or the check before a move must make of it.
#pragma once

#include "core/duplicates.h"
#include "core/keep.h"
#include "core/scan.h"
#include "temp_tree.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ostrel::test {

// Whether anything at all, a dangling link included, is under the path.
inline bool exists(const path_text& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Groups as lists of paths, in their order.
inline std::vector<std::vector<path_text>> paths_of(const std::vector<Group>& groups) {
    std::vector<std::vector<path_text>> out;
    for (const auto& g : groups) {
        out.emplace_back();
        for (const auto& f : g) {
            out.back().push_back(f.path);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The disk changes between the walk and the hashes.

struct ChangeCase {
    const char* name;
    std::vector<std::string> contents;                         // files 0, 1, ... in walk order
    std::function<void(const std::vector<path_text>&)> change; // applied after the walk
    std::vector<std::vector<int>> groups;                      // expected, as file numbers
};

inline void run_change_cases(const std::vector<ChangeCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        t.dir("R");
        std::vector<path_text> paths;
        for (std::size_t i = 0; i < c.contents.size(); ++i) {
            t.file("R/f" + std::to_string(i), c.contents[i]);
        }
        std::vector<FileInfo> walked = scan({t.path("R")});
        ASSERT_EQ(walked.size(), c.contents.size());
        std::sort(walked.begin(), walked.end(),
                  [](const FileInfo& x, const FileInfo& y) { return x.path < y.path; });
        for (const auto& f : walked) {
            paths.push_back(f.path);
        }
        c.change(paths);

        const std::vector<Group> groups = find_duplicates(walked);
        std::vector<std::vector<path_text>> expected;
        for (const auto& g : c.groups) {
            expected.emplace_back();
            for (const int i : g) {
                expected.back().push_back(paths[static_cast<std::size_t>(i)]);
            }
        }
        EXPECT_EQ(paths_of(groups), expected);
        // Members stand as the walk recorded them, whatever the file became since.
        for (const auto& g : groups) {
            for (const auto& m : g) {
                EXPECT_NE(std::find(walked.begin(), walked.end(), m), walked.end()) << m.path;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The disk changes between the scan and the move: the check right before the move.

// The time every file of the move cases gets before the scan: an old one, so that a rewrite
// shows on any clock, and one a replacement can be given again.
constexpr double OLD_TIME = 1000000000;

struct MoveCase {
    const char* name;
    std::vector<int> going; // file numbers, in this order
    std::function<void(const TempTree&, const std::vector<path_text>&)> change;
    std::vector<int> cleared; // expected
    bool groups = true; // the duplicates tab; false: the largest-files tab, which keeps no copy
};

// The contents of every file of the move cases.
inline const std::string& move_contents() {
    static const std::string a = pattern(5000, 31);
    return a;
}

// Puts a new file with the same contents and time in the place of `path`: same name, size and
// time, only the identity differs.
inline void replace_with_copy(const TempTree& t, const path_text& path) {
    const path_text fresh = t.file("fresh", move_contents());
    std::filesystem::rename(fresh, path);
    set_mtime(path, OLD_TIME);
}

inline void run_move_cases(const std::vector<MoveCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        t.dir("R");
        t.dir("R/A");
        t.dir("R/B");
        // f0 in A, f1 and f2 in B, all alike. Where f0 and f2 go, f1 is the copy that stays.
        const std::vector<std::string> names = {"R/A/f0", "R/B/f1", "R/B/f2"};
        std::vector<path_text> p;
        for (const auto& n : names) {
            p.push_back(t.file(n, move_contents()));
            set_mtime(p.back(), OLD_TIME);
        }
        const std::vector<FileInfo> files = scan({t.path("R")});
        const std::vector<Group> groups = find_duplicates(files);
        ASSERT_EQ(groups.size(), 1u);
        ASSERT_EQ(groups[0].size(), 3u);
        // The members carry the identity of the files that were hashed, on every platform.
        for (const FileInfo& m : groups[0]) {
            ASSERT_TRUE(m.id.has_value()) << m.path;
        }
        c.change(t, p);

        std::vector<path_text> going;
        for (const int i : c.going) {
            going.push_back(p[static_cast<std::size_t>(i)]);
        }
        const MoveCheck check =
            check_before_move(going, c.groups ? groups : std::vector<Group>{}, files);
        std::vector<path_text> cleared, held;
        for (const auto& path : going) {
            const bool clear =
                std::find(c.cleared.begin(), c.cleared.end(),
                          std::find(p.begin(), p.end(), path) - p.begin()) != c.cleared.end();
            (clear ? cleared : held).push_back(path);
        }
        EXPECT_EQ(check.cleared, cleared);
        EXPECT_EQ(check.held, held);
    }
}

} // namespace ostrel::test
