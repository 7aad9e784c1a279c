// Faults on purpose: the disk changing under the search, files that can't be read, listings that
// break off and a trash that refuses a file. Each fault has one sound outcome; none may crash,
// lose a file or report as done what was not done.
#include "child_process.h"
#include "core/duplicates.h"
#include "core/keep.h"
#include "core/listing.h"
#include "core/scan.h"
#include "temp_tree.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_set>

namespace ostrel {
namespace {

using test::pattern;
using test::read_file;
using test::TempTree;

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Groups as lists of paths, in their order.
std::vector<std::vector<std::string>> paths_of(const std::vector<Group>& groups) {
    std::vector<std::vector<std::string>> out;
    for (const auto& g : groups) {
        out.emplace_back();
        for (const auto& f : g) {
            out.back().push_back(f.path);
        }
    }
    return out;
}

std::string serialise(const std::vector<Group>& groups) {
    std::string out;
    for (const auto& g : groups) {
        for (const auto& f : g) {
            out += f.path + "|";
        }
        out += "\n";
    }
    return out;
}

// Runs `work` in a child process, as the unprivileged user "nobody" when `unprivileged` is set
// and we are root, and gives back what it returned; no value when the child did not finish
// within `seconds` or died.
std::optional<std::string> in_child(const std::function<std::string()>& work, bool unprivileged,
                                    unsigned seconds = 10) {
    return test::in_forked_child([&] {
        ::alarm(seconds);
        if (unprivileged && ::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                ::setresuid(65534, 65534, 65534) != 0) {
                ::_exit(3);
            }
        }
        return work();
    });
}

std::size_t open_descriptors() {
    std::size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d) != nullptr) {
            ++n;
        }
        ::closedir(d);
    }
    return n;
}

// ---------------------------------------------------------------------------------------------
// The disk changes between the walk and the hashes.

struct ChangeCase {
    const char* name;
    std::vector<std::string> contents;                           // files 0, 1, ... in walk order
    std::function<void(const std::vector<std::string>&)> change; // applied after the walk
    std::vector<std::vector<int>> groups;                        // expected, as file numbers
};

void append(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

void truncate_to(const std::string& path, off_t size) {
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

TEST(Faults, DiskChangesBetweenTheWalkAndTheHash) {
    const std::string a = pattern(65537, 1), b = pattern(100, 2), h = pattern(HEAD, 3);
    const std::vector<ChangeCase> cases = {
        {"a copy vanishes from a group of three",
         {a, a, a},
         [](auto& p) { ::unlink(p[1].c_str()); },
         {{0, 2}}},
        {"a copy vanishes from a pair",
         {b, b, a, a},
         [](auto& p) { ::unlink(p[0].c_str()); },
         {{2, 3}}},
        {"every copy vanishes",
         {b, b},
         [](auto& p) {
             ::unlink(p[0].c_str());
             ::unlink(p[1].c_str());
         },
         {}},
        {"a copy grows by one byte", {a, a, a}, [](auto& p) { append(p[2], "x"); }, {{0, 1}}},
        {"a copy shrinks by one byte", {b, b}, [](auto& p) { truncate_to(p[1], 99); }, {}},
        {"a copy loses its tail after the head",
         {a, a},
         [](auto& p) { truncate_to(p[0], HEAD); },
         {}},
        {"a copy is emptied", {h, h, h}, [](auto& p) { truncate_to(p[0], 0); }, {{1, 2}}},
        {"both copies grow alike",
         {b, b},
         [](auto& p) {
             append(p[0], "tail");
             append(p[1], "tail");
         },
         {{0, 1}}},
        {"a copy is rewritten with other bytes of the same size",
         {a, a, a},
         [&](auto& p) { test::write_file(p[0], pattern(65537, 9)); },
         {{1, 2}}},
        {"a link to another copy takes a copy's place (not followed)",
         {a, a},
         [](auto& p) {
             ::unlink(p[1].c_str());
             ASSERT_EQ(::symlink(p[0].c_str(), p[1].c_str()), 0);
         },
         {}},
        {"a link to a same-sized copy takes a small file's place",
         {b, b, b},
         [](auto& p) {
             ::unlink(p[2].c_str());
             ASSERT_EQ(::symlink(p[0].c_str(), p[2].c_str()), 0);
         },
         {{0, 1}}},
        {"a folder takes a copy's place (opens, but reading fails)",
         {a, a, a},
         [](auto& p) {
             ::unlink(p[1].c_str());
             ::mkdir(p[1].c_str(), 0755);
         },
         {{0, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        t.dir("R");
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < c.contents.size(); ++i) {
            t.file("R/f" + std::to_string(i), c.contents[i]);
        }
        std::vector<FileInfo> walked = scan({t.path("R")});
        ASSERT_EQ(walked.size(), c.contents.size());
        std::sort(walked.begin(), walked.end(),
                  [](const FileInfo& x, const FileInfo& y) { return x.path < y.path; });
        for (const auto& f : walked) {
            paths.push_back(f.path);
        }
        c.change(paths);

        const std::vector<Group> groups = find_duplicates(walked);
        std::vector<std::vector<std::string>> expected;
        for (const auto& g : c.groups) {
            expected.emplace_back();
            for (const int i : g) {
                expected.back().push_back(paths[static_cast<std::size_t>(i)]);
            }
        }
        EXPECT_EQ(paths_of(groups), expected);
        // Members stand as the walk recorded them, whatever the file became since.
        for (const auto& g : groups) {
            for (const auto& m : g) {
                EXPECT_NE(std::find(walked.begin(), walked.end(), m), walked.end()) << m.path;
            }
        }
    }
}

// A copy that can't be opened drops out; run as an unprivileged user, since root opens
// everything whatever its mode.
TEST(Faults, FileThatCannotBeOpened) {
    TempTree t;
    ASSERT_EQ(::chmod(t.root().c_str(), 0755), 0);
    t.dir("R");
    const std::string a = pattern(70000, 5), b = pattern(10, 6);
    t.file("R/a1", a);
    const auto locked_a = t.file("R/a2", a);
    t.file("R/a3", a);
    t.file("R/b1", b);
    const auto locked_b = t.file("R/b2", b);
    ASSERT_EQ(::chmod(locked_a.c_str(), 0), 0);
    ASSERT_EQ(::chmod(locked_b.c_str(), 0), 0);
    const std::string root = t.path("R");

    const auto out = in_child(
        [&] {
            if (::open(locked_a.c_str(), O_RDONLY) >= 0) {
                return std::string("still privileged");
            }
            return serialise(find_duplicates(scan({root})));
        },
        /*unprivileged=*/true);
    ASSERT_TRUE(out.has_value()) << "the child did not finish";
    if (*out == "still privileged") {
        GTEST_SKIP() << "no way to drop privileges here";
    }
    // The walk lists a1, a2, a3 in the folder's own order; only the two readable ones group.
    std::string readable;
    for (const auto& f : scan({root})) {
        if (f.path.find("/R/a") != std::string::npos && f.path != locked_a) {
            readable += f.path + "|";
        }
    }
    EXPECT_EQ(*out, readable + "\n");
}

// A pipe put in a walked file's place must not hold the search: nobody will ever write to it.
TEST(Faults, PipeInAFilesPlaceDoesNotBlock) {
    TempTree t;
    t.dir("R");
    const std::string a = pattern(1000, 7);
    t.file("R/a1", a);
    const auto p = t.file("R/a2", a);
    t.file("R/a3", a);
    const std::vector<FileInfo> walked = scan({t.path("R")});
    ASSERT_EQ(::unlink(p.c_str()), 0);
    ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
    const auto out =
        in_child([&] { return serialise(find_duplicates(walked)); }, false, /*seconds=*/5);
    ASSERT_TRUE(out.has_value()) << "find_duplicates blocked opening a FIFO";
    EXPECT_EQ(out->find(p), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// A listing that breaks off after it was opened ends the walk with WalkError and nothing else.

class FaultHook {
public:
    explicit FaultHook(ListingFaultHook hook) { set_listing_fault_hook(std::move(hook)); }
    ~FaultHook() { set_listing_fault_hook({}); }
};

TEST(Faults, ListingThatBreaksOffAnywhere) {
    TempTree t;
    const auto r = t.dir("R");
    const auto deep = t.dir("R/sub");
    t.dir("R/sub/deeper");
    for (int i = 0; i < 600; ++i) {
        t.file("R/sub/f" + std::to_string(i), "x");
    }
    t.file("R/top", "t");
    t.file("R/sub/deeper/last", "l");
    const std::string deeper = t.path("R/sub/deeper");

    const std::vector<FileInfo> whole = scan({r});
    ASSERT_EQ(whole.size(), 602u);

    struct Where {
        std::string folder;
        std::size_t index;
    };
    // R lists 2 entries, sub 601, deeper 1; the index equal to the count fails the read that
    // would have reported the end. A failure at index 0, the very first read, is a listing that
    // can't be read at all: see FirstReadThatFailsSkipsTheFolder.
    const std::vector<Where> places = {{r, 1}, {r, 2}, {deep, 550}, {deep, 601}, {deeper, 1}};
    for (const auto& w : places) {
        SCOPED_TRACE(w.folder + " at " + std::to_string(w.index));
        const std::size_t fds = open_descriptors();
        std::vector<FileInfo> result = {{"untouched", 1, 0}};
        std::vector<std::int64_t> progress;
        {
            FaultHook hook([&](const path_text& folder, std::size_t index) -> long {
                return folder == w.folder && index == w.index ? EIO : 0;
            });
            try {
                result =
                    scan({r}, 0, [&](std::int64_t n, const path_text&) { progress.push_back(n); });
                ADD_FAILURE() << "no WalkError";
            } catch (const WalkError& e) {
                EXPECT_NE(std::string(e.what()).find(w.folder), std::string::npos) << e.what();
            }
        }
        EXPECT_EQ(result, (std::vector<FileInfo>{{"untouched", 1, 0}}));
        EXPECT_EQ(open_descriptors(), fds) << "a listing was left open";
        // Progress reported before the break stays true: at most the 500 mark, never beyond.
        EXPECT_LE(progress.size(), 1u);
    }
    // Nothing of the failed walks lingers.
    EXPECT_EQ(scan({r}), whole);
}

// A folder that opens but whose very first read fails (as /proc/1/map_files does for root) is
// skipped with everything below it, like one that can't be opened; the walk goes on.
TEST(Faults, FirstReadThatFailsSkipsTheFolder) {
    TempTree t;
    const auto r = t.dir("R");
    const auto sub = t.dir("R/sub");
    const auto deeper = t.dir("R/sub/deeper");
    t.file("R/top", "t");
    t.file("R/sub/s", "s");
    t.file("R/sub/deeper/last", "l");
    struct Case {
        std::string folder;
        std::vector<std::string> left;
    };
    const std::vector<Case> cases = {
        {r, {}},
        {sub, {t.path("R/top")}},
        {deeper, {t.path("R/top"), t.path("R/sub/s")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::size_t fds = open_descriptors();
        FaultHook hook([&](const path_text& folder, std::size_t index) -> long {
            return folder == c.folder && index == 0 ? EACCES : 0;
        });
        std::vector<std::string> found;
        std::int64_t unread = -1;
        for (const auto& f : scan({r}, 0, {}, {}, &unread)) {
            found.push_back(f.path);
        }
        EXPECT_EQ(found, c.left);
        EXPECT_EQ(unread, 1); // counted with the folders that can't be opened
        EXPECT_EQ(open_descriptors(), fds) << "a listing was left open";
    }
}

TEST(Faults, FailedListingIsNotMistakenForAnUnopenableOne) {
    // The same folder skipped because it can't be opened gives a result; broken off, none.
    TempTree t;
    const auto r = t.dir("R");
    t.dir("R/gone");
    t.file("R/gone/f", "f");
    t.file("R/keep", "k");
    ASSERT_EQ(::rename(t.path("R/gone").c_str(), t.path("moved").c_str()), 0);
    EXPECT_EQ(scan({r}).size(), 1u);
    FaultHook hook([&](const path_text& folder, std::size_t index) -> long {
        return folder == r && index == 1 ? ENOENT : 0;
    });
    EXPECT_THROW(scan({r}), WalkError);
}

// ---------------------------------------------------------------------------------------------
// The trash refuses one file in the middle of a list.

// A private trash: files are renamed into it, except the refused path, which stays put.
struct PrivateTrash {
    PrivateTrash(std::string folder_, std::string refused_, bool throw_instead_ = false)
        : folder(std::move(folder_)), refused(std::move(refused_)), throw_instead(throw_instead_) {}

    std::string folder;
    std::string refused;
    bool throw_instead;
    std::map<std::string, std::string> where; // original path -> place in the trash
    int serial = 0;

    std::optional<std::string> operator()(const path_text& path) {
        if (path == refused) {
            if (throw_instead) {
                throw std::runtime_error("trash service went away");
            }
            return "Permission denied";
        }
        const std::string to = folder + "/" + std::to_string(++serial);
        if (::rename(path.c_str(), to.c_str()) != 0) {
            return std::string("rename failed: ") + std::strerror(errno);
        }
        where[path] = to;
        return std::nullopt;
    }
};

TEST(Faults, TrashRefusesOneFileInTheMiddle) {
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "operation throws" : "operation fails");
        TempTree t;
        t.dir("R");
        const std::string trash_folder = t.dir("trash");
        std::vector<std::string> contents;
        std::vector<path_text> given;
        for (int i = 0; i < 5; ++i) {
            contents.push_back(pattern(300 + i, 10 + i));
            t.file("R/f" + std::to_string(i), contents.back());
        }
        // Given in other spellings; the operation sees them normalised, the lists as given.
        given = {t.path("R//f0"), t.path("R/./f1"), t.path("R/x/../f2"), t.path("R/f3"),
                 t.path("R/f4")};
        PrivateTrash trash{trash_folder, t.path("R/f2"), throws};
        const RecycleResult result = recycle(given, std::ref(trash));

        EXPECT_EQ(result.moved, (std::vector<path_text>{given[0], given[1], given[3], given[4]}));
        ASSERT_EQ(result.failed.size(), 1u);
        EXPECT_EQ(result.failed[0].first, given[2]);
        EXPECT_EQ(result.failed[0].second,
                  throws ? "trash service went away" : "Permission denied");
        // The refused file is where it was, whole; the others are in the trash, whole.
        EXPECT_EQ(read_file(t.path("R/f2")), contents[2]);
        for (const int i : {0, 1, 3, 4}) {
            const std::string original = t.path("R/f" + std::to_string(i));
            EXPECT_FALSE(exists(original)) << original;
            ASSERT_EQ(trash.where.count(original), 1u) << original;
            EXPECT_EQ(read_file(trash.where[original]), contents[static_cast<std::size_t>(i)]);
        }
    }
}

TEST(Faults, EveryGroupKeepsACopyWhateverTheTrashDoes) {
    // Everything ticked, then recycled through a trash that refuses one copy of one group: every
    // group still has a file on disk, and only what moved is reported as moved.
    TempTree t;
    t.dir("R");
    const std::string trash_folder = t.dir("trash");
    for (int g = 0; g < 4; ++g) {
        const std::string bytes = pattern(1000 + static_cast<std::size_t>(g), 20 + g);
        for (int c = 0; c <= g + 1; ++c) {
            t.file("R/g" + std::to_string(g) + "c" + std::to_string(c), bytes);
        }
    }
    const std::vector<Group> groups = find_duplicates(scan({t.path("R")}));
    ASSERT_EQ(groups.size(), 4u);
    std::vector<path_text> doomed;
    for (const auto& g : groups) {
        std::unordered_set<path_text> all;
        for (const auto& f : g) {
            all.insert(f.path);
        }
        for (auto& p : safe_to_delete(g, all)) {
            doomed.push_back(p);
        }
    }
    PrivateTrash trash{trash_folder, doomed[doomed.size() / 2]};
    const RecycleResult result = recycle(doomed, std::ref(trash));
    EXPECT_EQ(result.moved.size() + result.failed.size(), doomed.size());
    for (const auto& p : result.moved) {
        EXPECT_FALSE(exists(p)) << p;
    }
    for (const auto& [p, message] : result.failed) {
        EXPECT_TRUE(exists(p)) << p;
    }
    for (const auto& g : groups) {
        const auto on_disk =
            std::count_if(g.begin(), g.end(), [](const FileInfo& f) { return exists(f.path); });
        EXPECT_GE(on_disk, 1) << g.front().path;
    }
}

// ---------------------------------------------------------------------------------------------
// The disk changes between the scan and the move: the check right before the move.

struct MoveCase {
    const char* name;
    std::vector<int> going; // file numbers, in this order
    std::function<void(const TempTree&, const std::vector<std::string>&)> change;
    std::vector<int> cleared; // expected
    bool groups = true; // the duplicates tab; false: the largest-files tab, which keeps no copy
};

// Sets a file's modification time back to what the scan recorded, so that only the change the
// case means to make shows.
void same_time(const std::string& path, const struct stat& was) {
    const timespec times[2] = {was.st_atim, was.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(Faults, CheckRightBeforeTheMove) {
    const std::string a = pattern(5000, 31);
    auto replace_with_copy = [&](const TempTree& t, const std::string& path) {
        struct stat was {};
        ASSERT_EQ(::stat(path.c_str(), &was), 0);
        const std::string fresh = t.file("fresh", a);
        ASSERT_EQ(::rename(fresh.c_str(), path.c_str()), 0);
        same_time(path, was); // same name, size and time: only the identity differs
    };
    const std::vector<MoveCase> cases = {
        {"nothing changed", {0}, [](auto&, auto&) {}, {0}},
        {"the copy that stays was deleted",
         {0, 2},
         [](auto&, auto& p) { ::unlink(p[1].c_str()); },
         {}},
        {"the copy that stays was rewritten",
         {0, 2},
         [&](auto&, auto& p) { test::write_file(p[1], pattern(5000, 32)); },
         {}},
        {"the copy that stays was replaced by another file of the same name, size and time",
         {0, 2},
         [&](auto& t, auto& p) { replace_with_copy(t, p[1]); },
         {}},
        {"the copy that stays became a link to the file that goes",
         {0, 2},
         [](auto&, auto& p) {
             ::unlink(p[1].c_str());
             ASSERT_EQ(::symlink(p[0].c_str(), p[1].c_str()), 0);
         },
         {}},
        {"the file that goes was overwritten",
         {0},
         [&](auto&, auto& p) { test::write_file(p[0], a + "more"); },
         {}},
        {"the file that goes was replaced by a folder",
         {0},
         [](auto&, auto& p) {
             ::unlink(p[0].c_str());
             ASSERT_EQ(::mkdir(p[0].c_str(), 0755), 0);
         },
         {}},
        {"the file that goes was replaced by a link into another tree",
         {0},
         [](auto& t, auto& p) {
             ::unlink(p[0].c_str());
             ASSERT_EQ(::symlink(t.file("elsewhere", "x").c_str(), p[0].c_str()), 0);
         },
         {}},
        {"the folder above the file that goes was swapped for a link to a copy of it",
         {0},
         [&](auto& t, auto& p) {
             struct stat was {};
             ASSERT_EQ(::stat(p[0].c_str(), &was), 0);
             t.dir("twin");
             const std::string twin = t.file("twin/f0", a);
             same_time(twin, was);
             ASSERT_EQ(::rename(t.path("R/A").c_str(), t.path("R/A.old").c_str()), 0);
             ASSERT_EQ(::symlink(t.path("twin").c_str(), t.path("R/A").c_str()), 0);
         },
         {}},
        {"one of three goes and one of the two that stay was deleted",
         {2},
         [](auto&, auto& p) { ::unlink(p[1].c_str()); },
         {2}},
        {"two go, one of them changed, the third is sound",
         {0, 2},
         [&](auto&, auto& p) { test::write_file(p[0], pattern(5000, 33)); },
         {2}},
        {"largest files: the copy that stays was deleted",
         {0},
         [](auto&, auto& p) { ::unlink(p[1].c_str()); },
         {0},
         false},
        {"largest files: the file that goes was replaced",
         {0, 1},
         [&](auto& t, auto& p) { replace_with_copy(t, p[1]); },
         {0},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        t.dir("R");
        t.dir("R/A");
        t.dir("R/B");
        // f0 in A, f1 and f2 in B, all alike; an old time, so that a rewrite shows on any clock.
        // Where f0 and f2 go, f1 is the copy that stays.
        const std::vector<std::string> names = {"R/A/f0", "R/B/f1", "R/B/f2"};
        std::vector<std::string> p;
        for (const auto& n : names) {
            p.push_back(t.file(n, a));
            const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, p.back().c_str(), old, 0), 0);
        }
        const std::vector<FileInfo> files = scan({t.path("R")});
        const std::vector<Group> groups = find_duplicates(files);
        ASSERT_EQ(groups.size(), 1u);
        ASSERT_EQ(groups[0].size(), 3u);
        c.change(t, p);

        std::vector<path_text> going;
        for (const int i : c.going) {
            going.push_back(p[static_cast<std::size_t>(i)]);
        }
        const MoveCheck check =
            check_before_move(going, c.groups ? groups : std::vector<Group>{}, files);
        std::vector<path_text> cleared, held;
        for (const auto& path : going) {
            const bool clear =
                std::find(c.cleared.begin(), c.cleared.end(),
                          std::find(p.begin(), p.end(), path) - p.begin()) != c.cleared.end();
            (clear ? cleared : held).push_back(path);
        }
        EXPECT_EQ(check.cleared, cleared);
        EXPECT_EQ(check.held, held);
    }
}

TEST(Faults, CheckRightBeforeTheMoveHoldsPathsOfNoRecord) {
    TempTree t;
    const auto f = t.file("f", "x");
    const MoveCheck check = check_before_move({f}, {}, {});
    EXPECT_TRUE(check.cleared.empty());
    EXPECT_EQ(check.held, std::vector<path_text>{f});
    // A record without an identity (the walk on Windows) is checked by kind, size and time.
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    const FileInfo bare{f, 1,
                        static_cast<double>(st.st_mtim.tv_sec) +
                            static_cast<double>(st.st_mtim.tv_nsec) / 1e9};
    EXPECT_EQ(check_before_move({f}, {}, {bare}).cleared, std::vector<path_text>{f});
    FileInfo wrong = bare;
    wrong.id =
        FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino) + 1};
    EXPECT_EQ(check_before_move({f}, {}, {wrong}).held, std::vector<path_text>{f});
}

// A trash operation that says it moved a file it left in place: the move is a failure.
TEST(Faults, MoveCountsOnlyWhenTheFileIsGone) {
    TempTree t;
    t.dir("trash");
    const auto stays = t.file("stays", "s");
    const auto goes = t.file("goes", "g");
    const RecycleResult result =
        recycle({stays, goes}, [&](const path_text& p) -> std::optional<std::string> {
            if (p == goes && ::rename(p.c_str(), t.path("trash/goes").c_str()) != 0) {
                return "rename failed";
            }
            return std::nullopt; // "success" either way
        });
    EXPECT_EQ(result.moved, std::vector<path_text>{goes});
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(result.failed[0].first, stays);
    EXPECT_EQ(read_file(stays), "s");
}

} // namespace
} // namespace ostrel
