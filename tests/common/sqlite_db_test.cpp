#include "common/sqlite_db.h"
#include "platform_env.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using namespace ostrel;
using sqlite::Db;
using sqlite::Opened;
using sqlite::Statement;
using sqlite::Status;

namespace {

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_all(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

class SqliteDb : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / ("ostrel-sqlite-" + std::to_string(rd()));
        fs::create_directories(root);
        file = root / "kept.sqlite";
    }
    void TearDown() override {
        testenv::make_writable(root);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // A database with one table holding `value`, closed again.
    void make_sound(std::int64_t value) {
        Db db;
        ASSERT_EQ(sqlite::open_kept(file.native(), db), Opened::fresh);
        ASSERT_TRUE(db.exec("CREATE TABLE t(v INTEGER)").ok());
        Statement insert;
        ASSERT_TRUE(db.prepare("INSERT INTO t VALUES (?1)", insert).ok());
        ASSERT_TRUE(insert.bind(1, value).run().ok());
    }

    static std::int64_t value_in(Db& db) {
        Statement select;
        EXPECT_TRUE(db.prepare("SELECT v FROM t", select).ok());
        Status s;
        EXPECT_TRUE(select.step(s)) << s.message;
        return select.int64(0);
    }

    fs::path root, file;
};

TEST_F(SqliteDb, KeptFileOpensAsItWasWithItsRows) {
    make_sound(42);
    Db db;
    EXPECT_EQ(sqlite::open_kept(file.native(), db), Opened::as_it_was);
    EXPECT_EQ(value_in(db), 42);
    Statement mode;
    ASSERT_TRUE(db.prepare("PRAGMA journal_mode", mode).ok());
    Status s;
    ASSERT_TRUE(mode.step(s));
    EXPECT_EQ(mode.text(0), "wal");
}

// What can't be read is renamed aside, byte for byte, never deleted, and a fresh database
// starts in its place.
TEST_F(SqliteDb, UnreadableFileIsSetAsideAndAFreshOneStarts) {
    struct Case {
        const char* name;
        std::string bytes; // empty: a folder in the file's place
    };
    std::string header_then_garbage = "SQLite format 3";
    header_then_garbage.push_back('\0');
    header_then_garbage += std::string(4096, '\x5a');
    const Case cases[] = {
        {"garbage", std::string(10000, '\x01')},
        {"a database header over garbage", header_then_garbage},
        {"a folder", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories(root);
        if (c.bytes.empty()) {
            fs::create_directories(file / "inside");
        } else {
            write_all(file, c.bytes);
        }
        Db db;
        Status why;
        EXPECT_EQ(sqlite::open_kept(file.native(), db, &why), Opened::set_aside);
        EXPECT_FALSE(why.ok());
        ASSERT_TRUE(db.is_open());
        EXPECT_TRUE(db.exec("CREATE TABLE t(v INTEGER); INSERT INTO t VALUES (7)").ok());
        EXPECT_EQ(value_in(db), 7);
        const fs::path bad = root / "kept.sqlite.bad";
        if (c.bytes.empty()) {
            EXPECT_TRUE(fs::is_directory(bad / "inside"));
        } else {
            EXPECT_EQ(read_all(bad), c.bytes);
        }
    }
}

TEST_F(SqliteDb, SecondUnreadableFileTakesTheNextBadName) {
    write_all(root / "kept.sqlite.bad", "first");
    write_all(file, std::string(5000, '\x02'));
    Db db;
    EXPECT_EQ(sqlite::open_kept(file.native(), db), Opened::set_aside);
    EXPECT_EQ(read_all(root / "kept.sqlite.bad"), "first");
    EXPECT_EQ(read_all(root / "kept.sqlite.bad.2"), std::string(5000, '\x02'));
}

// A journal left beside a file that goes aside goes with it: replayed into the fresh file, its
// pages would damage it.
TEST_F(SqliteDb, JournalsGoAsideWithTheirFile) {
    write_all(file, std::string(5000, '\x03'));
    write_all(root / "kept.sqlite-wal", "stale journal");
    Db db;
    EXPECT_EQ(sqlite::open_kept(file.native(), db), Opened::set_aside);
    EXPECT_EQ(read_all(root / "kept.sqlite.bad-wal"), "stale journal");
    EXPECT_TRUE(db.exec("CREATE TABLE t(v INTEGER); INSERT INTO t VALUES (1)").ok());
    EXPECT_EQ(value_in(db), 1);
}

TEST_F(SqliteDb, NoPlaceForAFileRunsFromMemory) {
    const fs::path nowhere = root / "missing-folder" / "kept.sqlite";
    Db db;
    Status why;
    EXPECT_EQ(sqlite::open_kept(nowhere.native(), db, &why), Opened::in_memory);
    EXPECT_FALSE(why.ok());
    EXPECT_TRUE(db.exec("CREATE TABLE t(v INTEGER); INSERT INTO t VALUES (3)").ok());
    EXPECT_EQ(value_in(db), 3);
    EXPECT_FALSE(fs::exists(root / "missing-folder"));
}

// A sound file in a folder the program may not write to is kept as it is, not taken for a
// damaged one.
TEST_F(SqliteDb, SoundFileInReadOnlyFolderIsNotSetAside) {
    make_sound(5);
    const std::string why_not = testenv::make_read_only(root);
    if (!why_not.empty()) {
        GTEST_SKIP() << why_not;
    }
    Db db;
    const Opened opened = sqlite::open_kept(file.native(), db);
    EXPECT_NE(opened, Opened::set_aside);
    EXPECT_FALSE(fs::exists(root / "kept.sqlite.bad"));
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(SqliteDb, TransactionRollsBackUnlessCommitted) {
    Db db;
    ASSERT_TRUE(Db::open(file.native(), db).ok());
    ASSERT_TRUE(db.exec("CREATE TABLE t(v INTEGER)").ok());
    {
        sqlite::Transaction tx(db);
        ASSERT_TRUE(tx.begun().ok());
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1)").ok());
    }
    {
        sqlite::Transaction tx(db);
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES (2)").ok());
        ASSERT_TRUE(tx.commit().ok());
    }
    EXPECT_EQ(value_in(db), 2);
}

// Blobs keep every byte, zeros and an empty one included; text keeps bytes that are not UTF-8
// (a POSIX path may have them).
TEST_F(SqliteDb, BlobsAndTextKeepTheirBytes) {
    Db db;
    ASSERT_TRUE(Db::open_memory(db).ok());
    ASSERT_TRUE(db.exec("CREATE TABLE b(x BLOB, y TEXT)").ok());
    const std::string bytes("a\0b\xff", 4);
    const std::string text("name\xff\xfe", 6);
    Statement insert;
    ASSERT_TRUE(db.prepare("INSERT INTO b VALUES (?1, ?2)", insert).ok());
    ASSERT_TRUE(insert.bind_blob(1, bytes.data(), bytes.size()).bind_text(2, text).run().ok());
    ASSERT_TRUE(insert.bind_blob(1, nullptr, 0).bind_null(2).run().ok());
    Statement select;
    ASSERT_TRUE(db.prepare("SELECT x, y FROM b ORDER BY rowid", select).ok());
    Status s;
    ASSERT_TRUE(select.step(s));
    EXPECT_EQ(select.blob(0), bytes);
    EXPECT_EQ(select.text(1), text);
    ASSERT_TRUE(select.step(s));
    EXPECT_FALSE(select.is_null(0));
    EXPECT_EQ(select.blob(0), "");
    EXPECT_TRUE(select.is_null(1));
    EXPECT_FALSE(select.step(s));
    EXPECT_TRUE(s.ok());
}

TEST_F(SqliteDb, ErrorsAreValues) {
    Db db;
    ASSERT_TRUE(Db::open_memory(db).ok());
    Statement bad;
    const Status s = db.prepare("SELECT * FROM no_such_table", bad);
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(bad.is_ready());
    EXPECT_NE(s.message.find("no_such_table"), std::string::npos);
}

} // namespace
