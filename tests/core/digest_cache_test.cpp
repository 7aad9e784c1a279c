// The search with a cache of earlier digests: what it tells the cache, what a hit spares, and
// that any change of a file's version sends it back to its bytes.
#include "core/duplicates.h"
#include "core/reading.h"
#include "core/scan.h"
#include "core/sha256.h"
#include "temp_tree.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <xxhash.h>

namespace ostrel {
namespace {

using test::pattern;
using test::TempTree;

std::string digest_of(const std::string& bytes) {
    Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    return sha.final_hex();
}

// The head stage's key of a file longer than the head: the XXH3-128 of its first HEAD bytes.
std::string head_key_of(const std::string& bytes) {
    XXH128_canonical_t c;
    XXH128_canonicalFromHash(&c, XXH3_128bits(bytes.data(), std::min(bytes.size(), HEAD)));
    std::string out;
    for (const unsigned char b : c.digest) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
    }
    return out;
}

// Rows by identity, as a real cache keeps them; the version must match as a whole.
class FakeCache final : public DigestCache {
public:
    struct Row {
        FileVersion version;
        KnownDigests digests;
    };

    std::optional<KnownDigests> find(const FileVersion& version) override {
        const std::lock_guard lock(mutex_);
        ++finds;
        const auto it = rows.find(key(version.id));
        if (it == rows.end() || !(it->second.version == version)) {
            return std::nullopt;
        }
        ++hits;
        return it->second.digests;
    }

    void keep(const FileVersion& version, const KnownDigests& digests) override {
        const std::lock_guard lock(mutex_);
        rows[key(version.id)] = Row{version, digests};
    }

    static std::pair<std::uint64_t, std::uint64_t> key(const FileId& id) {
        return {id.device, id.index};
    }

    std::map<std::pair<std::uint64_t, std::uint64_t>, Row> rows;
    int finds = 0;
    int hits = 0;

private:
    std::mutex mutex_;
};

struct Searched {
    std::vector<Group> groups;
    std::set<path_text> opened;
    std::int64_t read = 0;
};

// The search's options with a cache, noting into `opened` every file it opens, from whichever
// thread.
SearchOptions noting_opens(DigestCache* cache, unsigned readers, std::set<path_text>& opened,
                           std::mutex& mutex) {
    SearchOptions options;
    options.readers = readers;
    options.cache = cache;
    options.on_hash_start = [&opened, &mutex](const path_text& path, bool) {
        const std::lock_guard lock(mutex);
        opened.insert(path);
    };
    return options;
}

Searched search(const std::vector<FileInfo>& files, DigestCache* cache, unsigned readers = 1,
                bool same_head_keys = false) {
    Searched out;
    std::mutex mutex;
    SearchOptions options = noting_opens(cache, readers, out.opened, mutex);
    options.same_head_keys = same_head_keys;
    options.on_read = [&](const ReadProgress& p) { out.read = p.read; };
    out.groups = find_duplicates(files, options);
    return out;
}

// The same over the walk's compact records, whose paths the search makes only where it opens a
// file.
Searched search(const FileRecords& records, DigestCache* cache, unsigned readers) {
    Searched out;
    std::mutex mutex;
    SearchOptions options = noting_opens(cache, readers, out.opened, mutex);
    options.on_read = [&](const ReadProgress& p) { out.read = p.read; };
    out.groups = groups_of(records, find_duplicate_records(records, options));
    return out;
}

// The identity the cache knows the file by: the walk's where it reads one, else the open's, which
// is where the search takes it from then.
FileId identity_of(const path_text& path) {
    const InputFile file(path);
    return file.identity().value();
}

std::vector<std::vector<path_text>> paths_of(const std::vector<Group>& groups) {
    std::vector<std::vector<path_text>> out;
    for (const Group& g : groups) {
        auto& paths = out.emplace_back();
        for (const FileInfo& f : g) {
            paths.push_back(f.path);
        }
    }
    return out;
}

// Small and large files in groups and alone in their heads, so that the cache is told of heads
// only, of heads with their whole digests, and of files the head read took whole.
struct Tree {
    TempTree t;
    std::string big = pattern(3 * HEAD + 11, 1);
    std::string big_tail = big;
    std::string small = pattern(900, 2);
    Tree() {
        big_tail.back() ^= 1;
        std::string other_head = big;
        other_head.front() ^= 1;
        t.file("big1", big);
        t.file("big2", big);
        t.file("big3", big_tail);
        t.file("big4", other_head);
        t.file("small1", small);
        t.file("small2", small);
        t.file("alone", pattern(50, 3));
    }
    std::vector<FileInfo> walk() const { return scan({t.root()}); }
};

TEST(DigestCache, KeepsTheDigestsItReadAndARescanReadsNothing) {
    Tree tree;
    FakeCache cache;
    const std::vector<FileInfo> files = tree.walk();
    const Searched plain = search(files, nullptr);
    const Searched first = search(files, &cache);
    EXPECT_EQ(paths_of(first.groups), paths_of(plain.groups));
    ASSERT_EQ(first.groups.size(), 2u);

    // Every file that shares its size is told with the digests of its bytes; the one alone in
    // its size is never opened, so the cache learns nothing of it.
    const path_text big1 = tree.t.path("big1");
    std::map<path_text, KnownDigests> told;
    for (const FileInfo& f : files) {
        for (const auto& [key, row] : cache.rows) {
            if (FakeCache::key(identity_of(f.path)) == key) {
                told[f.path] = row.digests;
                EXPECT_EQ(row.version.size, f.size);
                EXPECT_EQ(row.version.mtime, f.mtime);
            }
        }
    }
    ASSERT_EQ(told.size(), 6u);
    EXPECT_FALSE(told.contains(tree.t.path("alone")));
    EXPECT_EQ(told[big1].head.hex(), head_key_of(tree.big));
    EXPECT_EQ(told[big1].full.hex(), digest_of(tree.big));
    EXPECT_EQ(told[tree.t.path("big3")].full.hex(), digest_of(tree.big_tail));
    // Alone in its head: only the head is known.
    EXPECT_EQ(told[tree.t.path("big4")].full.hex(), "");
    EXPECT_EQ(told[tree.t.path("small1")].head.hex(), digest_of(tree.small));
    EXPECT_EQ(told[tree.t.path("small1")].full.hex(), digest_of(tree.small));

    // The rescan: the same groups, not a byte read, and on a walk that gives change times no
    // file even opened.
    for (unsigned readers : {1u, 4u}) {
        SCOPED_TRACE(readers);
        const Searched again = search(tree.walk(), &cache, readers);
        EXPECT_EQ(paths_of(again.groups), paths_of(plain.groups));
        EXPECT_EQ(again.read, 0);
        if (test::walk_reads_identities()) {
            EXPECT_TRUE(again.opened.empty());
        }
    }
}

// Each part of a file's version that differs from the row sends the file back to its bytes.
TEST(DigestCache, AnyPartOfTheVersionChangedIsAMiss) {
    struct Case {
        const char* what;
        void (*change)(FakeCache::Row&);
    };
    const Case cases[] = {
        {"size", [](FakeCache::Row& r) { r.version.size += 1; }},
        {"modification time", [](FakeCache::Row& r) { r.version.mtime += 1; }},
        {"change time", [](FakeCache::Row& r) { r.version.changed += 1; }},
        // Another volume with the same inode numbers: the row is not this file's.
        {"identity", [](FakeCache::Row& r) { r.version.id.device += 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        FakeCache cache;
        const std::vector<FileInfo> files = tree.walk();
        search(files, &cache);
        const path_text big1 = tree.t.path("big1");
        auto row = cache.rows.extract(FakeCache::key(identity_of(big1)));
        ASSERT_FALSE(row.empty());
        c.change(row.mapped());
        cache.rows.insert({FakeCache::key(row.mapped().version.id), row.mapped()});

        const Searched again = search(files, &cache);
        // Where the walk gives no change time, every file is opened for it, but only this one
        // is read.
        if (test::walk_reads_identities()) {
            EXPECT_EQ(again.opened, std::set<path_text>{big1});
        }
        EXPECT_TRUE(again.opened.contains(big1));
        // Its head and the byte past it, then the whole file from its start.
        EXPECT_EQ(again.read, static_cast<std::int64_t>(HEAD + 1 + tree.big.size()));
        EXPECT_EQ(paths_of(again.groups), paths_of(search(files, nullptr).groups));
    }
}

// A file rewritten in place with its size and modification time put back, as copy tools do: its
// change time tells, and the rescan sees the new bytes.
TEST(DigestCache, RewriteWithTheOldTimesPutBackIsReadAgain) {
    Tree tree;
    FakeCache cache;
    std::vector<FileInfo> files = tree.walk();
    ASSERT_EQ(search(files, &cache).groups.size(), 2u);
    const path_text big2 = tree.t.path("big2");
    // A copy: the walk below gives new records.
    const FileInfo before = *std::find_if(files.begin(), files.end(),
                                          [&](const FileInfo& x) { return x.path == big2; });
    std::string changed = tree.big;
    changed[HEAD + 5] ^= 1;
    // Change times tick coarsely: the rewrite must land on another tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    test::write_file(std::filesystem::path(big2), changed);
    test::set_mtime(big2, before.mtime);

    files = tree.walk();
    const auto now =
        std::find_if(files.begin(), files.end(), [&](const FileInfo& x) { return x.path == big2; });
    ASSERT_EQ(now->size, before.size);
    ASSERT_EQ(now->mtime, before.mtime);
    const Searched again = search(files, &cache);
    EXPECT_TRUE(again.opened.contains(big2));
    // big1 lost its twin; only the small pair is left.
    ASSERT_EQ(again.groups.size(), 1u);
    EXPECT_EQ(again.groups[0].front().size, static_cast<std::int64_t>(tree.small.size()));
}

// Two files alone in their head bucket are compared byte by byte; with a cache the compare must
// still leave both whole digests, where the bytes agree to the end and where they part in the
// head (two heads of one key, made so by the seam), in the first block past the head, in a later
// one, or in the last byte.
TEST(DigestCache, TwoComparedFilesAreToldTheirWholeDigests) {
    const std::size_t size = 2 * CHUNK + HEAD + 7;
    struct Case {
        const char* name;
        std::ptrdiff_t differs_at; // -1: equal files
    };
    const Case cases[] = {
        {"equal", -1},
        {"in the head", 3},
        {"past the head", static_cast<std::ptrdiff_t>(HEAD + 3)},
        {"a later block", static_cast<std::ptrdiff_t>(CHUNK + HEAD + 100)},
        {"last byte", static_cast<std::ptrdiff_t>(size - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        const std::string a = pattern(size, 5);
        std::string b = a;
        if (c.differs_at >= 0) {
            b[static_cast<std::size_t>(c.differs_at)] ^= 1;
        }
        t.file("a", a);
        t.file("b", b);
        const std::vector<FileInfo> files = scan({t.root()});
        FakeCache cache;
        const Searched plain = search(files, nullptr);
        const Searched first = search(files, &cache, 1, true);
        EXPECT_EQ(paths_of(first.groups), paths_of(plain.groups));
        EXPECT_EQ(first.groups.size(), c.differs_at < 0 ? 1u : 0u);
        // Each file's head (and the byte past it), then each read once from its start.
        EXPECT_EQ(first.read, static_cast<std::int64_t>(2 * (HEAD + 1 + size)));
        const auto told = [&](const char* name) {
            const auto it = cache.rows.find(FakeCache::key(identity_of(t.path(name))));
            return it == cache.rows.end() ? KnownDigests{} : it->second.digests;
        };
        EXPECT_EQ(told("a").head.hex(), head_key_of(a));
        EXPECT_EQ(told("a").full.hex(), digest_of(a));
        EXPECT_EQ(told("b").full.hex(), digest_of(b));
        for (unsigned readers : {1u, 4u}) {
            SCOPED_TRACE(readers);
            const Searched again = search(scan({t.root()}), &cache, readers);
            EXPECT_EQ(paths_of(again.groups), paths_of(plain.groups));
            EXPECT_EQ(again.read, 0);
        }
    }
}

// What a search shows its caller: the groups, the progress calls and how often it polled.
struct Shown {
    std::vector<std::vector<path_text>> groups;
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    int polls = 0;
    std::set<path_text> opened;
};

Shown shown_by(const std::vector<FileInfo>& files, DigestCache* cache, unsigned readers,
               int stop_at_poll = -1) {
    Shown out;
    std::mutex mutex;
    const SearchOptions options = noting_opens(cache, readers, out.opened, mutex);
    try {
        out.groups = paths_of(find_duplicates(
            files, options,
            [&](std::int64_t done, std::int64_t total) { out.calls.emplace_back(done, total); },
            [&] { return ++out.polls == stop_at_poll; }));
    } catch (const Cancelled&) {
        out.groups.clear();
    }
    return out;
}

// Three or four files of one head key are compared together too, and each class of equal bytes
// hashed once as it is read: every file is still read once from its start, and the cache is told
// every whole digest, where the files part in the head (two heads of one key, made so by the
// seam), past it, in a later block or in the last byte, in one place or two.
TEST(DigestCache, ThreeOrFourComparedFilesAreToldTheirWholeDigests) {
    const std::size_t size = 2 * CHUNK + HEAD + 7;
    struct Case {
        const char* name;
        std::vector<std::ptrdiff_t>
            differs_at; // per file: where it differs from the first; -1 none
    };
    const std::ptrdiff_t past = static_cast<std::ptrdiff_t>(HEAD + 3);
    const std::ptrdiff_t later = static_cast<std::ptrdiff_t>(CHUNK + HEAD + 100);
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(size - 1);
    const Case cases[] = {
        {"three equal", {-1, -1, -1}},
        {"third apart in the head", {-1, -1, 3}},
        {"second apart past the head", {-1, past, -1}},
        {"four, two pairs apart in a later block", {-1, later, -1, later}},
        {"four, each apart somewhere", {-1, 3, later, last}},
        {"four, one apart in the last byte", {-1, -1, -1, last}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        const std::string base = pattern(size, 5);
        std::vector<std::string> contents;
        for (std::size_t i = 0; i < c.differs_at.size(); ++i) {
            std::string bytes = base;
            if (c.differs_at[i] >= 0) {
                bytes[static_cast<std::size_t>(c.differs_at[i])] ^= 1;
            }
            contents.push_back(bytes);
            t.file("f" + std::to_string(i), bytes);
        }
        const std::vector<FileInfo> files = scan({t.root()});
        FakeCache cache;
        const Searched plain = search(files, nullptr, 1, true);
        for (const unsigned readers : {1u, 4u}) {
            SCOPED_TRACE(readers);
            FakeCache fresh;
            const Searched first = search(files, &fresh, readers, true);
            EXPECT_EQ(paths_of(first.groups), paths_of(plain.groups));
            // Each file's head (and the byte past it), then each read once from its start.
            EXPECT_EQ(first.read, static_cast<std::int64_t>(contents.size() * (HEAD + 1 + size)));
            for (std::size_t i = 0; i < contents.size(); ++i) {
                const auto it =
                    fresh.rows.find(FakeCache::key(identity_of(t.path("f" + std::to_string(i)))));
                ASSERT_NE(it, fresh.rows.end()) << i;
                EXPECT_EQ(it->second.digests.full.hex(), digest_of(contents[i])) << i;
            }
            if (readers == 4) {
                cache.rows = fresh.rows;
            }
        }
        const Searched again = search(scan({t.root()}), &cache, 4);
        EXPECT_EQ(paths_of(again.groups), paths_of(plain.groups));
        EXPECT_EQ(again.read, 0);
    }
}

// A rescan the cache answers whole, bucket after bucket, polls and reports as the search that read
// the files: on thousands of files (enough that the cache is asked on several threads at once),
// in buckets of equal files, of files whose heads agree and whose ends don't, of heads that differ,
// of files small enough to be keyed by their whole digest, and with names that are hard links of
// one file. Then one file rewritten with its size kept, so that its bucket is read again while the
// buckets around it are not, and a stop in the middle of the rescan, which opens nothing.
TEST(DigestCache, ARescanTheCacheAnswersPollsAndReportsAsTheSearchThatRead) {
    TempTree t;
    constexpr int SIZES = 3000;
    std::vector<path_text> firsts;
    for (int d = 0; d < 37; ++d) {
        t.dir("d" + std::to_string(d));
    }
    for (int i = 0; i < SIZES; ++i) {
        // Sizes on both sides of the whole-digest keys and the head, none past a read block,
        // whose hashes would poll between blocks as often as the readers finish them.
        const std::size_t size = (i % 2 == 0 ? 100 : 2 * HEAD) + static_cast<std::size_t>(i);
        const std::string a = pattern(size, static_cast<unsigned>(i));
        std::string tail = a, head = a;
        tail.back() ^= 1;
        head.front() ^= 1;
        const std::string d = "d" + std::to_string(i % 37) + "/";
        firsts.push_back(t.file(d + "a" + std::to_string(i), a));
        switch (i % 4) {
        case 0:
            t.file(d + "b" + std::to_string(i), a);
            t.file(d + "c" + std::to_string(i), a);
            break;
        case 1:
            t.file(d + "b" + std::to_string(i), tail);
            t.file(d + "c" + std::to_string(i), a);
            break;
        case 2:
            t.file(d + "b" + std::to_string(i), head);
            t.file(d + "c" + std::to_string(i), tail);
            break;
        default:
            std::filesystem::create_hard_link(firsts.back(), t.path(d + "b" + std::to_string(i)));
            t.file(d + "c" + std::to_string(i), head);
            break;
        }
    }
    FakeCache cache;
    const std::vector<FileInfo> files = scan({t.root()});
    const Shown plain = shown_by(files, nullptr, 1);
    ASSERT_EQ(plain.groups.size(), 3u * SIZES / 4); // none where every head differs from the next
    shown_by(files, &cache, 4);
    for (const unsigned readers : {1u, 4u}) {
        SCOPED_TRACE(readers);
        const Shown again = shown_by(scan({t.root()}), &cache, readers);
        EXPECT_EQ(again.groups, plain.groups);
        EXPECT_EQ(again.calls, plain.calls);
        EXPECT_EQ(again.polls, plain.polls);
        if (test::walk_reads_identities()) {
            EXPECT_TRUE(again.opened.empty());
        }
    }

    // One file of a bucket in the middle rewritten in place, its size kept: a copy no more.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const path_text changed = firsts[SIZES / 2 + 1]; // one of a pair
    test::write_file(std::filesystem::path(changed),
                     pattern(std::filesystem::file_size(changed), 99999));
    const std::vector<FileInfo> now = scan({t.root()});
    const Shown truth = shown_by(now, nullptr, 1);
    ASSERT_EQ(truth.groups.size(), plain.groups.size() - 1);
    for (const unsigned readers : {1u, 4u}) {
        SCOPED_TRACE(readers);
        FakeCache copy;
        copy.rows = cache.rows;
        const Shown again = shown_by(now, &copy, readers);
        EXPECT_EQ(again.groups, truth.groups);
        EXPECT_EQ(again.calls, truth.calls);
        EXPECT_EQ(again.polls, truth.polls);
        if (test::walk_reads_identities()) {
            EXPECT_TRUE(again.opened.contains(changed));
            EXPECT_LE(again.opened.size(), 3u); // its bucket alone
        }
    }

    // A stop half way through: the poll that asked for it is the last, and nothing is opened.
    const Shown stopped = shown_by(files, &cache, 4, plain.polls / 2);
    EXPECT_EQ(stopped.polls, plain.polls / 2);
    EXPECT_TRUE(stopped.groups.empty());
    EXPECT_LT(stopped.calls.size(), plain.calls.size());
    if (test::walk_reads_identities()) {
        EXPECT_TRUE(stopped.opened.empty());
    }
}

// A file the cache knew only by its head (alone in it last time) is read whole once a new copy
// turns up: the hit spares its head read, not the full stage, which finds the file by its path.
TEST(DigestCache, AHeadHitIsReadWholeWhenATwinTurnsUp) {
    for (const bool compact : {false, true}) {
        for (const int copies : {1, 2}) {
            for (unsigned readers : {1u, 4u}) {
                SCOPED_TRACE(testing::Message() << copies << " copies, " << readers << " readers"
                                                << (compact ? ", compact records" : ""));
                Tree tree;
                FakeCache cache;
                search(tree.walk(), &cache);
                const path_text big4 = tree.t.path("big4");
                ASSERT_TRUE(cache.rows[FakeCache::key(identity_of(big4))].digests.full.empty());
                const std::string other_head = [&] {
                    std::string bytes = tree.big;
                    bytes.front() ^= 1;
                    return bytes;
                }();
                for (int i = 0; i < copies; ++i) {
                    tree.t.file("copy" + std::to_string(i), other_head);
                }
                const std::vector<FileInfo> files = tree.walk();
                const FileRecords records = scan_records({tree.t.root()});
                const Searched again =
                    compact ? search(records, &cache, readers) : search(files, &cache, readers);
                const Searched plain = search(files, nullptr, readers);
                EXPECT_EQ(paths_of(again.groups), paths_of(plain.groups));
                ASSERT_EQ(again.groups.size(), 3u);
                EXPECT_TRUE(again.opened.contains(big4));
                // The copies' heads (and the byte past each), then every member of the group whole.
                EXPECT_EQ(again.read, static_cast<std::int64_t>(copies * (HEAD + 1) +
                                                                (copies + 1) * other_head.size()));
            }
        }
    }
}

} // namespace
} // namespace ostrel
