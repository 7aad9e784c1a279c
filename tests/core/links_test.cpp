#include "core/duplicates.h"
#include "core/links.h"
#include "core/scan.h"
#include "temp_tree.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

FileInfo member(const char* path, std::int64_t size, std::optional<FileId> id) {
    FileInfo f{test::native(path), size, 1.0};
    f.id = id;
    return f;
}

// A record keeps its identity in the identity's own space; it must read back as written, with
// no identity apart from every real one, even device or index 0 and the largest index.
TEST(Links, RecordIdentityReadsBackAsWritten) {
    const FileId ids[] = {{0, 0}, {1, 10}, {0, ~std::uint64_t{0}}, {~std::uint64_t{0} - 1, 5}};
    for (const FileId& id : ids) {
        FileInfo f = member("/a", 1, id);
        ASSERT_TRUE(f.id.has_value());
        EXPECT_EQ(*f.id, id);
        EXPECT_EQ(std::optional<FileId>(f.id), std::optional<FileId>(id));
        EXPECT_FALSE(f.id == std::nullopt);
        const FileInfo none = member("/a", 1, std::nullopt);
        EXPECT_FALSE(f.id == none.id);
        f.id.reset();
        EXPECT_FALSE(f.id);
        EXPECT_TRUE(f.id == none.id);
        EXPECT_EQ(std::optional<FileId>(f.id), std::nullopt);
    }
    EXPECT_FALSE(FileInfo{}.id.has_value());
}

TEST(Links, SameIdentityIsOneFile) {
    const FileId one{1, 10}, two{1, 11}, other_disk{2, 10};
    struct Case {
        Group group;
        std::vector<bool> linked;
        std::int64_t reclaimable;
    };
    const Case cases[] = {
        // Three names, two of one file: one copy frees space, the link does not.
        {{member("/a", 100, one), member("/b", 100, one), member("/c", 100, two)},
         {true, true, false},
         100},
        // Every name one file: nothing to free.
        {{member("/a", 100, one), member("/b", 100, one)}, {true, true}, 0},
        // The same index on another device is another file.
        {{member("/a", 100, one), member("/b", 100, other_disk)}, {false, false}, 100},
        // Members without an identity count as files of their own.
        {{member("/a", 100, std::nullopt), member("/b", 100, std::nullopt)}, {false, false}, 100},
        {{member("/a", 7, one), member("/b", 7, std::nullopt), member("/c", 7, one),
          member("/d", 7, two), member("/e", 7, two)},
         {true, false, true, true, true},
         14},
    };
    std::vector<Group> all;
    std::int64_t sum = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(hard_linked(c.group), c.linked) << c.group[0].path << " ...";
        EXPECT_EQ(reclaimable({c.group}), c.reclaimable) << c.group.size();
        EXPECT_LE(reclaimable({c.group}), wasted({c.group}));
        all.push_back(c.group);
        sum += c.reclaimable;
    }
    EXPECT_EQ(reclaimable(all), sum);
    EXPECT_EQ(reclaimable({}), 0);
}

TEST(Links, HardLinkAndRealCopyOnDisk) {
    test::TempTree t;
    const std::string content = test::pattern(70000, 3);
    t.dir("R");
    t.dir("R/sub");
    const auto a = t.file("R/a.bin", content);
    const auto b = t.file("R/sub/b.bin", content); // a real copy
    std::filesystem::create_hard_link(a, t.path("R/sub/a-link.bin"));
    t.file("R/x1", "same");
    t.file("R/x2", "same");

    const std::vector<Group> groups = find_duplicates(scan({t.path("R")}));
    ASSERT_EQ(groups.size(), 2u);
    const Group& big = groups[0];
    ASSERT_EQ(big.size(), 3u);
    std::vector<bool> expected;
    for (const FileInfo& m : big) {
        ASSERT_TRUE(m.id.has_value()) << m.path;
        expected.push_back(m.path != b);
    }
    EXPECT_EQ(hard_linked(big), expected);
    EXPECT_EQ(hard_linked(groups[1]), (std::vector<bool>{false, false}));
    // The link frees nothing: one copy of 70000 bytes and one of 4.
    EXPECT_EQ(wasted(groups), 2 * 70000 + 4);
    EXPECT_EQ(reclaimable(groups), 70000 + 4);
}

} // namespace
} // namespace ostrel
