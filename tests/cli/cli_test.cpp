// Runs the built program as a separate process, the way a user or a script would, and checks what
// it prints, its exit status and what it leaves on disk.
#include "../core/child_process.h"
#include "../core/temp_tree.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ostrel::test::everything_below;
using ostrel::test::pattern;
using ostrel::test::read_file;
using ostrel::test::write_file;

struct Outcome {
    bool still_running = false; // killed by the test at the deadline
    int status = -1;            // exit status when it exited on its own
    std::string out;
    std::string err;
};

// Where the program's standard output goes: the pipe the test reads, or a file opened for writing
// in its place ("/dev/full"), or nowhere (closed), or a pipe that nobody reads (its read end
// closed before the program starts, as after `| true`).
struct Output {
    std::string file;
    bool closed = false;
    bool reader_gone = false;
};

// A started program; its output is collected until it exits or the deadline passes.
class Child {
public:
    Child(const fs::path& exe, const std::vector<std::string>& args, const fs::path& cwd,
          const std::vector<std::string>& env, const Output& output = {}) {
        int out_pipe[2];
        int err_pipe[2];
        if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        std::vector<std::string> words{exe.string()};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> env_copy = env;
        std::vector<char*> envp;
        for (std::string& item : env_copy) {
            envp.push_back(item.data());
        }
        envp.push_back(nullptr);

        pid_ = ::fork();
        if (pid_ < 0) {
            throw std::runtime_error("fork failed");
        }
        if (pid_ == 0) {
            ::dup2(out_pipe[1], STDOUT_FILENO);
            if (!output.file.empty()) {
                const int fd = ::open(output.file.c_str(), O_WRONLY);
                if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) {
                    ::_exit(125);
                }
                ::close(fd);
            } else if (output.closed) {
                ::close(STDOUT_FILENO);
            } else if (output.reader_gone) {
                int unread[2];
                if (::pipe(unread) != 0 || ::dup2(unread[1], STDOUT_FILENO) < 0) {
                    ::_exit(125);
                }
                ::close(unread[0]);
                ::close(unread[1]);
            }
            // The program meets SIGPIPE as a shell would start it, whatever the test runner set:
            // an ignored or blocked signal would be inherited and hide the default.
            std::signal(SIGPIPE, SIG_DFL);
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            ::sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr);
            ::dup2(err_pipe[1], STDERR_FILENO);
            const int null_in = ::open("/dev/null", O_RDONLY);
            ::dup2(null_in, STDIN_FILENO);
            if (::chdir(cwd.c_str()) != 0) {
                ::_exit(126);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out_pipe[1]);
        ::close(err_pipe[1]);
        out_fd_ = out_pipe[0];
        err_fd_ = err_pipe[0];
    }

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        close_pipes();
    }

    Outcome finish(std::chrono::steady_clock::time_point deadline) {
        Outcome outcome;
        std::array<pollfd, 2> fds{pollfd{out_fd_, POLLIN, 0}, pollfd{err_fd_, POLLIN, 0}};
        std::array<std::string*, 2> sinks{&outcome.out, &outcome.err};
        int open_count = 2;
        while (open_count > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) {
                break;
            }
            if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) {
                    continue;
                }
                char buffer[4096];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(n));
                } else {
                    fds[i].fd = -1;
                    --open_count;
                }
            }
        }
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        while (done == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            done = ::waitpid(pid_, &status, WNOHANG);
        }
        if (done == 0) {
            outcome.still_running = true;
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        } else if (WIFEXITED(status)) {
            outcome.status = WEXITSTATUS(status);
        } else {
            outcome.status = 128 + WTERMSIG(status);
        }
        pid_ = -1;
        close_pipes();
        return outcome;
    }

private:
    void close_pipes() {
        for (int* fd : {&out_fd_, &err_fd_}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
};

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/ostrel-cli-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = name;
        // A private copy of the program and its window, so that anything it creates beside
        // itself shows up here and never in the build tree.
        fs::create_directories(root_ / "bin");
        exe_ = root_ / "bin" / fs::path(OSTREL_EXE).filename();
        fs::copy_file(OSTREL_EXE, exe_);
        fs::permissions(exe_, fs::perms::owner_all, fs::perm_options::add);
        window_ = root_ / "bin" / fs::path(OSTREL_WINDOW).filename();
        fs::copy_file(OSTREL_WINDOW, window_);
        for (const char* folder : {"home", "appdata", "runtime", "work"}) {
            fs::create_directories(root_ / folder);
        }
        fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }

    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> env{
            "PATH=/usr/local/bin:/usr/bin:/bin",
            "LANG=C.UTF-8",
            "HOME=" + (root_ / "home").string(),
            "APPDATA=" + (root_ / "appdata").string(),
            "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(),
            "QT_QPA_PLATFORM=offscreen",
        };
        // A sanitizer build's settings reach the program too (the preloaded readdir fault needs
        // ASan told that its runtime is not first in the library list).
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) {
                env.push_back(std::string(name) + "=" + value);
            }
        }
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }

    Outcome run(const std::vector<std::string>& args, const fs::path& cwd = {},
                const std::vector<std::string>& extra_env = {},
                std::chrono::milliseconds limit = 30s, const Output& output = {}) {
        Child child(exe_, args, cwd.empty() ? root_ / "work" : cwd, environment(extra_env), output);
        return child.finish(std::chrono::steady_clock::now() + limit);
    }

    // The one line a scan prints, with a clean exit and nothing on standard error.
    void expect_summary(const Outcome& outcome, const std::string& line) {
        EXPECT_FALSE(outcome.still_running) << "the scan did not finish";
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, line + "\n");
        EXPECT_EQ(outcome.err, "");
    }

    // The dynamic loader's report of every library it loads into the program (LD_DEBUG=files),
    // written to files of the test's own rather than to the program's standard error.
    std::vector<std::string> loader_report() const {
        return {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + (root_ / "loader").string()};
    }

    // The report as written so far, by every process started with loader_report().
    std::string loaded() const {
        std::string all;
        for (const auto& entry : fs::directory_iterator(root_)) {
            if (entry.path().filename().string().rfind("loader.", 0) == 0) {
                all += read_file(entry.path());
            }
        }
        return all;
    }

    fs::path root_;
    fs::path exe_;
    fs::path window_;
};

TEST_F(CommandLine, PrintsTheSummaryLineForEachExample) {
    const std::string mib = pattern(1048576, 1);
    std::string last_byte_differs = mib;
    last_byte_differs.back() ^= 1;
    std::string first_byte_differs = mib;
    first_byte_differs.front() ^= 1;

    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        const char* line;
    };
    const std::vector<Case> cases{
        {"one copy pair among seven",
         {{"big.bin", mib},
          {"sub/big copy.bin", mib},
          {"tail.bin", last_byte_differs},
          {"head.bin", first_byte_differs},
          {"small1.txt", "alpha"},
          {"small2.txt", "bravo"},
          {"deep/er/other.txt", "charlie!"}},
         "files=7 duplicate_groups=1 wasted=1048576"},
        {"only empty files",
         {{"a", ""}, {"b", ""}, {"c/d", ""}},
         "files=3 duplicate_groups=0 wasted=0"},
        {"two groups",
         {{"h1", pattern(100, 2)},
          {"h2", pattern(100, 2)},
          {"t1", pattern(10, 3)},
          {"x/t2", pattern(10, 3)},
          {"y/t3", pattern(10, 3)}},
         "files=5 duplicate_groups=2 wasted=120"},
        {"empty folder", {}, "files=0 duplicate_groups=0 wasted=0"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const fs::path folder = root_ / ("case" + std::to_string(i));
        fs::create_directories(folder);
        for (const auto& [name, content] : cases[i].files) {
            write_file(folder / name, content);
        }
        expect_summary(run({"--scan", folder.string()}), cases[i].line);
    }
}

TEST_F(CommandLine, MissingFolderOrFileGivesZeros) {
    write_file(root_ / "plain.txt", "not a folder");
    for (const fs::path& target : {root_ / "no such folder", root_ / "plain.txt"}) {
        SCOPED_TRACE(target.string());
        expect_summary(run({"--scan", target.string()}), "files=0 duplicate_groups=0 wasted=0");
    }
}

TEST_F(CommandLine, IgnoresWordsAfterTheFolder) {
    const fs::path folder = root_ / "tree";
    write_file(folder / "a", "same");
    write_file(folder / "b", "same");
    const std::string line = "files=2 duplicate_groups=1 wasted=4";
    expect_summary(run({"--scan", folder.string(), "--scan", (root_ / "bin").string()}), line);
    expect_summary(run({"--scan", folder.string(), "extra"}), line);
}

TEST_F(CommandLine, RelativeAndEmptyFoldersStartAtTheWorkingFolder) {
    const fs::path work = root_ / "work";
    write_file(work / "top.bin", pattern(50, 4));
    write_file(work / "sub/p", pattern(30, 5));
    write_file(work / "sub/q", pattern(30, 5));
    write_file(work / "sub/r", "r");
    const std::string sub_line = "files=3 duplicate_groups=1 wasted=30";
    const std::string all_line = "files=4 duplicate_groups=1 wasted=30";
    expect_summary(run({"--scan", "sub"}, work), sub_line);
    expect_summary(run({"--scan", "./sub/../sub/"}, work), sub_line);
    expect_summary(run({"--scan", ""}, work), all_line);
    expect_summary(run({"--scan", "."}, work), all_line);
    expect_summary(run({"--scan", ".."}, work / "sub"), all_line);
}

TEST_F(CommandLine, SkipsLinksAndPipesAndCountsRawNames) {
    const fs::path tree = root_ / "tree";
    write_file(tree / "a.bin", pattern(200, 6));
    write_file(tree / "b\xff\xfe.bin", pattern(200, 6)); // not UTF-8
    write_file(tree / "sub/c.bin", pattern(200, 7));
    write_file(tree / "sub/empty", "");
    fs::create_symlink(tree / "a.bin", tree / "link to a.bin");
    fs::create_directory_symlink(tree / "sub", tree / "link to sub");
    fs::create_symlink(tree / "nowhere", tree / "dangling");
    ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0600), 0);
    fs::create_directory_symlink(tree, root_ / "root link");

    // Following the file link would add a third copy; opening the pipe would hang the scan.
    const std::string line = "files=4 duplicate_groups=1 wasted=200";
    expect_summary(run({"--scan", tree.string()}, {}, {}, 20s), line);
    // A root that is itself a link is walked through it.
    expect_summary(run({"--scan", (root_ / "root link").string()}, {}, {}, 20s), line);
}

TEST_F(CommandLine, LeavesNoSettingsOrDataFolderBehind) {
    write_file(root_ / "work/a", "x");
    expect_summary(run({"--scan", (root_ / "work").string()}),
                   "files=1 duplicate_groups=0 wasted=0");
    expect_summary(run({"--scan", (root_ / "missing").string()}),
                   "files=0 duplicate_groups=0 wasted=0");
    std::vector<fs::path> beside = everything_below(root_ / "bin");
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<fs::path>{exe_, window_}));
    EXPECT_EQ(everything_below(root_ / "home"), std::vector<fs::path>{});
    EXPECT_EQ(everything_below(root_ / "appdata"), std::vector<fs::path>{});
    EXPECT_EQ(everything_below(root_ / "work"), std::vector<fs::path>{root_ / "work/a"});
}

TEST_F(CommandLine, ListingThatBreaksOffEndsWithStatusOneAndNoSummary) {
    const fs::path tree = root_ / "tree";
    write_file(tree / "a", "same");
    write_file(tree / "breaks-off/one", "same");
    write_file(tree / "breaks-off/two", "same");
    write_file(tree / "breaks-off/three", "same");
    const Outcome outcome =
        run({"--scan", tree.string()}, {}, {std::string("LD_PRELOAD=") + FAILING_READDIR});
    EXPECT_FALSE(outcome.still_running);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("breaks-off"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.back(), '\n');

    // The same tree without the fault scans normally, so the failure above came from the listing.
    expect_summary(run({"--scan", tree.string()}), "files=4 duplicate_groups=1 wasted=12");
}

// A summary that can't be written is a failed scan: status 1 and the reason on standard error,
// whether the output is a full disk, closed, or a pipe whose reader is gone (not death by
// SIGPIPE, status 141). With the output closed, the files the scan opens must not take its place
// either (the tree holds enough of them to reach descriptor 1).
TEST_F(CommandLine, SummaryThatCannotBeWrittenEndsWithStatusOne) {
    const fs::path tree = root_ / "tree";
    for (int i = 0; i < 4; ++i) {
        write_file(tree / ("sub" + std::to_string(i)) / "a", "same");
    }
    struct Case {
        const char* what;
        Output output;
    };
    const Case cases[] = {{"a full disk", {"/dev/full", false, false}},
                          {"a closed output", {"", true, false}},
                          {"a pipe nobody reads", {"", false, true}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = run({"--scan", tree.string()}, {}, {}, 30s, c.output);
        EXPECT_FALSE(outcome.still_running);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find("could not be written"), std::string::npos) << outcome.err;
        if (c.output.reader_gone) {
            EXPECT_NE(outcome.err.find(std::strerror(EPIPE)), std::string::npos) << outcome.err;
        }
        EXPECT_TRUE(!outcome.err.empty() && outcome.err.back() == '\n');
        EXPECT_EQ(everything_below(tree).size(), 8u) << "nothing written into the tree";
        EXPECT_EQ(read_file(tree / "sub0" / "a"), "same");
    }
}

// Regular files counted once per distinct directory entry: a folder reached again by another
// path (a bind mount) adds nothing, and the count ends however the mounts loop.
std::size_t distinct_entries(const fs::path& folder, std::set<std::pair<dev_t, ino_t>>& seen) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        !seen.insert({st.st_dev, st.st_ino}).second) {
        return 0;
    }
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        struct stat e {};
        if (::lstat(entry.path().c_str(), &e) != 0) {
            continue;
        }
        if (S_ISREG(e.st_mode)) {
            ++n;
        } else if (S_ISDIR(e.st_mode)) {
            n += distinct_entries(entry.path(), seen);
        }
    }
    return n;
}

// Runs `work` in a child process with a private mount namespace, so that its mounts vanish with
// it. "skip: ..." when mounting is not permitted here; no value when the child failed.
std::optional<std::string> with_private_mounts(const std::function<std::string()>& work) {
    return ostrel::test::in_forked_child([&] {
        if (::unshare(CLONE_NEWNS) != 0) {
            return std::string("skip: no private mount namespace: ") + std::strerror(errno);
        }
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("skip: mounts can't be made private: ") + std::strerror(errno);
        }
        return work();
    });
}

bool bind(const fs::path& from, const fs::path& to) {
    return ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// One physical file reached through a bind mount is one file, not a duplicate group with
// itself; a bind mount of a parent inside its child ends; a volume's trash folders are not
// scanned. Each summary agrees with a brute-force count of distinct directory entries.
TEST_F(CommandLine, BindMountsAndVolumeTrashAreScannedOnce) {
    struct Case {
        const char* name;
        std::function<std::string(const fs::path&)> setup; // "" when ready, else why not
        std::string summary;
        bool brute; // the count is the brute-force count (else the trash makes it differ)
    };
    const std::string one = pattern(1000, 3);
    const std::vector<Case> cases = {
        {"a folder and a bind mount of it in one root",
         [&](const fs::path& t) {
             write_file(t / "a/x.bin", one);
             fs::create_directories(t / "b");
             return bind(t / "a", t / "b") ? "" : std::string("bind mount refused");
         },
         "files=1 duplicate_groups=0 wasted=0", true},
        {"a bind mount of a folder deeper in its own root",
         [&](const fs::path& t) {
             write_file(t / "a/deep/x.bin", one);
             write_file(t / "a/deep/y.bin", one); // a real copy still groups
             fs::create_directories(t / "m");
             return bind(t / "a/deep", t / "m") ? "" : std::string("bind mount refused");
         },
         "files=2 duplicate_groups=1 wasted=1000", true},
        {"a bind mount of the root inside its child",
         [&](const fs::path& t) {
             write_file(t / "c/x.bin", one);
             fs::create_directories(t / "c/inner");
             return bind(t, t / "c/inner") ? "" : std::string("bind mount refused");
         },
         "files=1 duplicate_groups=0 wasted=0", true},
        {"a volume's trash folders hold copies",
         [&](const fs::path& t) {
             fs::create_directories(t / "vol");
             if (::mount("tmpfs", (t / "vol").c_str(), "tmpfs", 0, "size=4m") != 0) {
                 return std::string("tmpfs refused");
             }
             write_file(t / "vol/live.bin", one);
             write_file(t / "vol/.Trash-0/files/live.bin", one);
             write_file(t / "vol/.Trash/0/files/live.bin", one);
             write_file(t / "vol/.Trash/keep.bin", "k");        // not a user's folder: scanned
             write_file(t / "vol/sub/.Trash-0/inner.bin", "i"); // not at the top: scanned
             return std::string();
         },
         "files=3 duplicate_groups=0 wasted=0\nfiles=0 duplicate_groups=0 wasted=0\n"
         "files=0 duplicate_groups=0 wasted=0\nfiles=1 duplicate_groups=0 wasted=0",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path tree = root_ / "mounts";
        const auto out = with_private_mounts([&]() -> std::string {
            fs::create_directories(tree);
            if (const std::string why = c.setup(tree); !why.empty()) {
                return "skip: " + why;
            }
            Outcome o = run({"--scan", tree.string()});
            if (!c.brute) {
                // The trash folders given as roots themselves, and one that is not at the top.
                for (const char* root : {"vol/.Trash-0", "vol/.Trash/0", "vol/sub/.Trash-0"}) {
                    const Outcome more = run({"--scan", (tree / root).string()});
                    o.out += more.out + more.err;
                }
            }
            std::set<std::pair<dev_t, ino_t>> seen;
            return std::to_string(o.status) + "|" + std::to_string(distinct_entries(tree, seen)) +
                   "|" + o.out + o.err;
        });
        // The mounts went with the child; the tree itself is ours to remove.
        std::error_code ignored;
        fs::remove_all(tree, ignored);
        ASSERT_TRUE(out.has_value()) << "the child failed";
        if (out->rfind("skip: ", 0) == 0) {
            std::cout << "[  SKIPPED ] " << c.name << ": " << out->substr(6) << "\n";
            continue;
        }
        const auto bar = out->find('|'), bar2 = out->find('|', bar + 1);
        EXPECT_EQ(out->substr(0, bar), "0");
        EXPECT_EQ(out->substr(bar2 + 1), c.summary + "\n");
        if (c.brute) {
            const std::string files = "files=" + out->substr(bar + 1, bar2 - bar - 1) + " ";
            EXPECT_EQ(out->substr(bar2 + 1, files.size()), files);
        }
    }
}

TEST_F(CommandLine, EveryOtherCommandLineOpensTheWindow) {
    const std::string folder = (root_ / "work").string();
    const std::vector<std::vector<std::string>> cases{
        {},
        {"--scan"},
        {folder, "--scan"},
        {"--SCAN", folder},
        {"-scan", folder},
        {"--scan=" + folder},
        {" --scan", folder},
        {"x", "--scan", folder},
    };
    // Started together: a window stays up, a scan of an empty folder ends within milliseconds.
    std::vector<std::unique_ptr<Child>> children;
    for (const auto& args : cases) {
        children.push_back(std::make_unique<Child>(exe_, args, root_ / "work", environment()));
    }
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string shown;
        for (const auto& word : cases[i]) {
            shown += "[" + word + "] ";
        }
        SCOPED_TRACE(shown);
        const Outcome outcome = children[i]->finish(deadline);
        EXPECT_TRUE(outcome.still_running)
            << "exited with status " << outcome.status << ": " << outcome.err;
        EXPECT_EQ(outcome.out.find("files="), std::string::npos) << outcome.out;
    }
}

// The scan starts without the window: the loader brings in neither the window's module nor Qt,
// nor the ICU data that Qt would map, only what the scan itself needs.
TEST_F(CommandLine, ScanLoadsNeitherTheWindowNorQt) {
    write_file(root_ / "work/a", "same");
    write_file(root_ / "work/b", "same");
    expect_summary(run({"--scan", (root_ / "work").string()}, {}, loader_report()),
                   "files=2 duplicate_groups=1 wasted=4");
    const std::string report = loaded();
    // The report is there and complete enough to name the scan's own hashing library.
    EXPECT_NE(report.find("libcrypto"), std::string::npos) << report;
    for (const std::string& name :
         {std::string("libQt"), std::string("libicu"), window_.filename().string()}) {
        EXPECT_EQ(report.find(name), std::string::npos) << name << " loaded:\n" << report;
    }
}

// The window is the module beside the executable, and it brings Qt with it.
TEST_F(CommandLine, TheWindowIsTheModuleBesideTheProgram) {
    Child child(exe_, {}, root_ / "work", environment(loader_report()));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (loaded().find("libQt6Widgets") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    const Outcome outcome = child.finish(std::chrono::steady_clock::now() + 500ms);
    EXPECT_TRUE(outcome.still_running) << outcome.status << ": " << outcome.err;
    const std::string report = loaded();
    EXPECT_NE(report.find("file=" + window_.string()), std::string::npos) << report;
    EXPECT_NE(report.find("libQt6Widgets"), std::string::npos) << report;
}

// A window module that is missing or broken ends the program with status 1 and the reason,
// before any window. The module is never looked for anywhere but beside the executable: copies
// in the working folder and on the library path are left alone. The scan still works without it.
TEST_F(CommandLine, AWindowModuleThatCannotBeLoadedIsReported) {
    const fs::path decoys = root_ / "libs";
    fs::create_directories(decoys);
    fs::copy_file(OSTREL_WINDOW, decoys / window_.filename());
    fs::copy_file(OSTREL_WINDOW, root_ / "work" / window_.filename());
    write_file(root_ / "tree/a", "same");
    write_file(root_ / "tree/b", "same");

    struct Case {
        const char* name;
        std::function<void()> set_up;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"missing", [&] { fs::remove(window_); }, "No such file"},
        {"not a library", [&] { write_file(window_, "not a library"); }, ""},
        {"a library without the window",
         [&] {
             fs::remove(window_);
             fs::copy_file(FAILING_READDIR, window_);
         },
         "has no ostrel_window_main"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove(window_, ignored);
        fs::copy_file(OSTREL_WINDOW, window_);
        c.set_up();
        const Outcome outcome = run(
            {}, {}, {"LD_LIBRARY_PATH=" + decoys.string() + ":" + (root_ / "work").string()}, 10s);
        EXPECT_FALSE(outcome.still_running) << "a window opened";
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err.rfind(
                      "OstrelDiskCleaner: the window cannot be opened: " + window_.string(), 0),
                  0u)
            << outcome.err;
        EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
        EXPECT_TRUE(!outcome.err.empty() && outcome.err.back() == '\n');
        expect_summary(run({"--scan", (root_ / "tree").string()}),
                       "files=2 duplicate_groups=1 wasted=4");
    }
}

} // namespace
