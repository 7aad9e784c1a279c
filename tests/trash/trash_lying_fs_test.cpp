// The trash on a file system whose rename does not tell the truth: it renames and then answers
// EIO (a lost reply) or ENOENT (NFS replaying a rename it already did), or answers EIO having
// done nothing. Whatever the answer, what counts is where the file is: in the trash with a note
// that restores it and reported as moved, or where it was with no note and reported as failed.
#include "trash/trash.h"
#include "trash_fixture.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace ostrel::test;
using ostrel::move_many_to_trash;
using ostrel::move_to_trash;
using ostrel::path_text;

const std::string UID = std::to_string(::getuid());
constexpr long FUSE_SUPER_MAGIC = 0x65735546;

bool exited(pid_t pid, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Mounts of the lying file system in the test's private mount namespace, each served by a
// child process that is unmounted and ended with the test.
class LyingRename : public TrashTest {
protected:
    void TearDown() override {
        for (auto it = served_.rbegin(); it != served_.rend(); ++it) {
            stop(*it);
        }
        served_.clear();
        TrashTest::TearDown();
    }

    // Serves `backing` at `at` with rename in `mode`; nothing when the mount is up, else why not.
    std::optional<std::string> mount_lying(const std::string& mode, const fs::path& backing,
                                           const fs::path& at) {
#ifndef OSTREL_LYING_RENAME_FS
        (void)mode;
        (void)backing;
        (void)at;
        return std::string("built without libfuse3 (libfuse3-dev): no FUSE file system to mount");
#else
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            return "/dev/fuse can't be used here: " + std::string(std::strerror(errno));
        }
        if (auto why = private_mounts()) {
            return why;
        }
        fs::create_directories(backing);
        fs::create_directories(at);
        const fs::path log = root_ / (at.filename().string() + ".log");
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::string program = OSTREL_LYING_RENAME_FS;
        std::string option = "--rename=" + mode;
        std::string from = backing.string();
        std::string to = at.string();
        char* argv[] = {program.data(), option.data(), from.data(), to.data(), nullptr};
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
        ::posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            return "the FUSE file system could not be started: " +
                   std::string(std::strerror(spawned));
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            struct statfs info {};
            if (::statfs(at.c_str(), &info) == 0 && info.f_type == FUSE_SUPER_MAGIC) {
                served_.push_back({pid, at});
                return std::nullopt;
            }
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                return "the FUSE mount was refused: " + read_file(log);
            }
            if (std::chrono::steady_clock::now() >= until) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ::umount2(at.c_str(), MNT_DETACH);
                return "the FUSE mount did not come up within 10 s: " + read_file(log);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
#endif
    }

    struct Served {
        pid_t pid;
        fs::path at;
    };

    // The daemon ends by itself once its mount is gone; one that doesn't is made to.
    static void stop(const Served& served) {
        ::umount2(served.at.c_str(), MNT_DETACH);
        if (exited(served.pid, std::chrono::seconds(5))) {
            return;
        }
        ::kill(served.pid, SIGTERM);
        if (!exited(served.pid, std::chrono::seconds(2))) {
            ::kill(served.pid, SIGKILL);
            ::waitpid(served.pid, nullptr, 0);
        }
    }

    std::vector<Served> served_;
};

// The helper itself, asked with a plain rename: what each mode answers and where the file ends.
TEST_F(LyingRename, TheFileSystemAnswersAsItsModeSays) {
    struct Case {
        const char* mode;
        int answer; // errno of the rename, 0 for success
        bool renamed;
    };
    const Case cases[] = {
        {"ok", 0, true},
        {"eio", EIO, true},
        {"enoent", ENOENT, true},
        {"eio-undone", EIO, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const fs::path backing = root_ / ("backing" + std::to_string(index));
        const fs::path at = root_ / ("lying" + std::to_string(index));
        ++index;
        if (auto why = mount_lying(c.mode, backing, at)) {
            GTEST_SKIP() << *why;
        }
        write_file(at / "a", "contents");
        struct stat before {};
        ASSERT_EQ(::lstat((at / "a").c_str(), &before), 0);
        const int result = ::renameat2(AT_FDCWD, (at / "a").c_str(), AT_FDCWD, (at / "b").c_str(),
                                       RENAME_NOREPLACE);
        EXPECT_EQ(result == 0 ? 0 : errno, c.answer);
        const fs::path there = at / (c.renamed ? "b" : "a");
        const fs::path gone = at / (c.renamed ? "a" : "b");
        EXPECT_FALSE(fs::exists(fs::symlink_status(gone)));
        EXPECT_FALSE(fs::exists(fs::symlink_status(backing / gone.filename())));
        EXPECT_EQ(read_file(backing / there.filename()), "contents");
        struct stat after {};
        ASSERT_EQ(::lstat(there.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "inode numbers pass through";
    }
}

// The mover on the lying file system, one file at a time and as a batch. The data home lies on
// /tmp, another file system, so each file goes to the trash at the top of the FUSE mount.
TEST_F(LyingRename, TheFileIsReportedWhereTheRenameLeftIt) {
    struct Case {
        const char* mode;
        bool batch;
        bool moved; // the rename took place, whatever it answered
    };
    const Case cases[] = {
        {"ok", false, true},          {"ok", true, true},          {"eio", false, true},
        {"eio", true, true},          {"enoent", false, true},     {"enoent", true, true},
        {"eio-undone", false, false}, {"eio-undone", true, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.batch ? ", a batch" : ", one file"));
        const fs::path backing = root_ / ("backing" + std::to_string(index));
        const fs::path at = root_ / ("lying" + std::to_string(index));
        ++index;
        if (auto why = mount_lying(c.mode, backing, at)) {
            GTEST_SKIP() << *why;
        }
        const fs::path trash = at / (".Trash-" + UID);
        std::vector<fs::path> files = {at / "docs" / "report.txt"};
        if (c.batch) {
            files.push_back(at / "docs" / "old" / "notes.txt");
        }
        std::vector<std::string> contents;
        for (const fs::path& file : files) {
            contents.push_back("the only copy of " + file.filename().string());
            write_file(file, contents.back());
        }

        std::vector<std::optional<std::string>> outcomes;
        if (c.batch) {
            std::vector<path_text> paths(files.begin(), files.end());
            const std::size_t tried = move_many_to_trash(
                paths, [&](std::size_t i, const std::optional<std::string>& failure) {
                    EXPECT_EQ(i, outcomes.size());
                    outcomes.push_back(failure);
                });
            EXPECT_EQ(tried, files.size());
        } else {
            outcomes.push_back(move_to_trash(files[0].string()));
        }
        ASSERT_EQ(outcomes.size(), files.size());

        for (std::size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i].string());
            if (c.moved) {
                EXPECT_EQ(outcomes[i], std::nullopt) << "the file is in the trash";
                EXPECT_FALSE(fs::exists(fs::symlink_status(files[i])));
                const std::vector<fs::path> found = entries_for(trash, files[i].string(), at);
                EXPECT_EQ(found.size(), 1u) << "notes restoring the file";
                if (found.size() == 1) {
                    EXPECT_EQ(read_file(found[0]), contents[i]);
                }
            } else {
                EXPECT_TRUE(outcomes[i].has_value()) << "reported as moved";
                if (outcomes[i]) {
                    EXPECT_NE(outcomes[i]->find(std::strerror(EIO)), std::string::npos)
                        << *outcomes[i];
                }
                EXPECT_EQ(read_file(files[i]), contents[i]);
            }
        }
        if (c.moved) {
            EXPECT_EQ(entries(trash / "files").size(), files.size());
            expect_notes_match_files(trash);
        } else {
            EXPECT_EQ(entries(trash / "info"), std::vector<fs::path>{});
            EXPECT_EQ(entries(trash / "files"), std::vector<fs::path>{});
        }
        expect_working_folder_untouched();
    }
}

} // namespace
