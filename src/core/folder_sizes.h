#pragma once

#include "core/paths.h"
#include "core/types.h"

namespace ostrel {

struct FolderRow {
    path_text path;
    std::int64_t bytes = 0;
    std::int64_t files = 0;

    bool operator==(const FolderRow&) const = default;
};

// Bytes and file count per folder `depth` levels below root, largest first (stable).
std::vector<FolderRow> folder_sizes(const std::vector<FileInfo>& files, const path_text& root,
                                    int depth = 1);

// The same totals for paths of the given style, a relative root taken against `cwd`.
// folder_sizes() is this with the native style and the current working folder; the other style
// is reachable so that its rules are exercised everywhere.
std::vector<FolderRow> folder_sizes_in_style(const std::vector<FileInfo>& files,
                                             const path_text& root, int depth, PathStyle style,
                                             const path_text& cwd);

} // namespace ostrel
