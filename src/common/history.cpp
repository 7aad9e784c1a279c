#include "common/history.h"

#include <cstring>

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
    files INTEGER NOT NULL DEFAULT 0,
    bytes INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS file(
    id INTEGER PRIMARY KEY,
    cleanup INTEGER NOT NULL,
    original BLOB NOT NULL,
    root BLOB NOT NULL,
    landed BLOB NOT NULL,
    note BLOB NOT NULL,
    size INTEGER NOT NULL,
    mtime REAL NOT NULL,
    device INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    inode_high INTEGER NOT NULL,
    state INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS file_by_cleanup ON file(cleanup);
CREATE INDEX IF NOT EXISTS file_moving ON file(state) WHERE state = 0;
)";

constexpr const char* COLUMNS = "id, cleanup, original, root, landed, note, size, mtime, device, "
                                "inode, inode_high, state";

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
    ready_ = prepare();
    if (!ready_ && opened_ != sqlite::Opened::in_memory) {
        // A database that opens but takes no table (a newer program's, a read-only copy) is not
        // ours to change: this run keeps its history in memory.
        sqlite::Db::open_memory(db_);
        opened_ = sqlite::Opened::in_memory;
        ready_ = prepare();
    }
}

bool History::prepare() {
    if (!db_.is_open() || !db_.exec(SCHEMA).ok()) {
        return false;
    }
    // Every commit reaches the disk before the renames it announces: a power cut must not lose
    // the row of a file that is already in the trash. One sync per batch, not per file.
    return db_.exec("PRAGMA synchronous=FULL").ok();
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
    return db_.last_insert_id();
}

std::vector<std::int64_t> History::add_moving(std::int64_t cleanup,
                                              const std::vector<HistoryFile>& files) {
    std::vector<std::int64_t> ids;
    if (!ready_ || cleanup == 0) {
        return ids;
    }
    sqlite::Transaction transaction(db_);
    sqlite::Statement insert;
    if (!transaction.begun().ok() ||
        !db_.prepare("INSERT INTO file(cleanup, original, root, landed, note, size, mtime, device, "
                     "inode, inode_high, state) VALUES(?,?,?,?,?,?,?,?,?,?,0)",
                     insert)
             .ok()) {
        return ids;
    }
    ids.reserve(files.size());
    for (const HistoryFile& f : files) {
        const std::string original = bytes_of(f.original);
        const std::string root = bytes_of(f.root);
        const std::string landed = bytes_of(f.landed);
        const std::string note = bytes_of(f.note);
        insert.reset();
        insert.bind(1, cleanup)
            .bind_blob(2, original.data(), original.size())
            .bind_blob(3, root.data(), root.size())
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

bool History::change(const std::vector<RowChange>& changes) {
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
            const std::string note = bytes_of(c.note);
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
    std::vector<HistoryFile> out;
    sqlite::Statement select;
    if (!ready_ || !db_.prepare(std::string("SELECT ") + COLUMNS + " FROM file WHERE " + where +
                                    " ORDER BY id",
                                select)
                        .ok()) {
        return out;
    }
    select.bind(1, value);
    sqlite::Status s;
    while (select.step(s)) {
        HistoryFile f;
        f.row = select.int64(0);
        f.cleanup = select.int64(1);
        f.original = path_of(select.blob(2));
        f.root = path_of(select.blob(3));
        f.landed = path_of(select.blob(4));
        f.note = path_of(select.blob(5));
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
    return out;
}

std::vector<HistoryFile> History::files_of(std::int64_t cleanup) {
    return select("cleanup = ?1", cleanup);
}

std::vector<HistoryFile> History::rows_in(FileState state) {
    return select("state = ?1", static_cast<std::int64_t>(state));
}

std::vector<HistoryFile> History::rows(const std::vector<std::int64_t>& ids) {
    std::vector<HistoryFile> out;
    for (const std::int64_t id : ids) {
        std::vector<HistoryFile> one = select("id = ?1", id);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

} // namespace ostrel
