#include "common/history.h"

#include <cstring>
#include <filesystem>

namespace ostrel {

namespace {

// Paths are kept as their native units, byte for byte: a name that is not UTF-8 must come back
// exactly as it was moved.
std::string bytes_of(const path_text& path) {
    return std::string(reinterpret_cast<const char*>(path.data()), path.size() * sizeof(path_char));
}

path_text path_of(const std::string& bytes) {
    path_text out(bytes.size() / sizeof(path_char), path_char{});
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(path_char));
    return out;
}

constexpr const char* SCHEMA = R"(
CREATE TABLE IF NOT EXISTS cleanup(
    id INTEGER PRIMARY KEY,
    started REAL NOT NULL,
    ended REAL NOT NULL DEFAULT 0,
    settled INTEGER NOT NULL DEFAULT 0,
    files INTEGER NOT NULL DEFAULT 0,
    bytes INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS file(
    id INTEGER PRIMARY KEY,
    cleanup INTEGER NOT NULL,
    original BLOB NOT NULL,
    root_length INTEGER NOT NULL,
    landed BLOB NOT NULL,
    note BLOB NOT NULL,
    size INTEGER NOT NULL,
    mtime REAL NOT NULL,
    device INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    inode_high INTEGER NOT NULL,
    state INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS file_by_cleanup ON file(cleanup);
)";

// A row is written "moving" and stays so when its file went where it was meant to: its clean-up's
// `settled`, the last row of its last finished batch, says that every row up to it that is still
// "moving" is in the trash. A batch thus costs one write per row, not two.
constexpr const char* COLUMNS =
    "f.id, f.cleanup, f.original, f.root_length, f.landed, f.note, f.size, f.mtime, f.device, "
    "f.inode, f.inode_high, CASE WHEN f.state = 0 AND f.id <= c.settled THEN 1 ELSE f.state END";

// A file's root is a leading part of its path, kept as its length: every byte of a row is
// written while the user waits for the move.
std::int64_t root_length(const HistoryFile& f) {
    const bool leads = !f.root.empty() && f.original.size() > f.root.size() &&
                       f.original.compare(0, f.root.size(), f.root) == 0;
    return leads ? static_cast<std::int64_t>(f.root.size()) : 0;
}

// Where the freedesktop.org trash keeps the note of an entry: info/<name>.trashinfo beside its
// files/ folder. A note there is kept as nothing, for the same reason.
path_text usual_note(const path_text& landed) {
#ifdef _WIN32
    (void)landed;
    return {};
#else
    const std::size_t slash = landed.find_last_of('/');
    if (slash == path_text::npos || slash < 6 || landed.compare(slash - 6, 6, "/files") != 0) {
        return {};
    }
    return landed.substr(0, slash - 6) + "/info/" + landed.substr(slash + 1) + ".trashinfo";
#endif
}

std::string note_bytes(const path_text& landed, const path_text& note) {
    return !note.empty() && note == usual_note(landed) ? std::string() : bytes_of(note);
}

std::int64_t as_int(std::uint64_t value) {
    return static_cast<std::int64_t>(value);
}

} // namespace

History::History() {
    sqlite::Db::open_memory(db_);
    ready_ = prepare();
}

History::History(const path_text& file) {
    opened_ = sqlite::open_kept(file, db_);
    folder_ = std::filesystem::path(file).parent_path().native();
    ready_ = prepare();
    if (!ready_ && opened_ != sqlite::Opened::in_memory) {
        // A database that opens but takes no table (a newer program's, a read-only copy) is not
        // ours to change: this run keeps its history in memory.
        sqlite::Db::open_memory(db_);
        opened_ = sqlite::Opened::in_memory;
        ready_ = prepare();
    }
    if (opened_ == sqlite::Opened::in_memory) {
        folder_.clear();
    }
}

bool History::prepare() {
    return db_.is_open() && db_.exec(SCHEMA).ok();
}

std::int64_t History::begin(double now) {
    if (!ready_) {
        return 0;
    }
    sqlite::Statement insert;
    if (!db_.prepare("INSERT INTO cleanup(started) VALUES(?)", insert).ok() ||
        !insert.bind(1, now).run().ok()) {
        return 0;
    }
    // The clean-up's rows pile up in the WAL and go into the file once, at its end: checkpoints
    // between its batches would sync the file again and again while the user waits.
    db_.exec("PRAGMA wal_autocheckpoint=0");
    return db_.last_insert_id();
}

std::vector<std::int64_t> History::add_moving(std::int64_t cleanup,
                                              const std::vector<HistoryFile>& files) {
    std::vector<std::int64_t> ids;
    if (!ready_ || cleanup == 0) {
        return ids;
    }
    // These rows reach the disk before the renames they announce: a power cut must not lose the
    // row of a file that is already in the trash. One sync per batch, and only here (or the
    // caller's, who flushes the file system before the renames): a later change that a crash
    // loses leaves a row "moving", which the next start settles.
    if (!flushed_by_caller_) {
        db_.exec("PRAGMA synchronous=FULL");
    }
    struct Normal {
        sqlite::Db& db;
        ~Normal() { db.exec("PRAGMA synchronous=NORMAL"); }
    } normal{db_};
    sqlite::Transaction transaction(db_);
    sqlite::Statement insert;
    if (!transaction.begun().ok() ||
        !db_.prepare("INSERT INTO file(cleanup, original, root_length, landed, note, size, mtime, "
                     "device, "
                     "inode, inode_high, state) VALUES(?,?,?,?,?,?,?,?,?,?,0)",
                     insert)
             .ok()) {
        return ids;
    }
    ids.reserve(files.size());
    for (const HistoryFile& f : files) {
        const std::string original = bytes_of(f.original);
        const std::string landed = bytes_of(f.landed);
        const std::string note = note_bytes(f.landed, f.note);
        insert.reset();
        insert.bind(1, cleanup)
            .bind_blob(2, original.data(), original.size())
            .bind(3, root_length(f))
            .bind_blob(4, landed.data(), landed.size())
            .bind_blob(5, note.data(), note.size())
            .bind(6, f.size)
            .bind(7, f.mtime)
            .bind(8, as_int(f.id.device))
            .bind(9, as_int(f.id.index));
#ifdef _WIN32
        insert.bind(10, as_int(f.id.index_high));
#else
        insert.bind(10, std::int64_t{0});
#endif
        if (!insert.run().ok()) {
            return {};
        }
        ids.push_back(db_.last_insert_id());
    }
    if (!transaction.commit().ok()) {
        return {};
    }
    return ids;
}

bool History::change(const std::vector<RowChange>& changes, std::int64_t cleanup,
                     std::int64_t through) {
    if (!ready_) {
        return false;
    }
    sqlite::Transaction transaction(db_);
    sqlite::Statement update;
    sqlite::Statement drop;
    if (!transaction.begun().ok() ||
        !db_.prepare("UPDATE file SET state = ?, landed = ?, note = ? WHERE id = ?", update).ok() ||
        !db_.prepare("DELETE FROM file WHERE id = ?", drop).ok()) {
        return false;
    }
    for (const RowChange& c : changes) {
        sqlite::Status s;
        if (c.state) {
            const std::string landed = bytes_of(c.landed);
            const std::string note = note_bytes(c.landed, c.note);
            update.reset();
            s = update.bind(1, static_cast<std::int64_t>(*c.state))
                    .bind_blob(2, landed.data(), landed.size())
                    .bind_blob(3, note.data(), note.size())
                    .bind(4, c.row)
                    .run();
        } else {
            drop.reset();
            s = drop.bind(1, c.row).run();
        }
        if (!s.ok()) {
            return false;
        }
    }
    if (cleanup != 0) {
        sqlite::Statement settle;
        if (!db_.prepare("UPDATE cleanup SET settled = max(settled, ?2) WHERE id = ?1", settle)
                 .ok() ||
            !settle.bind(1, cleanup).bind(2, through).run().ok()) {
            return false;
        }
    }
    return transaction.commit().ok();
}

bool History::set_state(const std::vector<std::pair<std::int64_t, FileState>>& states) {
    if (!ready_) {
        return false;
    }
    sqlite::Transaction transaction(db_);
    sqlite::Statement update;
    if (!transaction.begun().ok() ||
        !db_.prepare("UPDATE file SET state = ? WHERE id = ?", update).ok()) {
        return false;
    }
    for (const auto& [row, state] : states) {
        update.reset();
        if (!update.bind(1, static_cast<std::int64_t>(state)).bind(2, row).run().ok()) {
            return false;
        }
    }
    return transaction.commit().ok();
}

void History::end(std::int64_t cleanup, double now) {
    if (!ready_ || cleanup == 0) {
        return;
    }
    // Once the clean-up is closed (or could not be), its rows go into the file in one go.
    struct Checkpoint {
        sqlite::Db& db;
        ~Checkpoint() {
            db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
            db.exec("PRAGMA wal_autocheckpoint=1000");
        }
    } checkpoint{db_};
    sqlite::Transaction transaction(db_);
    sqlite::Statement finish;
    if (!transaction.begun().ok() ||
        !db_.prepare("UPDATE cleanup SET ended = ?2, files = (SELECT count(*) FROM file WHERE "
                     "cleanup = ?1), bytes = (SELECT coalesce(sum(size), 0) FROM file WHERE "
                     "cleanup = ?1) WHERE id = ?1",
                     finish)
             .ok() ||
        !finish.bind(1, cleanup).bind(2, now).run().ok() ||
        !db_.exec("DELETE FROM cleanup WHERE files = 0 AND ended != 0").ok()) {
        return;
    }
    for (const char* sql : {"DELETE FROM file WHERE cleanup NOT IN (SELECT id FROM cleanup ORDER "
                            "BY id DESC LIMIT ?1)",
                            "DELETE FROM cleanup WHERE id NOT IN (SELECT id FROM cleanup ORDER BY "
                            "id DESC LIMIT ?1)"}) {
        sqlite::Statement prune;
        if (!db_.prepare(sql, prune).ok() || !prune.bind(1, KEPT).run().ok()) {
            return;
        }
    }
    transaction.commit();
}

std::vector<Cleanup> History::cleanups() {
    std::vector<Cleanup> out;
    sqlite::Statement select;
    if (!ready_ ||
        !db_.prepare("SELECT id, started, ended, files, bytes FROM cleanup ORDER BY id DESC",
                     select)
             .ok()) {
        return out;
    }
    sqlite::Status s;
    while (select.step(s)) {
        out.push_back(
            {select.int64(0), select.real(1), select.real(2), select.int64(3), select.int64(4)});
    }
    return out;
}

std::vector<HistoryFile> History::select(const std::string& where, std::int64_t value) {
    return select(where, std::vector<std::int64_t>{value});
}

// One statement, stepped once per value: a restore of a whole clean-up asks for every row.
std::vector<HistoryFile> History::select(const std::string& where,
                                         const std::vector<std::int64_t>& values) {
    std::vector<HistoryFile> out;
    sqlite::Statement select;
    if (!ready_ || !db_.prepare(std::string("SELECT ") + COLUMNS +
                                    " FROM file AS f JOIN cleanup AS c ON c.id = f.cleanup WHERE " +
                                    where + " ORDER BY f.id",
                                select)
                        .ok()) {
        return out;
    }
    for (const std::int64_t value : values) {
        select.reset();
        select.bind(1, value);
        read_rows(select, out);
    }
    return out;
}

void History::read_rows(sqlite::Statement& select, std::vector<HistoryFile>& out) {
    sqlite::Status s;
    while (select.step(s)) {
        HistoryFile f;
        f.row = select.int64(0);
        f.cleanup = select.int64(1);
        f.original = path_of(select.blob(2));
        const auto root = static_cast<std::size_t>(select.int64(3));
        f.root = root <= f.original.size() ? f.original.substr(0, root) : path_text();
        f.landed = path_of(select.blob(4));
        f.note = path_of(select.blob(5));
        if (f.note.empty()) {
            f.note = usual_note(f.landed);
        }
        f.size = select.int64(6);
        f.mtime = select.real(7);
        f.id.device = static_cast<std::uint64_t>(select.int64(8));
        f.id.index = static_cast<std::uint64_t>(select.int64(9));
#ifdef _WIN32
        f.id.index_high = static_cast<std::uint64_t>(select.int64(10));
#endif
        f.state = static_cast<FileState>(select.int64(11));
        out.push_back(std::move(f));
    }
}

std::vector<HistoryFile> History::files_of(std::int64_t cleanup) {
    return select("f.cleanup = ?1", cleanup);
}

std::vector<HistoryFile> History::rows_in(FileState state) {
    if (state == FileState::moving) {
        return select("f.state = 0 AND f.id > c.settled AND ?1 = 0", 0);
    }
    if (state == FileState::in_bin) {
        return select("(f.state = 1 OR (f.state = 0 AND f.id <= c.settled)) AND ?1 = 1", 1);
    }
    return select("f.state = ?1", static_cast<std::int64_t>(state));
}

std::vector<HistoryFile> History::rows(const std::vector<std::int64_t>& ids) {
    return select("f.id = ?1", ids);
}

} // namespace ostrel
