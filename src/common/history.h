// The clean-up history: what each clean-up moved to the trash and where each file landed, kept
// in `history.sqlite` in the data folder so that files can be restored after a restart. A file's
// row is written "moving" before its rename and becomes "in the trash" once its batch is done,
// so that a crash between the two leaves a row that the next start settles by looking at disk.
// States as read (files_of, rows, rows_in) are always what the row means, whatever is stored.
#pragma once

#include "common/sqlite_db.h"
#include "core/types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// Stored as these numbers; never renumber.
enum class FileState : int { moving = 0, in_bin = 1, restored = 2, gone = 3 };

struct HistoryFile {
    std::int64_t row = 0;
    std::int64_t cleanup = 0;
    path_text original; // where it was, absolute, native form
    path_text root;     // the scanned root it lay below (links above it are followed)
    path_text landed;   // Linux: the trash file; Windows: the Recycle Bin item
    path_text note;     // Linux: its .trashinfo; Windows: empty
    std::int64_t size = 0;
    double mtime = 0.0;
    FileId id;
    FileState state = FileState::moving;
};

struct Cleanup {
    std::int64_t id = 0;
    double started = 0.0; // Unix seconds
    double ended = 0.0;   // 0 while it runs, or when it never ended
    std::int64_t files = 0;
    std::int64_t bytes = 0;
};

// A change to one file's row once its batch is done: its new state and landing, or no state when
// the file never went (the row is dropped).
struct RowChange {
    std::int64_t row = 0;
    std::optional<FileState> state;
    path_text landed;
    path_text note;
};

class History {
public:
    // How many clean-ups are kept; older ones are dropped with their files' rows.
    static constexpr std::int64_t KEPT = 200;

    // A history in memory only, for a program without a data folder.
    History();

    // Opens (or makes) the history in `file`. A file that is no database is set aside as
    // `<file>.bad` and a new one starts (`set_aside()`); where nothing can be written the history
    // lives in memory for this run.
    explicit History(const path_text& file);

    // The folder of the history's file; empty for a history in memory.
    const path_text& folder() const { return folder_; }
    // While true, add_moving leaves the flush of its rows to the caller, who flushes the
    // history's file system before acting on them (the trash's own flush of a batch).
    void set_flushed_by_caller(bool by_caller) { flushed_by_caller_ = by_caller; }

    bool set_aside() const { return opened_ == sqlite::Opened::set_aside; }
    bool in_memory() const { return opened_ == sqlite::Opened::in_memory; }
    bool usable() const { return ready_; }

    // A new clean-up that starts now; 0 when the history can't take it.
    std::int64_t begin(double now);
    // The rows of files about to be renamed, written "moving" in one transaction; their row ids
    // in order, empty when they could not be written.
    std::vector<std::int64_t> add_moving(std::int64_t cleanup,
                                         const std::vector<HistoryFile>& files);
    // One transaction for a whole batch of changes. With a clean-up, every row of it up to
    // `through` that is still "moving" is in the trash from then on: a batch's rows whose files
    // went where they were meant to need no change of their own.
    bool change(const std::vector<RowChange>& changes, std::int64_t cleanup = 0,
                std::int64_t through = 0);
    // The clean-up's end: its files and bytes counted from its rows; a clean-up that moved
    // nothing is dropped, and only the newest KEPT are kept.
    void end(std::int64_t cleanup, double now);

    // Newest first.
    std::vector<Cleanup> cleanups();
    std::vector<HistoryFile> files_of(std::int64_t cleanup);
    std::vector<HistoryFile> rows_in(FileState state);
    std::vector<HistoryFile> rows(const std::vector<std::int64_t>& ids);
    bool set_state(const std::vector<std::pair<std::int64_t, FileState>>& states);

private:
    bool prepare();
    std::vector<HistoryFile> select(const std::string& where, std::int64_t value);
    std::vector<HistoryFile> select(const std::string& where,
                                    const std::vector<std::int64_t>& values);
    static void read_rows(sqlite::Statement& select, std::vector<HistoryFile>& out);

    sqlite::Db db_;
    sqlite::Opened opened_ = sqlite::Opened::in_memory;
    bool ready_ = false;
    bool flushed_by_caller_ = false;
    path_text folder_;
};

} // namespace ostrel
