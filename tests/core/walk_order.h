// What the walk tests compare with: paths of records, and the walk's order written recursively.
#pragma once

#include "core/types.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace ostrel::test {

inline std::vector<path_text> paths_of(const std::vector<FileInfo>& files) {
    std::vector<path_text> out;
    for (const auto& f : files) {
        out.push_back(f.path);
    }
    return out;
}

// A folder's files in listing order, then its sub-folders from the last listed to the first,
// each in the same way. Links are neither followed nor kept.
inline void expected_order(const path_text& folder, std::vector<path_text>& out) {
    std::vector<path_text> subfolders;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto status = entry.symlink_status();
        if (std::filesystem::is_directory(status)) {
            subfolders.push_back(entry.path().native());
        } else if (std::filesystem::is_regular_file(status)) {
            out.push_back(entry.path().native());
        }
    }
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) {
        expected_order(*it, out);
    }
}

} // namespace ostrel::test
