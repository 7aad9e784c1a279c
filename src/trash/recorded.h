// The trash with the clean-up history kept around it: every file a move takes is written in the
// history before its rename and settled after it, batch by batch, and a restore sets the state
// of each file it brings back or finds gone.
#pragma once

#include "common/history.h"
#include "trash/trash.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace ostrel {

struct RestoreSummary {
    std::int64_t restored = 0;
    std::int64_t restored_bytes = 0;
    std::int64_t taken = 0;
    std::int64_t gone = 0;
    std::int64_t failed = 0;
    // Beside each failure: the system's code behind it (0 where none), for the user's language.
    std::vector<long> failed_codes;
};

class RecordedTrash {
public:
    explicit RecordedTrash(History& history, Trash trash = {}) : history_(history), trash_(trash) {}

    // The checked move of one clean-up (a CheckedBatch), every file recorded.
    std::size_t move(const MoveOrder& order, const MoveReport& done,
                     const std::function<bool()>& stop = {});
    // The clean-up the last move recorded; 0 when none was.
    std::int64_t cleanup() const { return cleanup_; }

    // Puts the files of these rows back; rows no longer in the trash are left as they are.
    RestoreSummary restore(const std::vector<std::int64_t>& rows);

    // At start: every row a crash left "moving" is settled by where its file is, and every
    // clean-up left open is closed. Returns how many rows it settled.
    std::size_t settle();

private:
    History& history_;
    Trash trash_;
    std::int64_t cleanup_ = 0;
};

// The deepest of `roots` that holds `path` (links in and above it are the user's own); empty for
// none.
path_text deepest_root(const path_text& path, const std::vector<path_text>& roots);

} // namespace ostrel
