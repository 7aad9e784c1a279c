// The checked move: each file is looked at right before its own move, the copy that stays before
// and after it, and a file that was that very copy under another path is put back. Also what a
// move and a question about a trash do on the way: links above a root, deep folders, renames
// whose answer lies.
#include "../core/child_process.h"
#include "core/keep.h"
#include "trash/trash.h"
#include "trash/trash_p.h"
#include "trash_fixture.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace ostrel::test;
using ostrel::FileId;
using ostrel::FileInfo;
using ostrel::MoveFate;
using ostrel::MoveOrder;
using ostrel::MoveOutcome;
using ostrel::path_text;

const std::string UID = std::to_string(::getuid());

// One group: `go` moves, `stay` stays.
MoveOrder pair_order(const fs::path& go, const fs::path& stay,
                     const std::vector<path_text>& roots = {}) {
    MoveOrder order;
    order.files.push_back(scanned(go));
    order.group.push_back(0);
    order.stays.push_back({scanned(stay)});
    order.roots = roots;
    return order;
}

std::vector<MoveOutcome> run(const MoveOrder& order, const std::function<bool()>& stop = {}) {
    std::vector<MoveOutcome> out(order.files.size(), MoveOutcome{MoveFate::failed, "not heard"});
    ostrel::move_checked_to_trash(
        order, [&](std::size_t i, const MoveOutcome& outcome) { out.at(i) = outcome; }, stop);
    return out;
}

std::size_t count_below(const fs::path& folder) {
    std::error_code ignored;
    std::size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(folder, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        n += it->is_regular_file(ignored) ? 1 : 0;
    }
    return n;
}

class CheckedMove : public TrashTest {};

// One file that the kernel shows under two identities: the upper folder of an overlay and its
// merged view. No identity check can see it; the move of either name takes the other with it,
// so the file must come back, with no entry or note left in any trash.
TEST_F(CheckedMove, AFileThatWasTheCopyThatStaysIsPutBack) {
    if (auto why = private_mounts()) {
        GTEST_SKIP() << *why;
    }
    const fs::path docker = files_ / "docker";
    for (const char* sub : {"lower", "upper", "work", "merged"}) {
        fs::create_directories(docker / sub);
    }
    write_file(docker / "upper" / "photo.jpg", "the only photo");
    const std::string options = "lowerdir=" + (docker / "lower").string() +
                                ",upperdir=" + (docker / "upper").string() +
                                ",workdir=" + (docker / "work").string();
    if (::mount("overlay", (docker / "merged").c_str(), "overlay", 0, options.c_str()) != 0) {
        GTEST_SKIP() << "overlayfs can't be mounted here: " << std::strerror(errno);
    }
    mounts_.push_back(docker / "merged");
    const fs::path upper = docker / "upper" / "photo.jpg";
    const fs::path merged = docker / "merged" / "photo.jpg";
    ASSERT_NE(scanned(upper).id, scanned(merged).id) << "the overlay gave one identity";

    // Either way round: a move of the upper folder's name would be a change below a mounted
    // overlay, which the kernel leaves undefined (the merged view may go on showing the file from
    // its cache), so the two names are told apart before anything moves: one inode number,
    // size and time on two devices.
    struct Case {
        const char* name;
        fs::path go, stay;
    };
    for (const Case& c :
         {Case{"merged view moved", merged, upper}, Case{"upper folder moved", upper, merged}}) {
        SCOPED_TRACE(c.name);
        const std::vector<MoveOutcome> outcome = run(pair_order(c.go, c.stay));
        EXPECT_EQ(outcome[0].fate, MoveFate::same_file) << outcome[0].reason;
        EXPECT_EQ(read_file(upper), "the only photo");
        EXPECT_EQ(read_file(merged), "the only photo");
        EXPECT_EQ(count_below(docker / "merged" / (".Trash-" + UID)), 0u);
        EXPECT_EQ(count_below(docker / "upper" / (".Trash-" + UID)), 0u);
        EXPECT_EQ(count_below(trash_), 0u);
    }
}

// The same through a bind mount, where both names have one identity but the move still goes
// through the bind mount's own trash.
TEST_F(CheckedMove, ABindMountOfTheStayingCopysFolderIsPutBack) {
    if (auto why = private_mounts()) {
        GTEST_SKIP() << *why;
    }
    fs::create_directories(files_ / "a");
    fs::create_directories(files_ / "b");
    write_file(files_ / "a" / "x.bin", "one file");
    if (::mount((files_ / "a").c_str(), (files_ / "b").c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "bind mounts are not permitted here: " << std::strerror(errno);
    }
    mounts_.push_back(files_ / "b");
    const std::vector<MoveOutcome> outcome =
        run(pair_order(files_ / "b" / "x.bin", files_ / "a" / "x.bin"));
    EXPECT_EQ(outcome[0].fate, MoveFate::same_file) << outcome[0].reason;
    EXPECT_EQ(read_file(files_ / "a" / "x.bin"), "one file");
    EXPECT_EQ(count_below(files_ / "a" / (".Trash-" + UID)), 0u);
}

// What happens on disk while a move runs (the window handles events between files) is seen by
// the check at each file's own move: a ticked file rewritten, a kept copy deleted, a file swapped
// for a link. Only the sound pair moves.
TEST_F(CheckedMove, ChangesDuringTheMoveAreSeenAtEachFilesOwnMove) {
    MoveOrder order;
    const int pairs = 4;
    for (int i = 0; i < pairs; ++i) {
        const fs::path go = files_ / ("go" + std::to_string(i));
        const fs::path stay = files_ / ("stay" + std::to_string(i));
        write_file(go, "copy " + std::to_string(i));
        write_file(stay, "copy " + std::to_string(i));
        order.files.push_back(scanned(go));
        order.group.push_back(static_cast<std::size_t>(i));
        order.stays.push_back({scanned(stay)});
    }
    std::size_t asked = 0;
    const auto meddle = [&] {
        if (asked++ == 0) {
            write_file(files_ / "go1", "new work since the scan");
            fs::remove(files_ / "stay2");
            fs::remove(files_ / "go3");
            fs::create_symlink(files_ / "stay3", files_ / "go3");
        }
        return false;
    };
    const std::vector<MoveOutcome> outcome = run(order, meddle);
    EXPECT_EQ(outcome[0].fate, MoveFate::moved) << outcome[0].reason;
    for (int i = 1; i < pairs; ++i) {
        EXPECT_EQ(outcome[static_cast<std::size_t>(i)].fate, MoveFate::changed) << i;
    }
    EXPECT_EQ(read_file(files_ / "go1"), "new work since the scan");
    EXPECT_TRUE(fs::exists(files_ / "go2"));
    EXPECT_TRUE(fs::is_symlink(files_ / "go3"));
    EXPECT_EQ(count_below(trash_ / "files"), 1u);
    expect_notes_match_files(trash_);
}

// A file with no group (the largest files) is still checked against its record.
TEST_F(CheckedMove, AFileWithoutAGroupIsCheckedAgainstItsRecord) {
    write_file(files_ / "big", "12345");
    MoveOrder order;
    order.files.push_back(scanned(files_ / "big"));
    order.group.push_back(MoveOrder::NO_GROUP);
    order.files.back().mtime -= 1;
    EXPECT_EQ(run(order)[0].fate, MoveFate::changed);
    order.files.back() = scanned(files_ / "big");
    EXPECT_EQ(run(order)[0].fate, MoveFate::moved);
    EXPECT_FALSE(fs::exists(files_ / "big"));
}

// A rename can do its work and still answer with an error (EIO from a file system that did it,
// ENOENT from NFS replaying it). The file is then in the trash, and its note must stay with it.
struct LyingRename {
    static inline int answer = 0;
    static inline bool does_it = true;
    static int call(int from_dir, const char* from, int to_dir, const char* to) {
        if (does_it && ::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) != 0) {
            return -1;
        }
        errno = answer;
        return -1;
    }
};

TEST_F(CheckedMove, ARenameThatFailsIsLookedAtBeforeItsNoteGoes) {
    struct Case {
        const char* name;
        int answer;
        bool does_it;
        bool in_trash;
    };
    const Case cases[] = {
        {"EIO after the rename", EIO, true, true},
        {"ENOENT after the rename", ENOENT, true, true},
        {"EIO and nothing done", EIO, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = files_ / ("f" + std::to_string(n++));
        write_file(file, "contents");
        LyingRename::answer = c.answer;
        LyingRename::does_it = c.does_it;
        ostrel::platform::set_trash_rename(&LyingRename::call);
        const auto result = ostrel::move_to_trash(file.string());
        ostrel::platform::set_trash_rename(nullptr);
        EXPECT_EQ(!result.has_value(), c.in_trash) << result.value_or("");
        EXPECT_EQ(fs::exists(file), !c.in_trash);
        EXPECT_EQ(entries_for(trash_, file.string()).size(), c.in_trash ? 1u : 0u);
        expect_notes_match_files(trash_);
    }
}

// Links in and above a scanned root are the user's (/home a link to /var/home); below the root
// no link is crossed, and without the root none is.
TEST_F(CheckedMove, FilesBelowALinkedRootMoveAndLinksBelowItDont) {
    fs::create_directories(files_ / "var" / "home" / "u" / "Pictures" / "real");
    fs::create_directories(files_ / "elsewhere");
    fs::create_directory_symlink(files_ / "var" / "home", files_ / "home");
    fs::create_directory_symlink(files_ / "elsewhere",
                                 files_ / "var" / "home" / "u" / "Pictures" / "linked");
    const fs::path root = files_ / "home" / "u" / "Pictures";
    write_file(root / "real" / "a.jpg", "a");
    write_file(files_ / "elsewhere" / "b.jpg", "b");
    const std::vector<path_text> roots = {root.string()};

    MoveOrder order;
    order.roots = roots;
    for (const fs::path& file : {root / "real" / "a.jpg", root / "linked" / "b.jpg"}) {
        order.files.push_back(scanned(file));
        order.group.push_back(MoveOrder::NO_GROUP);
    }
    MoveOrder without_root = order;
    without_root.roots.clear();
    const std::vector<MoveOutcome> refused = run(without_root);
    EXPECT_EQ(refused[0].fate, MoveFate::failed);
    EXPECT_NE(refused[0].reason.find("symbolic link"), std::string::npos) << refused[0].reason;

    EXPECT_EQ(ostrel::trash_reach({order.files[0].path}, roots),
              std::vector{ostrel::TrashReach::reachable});
    const std::vector<MoveOutcome> outcome = run(order);
    EXPECT_EQ(outcome[0].fate, MoveFate::moved) << outcome[0].reason;
    EXPECT_EQ(outcome[1].fate, MoveFate::failed);
    EXPECT_FALSE(fs::exists(root / "real" / "a.jpg"));
    EXPECT_EQ(read_file(files_ / "elsewhere" / "b.jpg"), "b");
    EXPECT_EQ(entries_for(trash_, (root / "real" / "a.jpg").string()).size(), 1u);
}

// A volume trash records the path below its top where the folder really is, not through the
// root's link, so that a restore puts it back where it was.
TEST_F(CheckedMove, AVolumeTrashBelowALinkedRootNotesThePathBelowTheRealTop) {
    const fs::path volume = files_ / "volume";
    if (auto why = own_tmpfs(volume, "size=1m")) {
        GTEST_SKIP() << *why;
    }
    fs::create_directories(volume / "photos");
    fs::create_directory_symlink(volume, files_ / "link");
    write_file(volume / "photos" / "p.jpg", "p");
    const fs::path root = files_ / "link" / "photos";
    MoveOrder order;
    order.roots = {root.string()};
    order.files.push_back(scanned(root / "p.jpg"));
    order.group.push_back(MoveOrder::NO_GROUP);
    EXPECT_EQ(run(order)[0].fate, MoveFate::moved);
    EXPECT_EQ(entries_for(volume / (".Trash-" + UID), (volume / "photos" / "p.jpg").string(),
                          volume.string())
                  .size(),
              1u);
}

// Asking whether a trash would take a file makes nothing: not the data home's trash, not a
// volume's .Trash-<uid>; the move makes them.
TEST_F(CheckedMove, AskingAboutATrashMakesNothing) {
    if (auto why = private_mounts()) {
        GTEST_SKIP() << *why;
    }
    fs::create_directories(files_ / "other");
    fs::create_directories(files_ / "R" / "docs");
    write_file(files_ / "other" / "d.txt", "d");
    write_file(files_ / "R" / "r.txt", "r");
    if (::mount((files_ / "other").c_str(), (files_ / "R" / "docs").c_str(), nullptr, MS_BIND,
                nullptr) != 0) {
        GTEST_SKIP() << "bind mounts are not permitted here: " << std::strerror(errno);
    }
    mounts_.push_back(files_ / "R" / "docs");
    const std::vector<path_text> paths = {(files_ / "R" / "docs" / "d.txt").string(),
                                          (files_ / "R" / "r.txt").string()};
    EXPECT_EQ(ostrel::trash_reach(paths), std::vector(2, ostrel::TrashReach::reachable));
    EXPECT_FALSE(fs::exists(files_ / "R" / "docs" / (".Trash-" + UID)));
    EXPECT_FALSE(fs::exists(data_));
    // Where the volume's top can't be written, no trash could be made there.
    ASSERT_EQ(::mount(nullptr, (files_ / "R" / "docs").c_str(), nullptr,
                      MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
              0);
    EXPECT_EQ(ostrel::trash_reach({paths[0]}), std::vector{ostrel::TrashReach::no_trash});
}

// A file thousands of folders deep moves at the common limit of 1,024 descriptors: the mover
// keeps only some folders of the chain open.
TEST_F(CheckedMove, ADeepFileMovesWithinTheCommonDescriptorLimit) {
    constexpr int LEVELS = 5000;
    int fd = ::open(files_.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::string path = files_.string();
    for (int i = 0; i < LEVELS; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0700), 0);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        path += "/d";
    }
    const int file = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "deep", 4), 4);
    ::close(file);
    ::close(fd);
    path += "/deep.txt";
    const std::optional<std::string> moved = in_forked_child([&]() -> std::string {
        const rlimit limit{1024, 1024};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return "setrlimit failed";
        }
        const auto error = ostrel::move_to_trash(path);
        return error ? *error : "moved";
    });
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(*moved, "moved");
    EXPECT_EQ(entries_for(trash_, path).size(), 1u);
    // The chain is far beyond what the library's own removal can take; a shell can.
    std::error_code ignored;
    std::system(("rm -rf '" + (files_ / "d").string() + "'").c_str());
}

} // namespace
