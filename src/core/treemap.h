// The space map: the files of a scan as a tree of sizes, and its squarified layout (Bruls,
// Huizing and van Wijk, 2000), in which each tile's area is its share of its folder's bytes and
// tiles stay close to square.
#pragma once

#include "core/types.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

// One node of the tree: the top (every root), a root, a folder or a file. Nodes hold no paths:
// a file is its index in the scan's records, and a folder or root the first `name_end`
// characters of the path of a file below it.
struct SpaceNode {
    std::int64_t bytes = 0;   // on this disk (bytes_here), of every file below
    std::uint32_t files = 0;  // the files below; 1 for a file
    std::uint32_t parent = 0; // the top is its own parent
    std::uint32_t first = 0;  // the children: nodes [first, first + count), largest first
    std::uint32_t count = 0;
    std::uint32_t file = 0; // the record of a file, or of one file below a folder
    std::uint32_t name_end =
        0; // a folder's path length in that record's path; FILE_NODE for a file
};

inline constexpr std::uint32_t FILE_NODE = ~std::uint32_t{0};

class SpaceTree {
public:
    SpaceTree() = default;
    // The files of `files` under each of `roots` (folders of the native style, as listed). A
    // root inside another listed root is shown inside it, once; a root with no files has no
    // node. Children of a node go largest first; equal sizes keep the order of the records.
    SpaceTree(const std::vector<FileInfo>& files, const std::vector<path_text>& roots);

    static constexpr std::uint32_t TOP = 0;

    const SpaceNode& node(std::uint32_t id) const { return nodes_[id]; }
    std::size_t size() const { return nodes_.size(); }
    bool is_file(std::uint32_t id) const { return nodes_[id].name_end == FILE_NODE; }
    bool is_root(std::uint32_t id) const { return id != TOP && nodes_[id].parent == TOP; }

    // A folder's or root's whole path, a file's path; empty for the top.
    std::basic_string_view<path_char> path(std::uint32_t id) const;
    // What a tile shows: a root's whole path, the last name of any other node.
    std::basic_string_view<path_char> name(std::uint32_t id) const;
    // The folder or root of this path (written as the records write it), if it has a node.
    std::optional<std::uint32_t> find_folder(std::basic_string_view<path_char> path) const;

private:
    const std::vector<FileInfo>* files_ = nullptr;
    std::vector<SpaceNode> nodes_;
    std::vector<std::pair<std::uint32_t, path_text>> roots_; // a root's node and its path
};

// A rectangle of the layout. Child tiles of a tile are tiles [first, first + count).
struct MapTile {
    float x = 0, y = 0, w = 0, h = 0;
    std::uint32_t node = 0; // the node shown; for the small-files tile, its folder
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t flags = 0;
};

inline constexpr std::uint32_t TILE_REST = 1;   // the small files and folders of one folder
inline constexpr std::uint32_t TILE_HEADER = 2; // a folder tile with a band for its name

struct MapOptions {
    float frame = 1.0F;    // a folder tile's frame, inside its rectangle
    float header = 0.0F;   // the band for a folder's name, where the tile has room for it
    float min_side = 3.0F; // tiles with less area than a square of this side merge
    bool mirrored = false; // right to left: the largest tile starts at the top right
};

struct MapLayout {
    std::vector<MapTile> tiles;
    std::uint32_t top_count = 0; // the tiles of the shown level are tiles [0, top_count)

    // The deepest tile at a point, if any.
    std::optional<std::uint32_t> hit(float x, float y) const;
    // The tile of the shown level (one of the first top_count) at a point, if any.
    std::optional<std::uint32_t> hit_top(float x, float y) const;
    // The tile that holds `tile`, if it is not of the shown level. Found by descending, not by
    // a search of every tile.
    std::optional<std::uint32_t> parent_of(std::uint32_t tile) const;
    // The sibling of `tile` next to it in a direction (dx, dy of -1, 0 or 1), if any.
    std::optional<std::uint32_t> step(std::uint32_t tile, int dx, int dy) const;
    // The tile that shows `node`, if one does.
    std::optional<std::uint32_t> tile_of(std::uint32_t node) const;
    // The bytes and files a small-files tile stands for.
    std::int64_t rest_bytes(const SpaceTree& tree, std::uint32_t tile) const;
    std::uint32_t rest_files(const SpaceTree& tree, std::uint32_t tile) const;
};

// The children of `shown` laid out in a width × height rectangle at (0, 0), and theirs inside
// them, down to tiles smaller than the options allow.
MapLayout lay_out(const SpaceTree& tree, std::uint32_t shown, float width, float height,
                  const MapOptions& options = {});

// The squarified layout of `areas` (largest first, in any unit) in a rectangle, in order; the
// rectangles' areas are proportional to `areas` and they tile the rectangle.
struct MapRect {
    float x = 0, y = 0, w = 0, h = 0;
};
void squarify(const double* areas, std::size_t n, MapRect bounds, MapRect* out);

} // namespace ostrel
