// The way back out of the trash: a moved file comes back to exactly where it was, byte for byte
// with its time, or stays in the trash with the reason; never over another file, never through a
// link below its root, and only when the entry is still the file that went in.
#include "trash/trash.h"
#include "trash/trash_p.h"
#include "trash_fixture.h"

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace ostrel::test;
using ostrel::FileId;
using ostrel::FileInfo;
using ostrel::MoveFate;
using ostrel::MoveOrder;
using ostrel::MoveOutcome;
using ostrel::RestoreFate;
using ostrel::TrashedFile;
using ostrel::Whereabouts;

const std::string UID = std::to_string(::getuid());

struct Stamp {
    std::int64_t size = 0;
    std::int64_t sec = 0;
    long nsec = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stamp(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {static_cast<std::int64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// Moves the files (no group: nothing must stay) and gives back each as the history keeps it.
std::vector<TrashedFile> move_all(const std::vector<fs::path>& paths, const std::string& root) {
    MoveOrder order;
    for (const fs::path& path : paths) {
        order.files.push_back(scanned(path));
        order.group.push_back(MoveOrder::NO_GROUP);
    }
    order.roots = {root};
    std::vector<TrashedFile> out(paths.size());
    std::vector<bool> planned(paths.size(), false);
    ostrel::BatchHook hook;
    hook.before = [&](const std::vector<ostrel::PlannedMove>& batch) {
        for (const auto& p : batch) {
            planned.at(p.index) = true;
            out[p.index] = {p.path, p.landing, p.id, p.size, root};
        }
    };
    hook.after = [&](const std::vector<ostrel::SettledMove>& batch) {
        for (const auto& s : batch) {
            EXPECT_TRUE(planned.at(s.index)) << "settled without being planned";
            ASSERT_TRUE(s.outcome.has_value());
            EXPECT_EQ(s.outcome->fate, MoveFate::moved) << s.outcome->reason;
            out[s.index].landing = s.landing;
        }
    };
    std::size_t moved = 0;
    ostrel::Trash().move(
        order,
        [&](std::size_t, const MoveOutcome& outcome) {
            moved += outcome.fate == MoveFate::moved ? 1 : 0;
        },
        {}, hook);
    EXPECT_EQ(moved, paths.size());
    return out;
}

class Restore : public TrashTest {};

TEST_F(Restore, GivesEveryFileBackByteForByteWithItsTimeAndDropsItsNote) {
    const std::vector<fs::path> paths = {
        files_ / "a.txt",
        files_ / "deep" / "er" / "LICENSE",
        files_ / "deep" / "er2" / "LICENSE",
        files_ / "caf\xE9 latin1.bin", // not UTF-8
        files_ / "with\nnewline",
        files_ / "empty",
    };
    std::vector<std::string> bytes;
    std::vector<Stamp> stamps;
    unsigned seed = 1;
    for (const fs::path& path : paths) {
        fs::create_directories(path.parent_path());
        bytes.push_back(path.filename() == "empty" ? std::string() : pattern(3000 + seed, seed));
        write_file(path, bytes.back());
        set_mtime(path.string(), 1'600'000'000.123456789 + seed++);
        stamps.push_back(stamp(path));
    }
    const std::vector<TrashedFile> trashed = move_all(paths, files_.string());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(paths[i])));
        EXPECT_TRUE(fs::exists(trashed[i].landing.file)) << trashed[i].landing.file;
        EXPECT_TRUE(fs::exists(trashed[i].landing.note)) << trashed[i].landing.note;
        EXPECT_EQ(ostrel::Trash().where(trashed[i]), Whereabouts::in_trash);
    }
    const auto outcomes = ostrel::Trash().restore(trashed);
    ASSERT_EQ(outcomes.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(outcomes[i].fate, RestoreFate::restored) << paths[i] << outcomes[i].reason;
        EXPECT_EQ(read_file(paths[i]), bytes[i]) << paths[i];
        EXPECT_EQ(stamp(paths[i]), stamps[i]) << paths[i];
        EXPECT_EQ(ostrel::Trash().where(trashed[i]), Whereabouts::in_place);
    }
    EXPECT_EQ(entries(trash_ / "files"), std::vector<fs::path>{});
    EXPECT_EQ(entries(trash_ / "info"), std::vector<fs::path>{});
    // A second restore finds nothing left in the trash and touches nothing.
    for (const auto& outcome : ostrel::Trash().restore(trashed)) {
        EXPECT_EQ(outcome.fate, RestoreFate::gone);
    }
    expect_working_folder_untouched();
}

// What stands in the way of one restore, and what each leaves where.
TEST_F(Restore, LeavesTheFileInTheTrashWhenItsPlaceOrItsEntryChanged) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& original, const TrashedFile& trashed)> meddle;
        RestoreFate fate;
        bool back;          // the moved bytes are at the original path afterwards
        bool entry_remains; // the trash entry and its note are still there afterwards
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](const fs::path&, const TrashedFile&) {}, RestoreFate::restored, true,
         false},
        {"another file took its name",
         [](const fs::path& original, const TrashedFile&) { write_file(original, "newcomer"); },
         RestoreFate::taken, false, true},
        {"a link took its name",
         [](const fs::path& original, const TrashedFile&) {
             fs::create_symlink("/nonexistent", original);
         },
         RestoreFate::taken, false, true},
        {"its folders were removed",
         [](const fs::path& original, const TrashedFile&) {
             fs::remove_all(original.parent_path().parent_path());
         },
         RestoreFate::restored, true, false},
        {"the trash was emptied",
         [](const fs::path&, const TrashedFile& trashed) {
             fs::remove(trashed.landing.file);
             fs::remove(trashed.landing.note);
         },
         RestoreFate::gone, false, false},
        {"its entry was replaced by another file",
         [](const fs::path&, const TrashedFile& trashed) {
             fs::remove(trashed.landing.file);
             write_file(trashed.landing.file, "someone else's");
         },
         RestoreFate::gone, false, true},
        {"its entry was rewritten to another size",
         [](const fs::path&, const TrashedFile& trashed) {
             write_file(trashed.landing.file, "shorter");
         },
         RestoreFate::gone, false, true},
        {"a folder on the way became a link",
         [](const fs::path& original, const TrashedFile&) {
             const fs::path folder = original.parent_path();
             fs::remove_all(folder);
             fs::create_directories(folder.parent_path() / "elsewhere");
             fs::create_directory_symlink(folder.parent_path() / "elsewhere", folder);
         },
         RestoreFate::failed, false, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path original = files_ / std::to_string(index++) / "sub" / "doc.txt";
        fs::create_directories(original.parent_path());
        const std::string bytes = pattern(777, static_cast<unsigned>(index));
        write_file(original, bytes);
        const TrashedFile trashed = move_all({original}, files_.string()).at(0);
        c.meddle(original, trashed);
        const auto outcome = ostrel::Trash().restore({trashed}).at(0);
        EXPECT_EQ(outcome.fate, c.fate) << outcome.reason;
        if (c.fate == RestoreFate::failed) {
            EXPECT_FALSE(outcome.reason.empty());
            EXPECT_EQ(entries(original.parent_path().parent_path() / "elsewhere"),
                      std::vector<fs::path>{})
                << "restored through a link";
        }
        std::error_code ignored;
        EXPECT_EQ(fs::is_regular_file(fs::symlink_status(original, ignored)) &&
                      read_file(original) == bytes,
                  c.back);
        EXPECT_EQ(fs::exists(fs::symlink_status(trashed.landing.file, ignored)), c.entry_remains);
        // A note whose file stays, stays; a restored file's note goes.
        EXPECT_EQ(fs::exists(trashed.landing.note), c.entry_remains);
        if (c.fate == RestoreFate::taken) {
            EXPECT_EQ(read_file(trashed.landing.file), bytes) << "the moved file stays whole";
        }
    }
}

// A rename that reports failure after doing its work: the file is back, and said to be.
int g_lie_calls = 0;
int lying_rename(int from_dir, const char* from, int to_dir, const char* to) {
    ++g_lie_calls;
    if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) != 0) {
        return -1;
    }
    errno = EIO;
    return -1;
}

TEST_F(Restore, ARenameThatDidItsWorkButReportedFailureCountsAsRestored) {
    const fs::path original = files_ / "doc.txt";
    write_file(original, "bytes");
    const TrashedFile trashed = move_all({original}, files_.string()).at(0);
    ostrel::platform::set_trash_rename(&lying_rename);
    const auto outcome = ostrel::Trash().restore({trashed}).at(0);
    ostrel::platform::set_trash_rename(nullptr);
    EXPECT_GT(g_lie_calls, 0);
    EXPECT_EQ(outcome.fate, RestoreFate::restored) << outcome.reason;
    EXPECT_EQ(read_file(original), "bytes");
    EXPECT_FALSE(fs::exists(trashed.landing.note));
}

// One clean-up whose files went to two trashes: the home trash and a tmpfs volume's own
// .Trash-<uid>. Each comes back from where it went.
TEST_F(Restore, ACleanUpOverTwoVolumesComesBackFromBothTrashes) {
    const fs::path volume = root_ / "volume";
    if (auto why = own_tmpfs(volume, "size=4m,mode=0777")) {
        GTEST_SKIP() << *why;
    }
    const fs::path at_home = files_ / "home side.txt";
    const fs::path on_volume = volume / "docs" / "volume side.txt";
    fs::create_directories(on_volume.parent_path());
    write_file(at_home, "home bytes");
    write_file(on_volume, "volume bytes");
    const Stamp home_stamp = stamp(at_home);
    const Stamp volume_stamp = stamp(on_volume);
    std::vector<TrashedFile> trashed = move_all({at_home}, files_.string());
    const std::vector<TrashedFile> more = move_all({on_volume}, volume.string());
    trashed.insert(trashed.end(), more.begin(), more.end());
    ASSERT_EQ(trashed.size(), 2u);
    EXPECT_EQ(fs::path(trashed[0].landing.file).parent_path(), trash_ / "files");
    EXPECT_EQ(fs::path(trashed[1].landing.file).parent_path(),
              volume / (".Trash-" + UID) / "files");
    for (const auto& outcome : ostrel::Trash().restore(trashed)) {
        EXPECT_EQ(outcome.fate, RestoreFate::restored) << outcome.reason;
    }
    EXPECT_EQ(read_file(at_home), "home bytes");
    EXPECT_EQ(read_file(on_volume), "volume bytes");
    EXPECT_EQ(stamp(at_home), home_stamp);
    EXPECT_EQ(stamp(on_volume), volume_stamp);
    EXPECT_EQ(entries(volume / (".Trash-" + UID) / "info"), std::vector<fs::path>{});
    EXPECT_EQ(entries(trash_ / "info"), std::vector<fs::path>{});
}

// Where a record of the history is, as the next start asks it of a row left half written.
TEST_F(Restore, WhereTellsTheTrashThePlaceAndNeither) {
    const fs::path original = files_ / "doc.txt";
    write_file(original, "bytes");
    TrashedFile trashed;
    trashed.original = original.string();
    trashed.root = files_.string();
    const FileInfo record = scanned(original);
    trashed.id = *record.id;
    trashed.size = record.size;
    trashed.landing = {(trash_ / "files" / "doc.txt").string(),
                       (trash_ / "info" / "doc.txt.trashinfo").string()};
    EXPECT_EQ(ostrel::Trash().where(trashed), Whereabouts::in_place) << "never moved";
    const TrashedFile moved = move_all({original}, files_.string()).at(0);
    EXPECT_EQ(ostrel::Trash().where(moved), Whereabouts::in_trash);
    fs::remove(moved.landing.file);
    EXPECT_EQ(ostrel::Trash().where(moved), Whereabouts::nowhere);
}

} // namespace
