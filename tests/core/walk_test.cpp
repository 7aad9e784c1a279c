#include "core/duplicates.h"
#include "core/listing.h"
#include "core/scan.h"
#include "temp_tree.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>

namespace ostrel {
namespace {

using test::TempTree;

std::vector<std::string> paths_of(const std::vector<FileInfo>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) {
        out.push_back(f.path);
    }
    return out;
}

// The walk's order written recursively: a folder's files in listing order, then its sub-folders
// from the last listed to the first.
void expected_order(const std::string& folder, std::vector<std::string>& out) {
    DIR* d = ::opendir(folder.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> subfolders;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat st;
        ASSERT_EQ(::lstat((folder + "/" + name).c_str(), &st), 0);
        if (S_ISDIR(st.st_mode)) {
            subfolders.push_back(folder + "/" + name);
        } else if (S_ISREG(st.st_mode)) {
            out.push_back(folder + "/" + name);
        }
    }
    ::closedir(d);
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) {
        expected_order(*it, out);
    }
}

class FaultHook {
public:
    explicit FaultHook(ListingFaultHook hook) { set_listing_fault_hook(std::move(hook)); }
    ~FaultHook() { set_listing_fault_hook({}); }
};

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

    std::vector<std::string> expected;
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

    std::set<std::string> listed;
    FaultHook hook([&](const path_text& folder, std::size_t) {
        listed.insert(folder);
        return 0L;
    });
    // The second root is excluded itself; the first keeps what lies beside its excluded folder.
    const auto files = scan({r, q}, 0, {}, {}, nullptr, {t.path("R/.cache/"), q});
    auto paths = paths_of(files);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{kept, t.path("R/a.txt"), other}));
    EXPECT_EQ(listed.count(t.path("R/.cache")), 0u);
    EXPECT_EQ(listed.count(t.path("R/.cache/deep")), 0u);
    EXPECT_EQ(listed.count(q), 0u);
    EXPECT_EQ(listed.count(t.path("R/..cache")), 1u);

    // Without exclusions the same walk lists everything, in its usual order.
    std::vector<std::string> expected;
    expected_order(q, expected);
    expected_order(r, expected);
    EXPECT_EQ(paths_of(scan({r, q}, 0, {}, {}, nullptr, {})), expected);
}

TEST(Walk, KeepsRegularFilesOnlyAndNeverFollowsLinks) {
    TempTree t;
    const auto outside = t.dir("outside");
    t.file("outside/hidden.txt", "not to be seen");
    const auto r = t.dir("R");
    const auto regular = t.file("R/file.txt", "12345");
    const auto empty = t.file("R/empty", "");
    t.link(t.path("R/file.txt"), "R/link-to-file");
    t.link(outside, "R/link-to-folder");
    t.link(t.path("nowhere"), "R/dangling");
    ASSERT_EQ(::mkfifo(t.path("R/fifo").c_str(), 0644), 0);

    auto files = scan({r});
    std::sort(files.begin(), files.end(),
              [](const FileInfo& a, const FileInfo& b) { return a.path < b.path; });
    ASSERT_EQ(paths_of(files), (std::vector<std::string>{empty, regular}));
    EXPECT_EQ(files[0].size, 0);
    EXPECT_EQ(files[1].size, 5);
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

TEST(Walk, TakesTimeWithItsFraction) {
    TempTree t;
    const auto r = t.dir("R");
    const auto f = t.file("R/f", "x");
    const timespec times[2] = {{1600000000, 250000000}, {1700000000, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
    const auto files = scan({r});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_DOUBLE_EQ(files[0].mtime, 1700000000.5);
}

TEST(Walk, RootThatIsALinkIsWalkedUnderItsOwnPath) {
    TempTree t;
    t.dir("real");
    t.file("real/a.txt", "a");
    const auto link = t.link(t.path("real"), "link");
    EXPECT_EQ(paths_of(scan({link})), std::vector<std::string>{link + "/a.txt"});
    EXPECT_EQ(paths_of(scan({link + "/"})), std::vector<std::string>{link + "/a.txt"});
}

TEST(Walk, RootsAreNormalisedAndAcceptedOnce) {
    TempTree t;
    const auto r = t.dir("R");
    const auto a = t.file("R/a.txt", "a");
    const auto file_root = t.file("plain.txt", "p");

    EXPECT_EQ(paths_of(scan({r, r + "/", r + "//.", t.root() + "/R/../R"})),
              std::vector<std::string>{a});
    // Missing roots and roots that are files drop out; the others are walked as if alone.
    const auto s = t.dir("S");
    const auto b = t.file("S/b.txt", "b");
    EXPECT_EQ(paths_of(scan({r, t.path("missing"), file_root, s})),
              (std::vector<std::string>{b, a}));
    EXPECT_TRUE(scan({t.path("missing"), file_root}).empty());
}

TEST(Walk, RelativeRootIsTakenFromTheWorkingFolder) {
    TempTree t;
    t.dir("R");
    const auto a = t.file("R/a.txt", "a");
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(t.root().c_str()), 0);
    const auto relative = scan({"R"});
    const auto dotted = scan({"./R/../R/"});
    const auto here = scan({""});
    ASSERT_EQ(::chdir(old), 0);
    EXPECT_EQ(paths_of(relative), std::vector<std::string>{a});
    EXPECT_EQ(paths_of(dotted), std::vector<std::string>{a});
    EXPECT_EQ(paths_of(here), std::vector<std::string>{a});
}

TEST(Walk, NestedRootsListEachFileOnce) {
    TempTree t;
    const auto outer = t.dir("O");
    const auto top = t.file("O/top.txt", "t");
    const auto inner = t.dir("O/I");
    const auto deep = t.file("O/I/deep.txt", "d");

    // The inner root, given later, is walked first, so its files come first.
    EXPECT_EQ(paths_of(scan({outer, inner})), (std::vector<std::string>{deep, top}));
    // Given first, it is walked last; its files stand where the outer walk met them.
    EXPECT_EQ(paths_of(scan({inner, outer})), (std::vector<std::string>{top, deep}));
}

TEST(Walk, NameThatIsNotUtf8IsKeptByteForByte) {
    TempTree t;
    const auto r = t.dir("R");
    const std::string odd = "caf\xE9-\xFF\xFE";
    const std::string sub = "d\x80";
    t.dir("R/" + sub);
    const auto f1 = t.file("R/" + odd, "same bytes");
    const auto f2 = t.file("R/" + sub + "/" + odd, "same bytes");
    const auto files = scan({r});
    auto found = paths_of(files);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{f1, f2}));
    const auto groups = find_duplicates(files);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].size(), 2u);
}

// Builds `levels` nested folders named `name` with relative calls, since the full path may pass
// PATH_MAX, and puts `leaf` at the bottom. Returns the leaf's full path.
std::string deep_tree(const std::string& top, const std::string& name, int levels,
                      const std::string& leaf, const std::string& content) {
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_GE(fd, 0);
    std::string path = top;
    for (int i = 0; i < levels; ++i) {
        EXPECT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        path += "/" + name;
    }
    TempTree::write_at(fd, leaf, content);
    ::close(fd);
    return path + "/" + leaf;
}

TEST(Walk, ThousandLevelsDeep) {
    TempTree t;
    const auto r = t.dir("R");
    const auto leaf = deep_tree(r, "d", 1000, "leaf.txt", "bottom");
    const auto files = scan({r});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, leaf);
    EXPECT_EQ(files[0].size, 6);
}

TEST(Walk, PathsLongerThanPathMaxAreWalkedAndRead) {
    TempTree t;
    const auto r = t.dir("R");
    const std::string name(40, 'n');
    const auto a = deep_tree(r, name, 150, "a.bin", "contents beyond PATH_MAX");
    t.file("R/b.bin", "contents beyond PATH_MAX");
    ASSERT_GT(a.size(), 6000u);
    const auto files = scan({r});
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(_hash(a).has_value());
    const auto groups = find_duplicates(files);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].size(), 2u);
    // A long path as root works too.
    const auto bottom = a.substr(0, a.rfind('/'));
    EXPECT_EQ(paths_of(scan({bottom})), std::vector<std::string>{a});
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

    std::vector<std::pair<std::int64_t, std::string>> calls;
    auto record = [&](std::int64_t n, const path_text& folder) { calls.emplace_back(n, folder); };
    EXPECT_EQ(scan({small}, 0, record).size(), 499u);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(scan({big}, 0, record).size(), 1499u);
    EXPECT_EQ(calls, (std::vector<std::pair<std::int64_t, std::string>>{{500, big}, {1000, big}}));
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
    FaultHook hook([&](const path_text&, std::size_t index) -> long {
        opened += index == 0;
        return 0;
    });
    int polls = 0;
    EXPECT_THROW(scan({r}, 0, {}, [&] { return ++polls > 0; }), Cancelled);
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(opened, 0);

    polls = 0;
    EXPECT_EQ(scan({r}, 0, {}, [&] { return ++polls < 0; }).size(), 1u);
    EXPECT_EQ(polls, 4);
    EXPECT_EQ(opened, 4);

    // Stopping at the third folder throws away what was found.
    polls = 0;
    EXPECT_THROW(scan({r}, 0, {}, [&] { return ++polls == 3; }), Cancelled);

    // No valid root: nothing to poll.
    polls = 0;
    EXPECT_TRUE(scan({t.path("missing")}, 0, {}, [&] { return ++polls > 0; }).empty());
    EXPECT_EQ(polls, 0);
}

TEST(Walk, ListingThatBreaksOffEndsTheWalk) {
    TempTree t;
    const auto r = t.dir("R");
    const auto sub = t.dir("R/sub");
    t.file("R/sub/1", "1");
    t.file("R/sub/2", "2");
    t.file("R/top", "t");

    FaultHook hook([&](const path_text& folder, std::size_t index) -> long {
        return folder == sub && index == 1 ? EIO : 0;
    });
    try {
        scan({r});
        FAIL() << "no WalkError";
    } catch (const WalkError& e) {
        EXPECT_NE(std::string(e.what()).find(sub), std::string::npos) << e.what();
    }
}

TEST(Walk, UnreadableFolderIsSkipped) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads folders whatever their mode";
    }
    TempTree t;
    const auto r = t.dir("R");
    const auto a = t.file("R/a", "a");
    t.dir("R/locked");
    t.file("R/locked/secret", "s");
    ASSERT_EQ(::chmod(t.path("R/locked").c_str(), 0), 0);
    EXPECT_EQ(paths_of(scan({r})), std::vector<std::string>{a});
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
    EXPECT_EQ(got, (std::vector<std::string>{a, b}));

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
    const std::map<std::string, Mark> marks = {
        {"away.bin", {ARCHIVE | REPARSE | 0x400000 /* recall on data access */, 0x9000001A}},
        {"synced", {DIRECTORY | REPARSE, 0x9000001A}},
        {"kept.bin", {ARCHIVE | REPARSE, 0x80000017 /* WOF-compressed */}},
        {"virtual", {DIRECTORY | REPARSE | 0x40000 /* recall on open */, 0x9000001A}},
        {"junction", {DIRECTORY | REPARSE, 0xA0000003}},
    };
    set_listing_entry_hook([&](const std::string&, Entry& e) {
        e.attributes = e.kind == EntryKind::directory ? DIRECTORY : ARCHIVE;
        if (const auto it = marks.find(e.name); it != marks.end()) {
            e.attributes = it->second.attributes;
            e.reparse_tag = it->second.tag;
        }
    });
    const std::vector<FileInfo> files = scan({r});
    set_listing_entry_hook({});

    std::vector<std::string> paths = paths_of(files);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{a, away, b, kept}));
    for (const FileInfo& f : files) {
        EXPECT_EQ(f.offline, f.path == away) << f.path;
    }
    const std::vector<Group> groups = find_duplicates(files);
    ASSERT_EQ(groups.size(), 1u);
    std::vector<std::string> members = paths_of(groups[0]);
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, (std::vector<std::string>{a, b}));
}

TEST(Walk, ReparseBitComesOnlyFromListedAttributes) {
    Entry e;
    EXPECT_FALSE(_is_reparse(e));
    e.attributes = 0x10 | 0x2 | 0x4; // folder, hidden, system
    EXPECT_FALSE(_is_reparse(e));
    e.attributes = 0x400 | 0x10;
    EXPECT_TRUE(_is_reparse(e));
}

} // namespace
} // namespace ostrel

namespace ostrel {
namespace {

// Every path that leads to a folder already reached is skipped whole, so each file stands once
// and no file pairs with itself; hard links (two names of one file) are still two records.
TEST(Walk, LinkedRootsReachEachFolderOnce) {
    TempTree t;
    const auto r = t.dir("R");
    const auto a = t.file("R/a.bin", "same");
    t.dir("R/sub");
    const auto b = t.file("R/sub/b.bin", "same");
    const auto to_r = t.link(r, "to_r");
    const auto to_sub = t.link(t.path("R/sub"), "to_sub");
    const auto hard = t.path("R/hard.bin");
    ASSERT_EQ(::link(a.c_str(), hard.c_str()), 0);

    struct Case {
        const char* name;
        std::vector<std::string> roots;
    };
    const std::vector<Case> cases = {
        {"a link to the other root, given after it", {r, to_r}},
        {"a link to the other root, given before it", {to_r, r}},
        {"a link into the other root, given after it", {r, to_sub}},
        {"a link into the other root, given before it", {to_sub, r}},
        {"two links to one folder", {to_r, r + "/sub/../", to_r + "/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto files = scan(c.roots);
        std::vector<std::string> ids;
        for (const auto& f : files) {
            ASSERT_TRUE(f.id.has_value()) << f.path;
            struct stat st {};
            ASSERT_EQ(::stat(f.path.c_str(), &st), 0);
            ids.push_back(f.path.substr(f.path.rfind('/')) + ":" + std::to_string(st.st_ino));
        }
        // Three records, one per name, whatever path each was reached by.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids.size(), 3u);
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
        // The copies group; the hard link groups with its other name, no path with itself.
        const auto groups = find_duplicates(files);
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].size(), 3u);
    }
    // Whatever the order, the direct path wins over the link's (the trash moves nothing through
    // a link); a link to a folder no other root reaches is walked under its own path.
    for (const auto& roots : {std::vector<std::string>{r, to_sub}, {to_sub, r}, {to_r, r}}) {
        for (const auto& p : paths_of(scan(roots))) {
            EXPECT_EQ(p.rfind(r + "/", 0), 0u) << p;
        }
    }
    EXPECT_EQ(paths_of(scan({to_sub})), std::vector<std::string>{to_sub + "/b.bin"});
}

// Of two paths to one folder in one listing, the one listed first is walked; the root that is
// a link to a folder inside another root loses to the path the walk met first.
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

// The user's trash is never walked, however it is reached; a ".Trash-<uid>" that is not at a
// mount's top is an ordinary folder.
TEST(Walk, UserTrashIsNotWalked) {
    TempTree t;
    const auto home = t.dir("home");
    t.dir("home/.local");
    t.dir("home/.local/share");
    t.dir("home/.local/share/Trash");
    t.dir("home/.local/share/Trash/files");
    t.file("home/.local/share/Trash/files/copy.bin", "same");
    const auto live = t.file("home/live.bin", "same");
    t.dir("home/.Trash-0");
    const auto plain = t.file("home/.Trash-0/kept.bin", "k");
    const auto data = t.dir("data");
    t.dir("data/Trash");
    t.file("data/Trash/other.bin", "o");

    const char* old_xdg = std::getenv("XDG_DATA_HOME");
    const char* old_home = std::getenv("HOME");
    const std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", home.c_str(), 1);
    auto sorted_paths = [](const std::vector<FileInfo>& files) {
        auto p = paths_of(files);
        std::sort(p.begin(), p.end());
        return p;
    };
    const auto by_home = sorted_paths(scan({home}));
    const auto trash_as_root = scan({t.path("home/.local/share/Trash")});
    const auto through_link = scan({t.link(t.path("home/.local/share"), "share-link")});
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const auto by_xdg = sorted_paths(scan({t.root()}));
    if (old_xdg) {
        ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    if (old_home) {
        ::setenv("HOME", saved_home.c_str(), 1);
    }

    EXPECT_EQ(by_home, (std::vector<std::string>{plain, live}));
    EXPECT_TRUE(trash_as_root.empty());
    EXPECT_TRUE(through_link.empty());
    // With XDG_DATA_HOME set, its Trash is the one left alone and the other is a plain folder.
    EXPECT_EQ(by_xdg,
              (std::vector<std::string>{t.path("home/.Trash-0/kept.bin"),
                                        t.path("home/.local/share/Trash/files/copy.bin"), live}));
}

// A folder swapped for a link to another tree after its parent was listed, before its own turn:
// the walk opens it from the parent by name without following the link, so the other tree's
// files never appear under the scanned path. Staged through the listing hook, which runs before
// each read, so the swap lands at a known point of the walk.
TEST(Walk, FolderSwappedForALinkDuringTheWalkIsNotEntered) {
    TempTree t;
    const auto r = t.dir("R");
    t.dir("R/a");
    t.file("R/a/own.bin", "own");
    t.dir("R/b");
    t.file("R/b/b.bin", "b");
    const auto victim = t.dir("victim");
    t.file("victim/secret.bin", "secret");
    for (const char* swapped : {"a", "b"}) {
        SCOPED_TRACE(swapped);
        const std::string target = t.path(std::string("R/") + swapped);
        bool done = false;
        FaultHook hook([&](const path_text& folder, std::size_t index) -> long {
            // At the end of R's listing (R has two entries), both folders are on the stack.
            if (!done && folder == r && index == 2) {
                done = true;
                ::rename(target.c_str(), (target + ".moved").c_str());
                ::symlink(victim.c_str(), target.c_str());
            }
            return 0;
        });
        const auto files = scan({r});
        EXPECT_TRUE(done);
        for (const auto& f : files) {
            EXPECT_EQ(f.path.find("secret"), std::string::npos) << f.path;
        }
        EXPECT_EQ(files.size(), 1u);
        ::unlink(target.c_str());
        ::rename((target + ".moved").c_str(), target.c_str());
    }
}

// A tree that branches at every level of a deep chain: more folders wait for their turn than
// the walk keeps open, and those are reached one name at a time from a folder above them.
TEST(Walk, DeepBranchingTreeBeyondTheFoldersHeldOpen) {
    TempTree t;
    const auto r = t.dir("R");
    std::string at = "R";
    for (int level = 0; level < 300; ++level) {
        // Whatever the listing order, at least one side folder waits while "down" is walked.
        t.dir(at + "/side1");
        t.file(at + "/side1/s", "s");
        t.dir(at + "/down");
        t.dir(at + "/side2");
        t.file(at + "/f", "f");
        at += "/down";
    }
    std::vector<std::string> order;
    expected_order(r, order);
    std::size_t most = 0;
    FaultHook hook([&](const path_text&, std::size_t index) -> long {
        if (index == 0) {
            std::size_t n = 0;
            if (DIR* d = ::opendir("/proc/self/fd")) {
                while (::readdir(d) != nullptr) {
                    ++n;
                }
                ::closedir(d);
            }
            most = std::max(most, n);
        }
        return 0;
    });
    const auto files = scan({r});
    EXPECT_EQ(files.size(), 600u);
    EXPECT_EQ(paths_of(files), order);
    EXPECT_LT(most, 200u) << "a folder held open for every level";
}

} // namespace
} // namespace ostrel
