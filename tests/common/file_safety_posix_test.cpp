// What the settings store and the file writer do with the odd things a shared or hostile folder
// may hold where they expect a plain file: links, pipes, devices, private permission bits.
#include "../core/temp_tree.h"
#include "common/atomic_file.h"
#include "common/settings.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::TempTree;
using test::write_file;

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// The bits a file gets that nothing else decides: 0666 less the umask.
mode_t default_mode() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

TEST(FileWriter, KeepsTheFormerFilesPermissionBits) {
    TempTree t;
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}, mode_t{0444}}) {
        SCOPED_TRACE(mode);
        const fs::path file = t.path("private.csv");
        write_file(file, "old");
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        ASSERT_EQ(write_file_atomically(file.native(), "new"), Written::ok);
        EXPECT_EQ(read_file(file), "new");
        EXPECT_EQ(mode_of(file), mode);
        fs::remove(file);
    }
    // A new file gets the default, which a chmod'ed former file must not leak into.
    const fs::path fresh = t.path("fresh.csv");
    ASSERT_EQ(write_file_atomically(fresh.native(), "x"), Written::ok);
    EXPECT_EQ(mode_of(fresh), default_mode());
}

TEST(FileWriter, RefusesALinkAndLeavesItAndItsTargetAlone) {
    TempTree t;
    const fs::path victim = t.path("victim");
    write_file(victim, "precious");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    struct Case {
        const char* what;
        fs::path target;
    };
    const Case cases[] = {{"a link to a file", victim}, {"a dangling link", t.path("nowhere")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path link = t.path("out.csv");
        fs::create_symlink(c.target, link);
        EXPECT_EQ(write_file_atomically(link.native(), "overwritten"), Written::link);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), c.target);
        EXPECT_FALSE(fs::exists(t.path("nowhere")));
        fs::remove(link);
    }
    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_EQ(mode_of(victim), 0600u);
    EXPECT_EQ(test::everything_below(t.root()).size(), 1u) << "no temporary file left";
}

class SettingsFile : public ::testing::Test {
protected:
    fs::path dir() const { return t.path("data"); }
    fs::path file() const { return dir() / "settings.json"; }
    void SetUp() override { fs::create_directories(dir()); }
    TempTree t;
};

TEST_F(SettingsFile, SavingKeepsAPrivateFilePrivate) {
    write_file(file(), R"({"theme": "light"})");
    ASSERT_EQ(::chmod(file().c_str(), 0600), 0);
    Settings s(dir());
    s["language"] = "en";
    EXPECT_EQ(s.save(), Written::ok);
    EXPECT_EQ(mode_of(file()), 0600u);
    EXPECT_EQ(Settings(dir()).language(), "en");
}

// A link in the settings' place is neither followed to read nor replaced nor written through:
// the defaults apply, and a save says so and changes nothing.
TEST_F(SettingsFile, ALinkIsNeitherReadNorWrittenThrough) {
    const fs::path target = t.path("elsewhere.json");
    write_file(target, R"({"theme": "light"})");
    fs::create_symlink(target, file());
    Settings s(dir());
    EXPECT_EQ(s.map, DEFAULTS());
    s["language"] = "fr";
    EXPECT_EQ(s.save(), Written::link);
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(read_file(target), R"({"theme": "light"})");
}

// Neither a pipe nor a link to an endless device may hold up the start: both give the defaults
// at once. An unfixed loader waits for a writer on the pipe, so a helper thread plays one after a
// while, to turn a hang into a failure.
TEST_F(SettingsFile, APipeOrADeviceGivesTheDefaultsAtOnce) {
    struct Case {
        const char* what;
        void (*make)(const fs::path& file);
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
        {"a link to a FIFO",
         [](const fs::path& f) {
             const fs::path fifo = f.parent_path() / "fifo";
             ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             fs::create_symlink(fifo, f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir());
        fs::create_directories(dir());
        c.make(file());
        std::atomic<bool> loaded{false};
        std::thread rescuer([&] {
            const auto give_up = std::chrono::steady_clock::now() + 3s;
            while (!loaded && std::chrono::steady_clock::now() < give_up) {
                std::this_thread::sleep_for(20ms);
            }
            while (!loaded) {
                const int fd = ::open(file().c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ::close(fd);
                }
                std::this_thread::sleep_for(20ms);
            }
        });
        const auto start = std::chrono::steady_clock::now();
        Settings s(dir());
        const auto took = std::chrono::steady_clock::now() - start;
        loaded = true;
        rescuer.join();
        EXPECT_LT(took, 2s);
        EXPECT_EQ(s.map, DEFAULTS());
    }
}

// A probe file name planted as a link, to another file or to nowhere: the target is never
// written, nothing is created through the link, and the folder is still used.
TEST(DataFolderProbe, APlantedLinkIsNeverWrittenThrough) {
    TempTree t;
    const fs::path victim = t.path("victim");
    write_file(victim, "precious");
    const fs::path base = t.path("app");
    fs::create_directories(base / "data");
    fs::create_symlink(victim, base / "data" / ".w");
    fs::create_symlink(t.path("created"), base / "data" / ".w-0");
    EXPECT_EQ(data_dir(base), base / "data");
    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_FALSE(fs::exists(t.path("created")));
    EXPECT_TRUE(fs::is_symlink(base / "data" / ".w"));
    EXPECT_EQ(test::everything_below(base / "data").size(), 2u) << "the probe is removed";
}

} // namespace
} // namespace ostrel
