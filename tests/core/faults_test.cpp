// Faults on purpose: the disk changing under the search, files that can't be read, listings that
// break off and a trash that refuses a file. Each fault has one sound outcome; none may crash,
// lose a file or report as done what was not done. What only POSIX can stage (links put in a
// file's place, permission bits, pipes) is in faults_posix_test.cpp.
#include "core/duplicates.h"
#include "core/keep.h"
#include "core/listing.h"
#include "core/scan.h"
#include "faults_cases.h"
#include "temp_tree.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <system_error>
#include <unordered_set>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::exists;
using test::MoveCase;
using test::pattern;
using test::read_file;
using test::TempTree;

// ---------------------------------------------------------------------------------------------
// The disk changes between the walk and the hashes.

void append(const path_text& path, const std::string& bytes) {
    std::ofstream(fs::path(path), std::ios::binary | std::ios::app) << bytes;
}

TEST(Faults, DiskChangesBetweenTheWalkAndTheHash) {
    const std::string a = pattern(65537, 1), b = pattern(100, 2), h = pattern(HEAD, 3);
    test::run_change_cases({
        {"a copy vanishes from a group of three",
         {a, a, a},
         [](auto& p) { fs::remove(p[1]); },
         {{0, 2}}},
        {"a copy vanishes from a pair", {b, b, a, a}, [](auto& p) { fs::remove(p[0]); }, {{2, 3}}},
        {"every copy vanishes",
         {b, b},
         [](auto& p) {
             fs::remove(p[0]);
             fs::remove(p[1]);
         },
         {}},
        {"a copy grows by one byte", {a, a, a}, [](auto& p) { append(p[2], "x"); }, {{0, 1}}},
        {"a copy shrinks by one byte", {b, b}, [](auto& p) { fs::resize_file(p[1], 99); }, {}},
        {"a copy loses its tail after the head",
         {a, a},
         [](auto& p) { fs::resize_file(p[0], HEAD); },
         {}},
        {"a copy is emptied", {h, h, h}, [](auto& p) { fs::resize_file(p[0], 0); }, {{1, 2}}},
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
        {"a folder takes a copy's place (on POSIX it opens, but reading fails)",
         {a, a, a},
         [](auto& p) {
             fs::remove(p[1]);
             fs::create_directory(p[1]);
         },
         {{0, 2}}},
    });
}

// ---------------------------------------------------------------------------------------------
// A listing that breaks off after it was opened ends the walk with WalkError and nothing else.

// The walk's options with listings that ask `fault` before each entry they read.
WalkOptions faulting(ListingFaultHook fault) {
    WalkOptions options;
    options.listing.fault = std::move(fault);
    return options;
}

// That no listing is left open is shown through descriptors on POSIX and through the handle
// count on Windows; Wine counts no handles (the count stays 0), so there it proves nothing.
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
    const path_text deeper = t.path("R/sub/deeper");

    const std::vector<FileInfo> whole = scan({r});
    ASSERT_EQ(whole.size(), 602u);

    struct Where {
        path_text folder;
        std::size_t index;
    };
    // R lists 2 entries, sub 601, deeper 1; the index equal to the count fails the read that
    // would have reported the end. A failure at index 0, the very first read, is a listing that
    // can't be read at all: see FirstReadThatFailsSkipsTheFolder.
    const std::vector<Where> places = {{r, 1}, {r, 2}, {deep, 550}, {deep, 601}, {deeper, 1}};
    for (const auto& w : places) {
        SCOPED_TRACE(test::utf8(w.folder) + " at " + std::to_string(w.index));
        const std::size_t handles = test::open_handles();
        std::vector<FileInfo> result = {{test::native("untouched"), 1, 0}};
        std::vector<std::int64_t> progress;
        {
            const auto hook = [&](const path_text& folder, std::size_t index) -> long {
                return folder == w.folder && index == w.index ? EIO : 0;
            };
            WalkOptions options = faulting(hook);
            options.progress = [&](std::int64_t n, const path_text&) { progress.push_back(n); };
            try {
                result = scan({r}, options);
                ADD_FAILURE() << "no WalkError";
            } catch (const WalkError& e) {
                EXPECT_NE(std::string(e.what()).find(test::utf8(w.folder)), std::string::npos)
                    << e.what();
            }
        }
        EXPECT_EQ(result, (std::vector<FileInfo>{{test::native("untouched"), 1, 0}}));
        EXPECT_EQ(test::open_handles(), handles) << "a listing was left open";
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
        path_text folder;
        std::vector<path_text> left;
    };
    const std::vector<Case> cases = {
        {r, {}},
        {sub, {t.path("R/top")}},
        {deeper, {t.path("R/top"), t.path("R/sub/s")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::size_t handles = test::open_handles();
        const auto hook = [&](const path_text& folder, std::size_t index) -> long {
            return folder == c.folder && index == 0 ? EACCES : 0;
        };
        std::vector<path_text> found;
        std::int64_t unread = -1;
        WalkOptions options = faulting(hook);
        options.unread = &unread;
        for (const auto& f : scan({r}, options)) {
            found.push_back(f.path);
        }
        EXPECT_EQ(found, c.left);
        EXPECT_EQ(unread, 1); // counted with the folders that can't be opened
        EXPECT_EQ(test::open_handles(), handles) << "a listing was left open";
    }
}

// The folders passed over are named as well as counted: each once, by its full path, the first
// UNREAD_PATHS_KEPT of them, and a list given with entries in it is added to.
TEST(Faults, UnreadFoldersAreNamedUpToTheLimit) {
    TempTree t;
    const auto r = t.dir("R");
    std::vector<path_text> doomed;
    for (int i = 0; i < 150; ++i) {
        doomed.push_back(t.dir("R/u" + std::to_string(i)));
    }
    t.file("R/kept", "k");
    const std::unordered_set<path_text> refused(doomed.begin(), doomed.end());
    const auto hook = [&](const path_text& folder, std::size_t index) -> long {
        return refused.count(folder) != 0 && index == 0 ? EACCES : 0;
    };
    for (const std::size_t taken : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(taken);
        const path_text earlier = t.path("earlier");
        std::vector<path_text> named(taken, earlier);
        std::int64_t unread = -1;
        WalkOptions options = faulting(hook);
        options.unread = &unread;
        options.unread_paths = &named;
        EXPECT_EQ(scan({r}, options).size(), 1u);
        EXPECT_EQ(unread, 150);
        ASSERT_EQ(named.size(), UNREAD_PATHS_KEPT);
        if (taken != 0) {
            EXPECT_EQ(named.front(), earlier);
        }
        const std::unordered_set<path_text> distinct(named.begin() + static_cast<long>(taken),
                                                     named.end());
        EXPECT_EQ(distinct.size(), UNREAD_PATHS_KEPT - taken);
        for (const path_text& path : distinct) {
            EXPECT_EQ(refused.count(path), 1u);
        }
    }

    // Only the folders that could not be read are named.
    std::vector<path_text> named;
    WalkOptions options = faulting([&](const path_text& folder, std::size_t index) -> long {
        return folder == doomed[7] && index == 0 ? EACCES : 0;
    });
    options.unread_paths = &named;
    scan({r}, options);
    EXPECT_EQ(named, std::vector<path_text>{doomed[7]});
}

TEST(Faults, FailedListingIsNotMistakenForAnUnopenableOne) {
    // The same folder skipped because it can't be opened gives a result; broken off, none.
    TempTree t;
    const auto r = t.dir("R");
    t.dir("R/gone");
    t.file("R/gone/f", "f");
    t.file("R/keep", "k");
    fs::rename(t.path("R/gone"), t.path("moved"));
    EXPECT_EQ(scan({r}).size(), 1u);
    const auto hook = [&](const path_text& folder, std::size_t index) -> long {
        return folder == r && index == 1 ? ENOENT : 0;
    };
    EXPECT_THROW(scan({r}, faulting(hook)), WalkError);
}

// ---------------------------------------------------------------------------------------------
// The trash refuses one file in the middle of a list.

// A private trash: files are renamed into it, except the refused path, which stays put.
struct PrivateTrash {
    PrivateTrash(path_text folder_, path_text refused_, bool throw_instead_ = false)
        : folder(std::move(folder_)), refused(std::move(refused_)), throw_instead(throw_instead_) {}

    path_text folder;
    path_text refused;
    bool throw_instead;
    std::map<path_text, path_text> where; // original path -> place in the trash
    int serial = 0;

    std::optional<std::string> operator()(const path_text& path) {
        if (path == refused) {
            if (throw_instead) {
                throw std::runtime_error("trash service went away");
            }
            return "Permission denied";
        }
        const path_text to = (fs::path(folder) / std::to_string(++serial)).native();
        std::error_code ec;
        fs::rename(path, to, ec);
        if (ec) {
            return "rename failed: " + ec.message();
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
        const path_text trash_folder = t.dir("trash");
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
            const path_text original = t.path("R/f" + std::to_string(i));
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
    const path_text trash_folder = t.dir("trash");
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

TEST(Faults, CheckRightBeforeTheMove) {
    const std::string& a = test::move_contents();
    test::run_move_cases({
        {"nothing changed", {0}, [](auto&, auto&) {}, {0}},
        {"the copy that stays was deleted", {0, 2}, [](auto&, auto& p) { fs::remove(p[1]); }, {}},
        {"the copy that stays was rewritten",
         {0, 2},
         [&](auto&, auto& p) { test::write_file(p[1], pattern(5000, 32)); },
         {}},
        {"the copy that stays was replaced by another file of the same name, size and time",
         {0, 2},
         [&](auto& t, auto& p) { test::replace_with_copy(t, p[1]); },
         {}},
        {"the file that goes was overwritten",
         {0},
         [&](auto&, auto& p) { test::write_file(p[0], a + "more"); },
         {}},
        {"the file that goes was replaced by a folder",
         {0},
         [](auto&, auto& p) {
             fs::remove(p[0]);
             ASSERT_TRUE(fs::create_directory(p[0]));
         },
         {}},
        {"one of three goes and one of the two that stay was deleted",
         {2},
         [](auto&, auto& p) { fs::remove(p[1]); },
         {2}},
        {"two go, one of them changed, the third is sound",
         {0, 2},
         [&](auto&, auto& p) { test::write_file(p[0], pattern(5000, 33)); },
         {2}},
        {"largest files: the copy that stays was deleted",
         {0},
         [](auto&, auto& p) { fs::remove(p[1]); },
         {0},
         false},
    });
}

TEST(Faults, CheckRightBeforeTheMoveHoldsPathsOfNoRecord) {
    TempTree t;
    const auto f = t.file("f", "x");
    const MoveCheck check = check_before_move({f}, {}, {});
    EXPECT_TRUE(check.cleared.empty());
    EXPECT_EQ(check.held, std::vector<path_text>{f});
    // A record without an identity (the walk on Windows) is checked by kind, size and time.
    test::set_mtime(f, 1600000000.25);
    const FileInfo bare{f, 1, 1600000000.25};
    EXPECT_EQ(check_before_move({f}, {}, {bare}).cleared, std::vector<path_text>{f});
    const auto disk = _on_disk(f);
    ASSERT_TRUE(disk.has_value());
    FileInfo wrong = bare;
    wrong.id = FileId{disk->id.device, disk->id.index + 1};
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
            std::error_code ec;
            if (p == goes) {
                fs::rename(p, t.path("trash/goes"), ec);
                if (ec) {
                    return "rename failed";
                }
            }
            return std::nullopt; // "success" either way
        });
    EXPECT_EQ(result.moved, std::vector<path_text>{goes});
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(result.failed[0].first, stays);
    EXPECT_EQ(read_file(stays), "s");
    EXPECT_TRUE(_gone(goes));
    EXPECT_FALSE(_gone(stays));
}

} // namespace
} // namespace ostrel
