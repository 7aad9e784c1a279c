#include "common/sqlite_db.h"

#include "common/sqlite_db_p.h"

#include <sqlite3.h>
#include <string>

namespace ostrel::sqlite {

bool Status::busy() const {
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

bool Status::damaged() const {
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

namespace {

Status status_of(sqlite3* db, int code) {
    Status s;
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) {
        return s;
    }
    s.code = code & 0xff;
    s.extended = db ? sqlite3_extended_errcode(db) : code;
    s.message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return s;
}

// Busy waits are short: the only other writer is a second window of the program, and the
// user would rather see a message than a frozen window.
constexpr int BUSY_MS = 2000;

} // namespace

Db::~Db() {
    close();
}

Db& Db::operator=(Db&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

void Db::close() {
    if (db_) {
        // v2 closes once the last statement is finalized, so a statement that outlives its
        // database by mistake never touches freed memory.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

Status Db::status(int code) const {
    return status_of(db_, code);
}

Status Db::open(const path_text& file, Db& out, bool create, bool one_thread) {
    out.close();
    const std::string name = platform::sqlite_name(file);
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW |
                (one_thread ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX);
    if (create) {
        flags |= SQLITE_OPEN_CREATE;
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        Status s = status_of(db, rc);
        sqlite3_close_v2(db);
        return s;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, BUSY_MS);
    out.db_ = db;
    return {};
}

Status Db::open_memory(Db& out) {
    out.close();
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        Status s = status_of(db, rc);
        sqlite3_close_v2(db);
        return s;
    }
    out.db_ = db;
    return {};
}

Status Db::exec(std::string_view sql) {
    const std::string text(sql);
    return status(sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr));
}

Status Db::prepare(std::string_view sql, Statement& out) {
    out = Statement();
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return status(rc);
    }
    out.stmt_ = stmt;
    out.db_ = db_;
    return {};
}

Status Db::quick_check() {
    Statement check;
    Status s = prepare("PRAGMA quick_check(1)", check);
    if (!s.ok()) {
        return s;
    }
    if (!check.step(s)) {
        return s.ok() ? Status{SQLITE_CORRUPT, SQLITE_CORRUPT, "no answer to quick_check"} : s;
    }
    const std::string answer = check.text(0);
    if (answer != "ok") {
        return {SQLITE_CORRUPT, SQLITE_CORRUPT, answer};
    }
    return {};
}

Status Db::use_wal() {
    Statement mode;
    Status s = prepare("PRAGMA journal_mode=WAL", mode);
    if (!s.ok()) {
        return s;
    }
    if (!mode.step(s)) {
        return s;
    }
    // A database that can't hold a WAL (some network file systems) stays in its own mode; it
    // is still sound, only slower.
    mode = Statement();
    return exec("PRAGMA synchronous=NORMAL");
}

std::int64_t Db::last_insert_id() const {
    return sqlite3_last_insert_rowid(db_);
}

int Db::changes() const {
    return sqlite3_changes(db_);
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        db_ = other.db_;
    }
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement& Statement::bind(int index, double value) {
    sqlite3_bind_double(stmt_, index, value);
    return *this;
}

Statement& Statement::bind_text(int index, std::string_view text) {
    sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

Statement& Statement::bind_blob(int index, const void* bytes, std::size_t size) {
    // A zero-length blob is still a blob, not NULL.
    sqlite3_bind_blob64(stmt_, index, size ? bytes : "", size, SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bind_null(int index) {
    sqlite3_bind_null(stmt_, index);
    return *this;
}

bool Statement::step(Status& status) {
    const int rc = sqlite3_step(stmt_);
    status = status_of(db_, rc);
    return rc == SQLITE_ROW;
}

Status Statement::run() {
    Status s;
    while (step(s)) {
    }
    reset();
    return s;
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::int64(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(stmt_, column);
}

std::string Statement::text(int column) const {
    const auto* p = sqlite3_column_text(stmt_, column);
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n))
             : std::string();
}

std::string Statement::blob(int column) const {
    const void* p = sqlite3_column_blob(stmt_, column);
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n))
             : std::string();
}

Transaction::Transaction(Db& db) : db_(db) {
    begun_ = db_.exec("BEGIN IMMEDIATE");
    open_ = begun_.ok();
}

Transaction::~Transaction() {
    if (open_) {
        db_.exec("ROLLBACK");
    }
}

Status Transaction::commit() {
    if (!open_) {
        return begun_.ok() ? Status{SQLITE_MISUSE, SQLITE_MISUSE, "no transaction"} : begun_;
    }
    Status s = db_.exec("COMMIT");
    if (s.ok()) {
        open_ = false;
    }
    // A failed COMMIT leaves the transaction open; the destructor rolls it back.
    return s;
}

namespace {

// Opens `file` and reads it once: a file that is not a database, or a damaged one, often opens
// and fails only at its first read.
Status open_and_read(const path_text& file, Db& out) {
    Status s = Db::open(file, out);
    if (s.ok()) {
        s = out.quick_check();
    }
    if (s.ok()) {
        s = out.use_wal();
    }
    if (!s.ok()) {
        out.close();
    }
    return s;
}

// Moves the file and its journals aside under the first free `.bad` name; false when any of
// them could not be moved (then nothing new may start in its place: a stale journal beside a
// fresh file would be replayed into it).
bool set_aside(const path_text& file) {
    const path_text bad = file + path_text(platform::BAD_SUFFIX);
    for (int n = 1; n < 100; ++n) {
        path_text target = bad;
        if (n > 1) {
            const std::string digits = "." + std::to_string(n);
            target += path_text(digits.begin(), digits.end());
        }
        const platform::Aside moved = platform::rename_aside(file, target);
        if (moved == platform::Aside::taken) {
            continue;
        }
        if (moved == platform::Aside::failed) {
            return false;
        }
        for (const auto* journal : {platform::WAL_SUFFIX, platform::SHM_SUFFIX}) {
            const path_text from = file + path_text(journal);
            if (platform::exists(from) &&
                platform::rename_aside(from, target + path_text(journal)) !=
                    platform::Aside::moved) {
                return false;
            }
        }
        return true;
    }
    return false;
}

// Reads a file that is there without the right to write: a connection that can write would
// roll back or delete the journals beside a file it takes for damaged, and those journals are
// part of what is set aside.
Status probe(const path_text& file) {
    const std::string name = platform::sqlite_name(file);
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
    Status s = status_of(db, rc);
    if (rc == SQLITE_OK) {
        rc = sqlite3_exec(db, "PRAGMA quick_check(1)", nullptr, nullptr, nullptr);
        s = status_of(db, rc);
    }
    sqlite3_close_v2(db);
    return s;
}

} // namespace

Opened open_kept(const path_text& file, Db& out, Status* why) {
    const bool was_there = platform::exists(file);
    Status s;
    if (was_there) {
        s = platform::is_regular_file(file) ? probe(file)
                                            : Status{SQLITE_NOTADB, SQLITE_NOTADB, "not a file"};
    }
    if (s.ok()) {
        s = open_and_read(file, out);
    }
    if (s.ok()) {
        return was_there ? Opened::as_it_was : Opened::fresh;
    }
    if (why) {
        *why = s;
    }
    // Only what is plainly not a database is moved aside; a sound file in a folder that can't
    // be written (a read-only data folder) stays as it is and the program runs from memory.
    const bool unreadable = s.damaged() || (was_there && !platform::is_regular_file(file));
    if (unreadable && set_aside(file)) {
        s = open_and_read(file, out);
        if (s.ok()) {
            return Opened::set_aside;
        }
        if (why) {
            *why = s;
        }
    }
    Db::open_memory(out);
    return Opened::in_memory;
}

} // namespace ostrel::sqlite
