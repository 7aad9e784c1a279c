// Makes saving a settings file fail for as long as the blocker lives, in a way that holds for
// root too and leaves the former file readable. Platform pieces: save_blocker_posix.cpp,
// save_blocker_win.cpp.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace ostrel {

class SaveBlocker {
public:
    // `file` is the settings file, which must exist already.
    explicit SaveBlocker(const std::filesystem::path& file);
    ~SaveBlocker(); // lifts the obstacle
    SaveBlocker(const SaveBlocker&) = delete;
    SaveBlocker& operator=(const SaveBlocker&) = delete;

    // Empty when saving is blocked now; otherwise why it could not be, for a skip message.
    const std::string& failure() const { return failure_; }

private:
    std::string failure_;
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

} // namespace ostrel
