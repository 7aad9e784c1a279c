#include "trash/recycle_sink.h"

namespace ostrel {

bool RecycleSink::pre_delete(std::uint32_t flags) {
    asked_ = true;
    if ((flags & RECYCLE_IF_POSSIBLE) == 0) {
        refused_ = true;
    }
    return !refused_;
}

void RecycleSink::post_delete(long result, const path_text& newly_created) {
    posted_ = true;
    result_ = result;
    created_ = newly_created;
}

std::optional<std::string> RecycleSink::outcome(long performed, bool aborted, bool still_in_place,
                                                path_text& landed) const {
    landed.clear();
    if (refused_) {
        return "The Recycle Bin can't take this file (it would have been deleted for good); it was "
               "left in place.";
    }
    if (!asked_ || aborted || performed < 0 || !posted_ || result_ < 0) {
        if (still_in_place) {
            return "The file could not be moved to the Recycle Bin; it was left in place.";
        }
    }
    if (still_in_place) {
        // The shell can report a recycle that never happened.
        return "The Recycle Bin reported success, but the file is still in its place.";
    }
    if (created_.empty()) {
        // Gone, but not into the bin: this is what the refusal above exists to prevent, and it
        // must never be told as a move.
        return "The file left its place but the Recycle Bin holds no item for it.";
    }
    landed = created_;
    return std::nullopt;
}

} // namespace ostrel
