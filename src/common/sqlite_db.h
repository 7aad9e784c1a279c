// A thin layer over SQLite for what the program keeps between runs. Failures are values
// (`Status`), never exceptions: a database the program only keeps for the user's comfort must
// never stop the program when it can't be read.
#pragma once

#include "core/types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace ostrel::sqlite {

struct Status {
    int code = 0;     // SQLite's primary result code; 0 is SQLITE_OK
    int extended = 0; // its extended code, where SQLite gives one
    std::string message;

    bool ok() const { return code == 0; }
    // Another connection holds the lock past the busy timeout.
    bool busy() const;
    // The file is not a database, or is one that SQLite found damaged.
    bool damaged() const;
};

class Statement;

class Db {
public:
    Db() = default;
    ~Db();
    Db(Db&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Db& operator=(Db&& other) noexcept;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Opens the database in `file`, creating it when `create`. Links are not followed to the
    // file itself (a database file that is a link is refused), so what is written lands in the
    // data folder and nowhere else. Sets a busy timeout so that a second window waits briefly
    // instead of failing at once. A connection only ever used on one thread at a time may go
    // without SQLite's lock around every call (`one_thread`), which a read of many rows feels.
    static Status open(const path_text& file, Db& out, bool create = true, bool one_thread = false);
    // An in-memory database, for tests and for running on without a file.
    static Status open_memory(Db& out);

    bool is_open() const { return db_ != nullptr; }
    void close();

    // Runs one or more statements that return no rows.
    Status exec(std::string_view sql);
    Status prepare(std::string_view sql, Statement& out);
    // PRAGMA quick_check: a damaged file often opens fine and fails only on the first read.
    Status quick_check();
    // journal_mode=WAL with synchronous=NORMAL: a commit costs no sync of the main file, and a
    // crash loses at most the last transactions, never the database.
    Status use_wal();

    std::int64_t last_insert_id() const;
    int changes() const;
    sqlite3* handle() const { return db_; }

private:
    Status status(int code) const;
    sqlite3* db_ = nullptr;
};

// A prepared statement. Binds are 1-based as in SQLite, columns 0-based.
class Statement {
public:
    Statement() = default;
    ~Statement();
    Statement(Statement&& other) noexcept
        : stmt_(std::exchange(other.stmt_, nullptr)), db_(other.db_) {}
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool is_ready() const { return stmt_ != nullptr; }

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, double value);
    Statement& bind_text(int index, std::string_view text);
    Statement& bind_blob(int index, const void* bytes, std::size_t size);
    Statement& bind_null(int index);

    // Steps once: true with a row to read, false when done or failed (see `status`).
    bool step(Status& status);
    // Steps to the end of a statement that returns no rows.
    Status run();
    // Ready to be stepped again, the binds cleared.
    void reset();

    bool is_null(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    // The blob's bytes, as a string of bytes.
    std::string blob(int column) const;

private:
    friend class Db;
    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
};

// BEGIN IMMEDIATE on construction (the write lock taken at once, so a busy database fails here
// rather than halfway through); rolled back when destroyed without a commit.
class Transaction {
public:
    explicit Transaction(Db& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    const Status& begun() const { return begun_; }
    Status commit();

private:
    Db& db_;
    Status begun_;
    bool open_ = false;
};

// How a kept database came to be open.
enum class Opened {
    as_it_was, // the file was there and sound
    fresh,     // there was no file; a new one was made
    set_aside, // the file could not be read; it was renamed aside and a new one made
    in_memory, // no file could be made (a read-only folder, say): the database lives until exit
};

// Opens the program's own database in `file` with WAL, for keeping between runs. A file that
// can't be opened as a database or fails its quick check is never deleted: it is renamed to
// `<file>.bad` (`.bad.2`, `.bad.3`, ... when that name is taken), its journal files beside it,
// and a fresh database starts. Where no file can be made at all, the database is held in
// memory so that the caller goes on; `why` then carries what went wrong.
Opened open_kept(const path_text& file, Db& out, Status* why = nullptr);

} // namespace ostrel::sqlite
