#include "core/folder_sizes.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace ostrel {

namespace {

// Equal as path components of the style: on Windows regardless of letter case.
bool same_component(const path_text& a, const path_text& b, PathStyle style) {
    if (style == PathStyle::posix) {
        return a == b;
    }
    if (a.size() != b.size()) {
        return false;
    }
    if (style == native_style) {
        return native_case_key(a) == native_case_key(b);
    }
    return case_key<path_char>(a, style) == case_key<path_char>(b, style);
}

} // namespace

std::vector<FolderRow> folder_sizes_in_style(const std::vector<FileInfo>& files,
                                             const path_text& root, int depth, PathStyle style,
                                             const path_text& cwd) {
    depth = std::max(depth, 1);
    if (!is_absolute<path_char>(root, style) && cwd.empty()) {
        return {};
    }
    const path_text base = make_absolute<path_char>(root, cwd, style);
    const SplitPath<path_char> base_split = split_path<path_char>(base, style);
    const std::size_t skip = base_split.parts.size();

    std::vector<FolderRow> rows;
    std::unordered_map<path_text, std::size_t> index;
    for (const FileInfo& f : files) {
        const SplitPath<path_char> split = split_path<path_char>(f.path, style);
        if (split.parts.size() <= skip || !same_component(split.root, base_split.root, style)) {
            continue;
        }
        bool under = true;
        for (std::size_t k = 0; k < skip && under; ++k) {
            under = same_component(split.parts[k], base_split.parts[k], style);
        }
        if (!under) {
            continue;
        }
        const std::size_t below = split.parts.size() - skip;
        path_text key = base;
        if (below > static_cast<std::size_t>(depth)) {
            for (std::size_t k = skip; k < skip + static_cast<std::size_t>(depth); ++k) {
                key = join_path<path_char>(key, split.parts[k], style);
            }
        }
        auto [it, fresh] = index.try_emplace(key, rows.size());
        if (fresh) {
            rows.push_back({std::move(key), 0, 0});
        }
        rows[it->second].bytes += bytes_here(f);
        rows[it->second].files += 1;
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const FolderRow& a, const FolderRow& b) { return a.bytes > b.bytes; });
    return rows;
}

std::vector<std::size_t> largest_files(const std::vector<FileInfo>& files, std::size_t n) {
    // Only the first n of the stable order are wanted: a partial sort that breaks ties by
    // position gives exactly those, without ordering the other records.
    std::vector<std::size_t> order(files.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const std::size_t kept = std::min(order.size(), n);
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                      [&](std::size_t a, std::size_t b) {
                          const std::int64_t x = bytes_here(files[a]);
                          const std::int64_t y = bytes_here(files[b]);
                          return x != y ? x > y : a < b;
                      });
    order.resize(kept);
    return order;
}

std::vector<FolderRow> folder_sizes(const std::vector<FileInfo>& files, const path_text& root,
                                    int depth) {
    const path_text cwd =
        is_absolute<path_char>(root, native_style) ? path_text() : current_folder();
    return folder_sizes_in_style(files, root, depth, native_style, cwd);
}

} // namespace ostrel
