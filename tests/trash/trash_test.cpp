// The real move to the trash, on real files, with the home trash in a private temporary folder.
// Whatever happens, a file must end up either in a trash folder with its contents or where it was.
#include "trash/trash.h"
#include "trash_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ostrel::move_to_trash;
using ostrel::path_text;
using ostrel::test::everything_below;
using ostrel::test::read_file;
using ostrel::test::write_file;

using Trash = ostrel::test::TrashTest;
using ostrel::test::entries;
using ostrel::test::make_temp;

TEST_F(Trash, MovesIntoTheHomeTrashAndCreatesTheMissingDataFolder) {
    const fs::path first = files_ / "report 100%.txt";
    const fs::path second = files_ / "other" / "report 100%.txt";
    write_file(first, "first contents");
    write_file(second, "second contents");

    EXPECT_EQ(move_to_trash(first.string()), std::nullopt);
    EXPECT_EQ(move_to_trash(second.string()), std::nullopt);

    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(fs::is_directory(data_));
    EXPECT_EQ((fs::status(data_).permissions() & fs::perms::all), fs::perms::owner_all);
    // Same name twice: two entries, each with its own contents and its own note.
    std::vector<std::string> contents;
    for (const fs::path& entry : entries(trash_ / "files")) {
        contents.push_back(read_file(entry));
        const fs::path note = trash_ / "info" / (entry.filename().string() + ".trashinfo");
        ASSERT_TRUE(fs::is_regular_file(note)) << note;
        const std::string text = read_file(note);
        EXPECT_EQ(text.rfind("[Trash Info]\n", 0), 0u) << text;
        EXPECT_NE(text.find("DeletionDate="), std::string::npos) << text;
        EXPECT_NE(text.find("report%20100%25.txt"), std::string::npos) << text;
    }
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first contents", "second contents"}));
    expect_working_folder_untouched();
}

TEST_F(Trash, NamesThatAreNotUtf8AreTrashedByteForByte) {
    const fs::path first = files_ / "caf\xe9 \xff.txt";
    const fs::path second = files_ / "sub" / "caf\xe9 \xff.txt";
    write_file(first, "latin-1 name");
    write_file(second, "same name again");

    EXPECT_EQ(move_to_trash(first.string()), std::nullopt);
    EXPECT_EQ(move_to_trash(second.string()), std::nullopt);

    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(read_file(trash_ / "files" / "caf\xe9 \xff.txt"), "latin-1 name");
    const std::string note = read_file(trash_ / "info" / "caf\xe9 \xff.txt.trashinfo");
    EXPECT_NE(note.find("Path=" + files_.string() + "/caf%E9%20%FF.txt\n"), std::string::npos)
        << note;
    EXPECT_NE(note.find("DeletionDate="), std::string::npos) << note;
    const std::vector<fs::path> trashed = entries(trash_ / "files");
    ASSERT_EQ(trashed.size(), 2u);
    const fs::path other = trashed[0].filename() == "caf\xe9 \xff.txt" ? trashed[1] : trashed[0];
    EXPECT_EQ(read_file(other), "same name again");
    EXPECT_TRUE(fs::is_regular_file(trash_ / "info" / (other.filename().string() + ".trashinfo")));
    EXPECT_EQ(entries(trash_ / "info").size(), 2u);
    expect_working_folder_untouched();
}

TEST_F(Trash, MissingFileFailsWithAMessage) {
    for (const fs::path& missing : {files_ / "gone.txt", files_ / "gone \xff.txt"}) {
        SCOPED_TRACE(missing.string());
        const auto result = move_to_trash(missing.string());
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->empty());
    }
    expect_working_folder_untouched();
}

TEST_F(Trash, UnusableHomeTrashFailsAndLeavesTheFileInPlace) {
    // A data folder that is a plain file can hold no trash.
    fs::create_directories(data_.parent_path());
    write_file(data_, "not a folder");
    for (const fs::path& file : {files_ / "keep.txt", files_ / "keep \xff.txt"}) {
        SCOPED_TRACE(file.string());
        write_file(file, "still here");
        // Known before the move, too: the file is on the home trash's own file system, so no
        // other trash may take it.
        EXPECT_EQ(ostrel::trash_reach({file.string()}),
                  std::vector<ostrel::TrashReach>{ostrel::TrashReach::no_trash});
        const auto result = move_to_trash(file.string());
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->empty());
        EXPECT_EQ(read_file(file), "still here");
    }
    expect_working_folder_untouched();
}

TEST_F(Trash, ARelativeDataHomeIsIgnoredAndNothingLandsInTheWorkingFolder) {
    // The base-directory rules say to ignore a relative XDG_DATA_HOME; the trash then lives in
    // ~/.local/share, never below the working folder.
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    const fs::path file = files_ / "precious.txt";
    write_file(file, "precious");

    EXPECT_EQ(move_to_trash(file.string()), std::nullopt);

    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(read_file(home_ / ".local/share/Trash/files/precious.txt"), "precious");
    expect_working_folder_untouched();
}

TEST_F(Trash, FileOnAnotherFileSystemIsTrashedThereOrLeftInPlace) {
    struct stat here {};
    struct stat there {};
    const fs::path other_root = make_temp("/dev/shm");
    if (other_root.empty() || ::stat(root_.c_str(), &here) != 0 ||
        ::stat(other_root.c_str(), &there) != 0 || here.st_dev == there.st_dev) {
        if (!other_root.empty()) {
            fs::remove_all(other_root);
        }
        GTEST_SKIP() << "no second writable file system at /dev/shm";
    }
    const fs::path topdir = "/dev/shm";
    const std::string uid = std::to_string(::getuid());
    const std::vector<fs::path> volume_trashes{topdir / (".Trash-" + uid), topdir / ".Trash" / uid};
    std::vector<bool> existed;
    for (const fs::path& trash : volume_trashes) {
        existed.push_back(fs::exists(trash));
    }

    for (const std::string name : {"elsewhere.txt", "elsewhere \xff.txt"}) {
        SCOPED_TRACE(name);
        const fs::path file = other_root / name;
        write_file(file, "on tmpfs");
        const auto result = move_to_trash(file.string());
        if (result) {
            EXPECT_FALSE(result->empty());
            EXPECT_EQ(read_file(file), "on tmpfs") << *result;
            std::cout << "[ note ] " << name << " on /dev/shm stayed in place: " << *result << '\n';
            continue;
        }
        EXPECT_FALSE(fs::exists(file));
        bool found = false;
        for (const fs::path& trash : volume_trashes) {
            const fs::path landed = trash / "files" / name;
            if (fs::exists(landed)) {
                found = true;
                EXPECT_EQ(read_file(landed), "on tmpfs");
                std::cout << "[ note ] " << name << " went to " << landed << '\n';
                fs::remove(landed);
                fs::remove(trash / "info" / (name + ".trashinfo"));
            }
        }
        EXPECT_TRUE(found) << "reported as moved, but it is in no trash folder of that volume";
    }
    // Leave /dev/shm as it was: drop trash folders that this test created, if they are empty.
    for (std::size_t i = 0; i < volume_trashes.size(); ++i) {
        if (!existed[i]) {
            std::error_code ignored;
            fs::remove(volume_trashes[i] / "files", ignored);
            fs::remove(volume_trashes[i] / "info", ignored);
            fs::remove(volume_trashes[i], ignored);
        }
    }
    fs::remove_all(other_root);
    expect_working_folder_untouched();
}

} // namespace
