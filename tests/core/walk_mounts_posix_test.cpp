// The trash where mounts decide where it lies: a volume's trash in the top of a bind mount or an
// overlay is never walked, whichever path reaches it, and without HOME the user's trash is the
// one in the password entry's home. Mounts are made in a private mount namespace of the test
// process; where the system refuses them, the test says why and is skipped.
#include "core/scan.h"
#include "core/trash_places.h"
#include "posix_fixture.h"
#include "temp_tree.h"
#include "walk_order.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ostrel {
namespace {

using test::Mounts;
using test::password_home;
using test::TempTree;

std::vector<std::string> sorted_paths(const std::vector<FileInfo>& files) {
    std::vector<std::string> paths = test::paths_of(files);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The folder and every folder above it in the tree.
std::string dirs(const TempTree& t, const std::string& rel) {
    std::filesystem::create_directories(t.path(rel));
    return t.path(rel);
}

// A trash as the trash makes one: a moved file in files/ and its note in info/.
void trash_with(const TempTree& t, const std::string& trash, const std::string& name) {
    dirs(t, trash + "/files");
    dirs(t, trash + "/info");
    t.file(trash + "/files/" + name, "same");
    t.file(trash + "/info/" + name + ".trashinfo", "[Trash Info]\nPath=/x\n");
}

struct Case {
    std::string root;
    std::vector<std::string> listed; // relative to the tree, sorted
};

void expect_walks(const TempTree& t, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::vector<std::string> expected;
        for (const std::string& rel : c.listed) {
            expected.push_back(t.path(rel));
        }
        std::sort(expected.begin(), expected.end());
        // The subfolders of a listing read ahead are judged before its turn: both ways.
        for (const unsigned listers : {1u, 4u}) {
            SCOPED_TRACE(c.root + ", listers " + std::to_string(listers));
            WalkOptions options;
            options.listers = listers;
            EXPECT_EQ(sorted_paths(scan({t.path(c.root)}, options)), expected);
        }
    }
}

// `other` is bind-mounted at R/bb. The trash puts a file of R/bb into R/bb/.Trash-<uid>, since
// R/bb is a mount's top although it lies on R's device; a scan of R must not list that copy,
// nor may a scan of `other`, where the same trash is reached by a path that is no top: there it
// is told by its shape. A trash name whose folder has no trash's shape is ordinary off a top.
TEST(WalkMounts, TrashOfABindMountIsNotWalkedHoweverItIsReached) {
    TempTree t;
    t.dir("R");
    t.file("R/live.bin", "same");
    const auto bb = t.dir("R/bb");
    const auto other = t.dir("other");
    t.file("other/live.bin", "same");
    trash_with(t, "other/.Trash-0", "a.bin");
    dirs(t, "other/.Trash-1/files"); // shapeless: a trash only in a top
    t.file("other/.Trash-1/files/c.bin", "same");
    dirs(t, "other/.Trash/0/files"); // likewise
    t.file("other/.Trash/0/files/b.bin", "same");
    dirs(t, "other/plain/.Trash-0/files"); // not in a top, no trash's shape
    t.file("other/plain/.Trash-0/files/d.bin", "same");
    Mounts mounts;
    if (auto why = mounts.bind(other, bb)) {
        GTEST_SKIP() << *why;
    }
    expect_walks(t, {
                        {"R", {"R/bb/live.bin", "R/bb/plain/.Trash-0/files/d.bin", "R/live.bin"}},
                        {"R/bb", {"R/bb/live.bin", "R/bb/plain/.Trash-0/files/d.bin"}},
                        {"other",
                         {"other/.Trash-1/files/c.bin", "other/.Trash/0/files/b.bin",
                          "other/live.bin", "other/plain/.Trash-0/files/d.bin"}},
                        // Roots that are trash folders themselves.
                        {"R/bb/.Trash-0", {}},
                        {"R/bb/.Trash-1", {}},
                        {"R/bb/.Trash/0", {}},
                        {"other/.Trash-0", {}},
                        {"other/.Trash-1", {"other/.Trash-1/files/c.bin"}},
                        {"other/plain/.Trash-0", {"other/plain/.Trash-0/files/d.bin"}},
                    });
}

// A trash made in an overlay's top lands in its upper folder, which a scan may reach beside the
// merged view: from there it is no top, and the trash is told by its shape.
TEST(WalkMounts, TrashMadeInAnOverlayIsNotWalkedFromItsUpperFolder) {
    TempTree t;
    t.dir("lower");
    t.file("lower/live.bin", "same");
    const auto upper = t.dir("upper");
    const auto work = t.dir("work");
    const auto merged = t.dir("merged");
    Mounts mounts;
    if (auto why = mounts.overlay(t.path("lower"), upper, work, merged)) {
        GTEST_SKIP() << *why;
    }
    trash_with(t, "merged/.Trash-0", "live.bin");
    ASSERT_TRUE(std::filesystem::is_directory(t.path("upper/.Trash-0/files")));
    expect_walks(t, {
                        {"merged", {"merged/live.bin"}},
                        {"upper", {}},
                        {"upper/.Trash-0", {}},
                        {"lower", {"lower/live.bin"}},
                    });
}

// Without a usable HOME (a service, `env -i`) the user's trash is the one the trash would use:
// in the password entry's home. That home is stood in for by a folder of the test's own,
// bind-mounted over it in the private namespace, so the real one is never touched.
TEST(WalkMounts, WithoutHomeTheTrashInThePasswordHomeIsNotWalked) {
    const std::string home = password_home();
    if (home.empty() || home == "/" || !std::filesystem::is_directory(home)) {
        GTEST_SKIP() << "no password entry's home to stand in for: '" << home << "'";
    }
    TempTree t;
    const auto own = t.dir("home");
    dirs(t, "home/.local/share/Trash/files");
    t.file("home/.local/share/Trash/files/copy.bin", "same");
    const auto live = t.file("home/live.bin", "same");
    Mounts mounts;
    if (auto why = mounts.bind(own, home)) {
        GTEST_SKIP() << *why;
    }
    using Maybe = std::optional<std::string>;
    for (const Maybe& value : {Maybe(), Maybe(""), Maybe("relative")}) {
        SCOPED_TRACE(value ? "HOME='" + *value + "'" : "HOME unset");
        test::ScopedEnv env;
        env.set("XDG_DATA_HOME", std::nullopt);
        env.set("HOME", value);
        EXPECT_EQ(user_trash_folder(), home + "/.local/share/Trash");
        EXPECT_EQ(sorted_paths(scan({own})), std::vector<std::string>{live});
        EXPECT_TRUE(scan({t.path("home/.local/share/Trash")}).empty());
    }
}

} // namespace
} // namespace ostrel
