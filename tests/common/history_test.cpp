// The history's own file: rows come back exactly as written, names that are not UTF-8 included,
// and a history file that can't be read never stops the program nor is deleted.
#include "common/history.h"
#include "platform_env.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace fs = std::filesystem;
using namespace ostrel;

namespace {

class HistoryFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / ("ostrel-history-" + std::to_string(rd()));
        fs::create_directories(root);
        file = root / "history.sqlite";
    }
    void TearDown() override {
        testenv::make_writable(root);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // One clean-up of one file, so that a history is plainly working.
    static void record_one(History& history, const path_text& original) {
        const std::int64_t id = history.begin(1.5);
        ASSERT_NE(id, 0);
        HistoryFile f;
        f.original = original;
        f.size = 42;
        ASSERT_EQ(history.add_moving(id, {f}).size(), 1u);
        history.end(id, 2.5);
    }

    fs::path root;
    fs::path file;
};

TEST_F(HistoryFileTest, RowsComeBackAsWrittenAcrossARestart) {
    const fs::path odd = fs::path(testenv::path_without_utf8("odd", ".bin")).filename();
    HistoryFile f;
    f.original = (root / "below" / odd).native();
    f.root = root.native();
    f.landed = (root / "trash" / odd).native();
    f.note = (root / "info").native(); // not where a note usually lies: kept as it is
    f.size = 123456789012;
    f.mtime = 1700000000.123456789;
    f.id = FileId{0xFFFFFFFFFFFFFFF0ULL, 0x8000000000000001ULL};
    std::int64_t row = 0;
    {
        History history(file.native());
        ASSERT_TRUE(history.usable());
        EXPECT_FALSE(history.set_aside());
        const std::int64_t cleanup = history.begin(10.0);
        const auto ids = history.add_moving(cleanup, {f});
        ASSERT_EQ(ids.size(), 1u);
        row = ids[0];
        ASSERT_TRUE(history.change({{row, FileState::in_bin, f.landed, f.note}}));
        history.end(cleanup, 11.0);
    }
    History history(file.native());
    const std::vector<HistoryFile> back = history.rows({row});
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].original, f.original);
    EXPECT_EQ(back[0].root, f.root);
    EXPECT_EQ(back[0].landed, f.landed);
    EXPECT_EQ(back[0].note, f.note);
    EXPECT_EQ(back[0].size, f.size);
    EXPECT_EQ(back[0].mtime, f.mtime);
    EXPECT_EQ(back[0].id, f.id);
    EXPECT_EQ(back[0].state, FileState::in_bin);
    const auto cleanups = history.cleanups();
    ASSERT_EQ(cleanups.size(), 1u);
    EXPECT_EQ(cleanups[0].files, 1);
    EXPECT_EQ(cleanups[0].bytes, f.size);
    EXPECT_EQ(cleanups[0].started, 10.0);
    EXPECT_EQ(cleanups[0].ended, 11.0);
}

TEST_F(HistoryFileTest, AnUnreadableHistoryIsSetAsideAndANewOneStarts) {
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& file);
    };
    const Case cases[] = {
        {"bytes of garbage",
         [](const fs::path& file) {
             std::ofstream(file, std::ios::binary) << std::string(5000, '\x9c') << "garbage";
         }},
        {"a folder in its place",
         [](const fs::path& file) {
             fs::create_directories(file / "inside");
             std::ofstream(file / "inside" / "keep.txt") << "kept";
         }},
        {"a database header with torn pages",
         [](const fs::path& file) {
             std::ofstream(file, std::ios::binary)
                 << "SQLite format 3" << '\0' << std::string(4000, '\xff');
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(root)) {
            fs::remove_all(entry.path(), ec);
        }
        c.spoil(file);
        History history(file.native());
        EXPECT_TRUE(history.set_aside());
        EXPECT_TRUE(history.usable());
        EXPECT_TRUE(fs::exists(root / "history.sqlite.bad")) << "never deleted";
        record_one(history, (root / "x").native());
        EXPECT_EQ(history.cleanups().size(), 1u);
        if (fs::is_directory(root / "history.sqlite.bad")) {
            EXPECT_TRUE(fs::exists(root / "history.sqlite.bad" / "inside" / "keep.txt"));
        }
    }
}

TEST_F(HistoryFileTest, AReadOnlyDataFolderKeepsTheHistoryInMemoryForTheRun) {
    const std::string why = testenv::make_read_only(root);
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    History history(file.native());
    EXPECT_TRUE(history.in_memory());
    EXPECT_FALSE(history.set_aside());
    ASSERT_TRUE(history.usable());
    record_one(history, (root / "x").native());
    EXPECT_EQ(history.cleanups().size(), 1u);
    EXPECT_FALSE(fs::exists(file));
}

} // namespace
