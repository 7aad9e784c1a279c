// The history kept around the trash: a move records every file where it landed, a restore sets
// each file's state, and a program killed between a rename and its row (either way round) leaves
// rows that the next start settles by looking at the disk, none left unaccounted.
#include "../core/child_process.h"
#include "trash/recorded.h"
#include "trash_fixture.h"

#include <csignal>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace ostrel::test;
using ostrel::FileId;
using ostrel::FileInfo;
using ostrel::FileState;
using ostrel::History;
using ostrel::HistoryFile;
using ostrel::MoveFate;
using ostrel::MoveOrder;
using ostrel::MoveOutcome;
using ostrel::RecordedTrash;

class Recorded : public TrashTest {
protected:
    void SetUp() override {
        TrashTest::SetUp();
        db_ = (root_ / "appdata" / "history.sqlite").string();
        fs::create_directories(root_ / "appdata");
    }

    // `count` files below files_, each with its own bytes, in an order of the largest-files tab.
    MoveOrder make_files(int count) {
        MoveOrder order;
        order.roots = {files_.string()};
        for (int i = 0; i < count; ++i) {
            const fs::path path =
                files_ / ("d" + std::to_string(i % 3)) / ("f" + std::to_string(i));
            fs::create_directories(path.parent_path());
            write_file(path, pattern(100 + static_cast<std::size_t>(i), static_cast<unsigned>(i)));
            order.files.push_back(scanned(path));
            order.group.push_back(MoveOrder::NO_GROUP);
        }
        return order;
    }

    std::string db_;
};

TEST_F(Recorded, AMoveRecordsEveryFileAndAnUndoBringsThemAllBack) {
    const MoveOrder order = make_files(7);
    std::int64_t cleanup = 0;
    {
        History history(db_);
        ASSERT_TRUE(history.usable());
        RecordedTrash trash(history);
        std::size_t moved = 0;
        trash.move(order, [&](std::size_t, const MoveOutcome& o) {
            moved += o.fate == MoveFate::moved ? 1 : 0;
        });
        EXPECT_EQ(moved, order.files.size());
        cleanup = trash.cleanup();
        ASSERT_NE(cleanup, 0);
    }
    // A new start reads what the last one wrote.
    History history(db_);
    const auto cleanups = history.cleanups();
    ASSERT_EQ(cleanups.size(), 1u);
    EXPECT_EQ(cleanups[0].files, 7);
    std::int64_t bytes = 0;
    for (const FileInfo& f : order.files) {
        bytes += f.size;
    }
    EXPECT_EQ(cleanups[0].bytes, bytes);
    EXPECT_GE(cleanups[0].ended, cleanups[0].started);
    const std::vector<HistoryFile> rows = history.files_of(cleanup);
    ASSERT_EQ(rows.size(), 7u);
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].state, FileState::in_bin);
        EXPECT_EQ(rows[i].original, order.files[i].path);
        EXPECT_EQ(rows[i].root, files_.string());
        EXPECT_EQ(rows[i].id, *order.files[i].id);
        EXPECT_TRUE(fs::exists(rows[i].landed)) << rows[i].landed;
        EXPECT_TRUE(fs::exists(rows[i].note)) << rows[i].note;
        ids.push_back(rows[i].row);
    }
    RecordedTrash trash(history);
    const ostrel::RestoreSummary summary = trash.restore(ids);
    EXPECT_EQ(summary.restored, 7);
    EXPECT_EQ(summary.restored_bytes, bytes);
    for (std::size_t i = 0; i < order.files.size(); ++i) {
        EXPECT_EQ(read_file(order.files[i].path), pattern(100 + i, static_cast<unsigned>(i)));
    }
    for (const HistoryFile& row : history.files_of(cleanup)) {
        EXPECT_EQ(row.state, FileState::restored);
    }
    // Restoring again brings nothing and changes no state.
    const ostrel::RestoreSummary again = trash.restore(ids);
    EXPECT_EQ(again.restored + again.gone + again.taken + again.failed, 0);
}

TEST_F(Recorded, ARestoreSetsEachFilesStateByWhatBecameOfIt) {
    const MoveOrder order = make_files(3);
    History history(db_);
    RecordedTrash trash(history);
    trash.move(order, {});
    const std::vector<HistoryFile> rows = history.files_of(trash.cleanup());
    ASSERT_EQ(rows.size(), 3u);
    write_file(order.files[1].path, "a newcomer with the name");
    fs::remove(rows[2].landed); // emptied from the trash
    const ostrel::RestoreSummary summary = trash.restore({rows[0].row, rows[1].row, rows[2].row});
    EXPECT_EQ(summary.restored, 1);
    EXPECT_EQ(summary.taken, 1);
    EXPECT_EQ(summary.gone, 1);
    const std::vector<HistoryFile> after = history.files_of(trash.cleanup());
    EXPECT_EQ(after[0].state, FileState::restored);
    EXPECT_EQ(after[1].state, FileState::in_bin) << "a taken name leaves it in the trash";
    EXPECT_EQ(after[2].state, FileState::gone);
    EXPECT_EQ(read_file(order.files[1].path), "a newcomer with the name");
}

// The program killed mid-move, at two points: right after a rename (its row still "moving"),
// and right after the rows of a batch were written but before its first rename. The next start
// settles every row: a file in the trash is "in the trash", a file still in its place has no row,
// and no file is outside both the history and its place.
TEST_F(Recorded, AKillBetweenARenameAndItsRowIsSettledAtTheNextStart) {
    struct Case {
        const char* name;
        bool kill_after_rename; // else before the first rename
        std::size_t moved_before_kill;
    };
    for (const Case& c : {Case{"between a rename and its row's update", true, 3},
                          Case{"between the rows and the first rename", false, 0}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(files_);
        fs::remove_all(data_);
        fs::remove(db_);
        fs::remove(db_ + "-wal");
        fs::remove(db_ + "-shm");
        fs::create_directories(files_);
        const MoveOrder order = make_files(6);
        const auto child = in_forked_child([&]() -> std::string {
            History history(db_);
            RecordedTrash trash(history);
            std::size_t moved = 0;
            trash.move(
                order,
                [&](std::size_t, const MoveOutcome&) {
                    if (c.kill_after_rename && ++moved == c.moved_before_kill) {
                        ::raise(SIGKILL);
                    }
                },
                [&] {
                    if (!c.kill_after_rename) {
                        ::raise(SIGKILL);
                    }
                    return false;
                });
            return "not killed";
        });
        EXPECT_FALSE(child.has_value()) << "the child must die mid-move";

        History history(db_);
        const std::vector<HistoryFile> moving = history.rows_in(FileState::moving);
        EXPECT_EQ(moving.size(), order.files.size())
            << "every row of the batch was written before its renames";
        RecordedTrash trash(history);
        EXPECT_EQ(trash.settle(), order.files.size());
        for (const HistoryFile& row : moving) {
            // A note was written for every file of the batch; one whose file never went must
            // not stay behind as an entry without a file.
            EXPECT_EQ(fs::exists(row.note), fs::exists(row.landed)) << row.note;
        }
        EXPECT_TRUE(history.rows_in(FileState::moving).empty());
        std::size_t in_bin = 0;
        for (const ostrel::Cleanup& cleanup : history.cleanups()) {
            EXPECT_NE(cleanup.ended, 0.0) << "a clean-up left open is closed";
            for (const HistoryFile& row : history.files_of(cleanup.id)) {
                EXPECT_EQ(row.state, FileState::in_bin);
                EXPECT_TRUE(fs::exists(row.landed)) << row.landed;
                EXPECT_FALSE(fs::exists(row.original));
                ++in_bin;
            }
            EXPECT_EQ(cleanup.files, static_cast<std::int64_t>(c.moved_before_kill));
        }
        EXPECT_EQ(in_bin, c.moved_before_kill);
        std::size_t in_place = 0;
        for (const FileInfo& f : order.files) {
            in_place += fs::exists(f.path) ? 1 : 0;
        }
        EXPECT_EQ(in_place + in_bin, order.files.size()) << "every file is accounted for";
        // What was settled comes back like any other.
        std::vector<std::int64_t> ids;
        for (const ostrel::Cleanup& cleanup : history.cleanups()) {
            for (const HistoryFile& row : history.files_of(cleanup.id)) {
                ids.push_back(row.row);
            }
        }
        EXPECT_EQ(trash.restore(ids).restored, static_cast<std::int64_t>(c.moved_before_kill));
        for (const FileInfo& f : order.files) {
            EXPECT_TRUE(fs::exists(f.path)) << f.path;
        }
    }
}

// A file in the trash whose row the next start finds "moving" but whose entry was emptied in
// between is "gone", not lost from view.
TEST_F(Recorded, ARowLeftMovingWhoseFileIsNowhereIsSettledAsGone) {
    const MoveOrder order = make_files(1);
    const auto child = in_forked_child([&]() -> std::string {
        History history(db_);
        RecordedTrash trash(history);
        trash.move(order, [](std::size_t, const MoveOutcome&) { ::raise(SIGKILL); });
        return {};
    });
    EXPECT_FALSE(child.has_value());
    History history(db_);
    const std::vector<HistoryFile> moving = history.rows_in(FileState::moving);
    ASSERT_EQ(moving.size(), 1u);
    fs::remove(moving[0].landed);
    RecordedTrash(history).settle();
    EXPECT_EQ(history.rows(std::vector<std::int64_t>{moving[0].row}).at(0).state, FileState::gone);
}

TEST_F(Recorded, OnlyTheNewestCleanUpsAreKept) {
    History history(db_);
    for (int i = 0; i < History::KEPT + 5; ++i) {
        const std::int64_t id = history.begin(1000.0 + i);
        HistoryFile f;
        f.original = "/nowhere/" + std::to_string(i);
        f.size = i;
        ASSERT_EQ(history.add_moving(id, {f}).size(), 1u);
        history.end(id, 1000.5 + i);
    }
    const auto cleanups = history.cleanups();
    ASSERT_EQ(cleanups.size(), static_cast<std::size_t>(History::KEPT));
    EXPECT_EQ(cleanups.front().started, 1000.0 + History::KEPT + 4) << "newest first";
    EXPECT_EQ(cleanups.back().started, 1005.0);
    EXPECT_TRUE(history.files_of(cleanups.back().id - 1).empty()) << "dropped with its files";
}

} // namespace
