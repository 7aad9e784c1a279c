#include "common/hash_cache.h"
#include "platform_env.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using namespace ostrel;

namespace {

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

const Digest HEAD_A = Digest::from_hex(std::string(64, 'a'));
const Digest FULL_B = Digest::from_hex(std::string(64, 'b'));
const Digest HEAD_C = Digest::from_hex(std::string(62, '0') + "1f");
// A head stage's key of a file longer than the head: half a digest's length.
const Digest HEAD_KEY = Digest::from_hex(std::string(30, 'e') + "07");
const Digest NONE;

// Changed long enough ago that the cache keeps it under its default settings.
constexpr std::int64_t LONG_AGO = 1'600'000'000'000'000'000;

FileVersion version(std::uint64_t device, std::uint64_t inode, std::int64_t size = 100) {
    return FileVersion{FileId{device, inode}, size, 1234.5, LONG_AGO};
}

class HashCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / ("ostrel-hash-cache-" + std::to_string(rd()));
        fs::create_directories(root);
        file = (root / "cache.sqlite").native();
    }
    void TearDown() override {
        testenv::make_writable(root);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path root;
    path_text file;
};

TEST_F(HashCacheTest, WhatOneScanKeepsTheNextFinds) {
    // What each file is told with, and what a later scan finds of it.
    struct Case {
        std::uint64_t inode;
        KnownDigests kept, found;
    };
    const Case cases[] = {
        {42, {HEAD_A, FULL_B}, {HEAD_A, FULL_B}},
        {43, {HEAD_C, NONE}, {HEAD_C, NONE}},
        // A file its head took whole: the two digests are one.
        {45, {HEAD_C, HEAD_C}, {HEAD_C, HEAD_C}},
        {46, {HEAD_KEY, FULL_B}, {HEAD_KEY, FULL_B}},
        {47, {HEAD_KEY, NONE}, {HEAD_KEY, NONE}},
    };
    {
        HashCache cache(file);
        EXPECT_TRUE(cache.usable());
        EXPECT_EQ(cache.opened(), sqlite::Opened::fresh);
        EXPECT_FALSE(cache.find(version(7, 42)));
        for (const Case& c : cases) {
            cache.keep(version(7, c.inode), c.kept);
        }
        // Not a digest: never kept.
        cache.keep(version(7, 44),
                   KnownDigests{Digest::of(reinterpret_cast<const std::uint8_t*>("one of two"), 10),
                                NONE});
    }
    HashCache cache(file);
    EXPECT_EQ(cache.opened(), sqlite::Opened::as_it_was);
    // A hint of what comes changes no answer, for a row there or not.
    cache.expect(version(7, 42));
    cache.expect(version(9, 1));
    for (const Case& c : cases) {
        const auto found = cache.find(version(7, c.inode));
        ASSERT_TRUE(found) << c.inode;
        EXPECT_EQ(found->head, c.found.head) << c.inode;
        EXPECT_EQ(found->full, c.found.full) << c.inode;
    }
    EXPECT_FALSE(cache.find(version(7, 44)));

    // Every part of the version must match: size, modification time, change time, identity (the
    // same inode on another volume, as a cache from another disk would hold it, included).
    FileVersion v = version(7, 42);
    for (int part = 0; part < 5; ++part) {
        FileVersion other = v;
        switch (part) {
        case 0:
            other.size += 1;
            break;
        case 1:
            other.mtime += 0.001;
            break;
        case 2:
            other.changed += 1;
            break;
        case 3:
            other.id.device = 8;
            break;
        case 4:
            other.id.index = 41;
            break;
        }
        EXPECT_FALSE(cache.find(other)) << part;
    }
}

// Many look-ups at once answer as one at a time: hits, misses, a version that differs in one
// part, repeats, and fewer and more of them than the look-ups run ahead.
TEST_F(HashCacheTest, ManyLookUpsAtOnceAnswerAsOneByOne) {
    {
        HashCache cache(file);
        for (std::uint64_t i = 0; i < 300; i += 2) {
            cache.keep(version(3, i, static_cast<std::int64_t>(100 + i)),
                       KnownDigests{i % 4 == 0 ? HEAD_A : HEAD_KEY, i % 3 == 0 ? NONE : FULL_B});
        }
    }
    HashCache cache(file);
    std::vector<FileVersion> asked;
    for (std::uint64_t i = 0; i < 300; ++i) {
        FileVersion v = version(3, (i * 37) % 300, static_cast<std::int64_t>(100 + (i * 37) % 300));
        if (i % 11 == 0) {
            v.changed += 1;
        }
        asked.push_back(v);
    }
    asked.push_back(asked.front());
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{5}, asked.size()}) {
        SCOPED_TRACE(count);
        std::vector<std::optional<KnownDigests>> many(count);
        cache.find_many(asked.data(), count, many.data());
        for (std::size_t i = 0; i < count; ++i) {
            const std::optional<KnownDigests> one = cache.find(asked[i]);
            ASSERT_EQ(many[i].has_value(), one.has_value()) << i;
            if (one) {
                EXPECT_EQ(many[i]->head, one->head) << i;
                EXPECT_EQ(many[i]->full, one->full) << i;
            }
        }
    }
    std::vector<std::optional<KnownDigests>> many(asked.size());
    cache.find_many(asked.data(), asked.size(), many.data());
    EXPECT_EQ(std::count_if(many.begin(), many.end(), [](const auto& k) { return k.has_value(); }),
              136);
}

// A scan that keeps more rows than one batch writes them all, the last part-batch included,
// and a second window that opens the file meanwhile reads the rows of the scans before.
TEST_F(HashCacheTest, EveryBatchOfAScanIsKept) {
    HashCache::Settings settings;
    settings.held = 8192;
    const std::uint64_t ROWS = 3 * settings.held + 5;
    {
        HashCache first(file);
        first.keep(version(3, 1), KnownDigests{HEAD_A, FULL_B});
    }
    {
        HashCache cache(file, settings);
        ASSERT_TRUE(cache.usable());
        for (std::uint64_t i = 0; i < ROWS; ++i) {
            cache.keep(version(5, ROWS - i), KnownDigests{HEAD_C, NONE});
        }
        HashCache other(file);
        ASSERT_TRUE(other.usable());
        EXPECT_TRUE(other.find(version(3, 1)));
    }
    HashCache cache(file);
    for (std::uint64_t i = 1; i <= ROWS; ++i) {
        ASSERT_TRUE(cache.find(version(5, i))) << i;
    }
    EXPECT_TRUE(cache.find(version(3, 1)));
}

// A row is kept only once its file's change time has settled: a write within the same tick of
// the file system's clock would leave the change time as it was.
TEST_F(HashCacheTest, FreshlyChangedFilesAreNotKept) {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    FileVersion fresh = version(1, 1);
    fresh.changed = now;
    {
        HashCache cache(file);
        cache.keep(fresh, KnownDigests{HEAD_A, FULL_B});
    }
    HashCache cache(file);
    EXPECT_FALSE(cache.find(fresh));
}

// A row found by a scan counts as seen that day, whether or not the scan keeps it again.
TEST_F(HashCacheTest, RowsUnseenForSixtyDaysAreDropped) {
    const std::int64_t day = 20000;
    auto on = [](std::int64_t today) {
        return HashCache::Settings{std::chrono::seconds(3), today};
    };
    // The rows in the file, without finding them (which would count as a sighting).
    auto rows = [&] {
        sqlite::Db db;
        EXPECT_TRUE(sqlite::Db::open(file, db, false).ok());
        sqlite::Statement count;
        EXPECT_TRUE(db.prepare("SELECT inode FROM digests ORDER BY inode", count).ok());
        std::vector<std::int64_t> out;
        sqlite::Status status;
        while (count.step(status)) {
            out.push_back(count.int64(0));
        }
        return out;
    };
    {
        HashCache cache(file, on(day));
        cache.keep(version(1, 1), KnownDigests{HEAD_A, FULL_B});
        cache.keep(version(1, 2), KnownDigests{HEAD_C, NONE});
        cache.keep(version(1, 3), KnownDigests{HEAD_C, NONE});
    }
    {
        // Thirty days later a scan finds the first and keeps the third again.
        HashCache cache(file, on(day + 30));
        ASSERT_TRUE(cache.find(version(1, 1)));
        cache.keep(version(1, 3), KnownDigests{HEAD_C, FULL_B});
    }
    HashCache(file, on(day + CACHE_KEEP_DAYS)).finish();
    EXPECT_EQ(rows(), (std::vector<std::int64_t>{1, 2, 3})); // sixty days: still there
    HashCache(file, on(day + CACHE_KEEP_DAYS + 1)).finish();
    EXPECT_EQ(rows(), (std::vector<std::int64_t>{1, 3}));
    HashCache(file, on(day + 30 + CACHE_KEEP_DAYS + 1)).finish();
    EXPECT_TRUE(rows().empty());
}

TEST_F(HashCacheTest, ADamagedFileIsSetAsideAndTheScanRunsWithoutIt) {
    const std::string junk(5000, 'x');
    std::ofstream(fs::path(file), std::ios::binary) << junk;
    {
        HashCache cache(file);
        EXPECT_EQ(cache.opened(), sqlite::Opened::set_aside);
        EXPECT_FALSE(cache.find(version(7, 42)));
        cache.keep(version(7, 42), KnownDigests{HEAD_A, FULL_B});
    }
    EXPECT_EQ(read_all(root / "cache.sqlite.bad"), junk);
    // The fresh file in its place serves the next scan.
    HashCache cache(file);
    EXPECT_TRUE(cache.find(version(7, 42)));
}

// A cache written before the head stage keyed heads by XXH3 holds SHA-256 heads, which must never
// meet the keys of today: its rows are dropped, and the file, sound as it is, is not set aside.
TEST_F(HashCacheTest, ACacheOfTheOldHeadsIsDroppedNotSetAside) {
    {
        sqlite::Db db;
        ASSERT_TRUE(sqlite::Db::open(file, db).ok());
        ASSERT_TRUE(db.exec("CREATE TABLE digests(device INTEGER NOT NULL, inode INTEGER NOT NULL,"
                            " inode_high INTEGER NOT NULL, size INTEGER NOT NULL,"
                            " mtime REAL NOT NULL, changed INTEGER NOT NULL, head BLOB NOT NULL,"
                            " full BLOB, seen INTEGER NOT NULL,"
                            " PRIMARY KEY (device, inode, inode_high)) WITHOUT ROWID;"
                            "INSERT INTO digests VALUES (7, 42, 0, 100, 1234.5,"
                            " 1600000000000000000, zeroblob(32), zeroblob(32), 30000)")
                        .ok());
    }
    {
        HashCache cache(file);
        EXPECT_TRUE(cache.usable());
        EXPECT_EQ(cache.opened(), sqlite::Opened::as_it_was);
        EXPECT_FALSE(cache.find(version(7, 42)));
        cache.keep(version(7, 43), KnownDigests{HEAD_KEY, FULL_B});
    }
    EXPECT_FALSE(fs::exists(root / "cache.sqlite.bad"));
    // Once dropped, the file serves as any other.
    HashCache cache(file);
    EXPECT_EQ(cache.opened(), sqlite::Opened::as_it_was);
    EXPECT_FALSE(cache.find(version(7, 42)));
    const auto kept = cache.find(version(7, 43));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->head, HEAD_KEY);
}

// A data folder where nothing can be made: no cache, and nothing fails.
TEST_F(HashCacheTest, AFolderThatCantBeWrittenGivesNoCache) {
    std::ofstream(root / "not-a-folder") << "x";
    HashCache cache((root / "not-a-folder" / "cache.sqlite").native());
    EXPECT_FALSE(cache.usable());
    cache.keep(version(7, 42), KnownDigests{HEAD_A, FULL_B});
    EXPECT_FALSE(cache.find(version(7, 42)));
    cache.finish();
    EXPECT_TRUE(fs::is_regular_file(root / "not-a-folder"));
}

TEST_F(HashCacheTest, RemoveDeletesTheFileAndItsJournals) {
    {
        HashCache cache(file);
        cache.keep(version(7, 42), KnownDigests{HEAD_A, FULL_B});
    }
    std::ofstream(fs::path(file + path_text{'-', 'w', 'a', 'l'})) << "w";
    ASSERT_TRUE(fs::exists(fs::path(file)));
    EXPECT_TRUE(HashCache::remove(file));
    EXPECT_FALSE(fs::exists(fs::path(file)));
    EXPECT_FALSE(fs::exists(fs::path(file + path_text{'-', 'w', 'a', 'l'})));
    EXPECT_TRUE(HashCache::remove(file)); // nothing there: nothing to do
}

} // namespace
