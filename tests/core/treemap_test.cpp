#include "core/treemap.h"
#include "temp_tree.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numeric>
#include <random>

namespace ostrel {
namespace {

using test::abs_path;

bool inside(const MapRect& r, const MapRect& b, float slack = 1e-3F) {
    return r.x >= b.x - slack && r.y >= b.y - slack && r.x + r.w <= b.x + b.w + slack &&
           r.y + r.h <= b.y + b.h + slack;
}

bool overlap(const MapRect& a, const MapRect& b, float slack = 1e-3F) {
    return a.x + slack < b.x + b.w && b.x + slack < a.x + a.w && a.y + slack < b.y + b.h &&
           b.y + slack < a.y + a.h;
}

MapRect rect_of(const MapTile& t) {
    return {t.x, t.y, t.w, t.h};
}

TEST(Squarify, TheWorkedExampleOfThePaper) {
    // 6, 6, 4, 3, 2, 2, 1 in a 6 × 4 rectangle, as the paper lays them out step by step.
    const double areas[] = {6, 6, 4, 3, 2, 2, 1};
    MapRect out[7];
    squarify(areas, 7, {0, 0, 6, 4}, out);
    const MapRect expected[] = {{0, 0, 3, 2},
                                {0, 2, 3, 2},
                                {3, 0, 12.0F / 7, 7.0F / 3},
                                {3 + 12.0F / 7, 0, 9.0F / 7, 7.0F / 3},
                                {3, 7.0F / 3, 1.2F, 5.0F / 3},
                                {4.2F, 7.0F / 3, 1.2F, 5.0F / 3},
                                {5.4F, 7.0F / 3, 0.6F, 5.0F / 3}};
    for (int k = 0; k < 7; ++k) {
        EXPECT_NEAR(out[k].x, expected[k].x, 1e-4) << k;
        EXPECT_NEAR(out[k].y, expected[k].y, 1e-4) << k;
        EXPECT_NEAR(out[k].w, expected[k].w, 1e-4) << k;
        EXPECT_NEAR(out[k].h, expected[k].h, 1e-4) << k;
    }
}

// Areas in proportion, every rectangle inside the bounds, none over another, and the bounds
// covered.
void expect_tiling(const std::vector<double>& areas, MapRect bounds, const char* name) {
    std::vector<MapRect> out(areas.size());
    squarify(areas.data(), areas.size(), bounds, out.data());
    const double total = std::accumulate(areas.begin(), areas.end(), 0.0);
    const double room = static_cast<double>(bounds.w) * bounds.h;
    double covered = 0;
    for (std::size_t k = 0; k < areas.size(); ++k) {
        const double area = static_cast<double>(out[k].w) * out[k].h;
        covered += area;
        EXPECT_GE(out[k].w, 0) << name << " " << k;
        EXPECT_GE(out[k].h, 0) << name << " " << k;
        EXPECT_TRUE(inside(out[k], bounds)) << name << " " << k;
        if (total > 0) {
            EXPECT_NEAR(area, areas[k] / total * room, room * 1e-5 + 1e-3) << name << " " << k;
        }
    }
    if (total > 0) {
        EXPECT_NEAR(covered, room, room * 1e-5) << name;
    }
    if (areas.size() <= 400) {
        for (std::size_t a = 0; a < out.size(); ++a) {
            for (std::size_t b = a + 1; b < out.size(); ++b) {
                ASSERT_FALSE(overlap(out[a], out[b])) << name << " " << a << " " << b;
            }
        }
    }
}

TEST(Squarify, TilesInProportionWithoutOverlaps) {
    std::mt19937 random(7);
    std::vector<double> varied(300);
    for (double& a : varied) {
        a = std::pow(10.0, std::uniform_real_distribution<double>(0, 6)(random));
    }
    std::sort(varied.rbegin(), varied.rend());
    std::vector<double> huge(200000);
    for (std::size_t k = 0; k < huge.size(); ++k) {
        huge[k] = 1e9 / static_cast<double>(k + 1);
    }
    const struct {
        const char* name;
        std::vector<double> areas;
        MapRect bounds;
    } cases[] = {
        {"one tile", {42}, {10, 20, 300, 200}},
        {"equal tiles", std::vector<double>(64, 1.0), {0, 0, 640, 480}},
        {"varied sizes", varied, {0, 0, 1000, 700}},
        {"a very thin rectangle", varied, {0, 0, 2000, 1}},
        {"a very tall one", {5, 4, 3, 2, 1}, {0, 0, 1, 5000}},
        {"one giant and dust", {1e12, 1, 1, 1}, {0, 0, 800, 600}},
        {"a huge count", huge, {0, 0, 1920, 1080}},
    };
    for (const auto& c : cases) {
        expect_tiling(c.areas, c.bounds, c.name);
    }
}

TEST(Squarify, DegenerateInputsGiveEmptyRectangles) {
    const double zeros[] = {0, 0, 0};
    MapRect out[3];
    squarify(zeros, 3, {5, 5, 100, 100}, out);
    for (const MapRect& r : out) {
        EXPECT_EQ(r.w * r.h, 0);
    }
    const double some[] = {3, 2};
    squarify(some, 2, {0, 0, 0, 100}, out);
    EXPECT_EQ(out[0].w * out[0].h + out[1].w * out[1].h, 0);
    squarify(some, 0, {0, 0, 10, 10}, out); // nothing to place, nothing written or read
}

TEST(Squarify, TilesStayCloseToSquare) {
    // Many equal tiles in a square come out square, or nearly so.
    const std::vector<double> areas(100, 1.0);
    std::vector<MapRect> out(areas.size());
    squarify(areas.data(), areas.size(), {0, 0, 100, 100}, out.data());
    for (const MapRect& r : out) {
        EXPECT_LE(std::max(r.w / r.h, r.h / r.w), 2.0F);
    }
}

std::vector<FileInfo> sample_files() {
    return {
        {abs_path("/r/a/x.mp4"), 100, 0}, {abs_path("/r/a/y.jpg"), 50, 0},
        {abs_path("/r/b.txt"), 30, 0},    {abs_path("/r/a/c/z"), 20, 0},
        {abs_path("/s/q"), 10, 0},        {abs_path("/elsewhere/w"), 5, 0},
        {abs_path("/r/tie1"), 30, 0},     {abs_path("/r/a/c/d/e/deep"), 1, 0},
    };
}

TEST(SpaceTree, FoldersTotalTheirFilesLargestFirst) {
    const std::vector<FileInfo> files = sample_files();
    const SpaceTree tree(files, {abs_path("/r"), abs_path("/s"), abs_path("/empty")});
    const SpaceNode& top = tree.node(SpaceTree::TOP);
    ASSERT_EQ(top.count, 2u); // a root without files has no tile; /elsewhere is no root's
    EXPECT_EQ(top.bytes, 241);
    EXPECT_EQ(top.files, 7u);
    const std::uint32_t r = top.first;
    EXPECT_TRUE(tree.is_root(r));
    EXPECT_EQ(tree.path(r), abs_path("/r"));
    EXPECT_EQ(tree.name(r), abs_path("/r"));
    EXPECT_EQ(tree.node(r).bytes, 231);
    EXPECT_EQ(tree.path(top.first + 1), abs_path("/s"));

    // Children of /r: a (171), then b.txt and tie1 at 30 each in the order of the records.
    const SpaceNode& root = tree.node(r);
    ASSERT_EQ(root.count, 3u);
    EXPECT_EQ(tree.path(root.first), abs_path("/r/a"));
    EXPECT_EQ(tree.name(root.first), test::text("a"));
    EXPECT_EQ(tree.node(root.first).bytes, 171);
    EXPECT_EQ(tree.node(root.first).files, 4u);
    EXPECT_EQ(tree.path(root.first + 1), abs_path("/r/b.txt"));
    EXPECT_EQ(tree.path(root.first + 2), abs_path("/r/tie1"));
    EXPECT_TRUE(tree.is_file(root.first + 1));
    EXPECT_EQ(files[tree.node(root.first + 1).file].path, abs_path("/r/b.txt"));

    // Every node's children lie next to each other, parents point back, totals add up.
    for (std::uint32_t id = 0; id < tree.size(); ++id) {
        const SpaceNode& node = tree.node(id);
        std::int64_t bytes = 0;
        for (std::uint32_t c = node.first; c < node.first + node.count; ++c) {
            EXPECT_EQ(tree.node(c).parent, id);
            bytes += tree.node(c).bytes;
            if (c > node.first) {
                EXPECT_GE(tree.node(c - 1).bytes, tree.node(c).bytes);
            }
        }
        if (!tree.is_file(id)) {
            EXPECT_EQ(bytes, node.bytes) << id;
        }
    }
}

TEST(SpaceTree, FindsFoldersByPath) {
    // Short paths and paths too long to sit inside a string object itself.
    for (const std::string base : {"", "/a folder whose name is longer than a short string"}) {
        std::vector<FileInfo> files = sample_files();
        for (FileInfo& file : files) {
            file.path =
                abs_path(base + test::utf8(file.path).substr(test::utf8(abs_path("")).size()));
        }
        const auto at = [&](const char* path) { return abs_path(base + path); };
        const SpaceTree tree(files, {at("/r"), at("/s")});
        const std::optional<std::uint32_t> c = tree.find_folder(at("/r/a/c"));
        ASSERT_TRUE(c) << base;
        EXPECT_EQ(tree.node(*c).bytes, 21);
        EXPECT_EQ(tree.name(*c), test::text("c"));
        const std::optional<std::uint32_t> deep = tree.find_folder(at("/r/a/c/d/e"));
        ASSERT_TRUE(deep);
        EXPECT_EQ(tree.node(*deep).bytes, 1);
        EXPECT_EQ(tree.find_folder(at("/s")), tree.node(SpaceTree::TOP).first + 1);
        EXPECT_EQ(tree.find_folder(at("/r")), tree.node(SpaceTree::TOP).first);
        EXPECT_EQ(tree.find_folder(at("/r/")), tree.node(SpaceTree::TOP).first);
        EXPECT_FALSE(tree.find_folder(at("/r/a/x.mp4"))); // a file, not a folder
        EXPECT_FALSE(tree.find_folder(at("/r/nothing")));
        EXPECT_FALSE(tree.find_folder(at("/elsewhere")));
        EXPECT_FALSE(tree.find_folder(at("/r/a/cc"))); // a prefix of a name is not a folder
    }
}

TEST(SpaceTree, ARootInsideAnotherIsShownInsideItOnce) {
    const std::vector<FileInfo> files = sample_files();
    for (const auto& roots :
         {std::vector<path_text>{abs_path("/r/a"), abs_path("/r")},
          std::vector<path_text>{abs_path("/r"), abs_path("/r/a/"), abs_path("/r")}}) {
        const SpaceTree tree(files, roots);
        ASSERT_EQ(tree.node(SpaceTree::TOP).count, 1u);
        EXPECT_EQ(tree.node(SpaceTree::TOP).bytes, 231);
        EXPECT_EQ(tree.path(tree.node(SpaceTree::TOP).first), abs_path("/r"));
    }
}

TEST(SpaceTree, OfflineFilesCountWithoutBytesAndNothingIsEmpty) {
    std::vector<FileInfo> files = {{abs_path("/r/cloud"), 500, 0}, {abs_path("/r/here"), 7, 0}};
    files[0].offline = true;
    const SpaceTree tree(files, {abs_path("/r")});
    EXPECT_EQ(tree.node(SpaceTree::TOP).bytes, 7);
    EXPECT_EQ(tree.node(SpaceTree::TOP).files, 2u);

    const SpaceTree none({}, {abs_path("/r")});
    EXPECT_EQ(none.node(SpaceTree::TOP).count, 0u);
    EXPECT_TRUE(lay_out(none, SpaceTree::TOP, 100, 100).tiles.empty());
    const SpaceTree nothing;
    EXPECT_TRUE(lay_out(nothing, SpaceTree::TOP, 100, 100).tiles.empty());
}

// A tree of `count` files over folders of a few levels, sizes spread over six orders.
std::vector<FileInfo> many_files(std::size_t count) {
    std::vector<FileInfo> files;
    files.reserve(count);
    std::mt19937 random(11);
    for (std::size_t k = 0; k < count; ++k) {
        const std::string path = "/big/d" + std::to_string(k % 7) + "/e" + std::to_string(k % 31) +
                                 "/f" + std::to_string(k) + ".bin";
        const auto size = static_cast<std::int64_t>(
            std::pow(10.0, std::uniform_real_distribution<double>(0, 6)(random)));
        files.push_back({abs_path(path), size, 0});
    }
    return files;
}

// Checks what every layout must hold: each tile inside its parent (or the map), siblings apart,
// child areas in proportion to the room inside their parent.
void expect_sound(const SpaceTree& tree, const MapLayout& layout, float width, float height,
                  const MapOptions& options) {
    const MapRect map{0, 0, width, height};
    auto check_siblings = [&](std::uint32_t lo, std::uint32_t hi, MapRect room,
                              std::int64_t bytes) {
        for (std::uint32_t a = lo; a < hi; ++a) {
            ASSERT_TRUE(inside(rect_of(layout.tiles[a]), room, 0.01F)) << a;
            const double share = static_cast<double>((layout.tiles[a].flags & TILE_REST) != 0
                                                         ? layout.rest_bytes(tree, a)
                                                         : tree.node(layout.tiles[a].node).bytes) /
                                 static_cast<double>(bytes);
            const double area = static_cast<double>(layout.tiles[a].w) * layout.tiles[a].h;
            EXPECT_NEAR(area, share * room.w * room.h, room.w * room.h * 1e-4 + 0.05) << a;
            if (hi - lo <= 300) {
                for (std::uint32_t b = a + 1; b < hi; ++b) {
                    ASSERT_FALSE(overlap(rect_of(layout.tiles[a]), rect_of(layout.tiles[b]), 0.01F))
                        << a << " " << b;
                }
            }
        }
    };
    check_siblings(0, layout.top_count, map, tree.node(SpaceTree::TOP).bytes);
    for (std::uint32_t t = 0; t < layout.tiles.size(); ++t) {
        const MapTile& tile = layout.tiles[t];
        if (tile.count == 0) {
            continue;
        }
        // The room inside: the frame all round and the name band on top.
        MapRect room{tile.x + options.frame, tile.y + options.frame, tile.w - 2 * options.frame,
                     tile.h - 2 * options.frame};
        if ((tile.flags & TILE_HEADER) != 0) {
            room.y += options.header;
            room.h -= options.header;
        }
        check_siblings(tile.first, tile.first + tile.count, room, tree.node(tile.node).bytes);
    }
}

TEST(Layout, EveryTileInsideItsParentInProportion) {
    const std::vector<FileInfo> files = many_files(20000);
    const SpaceTree tree(files, {abs_path("/big")});
    const MapOptions plain{0, 0, 3, false};
    const MapOptions framed{1, 14, 3, false};
    for (const MapOptions& options : {plain, framed}) {
        for (const auto& [w, h] :
             {std::pair{1200.0F, 800.0F}, std::pair{300.0F, 40.0F}, std::pair{2000.0F, 4.0F}}) {
            const MapLayout layout = lay_out(tree, SpaceTree::TOP, w, h, options);
            ASSERT_EQ(layout.top_count, 1u);
            expect_sound(tree, layout, w, h, options);
        }
    }
}

TEST(Layout, SmallTilesMergeIntoOnePerFolder) {
    const std::vector<FileInfo> files = many_files(20000);
    const SpaceTree tree(files, {abs_path("/big")});
    const MapLayout layout = lay_out(tree, SpaceTree::TOP, 400, 300, {1, 0, 3, false});
    // Far fewer tiles than files, and no tile but a small-files one under 3 × 3.
    EXPECT_LT(layout.tiles.size(), 400u * 300u / 9u);
    std::uint32_t rest_tiles = 0;
    std::uint64_t files_seen = 0;
    for (std::uint32_t t = 0; t < layout.tiles.size(); ++t) {
        const MapTile& tile = layout.tiles[t];
        if ((tile.flags & TILE_REST) != 0) {
            ++rest_tiles;
            files_seen += layout.rest_files(tree, t);
            EXPECT_GT(layout.rest_bytes(tree, t), 0);
            continue;
        }
        if (tree.is_file(tile.node)) {
            ++files_seen;
            EXPECT_GE(tile.w * tile.h, 9.0F * 0.999F) << t;
        }
        if (!tree.is_file(tile.node) && tile.count == 0) {
            files_seen += tree.node(tile.node).files; // a folder too small to open
        }
        // At most one small-files tile among any tile's children.
        std::uint32_t rests = 0;
        for (std::uint32_t c = tile.first; c < tile.first + tile.count; ++c) {
            rests += (layout.tiles[c].flags & TILE_REST) != 0 ? 1 : 0;
        }
        EXPECT_LE(rests, 1u);
    }
    EXPECT_GT(rest_tiles, 0u);
    EXPECT_EQ(files_seen, files.size()); // every file in exactly one tile
}

TEST(Layout, SameInputSameLayoutAndMirroredStartsTopRight) {
    const std::vector<FileInfo> files = many_files(3000);
    const SpaceTree tree(files, {abs_path("/big")});
    const std::optional<std::uint32_t> folder = tree.find_folder(abs_path("/big/d3"));
    ASSERT_TRUE(folder);
    const MapLayout a = lay_out(tree, *folder, 640, 480, {1, 12, 3, false});
    const MapLayout b = lay_out(tree, *folder, 640, 480, {1, 12, 3, false});
    const MapLayout m = lay_out(tree, *folder, 640, 480, {1, 12, 3, true});
    ASSERT_EQ(a.tiles.size(), b.tiles.size());
    ASSERT_EQ(a.tiles.size(), m.tiles.size());
    for (std::size_t t = 0; t < a.tiles.size(); ++t) {
        EXPECT_EQ(a.tiles[t].node, b.tiles[t].node);
        EXPECT_EQ(a.tiles[t].x, b.tiles[t].x);
        EXPECT_EQ(a.tiles[t].node, m.tiles[t].node);
        EXPECT_NEAR(m.tiles[t].x, 640 - a.tiles[t].x - a.tiles[t].w, 1e-3);
        EXPECT_EQ(m.tiles[t].y, a.tiles[t].y);
    }
    // The largest tile (the first) starts at the top left, mirrored at the top right.
    EXPECT_EQ(a.tiles[0].x, 0);
    EXPECT_EQ(a.tiles[0].y, 0);
    EXPECT_NEAR(m.tiles[0].x + m.tiles[0].w, 640, 1e-3);
    EXPECT_EQ(m.tiles[0].y, 0);
    EXPECT_EQ(tree.node(a.tiles[0].node).bytes, tree.node(tree.node(*folder).first).bytes);
}

TEST(Layout, HitsDescendToTheDeepestTile) {
    const std::vector<FileInfo> files = sample_files();
    const SpaceTree tree(files, {abs_path("/r"), abs_path("/s")});
    const MapLayout layout = lay_out(tree, SpaceTree::TOP, 500, 400, {2, 16, 3, false});
    ASSERT_EQ(layout.top_count, 2u);
    // Every leaf's centre hits that very leaf, and its parent holds it.
    for (std::uint32_t t = 0; t < layout.tiles.size(); ++t) {
        const MapTile& tile = layout.tiles[t];
        if (tile.count > 0) {
            for (std::uint32_t c = tile.first; c < tile.first + tile.count; ++c) {
                EXPECT_EQ(layout.parent_of(c), t);
            }
            continue;
        }
        EXPECT_EQ(layout.hit(tile.x + tile.w / 2, tile.y + tile.h / 2), t);
    }
    // The name band of a root is the root; outside the map is nothing.
    const MapTile& first = layout.tiles[0];
    ASSERT_NE(first.flags & TILE_HEADER, 0u);
    EXPECT_EQ(layout.hit(first.x + 5, first.y + 5), 0u);
    EXPECT_EQ(layout.hit_top(first.x + first.w / 2, first.y + first.h / 2), 0u);
    EXPECT_FALSE(layout.hit(-1, 10));
    EXPECT_FALSE(layout.hit(500, 10));
    EXPECT_FALSE(layout.parent_of(0));
    EXPECT_EQ(layout.tile_of(layout.tiles[3].node), 3u);
}

TEST(Layout, ArrowStepsGoToTheNeighbourOnThatSide) {
    // Four equal files in a square: two columns of two.
    const std::vector<FileInfo> files = {{abs_path("/q/1"), 10, 0},
                                         {abs_path("/q/2"), 10, 0},
                                         {abs_path("/q/3"), 10, 0},
                                         {abs_path("/q/4"), 10, 0}};
    const SpaceTree tree(files, {abs_path("/q")});
    const std::uint32_t q = tree.node(SpaceTree::TOP).first;
    const MapLayout layout = lay_out(tree, q, 100, 100, {0, 0, 3, false});
    ASSERT_EQ(layout.top_count, 4u);
    // Tiles 0 and 1 are the left column, 2 and 3 the right one.
    EXPECT_EQ(layout.step(0, 0, 1), 1u);
    EXPECT_EQ(layout.step(1, 0, -1), 0u);
    EXPECT_EQ(layout.step(0, 1, 0), 2u);
    EXPECT_EQ(layout.step(3, -1, 0), 1u);
    EXPECT_FALSE(layout.step(0, -1, 0));
    EXPECT_FALSE(layout.step(0, 0, -1));
}

TEST(Layout, ThinAndEmptyRoomsLayNothingOut) {
    const std::vector<FileInfo> files = sample_files();
    const SpaceTree tree(files, {abs_path("/r")});
    EXPECT_TRUE(lay_out(tree, SpaceTree::TOP, 0, 100).tiles.empty());
    EXPECT_TRUE(lay_out(tree, SpaceTree::TOP, 100, -3).tiles.empty());
    // A file is not a folder to show.
    const std::uint32_t file = tree.node(tree.node(SpaceTree::TOP).first).first + 1;
    ASSERT_TRUE(tree.is_file(file));
    EXPECT_TRUE(lay_out(tree, file, 100, 100).tiles.empty());
    // One pixel high: the root's tile and nothing inside it.
    const MapLayout thin = lay_out(tree, SpaceTree::TOP, 1000, 1, {1, 14, 3, false});
    ASSERT_EQ(thin.tiles.size(), 1u);
    EXPECT_EQ(thin.tiles[0].count, 0u);
}

TEST(Layout, TilesTakeAtMost32Bytes) {
    EXPECT_LE(sizeof(MapTile), 32u);
    EXPECT_LE(sizeof(SpaceNode), 32u);
}

} // namespace
} // namespace ostrel
