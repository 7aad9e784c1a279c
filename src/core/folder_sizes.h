#pragma once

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

} // namespace ostrel
