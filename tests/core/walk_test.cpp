// The walk on every platform: its order, roots, exclusions, progress, cancelling, listings that
// break off and the marks Windows puts on entries. What only POSIX has (links, pipes, names that
// are not UTF-8, permission bits, trees beyond PATH_MAX, the XDG trash) is in walk_posix_test.cpp.
#include "core/duplicates.h"
#include "core/listing.h"
#include "core/scan.h"
#include "temp_tree.h"
#include "walk_order.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace ostrel {
namespace {

using test::expected_order;
using test::paths_of;
using test::TempTree;

// Path text as it is, forward slashes included.
constexpr auto T = test::text;

// The walk's options with listings that ask `fault` before each entry they read.
WalkOptions faulting(ListingFaultHook fault) {
    WalkOptions options;
    options.listing.fault = std::move(fault);
    return options;
}

TEST(Walk, VisitsDepthFirstFromTheLastListedFolder) {
    TempTree t;
    const auto r = t.dir("R");
    t.file("R/a.txt", "a");
    t.dir("R/X");
    t.file("R/X/x1.txt", "x");
    t.file("R/b.txt", "b");
    t.dir("R/Y");
    t.file("R/Y/y1.txt", "y");
    t.dir("R/Y/Z");
    t.file("R/Y/Z/z1.txt", "z");
    t.dir("R/Y/W");
    t.file("R/Y/W/w1.txt", "w");
    const auto q = t.dir("Q");
    t.file("Q/q.txt", "q");

    std::vector<path_text> expected;
    expected_order(q, expected); // the root given last is walked first
    expected_order(r, expected);
    EXPECT_EQ(paths_of(scan({r, q})), expected);
}

TEST(Walk, ExcludedFoldersAreNeverListed) {
    TempTree t;
    const auto r = t.dir("R");
    t.file("R/a.txt", "a");
    t.dir("R/.cache");
    t.file("R/.cache/c.txt", "c");
    t.dir("R/.cache/deep");
    t.file("R/.cache/deep/d.txt", "d");
    t.dir("R/..cache");
    const auto kept = t.file("R/..cache/k.txt", "k");
    t.dir("R/other");
    const auto other = t.file("R/other/o.txt", "o");
    const auto q = t.dir("Q");
    t.file("Q/q.txt", "q");

    std::set<path_text> listed;
    const auto hook = [&](const path_text& folder, std::size_t) {
        listed.insert(folder);
        return 0L;
    };
    // The second root is excluded itself; the first keeps what lies beside its excluded folder.
    WalkOptions options = faulting(hook);
    options.excluded = {t.path("R/.cache/"), q};
    const auto files = scan({r, q}, options);
    auto paths = paths_of(files);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<path_text>{kept, t.path("R/a.txt"), other}));
    EXPECT_EQ(listed.count(t.path("R/.cache")), 0u);
    EXPECT_EQ(listed.count(t.path("R/.cache/deep")), 0u);
    EXPECT_EQ(listed.count(q), 0u);
    EXPECT_EQ(listed.count(t.path("R/..cache")), 1u);

    // Without exclusions the same walk lists everything, in its usual order.
    std::vector<path_text> expected;
    expected_order(q, expected);
    expected_order(r, expected);
    EXPECT_EQ(paths_of(scan({r, q}, 0, {}, {}, nullptr, {})), expected);
}

TEST(Walk, MinSizeIsInclusive) {
    TempTree t;
    const auto r = t.dir("R");
    t.file("R/empty", "");
    t.file("R/four", "1234");
    t.file("R/five", "12345");
    const std::pair<std::int64_t, std::size_t> cases[] = {{0, 3}, {1, 2}, {4, 2}, {5, 1}, {6, 0}};
    for (const auto& [min_size, count] : cases) {
        EXPECT_EQ(scan({r}, min_size).size(), count) << "min_size " << min_size;
    }
}

// Times before 1970 too: there the fraction must not flip sign.
TEST(Walk, TakesTimeWithItsFraction) {
    TempTree t;
    const auto r = t.dir("R");
    const auto f = t.file("R/f", "x");
    for (const double when : {1700000000.5, 1620284889.5, -0.75}) {
        SCOPED_TRACE(when);
        test::set_mtime(f, when);
        const auto files = scan({r});
        ASSERT_EQ(files.size(), 1u);
        EXPECT_DOUBLE_EQ(files[0].mtime, when);
    }
}

TEST(Walk, RootsAreNormalisedAndAcceptedOnce) {
    TempTree t;
    const auto r = t.dir("R");
    const auto a = t.file("R/a.txt", "a");
    const auto file_root = t.file("plain.txt", "p");

    EXPECT_EQ(paths_of(scan({r, r + T("/"), r + T("//."), t.root() + T("/R/../R")})),
              std::vector<path_text>{a});
    // Missing roots and roots that are files drop out; the others are walked as if alone.
    const auto s = t.dir("S");
    const auto b = t.file("S/b.txt", "b");
    EXPECT_EQ(paths_of(scan({r, t.path("missing"), file_root, s})), (std::vector<path_text>{b, a}));
    EXPECT_TRUE(scan({t.path("missing"), file_root}).empty());
}

TEST(Walk, RelativeRootIsTakenFromTheWorkingFolder) {
    TempTree t;
    t.dir("R");
    const auto a = t.file("R/a.txt", "a");
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(t.root());
    const auto relative = scan({T("R")});
    const auto dotted = scan({T("./R/../R/")});
    const auto here = scan({path_text()});
    std::filesystem::current_path(old);
    EXPECT_EQ(paths_of(relative), std::vector<path_text>{a});
    EXPECT_EQ(paths_of(dotted), std::vector<path_text>{a});
    EXPECT_EQ(paths_of(here), std::vector<path_text>{a});
}

TEST(Walk, NestedRootsListEachFileOnce) {
    TempTree t;
    const auto outer = t.dir("O");
    const auto top = t.file("O/top.txt", "t");
    const auto inner = t.dir("O/I");
    const auto deep = t.file("O/I/deep.txt", "d");

    // The inner root, given later, is walked first, so its files come first.
    EXPECT_EQ(paths_of(scan({outer, inner})), (std::vector<path_text>{deep, top}));
    // Given first, it is walked last; its files stand where the outer walk met them.
    EXPECT_EQ(paths_of(scan({inner, outer})), (std::vector<path_text>{top, deep}));
}

TEST(Walk, ProgressEveryFiveHundredKeptFiles) {
    TempTree t;
    const auto r = t.dir("R");
    const auto big = t.dir("R/big");
    const auto small = t.dir("R/small");
    for (int i = 0; i < 1499; ++i) {
        t.file("R/big/" + std::to_string(i));
    }
    for (int i = 0; i < 499; ++i) {
        t.file("R/small/" + std::to_string(i));
    }

    std::vector<std::pair<std::int64_t, path_text>> calls;
    auto record = [&](std::int64_t n, const path_text& folder) { calls.emplace_back(n, folder); };
    EXPECT_EQ(scan({small}, 0, record).size(), 499u);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(scan({big}, 0, record).size(), 1499u);
    EXPECT_EQ(calls, (std::vector<std::pair<std::int64_t, path_text>>{{500, big}, {1000, big}}));
    // Files that min_size turns away are not counted.
    calls.clear();
    EXPECT_TRUE(scan({r}, 1, record).empty());
    EXPECT_TRUE(calls.empty());
}

TEST(Walk, CancelIsPolledOncePerFolderBeforeItIsOpened) {
    TempTree t;
    const auto r = t.dir("R");
    t.dir("R/a");
    t.dir("R/b");
    t.dir("R/b/c");
    t.file("R/b/c/f", "f");

    int opened = 0;
    const auto hook = [&](const path_text&, std::size_t index) -> long {
        opened += index == 0;
        return 0;
    };
    auto polled = [&](CancelCheck cancel) {
        WalkOptions options = faulting(hook);
        options.cancel = std::move(cancel);
        return options;
    };
    int polls = 0;
    EXPECT_THROW(scan({r}, polled([&] { return ++polls > 0; })), Cancelled);
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(opened, 0);

    polls = 0;
    EXPECT_EQ(scan({r}, polled([&] { return ++polls < 0; })).size(), 1u);
    EXPECT_EQ(polls, 4);
    EXPECT_EQ(opened, 4);

    // Stopping at the third folder throws away what was found.
    polls = 0;
    EXPECT_THROW(scan({r}, polled([&] { return ++polls == 3; })), Cancelled);

    // No valid root: nothing to poll.
    polls = 0;
    EXPECT_TRUE(scan({t.path("missing")}, polled([&] { return ++polls > 0; })).empty());
    EXPECT_EQ(polls, 0);
}

TEST(Walk, ListingThatBreaksOffEndsTheWalk) {
    TempTree t;
    const auto r = t.dir("R");
    const auto sub = t.dir("R/sub");
    t.file("R/sub/1", "1");
    t.file("R/sub/2", "2");
    t.file("R/top", "t");

    const auto hook = [&](const path_text& folder, std::size_t index) -> long {
        return folder == sub && index == 1 ? EIO : 0;
    };
    try {
        scan({r}, faulting(hook));
        FAIL() << "no WalkError";
    } catch (const WalkError& e) {
        EXPECT_NE(std::string(e.what()).find(test::utf8(sub)), std::string::npos) << e.what();
    }
}

// A folder that is gone by the time its turn comes can't be opened, for root too; it is counted
// and the walk goes on. The cancel check runs just before each folder is opened.
TEST(Walk, CountsFoldersThatCouldNotBeOpened) {
    TempTree t;
    const auto r = t.dir("R");
    const auto a = t.file("R/a", "a");
    t.dir("R/gone");
    t.dir("R/gone/deeper");
    t.dir("R/kept");
    const auto b = t.file("R/kept/b", "b");
    int polls = 0;
    std::int64_t unread = -1;
    const auto files = scan(
        {r}, 0, {},
        [&] {
            // Once the root is listed, both sub-folders wait on the stack.
            if (++polls == 2) {
                std::filesystem::remove_all(t.path("R/gone"));
            }
            return false;
        },
        &unread);
    EXPECT_EQ(unread, 1);
    auto got = paths_of(files);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<path_text>{a, b}));

    // Nothing missing: the count is zero, also when it held something before.
    unread = 7;
    scan({r}, 0, {}, {}, &unread);
    EXPECT_EQ(unread, 0);
}

// Windows marks put on entries of a real tree, as a cloud-synced folder would list them.
TEST(Walk, LinksAreSkippedOtherReparsePointsWalkedAndFilesElsewhereListedOnly) {
    TempTree t;
    const auto r = t.dir("R");
    const std::string same = test::pattern(4000, 3);
    const auto a = t.file("R/a.bin", same);
    const auto b = t.file("R/b.bin", same);
    const auto away = t.file("R/away.bin", same);
    t.dir("R/synced");
    const auto kept = t.file("R/synced/kept.bin", "synced");
    t.dir("R/virtual");
    t.file("R/virtual/never.bin", "fetched");
    t.dir("R/junction");
    t.file("R/junction/twice.bin", "twice");
    const std::uint32_t REPARSE = 0x400, DIRECTORY = 0x10, ARCHIVE = 0x20;
    struct Mark {
        std::uint32_t attributes;
        std::uint32_t tag;
    };
    const std::map<path_text, Mark> marks = {
        {T("away.bin"), {ARCHIVE | REPARSE | 0x400000 /* recall on data access */, 0x9000001A}},
        {T("synced"), {DIRECTORY | REPARSE, 0x9000001A}},
        {T("kept.bin"), {ARCHIVE | REPARSE, 0x80000017 /* WOF-compressed */}},
        {T("virtual"), {DIRECTORY | REPARSE | 0x40000 /* recall on open */, 0x9000001A}},
        {T("junction"), {DIRECTORY | REPARSE, 0xA0000003}},
    };
    WalkOptions marked;
    marked.listing.entry = [&](const path_text&, Entry& e) {
        e.attributes = e.kind == EntryKind::directory ? DIRECTORY : ARCHIVE;
        if (const auto it = marks.find(e.name); it != marks.end()) {
            e.attributes = it->second.attributes;
            e.reparse_tag = it->second.tag;
        }
    };
    const std::vector<FileInfo> files = scan({r}, marked);

    std::vector<path_text> paths = paths_of(files);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<path_text>{a, away, b, kept}));
    for (const FileInfo& f : files) {
        EXPECT_EQ(f.offline, f.path == away) << f.path;
    }
    const std::vector<Group> groups = find_duplicates(files);
    ASSERT_EQ(groups.size(), 1u);
    std::vector<path_text> members = paths_of(groups[0]);
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, (std::vector<path_text>{a, b}));
}

TEST(Walk, ReparseBitComesOnlyFromListedAttributes) {
    Entry e;
    EXPECT_FALSE(_is_reparse(e));
    e.attributes = 0x10 | 0x2 | 0x4; // folder, hidden, system
    EXPECT_FALSE(_is_reparse(e));
    e.attributes = 0x400 | 0x10;
    EXPECT_TRUE(_is_reparse(e));
}

// Of two paths to one folder in one listing, the one listed first is walked; the root that is
// a link to a folder inside another root loses to the path the walk met first.
// A file at `rel`, with the folders above it.
path_text put(const TempTree& t, const std::string& rel, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(t.path(rel)).parent_path());
    return t.file(rel, content);
}

// What a walk shows its caller: the records, the progress calls, the polls, the folders counted
// as unread.
struct Seen {
    std::vector<FileInfo> files;
    std::vector<std::pair<std::int64_t, path_text>> progress;
    int polls = 0;
    std::int64_t unread = -1;
};

Seen walk_with(const std::vector<path_text>& roots, unsigned listers,
               const std::vector<path_text>& excluded = {}) {
    Seen seen;
    WalkOptions options;
    options.listers = listers;
    options.excluded = excluded;
    options.unread = &seen.unread;
    options.progress = [&](std::int64_t n, const path_text& folder) {
        seen.progress.emplace_back(n, folder);
    };
    options.cancel = [&] {
        ++seen.polls;
        return false;
    };
    seen.files = scan(roots, options);
    return seen;
}

// Folders listed ahead on threads change nothing the caller sees: the same records in the same
// order, the same progress calls, one poll per folder. The tree has wide folders and deep
// chains, a folder larger than what is read ahead of it, an excluded folder, one that can't be
// opened, and a root that lies inside the other.
TEST(Walk, ListingAheadChangesNothingTheCallerSees) {
    TempTree t;
    const auto r = t.dir("R");
    for (int i = 0; i < 40; ++i) {
        const std::string w = "R/wide/" + std::to_string(i);
        put(t, w + "/a", std::to_string(i));
        put(t, w + "/b/c", "c");
    }
    std::string chain = "R/chain";
    for (int i = 0; i < 30; ++i) {
        chain += "/" + std::to_string(i);
        put(t, chain + "/f", "f");
    }
    for (int i = 0; i < 2600; ++i) {
        put(t, "R/big/" + std::to_string(i), "x");
    }
    put(t, "R/big/sub/inside", "in");
    put(t, "R/skip/never", "n");
    t.dir("R/empty");
    const std::vector<path_text> roots = {t.path("R/wide/7"), r};
    const std::vector<path_text> excluded = {t.path("R/skip")};

    const Seen one = walk_with(roots, 1, excluded);
    ASSERT_EQ(one.files.size(), 40u * 2 + 30 + 2600 + 1);
    EXPECT_EQ(one.unread, 0);
    for (const unsigned listers : {2u, 3u, 8u, 0u}) {
        SCOPED_TRACE(listers);
        const Seen many = walk_with(roots, listers, excluded);
        EXPECT_EQ(paths_of(many.files), paths_of(one.files));
        EXPECT_EQ(many.files, one.files);
        EXPECT_EQ(many.progress, one.progress);
        EXPECT_EQ(many.polls, one.polls);
        EXPECT_EQ(many.unread, one.unread);
    }
}

// A stop at any poll ends the walk there, with no listing thread left behind.
TEST(Walk, StopWhileListingAheadLeavesNoThreadBehind) {
    TempTree t;
    const auto r = t.dir("R");
    for (int i = 0; i < 30; ++i) {
        put(t, "R/" + std::to_string(i) + "/x/f", "f");
    }
    walk_with({r}, 4); // sanitizers start a thread of their own with the first one made
    const std::size_t before = test::thread_count(0);
    for (const int k : {1, 2, 3, 10, 40, 61}) {
        int polls = 0;
        WalkOptions options;
        options.listers = 4;
        options.cancel = [&] { return ++polls == k; };
        EXPECT_THROW(scan({r}, options), Cancelled) << k;
        EXPECT_EQ(polls, k);
        EXPECT_EQ(test::thread_count(before), before) << k;
    }
}

// A listing read ahead that breaks off ends the walk when its folder's turn comes, as it would
// had the walk read it itself.
TEST(Walk, ListingAheadThatBreaksOffEndsTheWalkInItsTurn) {
    TempTree t;
    const auto r = t.dir("R");
    for (int i = 0; i < 6; ++i) {
        put(t, "R/s" + std::to_string(i) + "/1", "1");
        put(t, "R/s" + std::to_string(i) + "/2", "2");
    }
    // The sub-folders in listing order: the walk takes the last listed first, then the one
    // before it, which every thread's listing but the first one's breaks off.
    std::vector<path_text> listed;
    for (const auto& entry : std::filesystem::directory_iterator(r)) {
        listed.push_back(entry.path().native());
    }
    ASSERT_EQ(listed.size(), 6u);
    const path_text first = listed.back(), second = listed[listed.size() - 2];
    WalkOptions options = faulting([&](const path_text& folder, std::size_t index) -> long {
        return folder != r && folder != first && index == 1 ? EIO : 0;
    });
    options.listers = 4;
    try {
        scan({r}, options);
        FAIL() << "no WalkError";
    } catch (const WalkError& e) {
        EXPECT_NE(std::string(e.what()).find(test::utf8(second)), std::string::npos) << e.what();
    }
}

TEST(Walk, FolderReachedTwiceInOneListingKeepsTheFirstListedPath) {
    TempTree t;
    const auto r = t.dir("R");
    t.dir("R/x");
    t.file("R/x/f", "f");
    const auto files = scan({r});
    ASSERT_EQ(files.size(), 1u);
    // A root equal to a folder the walk reaches from the other root, given first (walked last):
    // the other root's walk met it first.
    const auto both = scan({t.path("R/x"), r});
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].path, t.path("R/x/f"));
}

} // namespace
} // namespace ostrel
