#include "core/treemap.h"

#include "core/folder_sizes.h"
#include "core/paths.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <unordered_map>

namespace ostrel {

namespace {

using view = std::basic_string_view<path_char>;

constexpr bool is_separator(path_char c) {
#ifdef _WIN32
    return c == L'\\' || c == L'/';
#else
    return c == '/';
#endif
}

// Letter case aside on Windows, as its file systems compare names; ASCII folding is enough here,
// since the records were written from these very roots by the walk.
bool same_char(path_char a, path_char b) {
#ifdef _WIN32
    auto fold = [](path_char c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; };
    return fold(a) == fold(b);
#else
    return a == b;
#endif
}

bool starts_with(view text, view head) {
    if (text.size() < head.size()) {
        return false;
    }
    for (std::size_t k = 0; k < head.size(); ++k) {
        if (!same_char(text[k], head[k])) {
            return false;
        }
    }
    return true;
}

// `path` is `base` itself or lies below it.
bool at_or_below(view path, view base) {
    return starts_with(path, base) &&
           (path.size() == base.size() || is_separator(path[base.size()]));
}

std::size_t last_separator(view path, std::size_t end) {
    while (end > 0) {
        --end;
        if (is_separator(path[end])) {
            return end;
        }
    }
    return view::npos;
}

struct ListedRoot {
    path_text shown; // normalised, as a tile names it
    path_text base;  // without a trailing separator: "" for "/", "C:" for "C:\"
};

std::vector<ListedRoot> listed_roots(const std::vector<path_text>& roots) {
    std::vector<ListedRoot> out;
    path_text cwd;
    for (const path_text& given : roots) {
        path_text shown = normalise<path_char>(given, native_style);
        if (shown.empty()) {
            continue;
        }
        if (!is_absolute<path_char>(shown, native_style)) {
            if (cwd.empty()) {
                cwd = current_folder();
            }
            shown = make_absolute<path_char>(shown, cwd, native_style);
        }
        path_text base = shown;
        if (!base.empty() && is_separator(base.back())) {
            base.pop_back();
        }
        const auto inside = [](const ListedRoot& inner, const path_text& outer_base) {
            return at_or_below(inner.base, outer_base) ||
                   (outer_base.empty() && !inner.base.empty());
        };
        ListedRoot root{std::move(shown), std::move(base)};
        if (std::any_of(out.begin(), out.end(),
                        [&](const ListedRoot& r) { return inside(root, r.base); })) {
            continue;
        }
        std::erase_if(out, [&](const ListedRoot& r) { return inside(r, root.base); });
        out.push_back(std::move(root));
    }
    return out;
}

// A node as the walk over the records first makes it: every parent before its children.
struct Draft {
    std::int64_t bytes = 0;
    std::uint32_t files = 0;
    std::uint32_t parent = 0;
    std::uint32_t file = 0;
    std::uint32_t name_end = 0;
};

} // namespace

SpaceTree::SpaceTree(const std::vector<FileInfo>& files, const std::vector<path_text>& roots)
    : files_(&files) {
    const std::vector<ListedRoot> listed = listed_roots(roots);
    std::vector<Draft> drafts(1 + listed.size());
    // A node per file, and some for their folders: one allocation, not a growth by steps.
    drafts.reserve(1 + listed.size() + files.size() + files.size() / 8);
    for (std::size_t k = 0; k < listed.size(); ++k) {
        drafts[1 + k].name_end = static_cast<std::uint32_t>(listed[k].base.size());
    }
    std::unordered_map<view, std::uint32_t> folders;
    std::size_t root = 0;
    view last_folder;
    std::uint32_t last_id = 0;
    bool have_last = false;
    std::vector<std::size_t> chain;

    for (std::size_t i = 0; i < files.size(); ++i) {
        const view path = files[i].path;
        auto under = [&](std::size_t k) {
            const path_text& base = listed[k].base;
            return path.size() > base.size() + 1 && starts_with(path, base) &&
                   is_separator(path[base.size()]);
        };
        if (root >= listed.size() || !under(root)) {
            root = 0;
            while (root < listed.size() && !under(root)) {
                ++root;
            }
            if (root == listed.size()) {
                continue;
            }
        }
        const std::size_t base_size = listed[root].base.size();
        const auto root_id = static_cast<std::uint32_t>(1 + root);
        drafts[root_id].file = static_cast<std::uint32_t>(i);
        const std::size_t cut = last_separator(path, path.size());
        std::uint32_t parent = root_id;
        if (cut != base_size) {
            const view folder = path.substr(0, cut);
            if (have_last && folder == last_folder) {
                parent = last_id;
            } else if (auto found = folders.find(folder); found != folders.end()) {
                parent = found->second;
            } else {
                // The folder and those of its parents met for the first time, made top down.
                chain.clear();
                std::size_t end = cut;
                parent = root_id;
                while (true) {
                    chain.push_back(end);
                    const std::size_t up = last_separator(path, end);
                    if (up == base_size) {
                        break;
                    }
                    if (auto known = folders.find(path.substr(0, up)); known != folders.end()) {
                        parent = known->second;
                        break;
                    }
                    end = up;
                }
                for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
                    const auto id = static_cast<std::uint32_t>(drafts.size());
                    drafts.push_back({0, 0, parent, static_cast<std::uint32_t>(i),
                                      static_cast<std::uint32_t>(*at)});
                    folders.emplace(path.substr(0, *at), id);
                    parent = id;
                }
            }
            last_folder = folder;
            last_id = parent;
            have_last = true;
        }
        drafts.push_back(
            {bytes_here(files[i]), 1, parent, static_cast<std::uint32_t>(i), FILE_NODE});
    }
    for (std::size_t k = 0; k < listed.size(); ++k) {
        drafts[1 + k].parent = 0;
    }
    // Parents come before their children, so one backward pass totals every folder.
    for (std::size_t id = drafts.size(); id-- > 1;) {
        Draft& parent = drafts[drafts[id].parent];
        parent.bytes += drafts[id].bytes;
        parent.files += drafts[id].files;
    }

    // The children of each node, grouped by a counting sort on the parent (in draft order) and
    // then ranked largest first; a root without files is dropped.
    const std::size_t n = drafts.size();
    std::vector<std::uint32_t> start(n + 1, 0);
    for (std::size_t id = 1; id < n; ++id) {
        if (drafts[id].files > 0) {
            ++start[drafts[id].parent + 1];
        }
    }
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<std::uint32_t> children(start[n]);
    {
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::size_t id = 1; id < n; ++id) {
            if (drafts[id].files > 0) {
                children[fill[drafts[id].parent]++] = static_cast<std::uint32_t>(id);
            }
        }
    }
    // Breadth first, so that every node's children take consecutive places.
    nodes_.resize(1 + children.size());
    std::vector<std::uint32_t> draft_of(nodes_.size());
    draft_of[0] = 0;
    std::uint32_t next = 1;
    for (std::uint32_t id = 0; id < next; ++id) {
        const std::uint32_t d = draft_of[id];
        const auto begin = children.begin() + start[d];
        const auto end = children.begin() + start[d + 1];
        std::sort(begin, end, [&](std::uint32_t a, std::uint32_t b) {
            return drafts[a].bytes != drafts[b].bytes ? drafts[a].bytes > drafts[b].bytes : a < b;
        });
        SpaceNode& node = nodes_[id];
        node.bytes = drafts[d].bytes;
        node.files = drafts[d].files;
        node.file = drafts[d].file;
        node.name_end = drafts[d].name_end;
        node.first = next;
        node.count = static_cast<std::uint32_t>(end - begin);
        for (auto c = begin; c != end; ++c) {
            nodes_[next].parent = id;
            draft_of[next] = *c;
            if (d == 0) {
                roots_.push_back({next, listed[*c - 1].shown});
            }
            ++next;
        }
    }
}

std::basic_string_view<path_char> SpaceTree::path(std::uint32_t id) const {
    if (id == TOP || id >= nodes_.size() || files_ == nullptr) {
        return {};
    }
    if (is_root(id)) {
        for (const auto& [node, shown] : roots_) {
            if (node == id) {
                return shown;
            }
        }
    }
    // Records changed under the tree (it is made anew right after) name nothing.
    if (nodes_[id].file >= files_->size()) {
        return {};
    }
    const view whole = (*files_)[nodes_[id].file].path;
    return is_file(id) ? whole
                       : whole.substr(0, std::min<std::size_t>(nodes_[id].name_end, whole.size()));
}

std::basic_string_view<path_char> SpaceTree::name(std::uint32_t id) const {
    const view whole = path(id);
    if (is_root(id)) {
        return whole;
    }
    const std::size_t cut = last_separator(whole, whole.size());
    return cut == view::npos ? whole : whole.substr(cut + 1);
}

std::optional<std::uint32_t> SpaceTree::find_folder(std::basic_string_view<path_char> path) const {
    if (nodes_.empty()) {
        return std::nullopt;
    }
    while (path.size() > 1 && is_separator(path.back())) {
        path.remove_suffix(1);
    }
    std::optional<std::uint32_t> at;
    const SpaceNode& top = nodes_[TOP];
    for (std::uint32_t r = top.first; r < top.first + top.count && !at; ++r) {
        const view base = view((*files_)[nodes_[r].file].path).substr(0, nodes_[r].name_end);
        if (at_or_below(path, base) || path == this->path(r)) {
            at = r;
        }
    }
    while (at) {
        const SpaceNode& here = nodes_[*at];
        if (path.size() == here.name_end || path == this->path(*at)) {
            return at;
        }
        std::optional<std::uint32_t> below;
        for (std::uint32_t c = here.first; c < here.first + here.count; ++c) {
            if (!is_file(c) && at_or_below(path, this->path(c))) {
                below = c;
                break;
            }
        }
        at = below;
    }
    return std::nullopt;
}

void squarify(const double* areas, std::size_t n, MapRect bounds, MapRect* out) {
    double total = 0;
    for (std::size_t k = 0; k < n; ++k) {
        total += std::max(areas[k], 0.0);
    }
    double x = bounds.x;
    double y = bounds.y;
    double w = bounds.w;
    double h = bounds.h;
    if (n == 0) {
        return;
    }
    if (total <= 0 || w <= 0 || h <= 0) {
        for (std::size_t k = 0; k < n; ++k) {
            out[k] = {bounds.x, bounds.y, 0, 0};
        }
        return;
    }
    const double scale = w * h / total;
    double left = total; // what is still to place, in the input's unit
    std::size_t i = 0;
    while (i < n) {
        const double side = std::min(w, h);
        // Grow the row while its worst aspect ratio does not get worse.
        double sum = 0;
        double largest = 0;
        double smallest = std::numeric_limits<double>::infinity();
        double worst = std::numeric_limits<double>::infinity();
        std::size_t j = i;
        while (j < n) {
            const double a = std::max(areas[j], 0.0) * scale;
            const double s = sum + a;
            const double hi = std::max(largest, a);
            const double lo = std::min(smallest, a);
            const double s2 = s * s;
            const double side2 = side * side;
            const double ratio = lo > 0 ? std::max(side2 * hi / s2, s2 / (side2 * lo))
                                        : std::numeric_limits<double>::infinity();
            if (j > i && ratio > worst) {
                break;
            }
            worst = ratio;
            sum = s;
            largest = hi;
            smallest = lo;
            ++j;
        }
        left -= sum / scale;
        const bool last_row = j == n || left <= 0;
        if (last_row) {
            // Whatever rounding left over goes to the last row.
            for (std::size_t k = j; k < n; ++k) {
                sum += std::max(areas[k], 0.0) * scale;
            }
            j = n;
        }
        // The row lies along the shorter side: a column at the left of a space wider than it is
        // tall, else a row at the top.
        const bool column = w >= h;
        double& start = column ? x : y; // moves on past the row
        double& room = column ? w : h;  // what is left across the row
        const double from = column ? y : x;
        const double along = column ? h : w;
        const double thick = last_row ? room : std::min(room, sum / along);
        double at = from;
        for (std::size_t k = i; k < j; ++k) {
            const double a = std::max(areas[k], 0.0) * scale;
            double len = sum > 0 ? along * a / sum : 0;
            if (k + 1 == j) {
                len = from + along - at;
            }
            const auto [tx, ty, tw, th] =
                column ? std::array{start, at, thick, len} : std::array{at, start, len, thick};
            out[k] = {static_cast<float>(tx), static_cast<float>(ty), static_cast<float>(tw),
                      static_cast<float>(th)};
            at += len;
        }
        start += thick;
        room -= thick;
        i = j;
    }
}

namespace {

struct Placer {
    const SpaceTree& tree;
    const MapOptions& options;
    MapLayout& layout;
    std::vector<double> areas;
    std::vector<MapRect> rects;

    // Lays the children of `node` out in `bounds` as new tiles; returns how many.
    std::uint32_t place(std::uint32_t node, MapRect bounds) {
        const SpaceNode& folder = tree.node(node);
        if (folder.count == 0 || folder.bytes <= 0 || bounds.w <= 0 || bounds.h <= 0) {
            return 0;
        }
        const double scale =
            static_cast<double>(bounds.w) * bounds.h / static_cast<double>(folder.bytes);
        const double least = static_cast<double>(options.min_side) * options.min_side;
        std::uint32_t shown = 0;
        std::int64_t placed = 0;
        while (shown < folder.count) {
            const std::int64_t bytes = tree.node(folder.first + shown).bytes;
            if (bytes <= 0 || static_cast<double>(bytes) * scale < least) {
                break;
            }
            placed += bytes;
            ++shown;
        }
        // One small child left over is itself, not a tile that stands for one.
        if (shown + 1 == folder.count && tree.node(folder.first + shown).bytes > 0) {
            placed += tree.node(folder.first + shown).bytes;
            ++shown;
        }
        const std::int64_t rest = folder.bytes - placed;
        const bool with_rest = shown < folder.count && rest > 0;
        const std::size_t n = shown + (with_rest ? 1 : 0);
        if (n == 0) {
            return 0;
        }
        areas.resize(n);
        rects.resize(n);
        for (std::uint32_t k = 0; k < shown; ++k) {
            areas[k] = static_cast<double>(tree.node(folder.first + k).bytes);
        }
        if (with_rest) {
            areas[shown] = static_cast<double>(rest);
        }
        squarify(areas.data(), n, bounds, rects.data());
        for (std::size_t k = 0; k < n; ++k) {
            MapTile tile;
            tile.x = rects[k].x;
            tile.y = rects[k].y;
            tile.w = rects[k].w;
            tile.h = rects[k].h;
            if (k < shown) {
                tile.node = folder.first + static_cast<std::uint32_t>(k);
            } else {
                tile.node = node;
                tile.flags = TILE_REST;
            }
            layout.tiles.push_back(tile);
        }
        return static_cast<std::uint32_t>(n);
    }

    // The room inside a folder tile for its children, after its frame and name band.
    std::optional<MapRect> inside(MapTile& tile) const {
        MapRect in{tile.x + options.frame, tile.y + options.frame, tile.w - 2 * options.frame,
                   tile.h - 2 * options.frame};
        if (options.header > 0 && in.h >= 2 * options.header && in.w >= 2 * options.header) {
            tile.flags |= TILE_HEADER;
            in.y += options.header;
            in.h -= options.header;
        }
        if (in.w < options.min_side || in.h < options.min_side) {
            return std::nullopt;
        }
        return in;
    }
};

bool contains(const MapTile& tile, float x, float y) {
    return x >= tile.x && x < tile.x + tile.w && y >= tile.y && y < tile.y + tile.h;
}

} // namespace

MapLayout lay_out(const SpaceTree& tree, std::uint32_t shown, float width, float height,
                  const MapOptions& options) {
    MapLayout layout;
    if (shown >= tree.size() || tree.is_file(shown) || !(width > 0) || !(height > 0)) {
        return layout;
    }
    Placer placer{tree, options, layout, {}, {}};
    layout.top_count = placer.place(shown, {0, 0, width, height});
    for (std::size_t t = 0; t < layout.tiles.size(); ++t) {
        MapTile tile = layout.tiles[t];
        if ((tile.flags & TILE_REST) != 0 || tree.is_file(tile.node)) {
            continue;
        }
        const std::optional<MapRect> in = placer.inside(tile);
        const auto first = static_cast<std::uint32_t>(layout.tiles.size());
        const std::uint32_t count = in ? placer.place(tile.node, *in) : 0;
        MapTile& placed = layout.tiles[t];
        placed.flags = tile.flags;
        placed.first = count > 0 ? first : 0;
        placed.count = count;
    }
    if (options.mirrored) {
        for (MapTile& tile : layout.tiles) {
            tile.x = width - tile.x - tile.w;
        }
    }
    // The layout is kept until the next one: no room held beyond its tiles.
    layout.tiles.shrink_to_fit();
    return layout;
}

std::optional<std::uint32_t> MapLayout::hit_top(float x, float y) const {
    for (std::uint32_t t = 0; t < top_count; ++t) {
        if (contains(tiles[t], x, y)) {
            return t;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> MapLayout::hit(float x, float y) const {
    std::optional<std::uint32_t> at = hit_top(x, y);
    while (at && tiles[*at].count > 0) {
        const MapTile& tile = tiles[*at];
        std::optional<std::uint32_t> below;
        for (std::uint32_t c = tile.first; c < tile.first + tile.count; ++c) {
            if (contains(tiles[c], x, y)) {
                below = c;
                break;
            }
        }
        if (!below) {
            break; // on the frame or the name band
        }
        at = below;
    }
    return at;
}

std::optional<std::uint32_t> MapLayout::parent_of(std::uint32_t tile) const {
    if (tile < top_count || tile >= tiles.size()) {
        return std::nullopt;
    }
    // Tiles nest, so the tile's centre lies in each tile that holds it.
    const float x = tiles[tile].x + tiles[tile].w / 2;
    const float y = tiles[tile].y + tiles[tile].h / 2;
    std::uint32_t lo = 0;
    std::uint32_t hi = top_count;
    std::optional<std::uint32_t> parent;
    while (true) {
        std::optional<std::uint32_t> next;
        for (std::uint32_t c = lo; c < hi; ++c) {
            if (c == tile) {
                return parent;
            }
            if (contains(tiles[c], x, y) && tiles[c].count > 0) {
                next = c;
            }
        }
        if (!next) {
            break;
        }
        parent = next;
        lo = tiles[*next].first;
        hi = lo + tiles[*next].count;
    }
    // A tile too thin to hold its own centre in float: the range that holds it says.
    for (std::uint32_t t = 0; t < tiles.size(); ++t) {
        if (tiles[t].count > 0 && tile >= tiles[t].first &&
            tile < tiles[t].first + tiles[t].count) {
            return t;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> MapLayout::step(std::uint32_t tile, int dx, int dy) const {
    if (tile >= tiles.size() || (dx == 0 && dy == 0)) {
        return std::nullopt;
    }
    std::uint32_t lo = 0;
    std::uint32_t hi = top_count;
    if (const std::optional<std::uint32_t> parent = parent_of(tile)) {
        lo = tiles[*parent].first;
        hi = lo + tiles[*parent].count;
    }
    const MapTile& from = tiles[tile];
    const float fx = from.x + from.w / 2;
    const float fy = from.y + from.h / 2;
    std::optional<std::uint32_t> best;
    float best_score = std::numeric_limits<float>::infinity();
    for (std::uint32_t c = lo; c < hi; ++c) {
        if (c == tile) {
            continue;
        }
        const MapTile& to = tiles[c];
        // How far the other tile lies in the direction asked, edge to edge, and how far aside.
        float ahead = 0;
        float aside = 0;
        float off = 0; // centre to centre, across the direction
        if (dx != 0) {
            ahead = dx > 0 ? to.x - (from.x + from.w) : from.x - (to.x + to.w);
            aside = std::max({0.0F, to.y - (from.y + from.h), from.y - (to.y + to.h)});
            off = std::abs(to.y + to.h / 2 - fy);
            if ((to.x + to.w / 2 - fx) * static_cast<float>(dx) <= 0) {
                continue;
            }
        } else {
            ahead = dy > 0 ? to.y - (from.y + from.h) : from.y - (to.y + to.h);
            aside = std::max({0.0F, to.x - (from.x + from.w), from.x - (to.x + to.w)});
            off = std::abs(to.x + to.w / 2 - fx);
            if ((to.y + to.h / 2 - fy) * static_cast<float>(dy) <= 0) {
                continue;
            }
        }
        const float score = std::max(ahead, 0.0F) + 4 * aside + off / 2;
        if (score < best_score) {
            best_score = score;
            best = c;
        }
    }
    return best;
}

std::optional<std::uint32_t> MapLayout::tile_of(std::uint32_t node) const {
    for (std::uint32_t t = 0; t < tiles.size(); ++t) {
        if (tiles[t].node == node && (tiles[t].flags & TILE_REST) == 0) {
            return t;
        }
    }
    return std::nullopt;
}

namespace {

// What a rest tile stands for: its folder's total less the tiles of their own beside it.
template <typename Count>
Count rest_of(const MapLayout& layout, const SpaceTree& tree, std::uint32_t tile,
              Count SpaceNode::*field) {
    const auto& tiles = layout.tiles;
    if (tile >= tiles.size() || (tiles[tile].flags & TILE_REST) == 0) {
        return 0;
    }
    Count total = tree.node(tiles[tile].node).*field;
    std::uint32_t lo = 0;
    std::uint32_t hi = layout.top_count;
    if (const std::optional<std::uint32_t> parent = layout.parent_of(tile)) {
        lo = tiles[*parent].first;
        hi = lo + tiles[*parent].count;
    }
    for (std::uint32_t c = lo; c < hi; ++c) {
        if ((tiles[c].flags & TILE_REST) == 0) {
            total -= tree.node(tiles[c].node).*field;
        }
    }
    return total;
}

} // namespace

std::int64_t MapLayout::rest_bytes(const SpaceTree& tree, std::uint32_t tile) const {
    return rest_of(*this, tree, tile, &SpaceNode::bytes);
}

std::uint32_t MapLayout::rest_files(const SpaceTree& tree, std::uint32_t tile) const {
    return rest_of(*this, tree, tile, &SpaceNode::files);
}

} // namespace ostrel
