// What the trash tests share: a private home and working folder per test, a strict reader of
// .trashinfo notes, and small file systems mounted in a private mount namespace.
#pragma once

#include "../core/posix_fixture.h"
#include "../core/temp_tree.h"
#include "core/types.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ostrel::test {

namespace fs = std::filesystem;

// The record a scan would make of the file now.
inline FileInfo scanned(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    FileInfo info;
    info.path = path.string();
    info.size = static_cast<std::int64_t>(st.st_size);
    info.mtime =
        static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    info.id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return info;
}

inline std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        found.push_back(entry.path());
    }
    return found;
}

inline fs::path make_temp(const std::string& base) {
    std::string name = base + "/ostrel-trash-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
        return {};
    }
    return name;
}

// A .trashinfo note as a standard trash tool must be able to read it: the "[Trash Info]" line,
// then exactly one Path= and one DeletionDate= line, nothing else, every line ended by "\n".
// Path= holds only URI path characters and %XX escapes; DeletionDate= is YYYY-MM-DDThh:mm:ss.
struct Note {
    std::string path; // decoded
    std::string date;
};

inline int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

inline std::optional<Note> parse_note(const std::string& text, std::string& why) {
    if (text.empty() || text.back() != '\n') {
        why = "empty or not ended by a newline";
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (lines.size() != 3 || lines[0] != "[Trash Info]") {
        why = "not exactly a header and two keys";
        return std::nullopt;
    }
    Note note;
    bool have_path = false;
    bool have_date = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("Path=", 0) == 0 && !have_path) {
            have_path = true;
            const std::string value = line.substr(5);
            if (value.empty()) {
                why = "empty Path=";
                return std::nullopt;
            }
            for (std::size_t k = 0; k < value.size(); ++k) {
                const char c = value[k];
                if (c == '%') {
                    const int high = k + 2 < value.size() ? hex_digit(value[k + 1]) : -1;
                    const int low = k + 2 < value.size() ? hex_digit(value[k + 2]) : -1;
                    if (high < 0 || low < 0) {
                        why = "bad escape in Path=";
                        return std::nullopt;
                    }
                    note.path += static_cast<char>(high * 16 + low);
                    k += 2;
                } else if (std::isalnum(static_cast<unsigned char>(c)) ||
                           std::strchr("/-_.~!$&'()*+,;=:@", c) != nullptr) {
                    note.path += c;
                } else {
                    why = std::string("unescaped byte in Path=: ") + c;
                    return std::nullopt;
                }
            }
        } else if (line.rfind("DeletionDate=", 0) == 0 && !have_date) {
            have_date = true;
            note.date = line.substr(13);
            static const char SHAPE[] = "dddd-dd-ddTdd:dd:dd";
            bool shaped = note.date.size() == sizeof SHAPE - 1;
            for (std::size_t k = 0; shaped && k < note.date.size(); ++k) {
                shaped = SHAPE[k] == 'd' ? std::isdigit(static_cast<unsigned char>(note.date[k]))
                                         : note.date[k] == SHAPE[k];
            }
            std::tm parts{};
            if (!shaped || ::strptime(note.date.c_str(), "%Y-%m-%dT%H:%M:%S", &parts) == nullptr) {
                why = "bad DeletionDate=";
                return std::nullopt;
            }
            parts.tm_isdst = -1;
            const double off = std::difftime(std::mktime(&parts), std::time(nullptr));
            if (off > 120 || off < -120) {
                why = "DeletionDate= is not the local time of the move: " + note.date;
                return std::nullopt;
            }
        } else {
            why = "unexpected line: " + line;
            return std::nullopt;
        }
    }
    return note;
}

// The trash entries (files/<entry> with info/<entry>.trashinfo) whose note restores to
// `original`; `top` is the folder a relative Path= starts from (empty for the home trash).
inline std::vector<fs::path> entries_for(const fs::path& trash, const std::string& original,
                                         const std::string& top = {}) {
    std::vector<fs::path> found;
    for (const fs::path& note_path : entries(trash / "info")) {
        std::string why;
        const std::optional<Note> note = parse_note(read_file(note_path), why);
        EXPECT_TRUE(note) << note_path << ": " << why;
        if (!note) {
            continue;
        }
        const std::string restored =
            top.empty() ? note->path : (top == "/" ? "/" : top + "/") + note->path;
        if (top.empty()) {
            EXPECT_EQ(note->path.front(), '/') << "the home trash needs absolute paths";
        }
        if (restored == original) {
            std::string name = note_path.filename().string();
            name.resize(name.size() - std::string(".trashinfo").size());
            found.push_back(trash / "files" / name);
        }
    }
    return found;
}

// Every note below `trash`/info has a moved file, and every moved file a note.
inline void expect_notes_match_files(const fs::path& trash) {
    std::vector<std::string> notes;
    std::vector<std::string> files;
    for (const fs::path& note : entries(trash / "info")) {
        std::string name = note.filename().string();
        ASSERT_TRUE(name.size() > 10 && name.ends_with(".trashinfo")) << note;
        name.resize(name.size() - 10);
        notes.push_back(name);
    }
    for (const fs::path& file : entries(trash / "files")) {
        files.push_back(file.filename().string());
    }
    std::sort(notes.begin(), notes.end());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(notes, files);
}

inline std::optional<std::string> mount_tmpfs(const fs::path& at, const std::string& options) {
    if (auto why = private_mounts()) {
        return why;
    }
    fs::create_directories(at);
    if (::mount("ostrel-test", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        return "mounting a tmpfs is not permitted here: " + std::string(std::strerror(errno));
    }
    return std::nullopt;
}

inline void unmount(const fs::path& at) {
    ::umount2(at.c_str(), MNT_DETACH);
}

// A private HOME, data home and working folder per test, with the environment put back after.
class TrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = make_temp("/tmp");
        ASSERT_FALSE(root_.empty());
        // HOME on the same file system as the files, so the home trash is the one that applies;
        // the data folder under it does not exist yet.
        home_ = root_ / "home";
        data_ = home_ / "not yet" / "data";
        trash_ = data_ / "Trash";
        cwd_ = root_ / "cwd";
        files_ = root_ / "files";
        fs::create_directories(home_);
        fs::create_directories(cwd_);
        fs::create_directories(files_);
        saved_cwd_ = fs::current_path();
        fs::current_path(cwd_);
        save_env("HOME");
        save_env("XDG_DATA_HOME");
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
    }

    void TearDown() override {
        fs::current_path(saved_cwd_);
        for (const auto& [name, value] : saved_env_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) {
            unmount(*it);
        }
        std::error_code ignored;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }

    void save_env(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        saved_env_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    // A tmpfs of the test's own below root_, unmounted at the end; nothing when it worked.
    std::optional<std::string> own_tmpfs(const fs::path& at, const std::string& options) {
        auto why = mount_tmpfs(at, options);
        if (!why) {
            mounts_.push_back(at);
        }
        return why;
    }

    // The trash must never leave traces in the working folder (Qt's known misplacement).
    void expect_working_folder_untouched() {
        EXPECT_EQ(everything_below(cwd_), std::vector<fs::path>{});
    }

    fs::path root_, home_, data_, trash_, cwd_, files_, saved_cwd_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
    std::vector<fs::path> mounts_;
};

} // namespace ostrel::test
