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

// The bytes the file takes on this disk: none for one whose contents are elsewhere (a cloud
// placeholder, a file in offline storage; FileInfo::offline), whatever its size says.
inline std::int64_t bytes_here(const FileInfo& file) {
    return file.offline ? 0 : file.size;
}

// The positions in `files` of the (at most) `n` files that take the most space on this disk
// (bytes_here), most first; files that take as much keep their order in `files`.
std::vector<std::size_t> largest_files(const std::vector<FileInfo>& files, std::size_t n);

// Bytes on this disk (bytes_here) and file count per folder `depth` levels below root, largest
// first (stable). A file whose contents are elsewhere counts as a file of its folder, with none
// of its bytes.
std::vector<FolderRow> folder_sizes(const std::vector<FileInfo>& files, const path_text& root,
                                    int depth = 1);

// The same totals for paths of the given style, a relative root taken against `cwd`.
// folder_sizes() is this with the native style and the current working folder; the other style
// is reachable so that its rules are exercised everywhere.
std::vector<FolderRow> folder_sizes_in_style(const std::vector<FileInfo>& files,
                                             const path_text& root, int depth, PathStyle style,
                                             const path_text& cwd);

} // namespace ostrel
