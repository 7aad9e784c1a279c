// The walk where only POSIX shows it: symbolic links, pipes, names that are not UTF-8,
// permission bits, trees beyond PATH_MAX, the XDG trash, marks through links and the descriptors
// the walk holds open.
#include "core/duplicates.h"
#include "core/listing.h"
#include "core/scan.h"
#include "core/trash_places.h"
#include "posix_fixture.h"
#include "temp_tree.h"
#include "walk_order.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ostrel {
namespace {

using test::expected_order;
using test::password_home;
using test::paths_of;
using test::TempTree;

// The walk's options with listings that ask `fault` before each entry they read.
WalkOptions faulting(ListingFaultHook fault) {
    WalkOptions options;
    options.listing.fault = std::move(fault);
    return options;
}

// Writes `content` to the file `name` in the folder `dirfd`, for trees whose full paths pass
// PATH_MAX.
void write_at(int dirfd, const std::string& name, const std::string& content) {
    const int fd = ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("create failed: " + name);
    }
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("write failed: " + name);
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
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

TEST(Walk, RootThatIsALinkIsWalkedUnderItsOwnPath) {
    TempTree t;
    t.dir("real");
    t.file("real/a.txt", "a");
    const auto link = t.link(t.path("real"), "link");
    EXPECT_EQ(paths_of(scan({link})), std::vector<std::string>{link + "/a.txt"});
    EXPECT_EQ(paths_of(scan({link + "/"})), std::vector<std::string>{link + "/a.txt"});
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
    write_at(fd, leaf, content);
    ::close(fd);
    return path + "/" + leaf;
}

// Here rather than with the portable walk tests for its cost under Wine, which looks a deep path
// up name by name: a thousand levels take about a minute there.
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

// The one notion of the user's trash that the walk and the trash share: absolute XDG_DATA_HOME,
// else an absolute, non-empty HOME, else the password entry's home.
TEST(Walk, UserDataHomeFallsBackToThePasswordEntry) {
    const std::string pw = password_home();
    ASSERT_FALSE(pw.empty());
    const std::string pw_data = (pw == "/" ? "" : pw) + "/.local/share";
    using Maybe = std::optional<std::string>;
    struct Case {
        Maybe xdg, home;
        std::string data;
    };
    const Case cases[] = {
        {"/x/data", "/h", "/x/data"},
        {"/x/data//", "/h", "/x/data"},
        {"/", "/h", "/"},
        {"rel/data", "/h", "/h/.local/share"},
        {"", "/h/", "/h/.local/share"},
        {std::nullopt, "/", "/.local/share"},
        {std::nullopt, std::nullopt, pw_data},
        {std::nullopt, "", pw_data},
        {"", "relative/home", pw_data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("XDG_DATA_HOME " + c.xdg.value_or("unset") + ", HOME " +
                     c.home.value_or("unset"));
        test::ScopedEnv env;
        env.set("XDG_DATA_HOME", c.xdg);
        env.set("HOME", c.home);
        EXPECT_EQ(user_data_home(), c.data);
        EXPECT_EQ(user_trash_folder(), (c.data == "/" ? "" : c.data) + "/Trash");
    }
}

// Marks are the user's own paths and may pass through links. Roots "data" and "home/Photos",
// the second a link to data/photos: the walk takes data/photos once, under that path, and says
// so, so that a protected mark on home/Photos can follow it; an excluded mark leaves that folder
// out however it is reached.
TEST(Walk, MarksThroughALinkFollowItToTheFolder) {
    TempTree t;
    const auto data = t.dir("data");
    const auto photos = t.dir("data/photos");
    const auto img = t.file("data/photos/img.jpg", "same");
    const auto other = t.file("data/other.bin", "other");
    t.dir("home");
    const auto linked = t.link(photos, "home/Photos");
    const auto to_data = t.link(data, "to_data");
    using Aliases = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        std::vector<std::string> roots, excluded, listed;
        Aliases aliases;
    };
    const std::vector<Case> cases = {
        {"a linked root walked below another",
         {data, linked},
         {},
         {other, img},
         {{linked, photos}}},
        {"a linked root given first", {linked, data}, {}, {other, img}, {{linked, photos}}},
        {"a link to another root", {to_data, data}, {}, {other, img}, {{to_data, data}}},
        {"the linked root alone", {linked}, {}, {linked + "/img.jpg"}, {}},
        {"a root walked under its own path", {photos, data}, {}, {other, img}, {}},
        {"excluded through the link", {data, linked}, {linked}, {other}, {}},
        {"excluded through the link, not listed", {data}, {linked}, {other}, {}},
        {"excluded by the path a linked root leads to", {linked, data}, {photos}, {other}, {}},
        {"excluded with a trailing slash", {data}, {linked + "/"}, {other}, {}},
        {"a mark whose folder is missing", {data}, {t.path("home/gone")}, {other, img}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Aliases aliases{{"stale", "pair"}};
        WalkOptions options;
        options.excluded = c.excluded;
        options.aliases = &aliases;
        std::vector<std::string> expected = c.listed;
        std::sort(expected.begin(), expected.end());
        auto found = paths_of(scan(c.roots, options));
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected);
        EXPECT_EQ(aliases, c.aliases);
    }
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
    // Also where the sub-folders are listed ahead on threads: both are handed out only once R's
    // listing is done.
    const std::pair<const char*, unsigned> cases[] = {{"a", 1}, {"b", 1}, {"a", 4}, {"b", 4}};
    for (const auto& [swapped, listers] : cases) {
        SCOPED_TRACE(std::string(swapped) + " " + std::to_string(listers));
        const std::string target = t.path(std::string("R/") + swapped);
        std::atomic<bool> done{false};
        const auto hook = [&](const path_text& folder, std::size_t index) -> long {
            // At the end of R's listing (R has two entries), both folders are on the stack.
            if (!done && folder == r && index == 2) {
                done = true;
                ::rename(target.c_str(), (target + ".moved").c_str());
                ::symlink(victim.c_str(), target.c_str());
            }
            return 0;
        };
        WalkOptions options = faulting(hook);
        options.listers = listers;
        const auto files = scan({r}, options);
        EXPECT_TRUE(done);
        for (const auto& f : files) {
            EXPECT_EQ(f.path.find("secret"), std::string::npos) << f.path;
        }
        EXPECT_EQ(files.size(), 1u);
        ::unlink(target.c_str());
        ::rename((target + ".moved").c_str(), target.c_str());
    }
}

// Two names of one folder, as a bind mount gives them, side by side in folders whose listings
// are read ahead: of each pair only the one listed first is walked, as on one thread. (The entry
// hook gives "b" the identity of "a" beside it.)
TEST(Walk, SecondPathToAFolderListedAheadIsNotWalked) {
    TempTree t;
    const auto r = t.dir("R");
    for (int i = 0; i < 8; ++i) {
        const std::string s = "R/s" + std::to_string(i);
        t.dir(s);
        t.dir(s + "/a");
        t.dir(s + "/b");
        t.file(s + "/a/f", "f");
        t.file(s + "/b/f", "f");
    }
    auto walk = [&](unsigned listers) {
        WalkOptions options;
        options.listers = listers;
        options.listing.entry = [](const path_text& folder, Entry& entry) {
            if (entry.name == "b") {
                entry.id = find_folder(folder + "/a")->id;
            }
        };
        return scan({r}, options);
    };
    const auto one = walk(1);
    EXPECT_EQ(one.size(), 8u);
    for (const unsigned listers : {2u, 4u}) {
        EXPECT_EQ(paths_of(walk(listers)), paths_of(one)) << listers;
    }
}

// Where the process may open few files, the walk starts no listing threads: folders opened on
// them, beside the folders held open, could run out of descriptors and be passed over.
TEST(Walk, FewDescriptorsKeepTheWalkOnOneThread) {
    TempTree t;
    const auto r = t.dir("R");
    for (int i = 0; i < 20; ++i) {
        t.dir("R/" + std::to_string(i));
        t.file("R/" + std::to_string(i) + "/f", "f");
    }
    scan({r}); // sanitizers start a thread of their own with the first one made
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::size_t before = test::threads_now();
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
    struct rlimit few = was;
    few.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    std::size_t most = 0;
    WalkOptions options;
    options.cancel = [&] {
        most = std::max(most, test::threads_now());
        return false;
    };
    const auto files = scan({r}, options);
    ::setrlimit(RLIMIT_NOFILE, &was);
    EXPECT_EQ(files.size(), 20u);
    EXPECT_EQ(most, before);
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
    const auto hook = [&](const path_text&, std::size_t index) -> long {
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
    };
    const auto files = scan({r}, faulting(hook));
    EXPECT_EQ(files.size(), 600u);
    EXPECT_EQ(paths_of(files), order);
    EXPECT_LT(most, 200u) << "a folder held open for every level";
}

} // namespace
} // namespace ostrel
