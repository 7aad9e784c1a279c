#include "core/duplicates.h"
#include "core/reading.h"
#include "core/sha256.h"
#include "temp_tree.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::pattern;
using test::TempTree;

std::string digest_of(const std::string& bytes) {
    Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    return sha.final_hex();
}

FileInfo record(const path_text& path, std::int64_t size, double mtime = 0) {
    return {path, size, mtime};
}

FileInfo make(const TempTree& t, const std::string& name, const std::string& content) {
    return record(t.file(name, content), static_cast<std::int64_t>(content.size()));
}

TEST(Sha256, KnownDigests) {
    struct Case {
        std::string in;
        const char* hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(digest_of(c.in), c.hex) << c.in;
    }

    // A million 'a', fed in uneven pieces.
    const std::string piece(997, 'a');
    Sha256 h;
    std::size_t left = 1000000;
    while (left > 0) {
        const std::size_t n = left < piece.size() ? left : piece.size();
        h.update(piece.data(), n);
        left -= n;
    }
    EXPECT_EQ(h.final_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// A digest's bytes spelled as text and back, and text that spells none.
TEST(Digest, HexBothWays) {
    const std::string sha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const std::string key = "0123456789abcdef00ff10e07a5c3d9b";
    for (const std::string& hex : {sha, key}) {
        const Digest d = Digest::from_hex(hex);
        EXPECT_EQ(d.size, hex.size() / 2) << hex;
        EXPECT_EQ(d.hex(), hex);
        EXPECT_EQ(Digest::of(d.bytes.data(), d.size), d) << hex;
    }
    EXPECT_EQ(Digest::from_hex(sha).bytes[0], 0xba);
    // A head key is never equal to a SHA-256 that begins with its bytes.
    EXPECT_NE(Digest::from_hex(sha.substr(0, 32)), Digest::from_hex(sha));

    const std::string not_digests[] = {
        "",
        "one of two",
        sha.substr(0, 62),          // a byte short
        sha + "00",                 // a byte long
        "BA" + sha.substr(2),       // upper case
        std::string(31, '0') + "g", // not hex
        std::string(63, '0') + std::string(1, '\0'),
    };
    for (const std::string& text : not_digests) {
        EXPECT_TRUE(Digest::from_hex(text).empty()) << text;
    }
    EXPECT_EQ(Digest().hex(), "");
}

TEST(Hash, KnownDigests) {
    TempTree t;
    EXPECT_EQ(_hash(t.file("abc", "abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(_hash(t.file("empty", "")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(_hash(t.file("abcdef", "abcdef"), 3), _hash(t.path("abc")));
    EXPECT_EQ(_hash(t.path("abc"), 100), _hash(t.path("abc")));
    EXPECT_EQ(_hash(t.path("abc"), 0), _hash(t.path("empty")));
}

// Whole and head digests, and the bytes the reader gives back, of files around the head and
// the chunk sizes.
TEST(Hash, SizesAroundTheHeadAndTheChunk) {
    TempTree t;
    const std::size_t sizes[] = {0,
                                 HEAD - 1,
                                 HEAD,
                                 HEAD + 1,
                                 CHUNK - 1,
                                 CHUNK,
                                 CHUNK + 1,
                                 2 * CHUNK + CHUNK / 2,
                                 3 * CHUNK + 5};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string bytes = pattern(size, static_cast<unsigned>(size));
        const auto path = t.file("f" + std::to_string(size), bytes);
        EXPECT_EQ(_hash(path), digest_of(bytes));
        EXPECT_EQ(_hash(path, HEAD), digest_of(bytes.substr(0, HEAD)));

        InputFile in(path);
        ASSERT_TRUE(in.is_open());
        std::string read_back;
        std::string buffer(CHUNK, '\0');
        for (;;) {
            const std::ptrdiff_t got = in.read(buffer.data(), buffer.size());
            ASSERT_GE(got, 0);
            if (got == 0) {
                break;
            }
            read_back.append(buffer.data(), static_cast<std::size_t>(got));
        }
        EXPECT_EQ(read_back, bytes);
    }
}

TEST(Hash, FailuresGiveNoValue) {
    TempTree t;
    EXPECT_EQ(_hash(t.path("missing")), std::nullopt);
    EXPECT_FALSE(InputFile(t.path("missing")).is_open());
    // A folder has no contents to hash: on POSIX opening it succeeds but reading fails, even as
    // root; on Windows it is not opened.
    EXPECT_EQ(_hash(t.dir("folder")), std::nullopt);
    EXPECT_EQ(_hash(t.path("folder"), HEAD), std::nullopt);
    EXPECT_EQ(_hash(t.root()), std::nullopt);
}

TEST(FindDuplicates, WorkedExampleProgressAndOrder) {
    TempTree t;
    const std::string a = pattern(100, 1), b = pattern(200, 2);
    std::string a3 = a;
    a3[10] ^= 1;
    const auto a1 = make(t, "a1", a), b1 = make(t, "b1", b), a2 = make(t, "a2", a),
               a3r = make(t, "a3", a3), b2 = make(t, "b2", b);

    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    int polls = 0;
    const auto groups = find_duplicates(
        {a1, b1, a2, a3r, b2}, [&](std::int64_t d, std::int64_t n) { calls.emplace_back(d, n); },
        [&] { return ++polls < 0; });
    EXPECT_EQ(calls, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                         {4, 10}, {5, 10}, {9, 10}, {10, 10}}));
    EXPECT_EQ(groups, (std::vector<Group>{{b1, b2}, {a1, a2}}));
    EXPECT_EQ(polls, 9); // five head hashes and four full hashes
    EXPECT_EQ(wasted(groups), 300);
}

TEST(FindDuplicates, DifferenceAfterTheHeadNeedsTheFullRead) {
    TempTree t;
    const std::string base = pattern(HEAD + 1, 7);
    std::string other = base;
    other.back() ^= 1;
    const auto x = make(t, "x", base), y = make(t, "y", other);
    std::vector<std::int64_t> done;
    EXPECT_TRUE(
        find_duplicates({x, y}, [&](std::int64_t d, std::int64_t) { done.push_back(d); }).empty());
    EXPECT_EQ(done, (std::vector<std::int64_t>{3, 4}));
}

TEST(FindDuplicates, DifferenceInTheHeadNeverReachesTheFullStage) {
    TempTree t;
    const std::string base = pattern(3 * HEAD, 8);
    std::string other = base;
    other[HEAD - 1] ^= 1;
    int calls = 0;
    EXPECT_TRUE(
        find_duplicates({make(t, "x", base), make(t, "y", other)}, [&](std::int64_t, std::int64_t) {
            ++calls;
        }).empty());
    EXPECT_EQ(calls, 0);
}

TEST(FindDuplicates, EmptyFilesAreNeverOpenedOrGrouped) {
    TempTree t;
    int polls = 0;
    // The paths don't exist: opening any of them would show as a poll.
    EXPECT_TRUE(
        find_duplicates({record(t.path("e1"), 0), record(t.path("e2"), 0), record(t.path("e3"), 0)},
                        {}, [&] { return ++polls < 0; })
            .empty());
    EXPECT_EQ(polls, 0);
}

TEST(FindDuplicates, SizesAroundTheHead) {
    TempTree t;
    for (const std::size_t size : {HEAD - 1, HEAD, HEAD + 1}) {
        const std::string bytes = pattern(size, 3);
        std::string late = bytes;
        late[size - 1] ^= 1;
        const std::string n = std::to_string(size);
        const auto one = make(t, n + "-1", bytes), two = make(t, n + "-2", bytes),
                   diff = make(t, n + "-3", late);
        EXPECT_EQ(find_duplicates({one, diff, two}), (std::vector<Group>{{one, two}})) << size;
    }
}

TEST(FindDuplicates, GroupsOfThreeAndUnreadableMembers) {
    TempTree t;
    const std::string same = pattern(5000, 4);
    const auto f1 = make(t, "1", same), f2 = make(t, "2", same), f3 = make(t, "3", same),
               other = make(t, "4", pattern(5000, 5));
    EXPECT_EQ(find_duplicates({f1, other, f2, f3}), (std::vector<Group>{{f1, f2, f3}}));

    // A member that vanished after the walk, and one that can't be read at all.
    const auto gone = record(t.path("gone"), 5000);
    const auto folder = record(t.dir("folder"), 5000);
    EXPECT_EQ(find_duplicates({f1, gone, f2, folder}), (std::vector<Group>{{f1, f2}}));
    EXPECT_TRUE(find_duplicates({f1, gone}).empty());
    EXPECT_TRUE(find_duplicates({folder, f3}).empty());
}

TEST(FindDuplicates, ContentChangedSinceTheWalkIsHashedAsItIsNow) {
    TempTree t;
    const std::string same = pattern(300, 6);
    // The walk saw 100 bytes; the files have grown since.
    const auto f1 = record(t.file("1", same), 100), f2 = record(t.file("2", same), 100);
    EXPECT_EQ(find_duplicates({f1, f2}).size(), 1u);
}

TEST(FindDuplicates, SortedByWastedBytesStably) {
    TempTree t;
    const auto p1 = make(t, "p1", pattern(150, 10)), p2 = make(t, "p2", pattern(150, 10));
    const auto q1 = make(t, "q1", pattern(100, 11)), q2 = make(t, "q2", pattern(100, 11)),
               q3 = make(t, "q3", pattern(100, 11));
    const auto r1 = make(t, "r1", pattern(50, 12)), r2 = make(t, "r2", pattern(50, 12));
    const auto s1 = make(t, "s1", pattern(50, 13)), s2 = make(t, "s2", pattern(50, 13));
    const auto groups = find_duplicates({p1, s1, p2, q1, q2, r1, q3, s2, r2});
    EXPECT_EQ(groups, (std::vector<Group>{{q1, q2, q3}, {p1, p2}, {s1, s2}, {r1, r2}}));
}

TEST(FindDuplicates, CancelBeforeAnyHash) {
    TempTree t;
    const auto f1 = make(t, "1", "same"), f2 = make(t, "2", "same");
    int calls = 0;
    EXPECT_THROW(find_duplicates(
                     {f1, f2}, [&](std::int64_t, std::int64_t) { ++calls; }, [] { return true; }),
                 Cancelled);
    EXPECT_EQ(calls, 0);
    // A stop during the full stage also gives no result.
    int polls = 0;
    EXPECT_THROW(find_duplicates({f1, f2}, {}, [&] { return ++polls == 4; }), Cancelled);
}

TEST(FindDuplicates, FilesWhoseContentsAreElsewhereTakeNoPart) {
    TempTree t;
    const std::string same = pattern(3000, 7);
    FileInfo a = make(t, "a", same), b = make(t, "b", same), c = make(t, "c", same);
    c.offline = true;
    std::vector<std::pair<std::int64_t, std::int64_t>> ticks;
    const auto groups = find_duplicates({a, b, c}, [&](std::int64_t d, std::int64_t n) {
        ticks.push_back({d, n});
    });
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0], (Group{a, b}));
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.back().second, 4) << "only the two local copies are counted for hashing";

    // Two copies that are both elsewhere: nothing to compare, nothing read.
    a.offline = true;
    ticks.clear();
    EXPECT_TRUE(find_duplicates({a, c}, [&](std::int64_t d, std::int64_t n) {
                    ticks.push_back({d, n});
                }).empty());
    EXPECT_TRUE(ticks.empty());
}

// A caller done with the records hands them over; the groups, their order and the identities
// read must be those of the search that copies, with several readers at work.
TEST(FindDuplicates, RecordsHandedOverGiveTheSameGroups) {
    TempTree t;
    std::vector<FileInfo> files;
    for (int i = 0; i < 60; ++i) {
        const std::size_t size = 50 + static_cast<std::size_t>(i % 7) * 40000;
        files.push_back(make(t, "f" + std::to_string(i), pattern(size, i % 5)));
    }
    const std::vector<Group> copied = find_duplicates(files);
    ASSERT_GT(copied.size(), 5u);
    std::vector<FileInfo> handed = files;
    const std::vector<Group> taken = find_duplicates(std::move(handed));
    EXPECT_EQ(taken, copied);
    ASSERT_EQ(taken.size(), copied.size());
    for (std::size_t g = 0; g < taken.size(); ++g) {
        for (std::size_t m = 0; m < taken[g].size() && m < copied[g].size(); ++m) {
            EXPECT_TRUE(taken[g][m].id == copied[g][m].id) << taken[g][m].path;
        }
    }
}

// However a path handed to the search is spelled, its group holds the very text, the record's
// other fields with it.
TEST(FindDuplicates, PathsComeBackAsTheyWereSpelled) {
    TempTree t;
    t.dir("d");
    const std::string content = pattern(5000, 3);
    const path_text sep = test::native("/");
    const path_text dot(1, path_char('.'));
    const path_text slash(1, path_char('/'));
    std::vector<FileInfo> files;
    files.push_back(make(t, "d/a", content));
    t.file("d/b", content);
    files.push_back(record(t.root() + sep + sep + test::native("d") + sep + sep + test::native("b"),
                           5000, 1.5));
    t.file("d/c", content);
    files.push_back(
        record(t.root() + sep + test::native("d") + sep + dot + slash + test::native("c"), 5000));
    t.file("d/e", content);
    t.file("f", content);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(t.root());
    files.push_back(record(test::native("d/e"), 5000));
    files.push_back(record(test::native("f"), 5000)); // no folder at all
    files.back().changed = 42;
    files.push_back(make(t, "d/other", pattern(5000, 4)));
    const std::vector<Group> groups = find_duplicates(files);
    std::filesystem::current_path(before);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(groups[0][i].path, files[i].path);
        EXPECT_EQ(groups[0][i].mtime, files[i].mtime);
        EXPECT_EQ(groups[0][i].changed, files[i].changed);
    }
}

TEST(Wasted, Sums) {
    EXPECT_EQ(wasted({}), 0);
    const auto r = [](const char* name, std::int64_t size) {
        return record(test::native(name), size);
    };
    const Group four{r("a", 10), r("b", 10), r("c", 10), r("d", 10)};
    EXPECT_EQ(wasted({four}), 30);
    EXPECT_EQ(wasted({four, {r("e", 1000), r("f", 1000)}}), 1030);
}

} // namespace
} // namespace ostrel
