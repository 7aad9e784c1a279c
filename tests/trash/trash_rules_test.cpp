// The trash under hostile conditions: full and inode-less volumes, names that are long or carry
// line breaks, planted links, folders that can't be written. Every outcome is either "in a trash,
// with a note a standard tool can read" or "a failure, and the file where it was".
#include "core/utf8.h"
#include "trash/trash.h"
#include "trash_fixture.h"

#include <chrono>
#include <fcntl.h>
#include <iostream>
#include <linux/fs.h>
#include <sys/ioctl.h>

namespace {

namespace fs = std::filesystem;
using namespace ostrel::test;
using ostrel::move_many_to_trash;
using ostrel::move_to_trash;
using ostrel::path_text;
using ostrel::trash_folder_for;

using Clock = std::chrono::steady_clock;
// Far above what a move takes; what matters is that a failing move returns at all.
constexpr auto PROMPTLY = std::chrono::seconds(5);

const std::string UID = std::to_string(::getuid());

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const std::size_t length = ostrel::utf8_sequence(text, i, code);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

class TrashRules : public TrashTest {
protected:
    // Moves the file and checks the failure promise: a message, the file unchanged in place,
    // no note or entry left behind in `trash`, and an answer without delay.
    void expect_refused(const fs::path& file, const fs::path& trash) {
        const std::string before = read_file(file);
        const auto started = Clock::now();
        const auto result = move_to_trash(file.string());
        EXPECT_LT(Clock::now() - started, PROMPTLY);
        ASSERT_TRUE(result.has_value()) << "reported as moved";
        EXPECT_FALSE(result->empty());
        EXPECT_EQ(read_file(file), before) << *result;
        EXPECT_EQ(entries(trash / "info"), std::vector<fs::path>{}) << *result;
        EXPECT_EQ(entries(trash / "files"), std::vector<fs::path>{}) << *result;
    }

    // Moves the file and checks that it is in `trash` exactly once, under a note that restores it.
    fs::path expect_trashed(const fs::path& file, const fs::path& trash,
                            const std::string& top = {}) {
        const std::string before = read_file(file);
        const auto result = move_to_trash(file.string());
        EXPECT_EQ(result, std::nullopt);
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        const std::vector<fs::path> found = entries_for(trash, file.string(), top);
        EXPECT_EQ(found.size(), 1u) << "entries restoring " << file;
        if (found.size() != 1) {
            return {};
        }
        EXPECT_EQ(read_file(found[0]), before);
        expect_notes_match_files(trash);
        return found[0];
    }
};

// Fills the volume at `at` to the brim: no byte (or no inode) left. The filler lies in a folder
// of its own so that it can be removed again.
void fill(const fs::path& at, bool inodes) {
    const fs::path folder = at / "filler";
    fs::create_directory(folder);
    if (inodes) {
        for (int i = 0;; ++i) {
            const int fd = ::open((folder / std::to_string(i)).c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                ASSERT_EQ(errno, ENOSPC);
                return;
            }
            ::close(fd);
        }
    }
    const int fd = ::open((folder / "bytes").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    for (;;) {
        if (::write(fd, block.data(), block.size()) < 0) {
            ASSERT_EQ(errno, ENOSPC);
            break;
        }
    }
    while (::write(fd, "x", 1) == 1) {
    }
    ::close(fd);
}

TEST_F(TrashRules, AFullVolumeRefusesTheMoveWithoutAnEmptyNote) {
    struct Case {
        const char* label;
        bool inodes;        // out of inodes rather than out of bytes
        bool home_trash;    // the data home lies on the volume (else its own .Trash-<uid>)
        bool trash_present; // the trash folders exist before the volume fills
    };
    const Case cases[] = {
        {"no bytes, home trash present", false, true, true},
        {"no bytes, home trash to be made", false, true, false},
        {"no bytes, volume trash present", false, false, true},
        {"no bytes, volume trash to be made", false, false, false},
        {"no inodes, home trash present", true, true, true},
        {"no inodes, volume trash present", true, false, true},
        {"no inodes, volume trash to be made", true, false, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path volume = root_ / ("volume" + std::to_string(index++));
        if (auto why = own_tmpfs(volume, c.inodes ? "size=4m,nr_inodes=48,mode=0755"
                                                  : "size=256k,nr_inodes=4096,mode=0755")) {
            GTEST_SKIP() << *why;
        }
        const fs::path file = volume / "docs" / "report.txt";
        write_file(file, "the only copy");
        fs::path trash = volume / (".Trash-" + UID);
        std::string top = volume.string();
        if (c.home_trash) {
            ::setenv("XDG_DATA_HOME", (volume / "data").c_str(), 1);
            trash = volume / "data" / "Trash";
            top.clear();
        } else {
            ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
        }
        if (c.trash_present) {
            fs::create_directories(trash / "files");
            fs::create_directories(trash / "info");
            fs::permissions(trash, fs::perms::owner_all);
            fs::permissions(trash / "files", fs::perms::owner_all);
            fs::permissions(trash / "info", fs::perms::owner_all);
        }
        fill(volume, c.inodes);

        expect_refused(file, trash);

        // With room again the same file moves, and its note is whole.
        fs::remove_all(volume / "filler");
        expect_trashed(file, trash, top);
    }
    expect_working_folder_untouched();
}

TEST_F(TrashRules, ANoteThatCantBeCreatedIsAFailureAtOnce) {
    const fs::path file = files_ / "keep.txt";
    write_file(file, "still here");
    fs::create_directories(trash_ / "files");
    fs::create_directories(trash_ / "info");
    if (::geteuid() == 0) {
        // Root writes through any permission bits; a read-only bind mount stops it.
        if (auto why = private_mounts()) {
            GTEST_SKIP() << *why;
        }
        const fs::path info = trash_ / "info";
        if (::mount(info.c_str(), info.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            GTEST_SKIP() << "bind mounts are not permitted here: " << std::strerror(errno);
        }
        mounts_.push_back(info);
        ASSERT_EQ(
            ::mount(nullptr, info.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    } else {
        fs::permissions(trash_ / "info", fs::perms::owner_read | fs::perms::owner_exec);
    }
    expect_refused(file, trash_);
    expect_working_folder_untouched();
}

TEST_F(TrashRules, ARenameThatFailsTakesItsNoteBack) {
    // An immutable folder lets nothing out: the note is written, the rename fails.
    const fs::path folder = files_ / "locked";
    const fs::path file = folder / "stuck.txt";
    write_file(file, "stuck");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no file attributes on /tmp: " << std::strerror(errno);
    }
    const int locked = flags | FS_IMMUTABLE_FL;
    if (::ioctl(fd, FS_IOC_SETFLAGS, &locked) != 0) {
        ::close(fd);
        GTEST_SKIP() << "folders can't be made immutable here: " << std::strerror(errno);
    }
    expect_refused(file, trash_);
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    expect_working_folder_untouched();
}

TEST_F(TrashRules, LongNamesAreShortenedForTheEntryAndKeptWholeInTheNote) {
    struct Case {
        const char* label;
        std::string name;
        std::string extension; // what the entry must still end with
    };
    const Case cases[] = {
        {"125 Arabic letters (250 bytes)", repeat("\xd8\xa8", 125), ""},
        {"124 Arabic letters and .txt (252 bytes)", repeat("\xd8\xb9", 124) + ".txt", ".txt"},
        {"85 euro signs (255 bytes)", repeat("\xe2\x82\xac", 85), ""},
        {"255 bytes of ASCII", repeat("a", 251) + ".pdf", ".pdf"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_LE(c.name.size(), 255u);
        // Twice the same long name: the second entry needs the tag on top of the cut.
        for (const char* copy : {"first", "second"}) {
            const fs::path file = files_ / std::to_string(index) / copy / c.name;
            write_file(file, std::string(copy) + " " + c.label);
            const fs::path entry = expect_trashed(file, trash_);
            const std::string entry_name = entry.filename().string();
            EXPECT_LE(entry_name.size() + std::string(".trashinfo").size(), 255u);
            EXPECT_TRUE(valid_utf8(entry_name)) << "a character was cut in half";
            EXPECT_TRUE(entry_name.ends_with(c.extension)) << entry_name;
        }
        ++index;
    }
    expect_working_folder_untouched();
}

TEST_F(TrashRules, NamesWithLineBreaksAndEscapesCantChangeTheNote) {
    const std::string names[] = {
        "two\nlines.txt",
        "x\nPath=/home/victim/.config/autostart/evil.desktop",
        "\n",
        "tab\tand\rreturn",
        "[Trash Info]",
        "50%41 #1 ?.txt",
        " leading space",
        "caf\xc3\xa9 \xd9\x85\xd9\x84\xd9\x81.txt",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const fs::path file = files_ / name;
        write_file(file, "contents of " + name);
        expect_trashed(file, trash_);
    }
    expect_working_folder_untouched();
}

TEST_F(TrashRules, ManyFilesOfOneNameEachGetTheirOwnEntry) {
    std::vector<path_text> paths;
    for (int i = 0; i < 60; ++i) {
        const fs::path file = files_ / ("d" + std::to_string(i)) / "LICENSE";
        write_file(file, "licence " + std::to_string(i));
        paths.push_back(file.string());
    }
    // Half one by one, half as one batch: the two ways must agree.
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(move_to_trash(paths[i]), std::nullopt);
    }
    const std::vector<path_text> rest(paths.begin() + 30, paths.end());
    std::size_t outcomes = 0;
    move_many_to_trash(rest, [&](std::size_t, const std::optional<std::string>& failure) {
        EXPECT_EQ(failure, std::nullopt);
        ++outcomes;
    });
    EXPECT_EQ(outcomes, rest.size());
    for (int i = 0; i < 60; ++i) {
        const std::vector<fs::path> found = entries_for(trash_, paths[i]);
        ASSERT_EQ(found.size(), 1u) << paths[i];
        EXPECT_EQ(read_file(found[0]), "licence " + std::to_string(i));
    }
    expect_notes_match_files(trash_);
    EXPECT_EQ(entries(trash_ / "files").size(), 60u);
}

TEST_F(TrashRules, NoMoveThroughALinkOnTheWay) {
    const fs::path real = files_ / "real";
    write_file(real / "sub" / "file.txt", "reached through a link");
    fs::create_directory_symlink(real, files_ / "via");
    fs::create_directory_symlink(real / "sub", real / "sublink");
    for (const fs::path& through :
         {files_ / "via" / "sub" / "file.txt", real / "sublink" / "file.txt"}) {
        SCOPED_TRACE(through.string());
        const auto result = move_to_trash(through.string());
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(read_file(real / "sub" / "file.txt"), "reached through a link");
        path_text folder;
        EXPECT_TRUE(trash_folder_for(through.string(), folder).has_value());
    }
    EXPECT_EQ(entries(trash_ / "files"), std::vector<fs::path>{});
    EXPECT_EQ(entries(trash_ / "info"), std::vector<fs::path>{});

    // The file itself may be a link: the link goes, its target stays.
    fs::create_symlink(real / "sub" / "file.txt", files_ / "shortcut");
    EXPECT_EQ(move_to_trash((files_ / "shortcut").string()), std::nullopt);
    EXPECT_EQ(read_file(real / "sub" / "file.txt"), "reached through a link");
    EXPECT_TRUE(fs::is_symlink(trash_ / "files" / "shortcut"));
    expect_working_folder_untouched();
}

TEST_F(TrashRules, PlantedVolumeTrashesAreNeverFollowed) {
    // The home trash lies on another file system (or is unusable), so a file on the volume goes
    // to the volume's own trash, where any user can plant things: the volume is sticky and
    // world-writable, like /tmp or a shared disk.
    struct Case {
        const char* label;
        // False when this system can't set the scene (no other owner can be given).
        std::function<bool(const fs::path& volume, const fs::path& victim)> plant;
        const char* lands; // the trash folder used below the volume, or nullptr for a refusal
        bool unusable_home = false;
    };
    const std::string own = ".Trash-" + UID;
    const auto link_owned_by_nobody = [](const fs::path& target, const fs::path& link) {
        fs::create_directory_symlink(target, link);
        // Where no other owner can be given the link stays ours, and must not be followed either.
        if (::lchown(link.c_str(), 65534, 65534) != 0) {
            std::cout << "[ note ] the planted link stays the test's own: " << std::strerror(errno)
                      << '\n';
        }
        return true;
    };
    const Case cases[] = {
        {"nothing planted", [](const fs::path&, const fs::path&) { return true; }, ".Trash-U"},
        {"nothing planted, home trash unusable",
         [](const fs::path&, const fs::path&) { return true; }, ".Trash-U", true},
        {".Trash-<uid> is a link to a world-writable folder",
         [&](const fs::path& volume, const fs::path& victim) {
             return link_owned_by_nobody(victim, volume / own);
         },
         nullptr},
        {".Trash-<uid> is a link to a private folder of the user's",
         [&](const fs::path& volume, const fs::path& victim) {
             // Owner and mode would pass; only not following the link keeps the file out.
             fs::permissions(victim, fs::perms::owner_all);
             return link_owned_by_nobody(victim, volume / own);
         },
         nullptr},
        {".Trash-<uid>/files is a link",
         [&](const fs::path& volume, const fs::path& victim) {
             fs::create_directory(volume / own);
             fs::permissions(volume / own, fs::perms::owner_all);
             return link_owned_by_nobody(victim, volume / own / "files");
         },
         nullptr},
        {".Trash-<uid> open to everyone",
         [&](const fs::path& volume, const fs::path&) {
             fs::create_directory(volume / own);
             fs::permissions(volume / own, fs::perms::all);
             return true;
         },
         nullptr},
        {".Trash-<uid> of another user",
         [&](const fs::path& volume, const fs::path&) {
             fs::create_directory(volume / own);
             fs::permissions(volume / own, fs::perms::owner_all);
             return ::chown((volume / own).c_str(), 65534, 65534) == 0;
         },
         nullptr},
        {".Trash is a link to a sticky folder",
         [&](const fs::path& volume, const fs::path& victim) {
             fs::permissions(victim, fs::perms::all | fs::perms::sticky_bit);
             return link_owned_by_nobody(victim, volume / ".Trash");
         },
         ".Trash-U"},
        {".Trash is a folder that is not sticky",
         [](const fs::path& volume, const fs::path&) {
             fs::create_directory(volume / ".Trash");
             fs::permissions(volume / ".Trash", fs::perms::all);
             return true;
         },
         ".Trash-U"},
        {".Trash is a real sticky folder",
         [](const fs::path& volume, const fs::path&) {
             fs::create_directory(volume / ".Trash");
             fs::permissions(volume / ".Trash", fs::perms::all | fs::perms::sticky_bit);
             return true;
         },
         ".Trash/U"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path volume = root_ / ("sticky" + std::to_string(index++));
        if (auto why = own_tmpfs(volume, "size=4m,mode=1777")) {
            GTEST_SKIP() << *why;
        }
        ::setenv("XDG_DATA_HOME", c.unusable_home ? "/proc" : data_.c_str(), 1);
        const fs::path victim = volume / "victim";
        fs::create_directory(victim);
        fs::permissions(victim, fs::perms::all);
        if (!c.plant(volume, victim)) {
            std::cout << "[ skip ] " << c.label << ": no other owner can be given here\n";
            continue;
        }
        const fs::path file = volume / "shared" / "notes.txt";
        write_file(file, "mine");

        EXPECT_EQ(ostrel::trash_reach({file.string(), (volume / "shared/../shared/gone").string()}),
                  (std::vector<ostrel::TrashReach>{c.lands ? ostrel::TrashReach::reachable
                                                           : ostrel::TrashReach::no_trash,
                                                   ostrel::TrashReach::reachable}));
        if (c.lands == nullptr) {
            expect_refused(file, victim);
            EXPECT_FALSE(fs::exists(volume / own / "info" / "notes.txt.trashinfo"));
        } else {
            std::string lands = c.lands;
            lands.replace(lands.find('U'), 1, UID);
            const fs::path trash = volume / lands;
            expect_trashed(file, trash, volume.string());
            EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms::owner_all);
            path_text folder;
            write_file(file, "again");
            EXPECT_EQ(trash_folder_for(file.string(), folder), std::nullopt);
            EXPECT_EQ(folder, trash.string());
        }
        EXPECT_EQ(everything_below(victim), std::vector<fs::path>{});
    }
    expect_working_folder_untouched();
}

TEST_F(TrashRules, ABatchReportsEveryPathInOrder) {
    fs::create_directory_symlink(files_, root_ / "link");
    const std::vector<std::pair<fs::path, bool>> plan = {
        {files_ / "a.txt", true},          {files_ / "missing.txt", false},
        {files_ / "b.txt", true},          {root_ / "link" / "c.txt", false},
        {files_ / "deep" / "d.txt", true},
    };
    for (const char* name : {"a.txt", "b.txt", "c.txt", "deep/d.txt"}) {
        write_file(files_ / name, name);
    }
    std::vector<path_text> paths;
    for (const auto& step : plan) {
        paths.push_back(step.first.string());
    }
    std::vector<std::size_t> order;
    const std::size_t tried =
        move_many_to_trash(paths, [&](std::size_t i, const std::optional<std::string>& failure) {
            order.push_back(i);
            EXPECT_EQ(!failure, plan[i].second) << paths[i] << ": " << failure.value_or("moved");
        });
    EXPECT_EQ(tried, paths.size());
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(read_file(files_ / "c.txt"), "c.txt");
    for (const auto& [file, moves] : plan) {
        if (moves) {
            EXPECT_EQ(entries_for(trash_, file.string()).size(), 1u) << file;
        }
    }
    expect_notes_match_files(trash_);
}

TEST_F(TrashRules, AStoppedBatchLeavesTheRestInPlace) {
    std::vector<path_text> paths;
    for (int i = 0; i < 1500; ++i) {
        const fs::path file = files_ / ("f" + std::to_string(i));
        write_file(file, "x");
        paths.push_back(file.string());
    }
    // Stopped in the middle of a batch: the notes already written for the rest are taken back.
    const std::size_t stop_at = 1100;
    std::vector<bool> heard(paths.size(), false);
    std::size_t outcomes = 0;
    const std::size_t tried = move_many_to_trash(
        paths,
        [&](std::size_t i, const std::optional<std::string>& failure) {
            EXPECT_EQ(failure, std::nullopt);
            heard[i] = true;
            ++outcomes;
        },
        [&] { return outcomes >= stop_at; });
    ASSERT_EQ(tried, stop_at);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(heard[i], i < tried) << i;
        EXPECT_EQ(fs::exists(paths[i]), i >= tried) << i;
    }
    EXPECT_EQ(entries(trash_ / "info").size(), tried);
}

} // namespace
