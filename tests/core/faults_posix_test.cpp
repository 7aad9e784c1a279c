// The faults of faults_test.cpp that only POSIX can stage: a link put in a file's or a folder's
// place, a file the user may not read, a pipe where a file was, and a file replaced behind a
// record of the walk, which has an identity only on POSIX.
#include "child_process.h"
#include "core/duplicates.h"
#include "core/keep.h"
#include "core/scan.h"
#include "faults_cases.h"
#include "temp_tree.h"

#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {
namespace {

using test::pattern;
using test::TempTree;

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

TEST(Faults, LinkInACopysPlaceBetweenTheWalkAndTheHash) {
    const std::string a = pattern(65537, 1), b = pattern(100, 2);
    test::run_change_cases({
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
    });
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

TEST(Faults, CheckRightBeforeTheMoveThroughLinksAndWalkedIdentities) {
    const std::string& a = test::move_contents();
    test::run_move_cases({
        {"the copy that stays became a link to the file that goes",
         {0, 2},
         [](auto&, auto& p) {
             ::unlink(p[1].c_str());
             ASSERT_EQ(::symlink(p[0].c_str(), p[1].c_str()), 0);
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
         [&](auto& t, auto&) {
             t.dir("twin");
             const std::string twin = t.file("twin/f0", a);
             test::set_mtime(twin, test::OLD_TIME);
             ASSERT_EQ(::rename(t.path("R/A").c_str(), t.path("R/A.old").c_str()), 0);
             ASSERT_EQ(::symlink(t.path("twin").c_str(), t.path("R/A").c_str()), 0);
         },
         {}},
        // The walk records identities on POSIX only; on Windows a file replaced by one of the
        // same name, size and time is told apart where it is a member of a group.
        {"largest files: the file that goes was replaced",
         {0, 1},
         [&](auto& t, auto& p) { test::replace_with_copy(t, p[1]); },
         {0},
         false},
    });
}

} // namespace
} // namespace ostrel
