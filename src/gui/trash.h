// The real move-to-trash operation handed to recycle().
#pragma once

#include "core/keep.h"
#include "core/types.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Moves one file (absolute, normalised, native form) to the Recycle Bin / Trash. Returns nothing
// on success, else the failure's message. It never deletes: on every failure the file is still
// where it was.
std::optional<std::string> move_to_trash(const path_text& path);

// Whether a trash will take a file at all, known before anything is moved.
enum class TrashReach {
    reachable,
    no_trash, // its volume has no Recycle Bin (Windows) or no usable trash (POSIX)
    too_long, // Windows: its path is too long for the Recycle Bin, with no short spelling that fits
};

// One answer per path, in order; the system is asked once per volume, and nothing is made on
// disk to answer. Files that are not reachable are never handed to move_to_trash. `roots` are
// the scanned roots, reached through the links in their own paths as a move reaches them.
std::vector<TrashReach> trash_reach(const std::vector<path_text>& paths,
                                    const std::vector<path_text>& roots = {});

// Test seam: where given, answers for every path instead of the system.
using TrashReachHook = std::function<TrashReach(const path_text& path)>;
std::vector<TrashReach> trash_reach(const std::vector<path_text>& paths,
                                    const TrashReachHook& answer,
                                    const std::vector<path_text>& roots = {});

// move_to_trash for many files, in order, with the same promises for each. On Linux the trash
// notes of a batch (up to 2,048 files or 0.15 s of work) go to disk with one flush
// instead of one per file, so that many small moves are not bound by the disk's flush time.
// `done` hears each path's outcome once, in order, right after that file's move. `stop` is asked
// before each file's move; when it answers true that file and all after it stay put, and the
// call returns how many paths it tried.
std::size_t move_many_to_trash(const std::vector<path_text>& paths, const TrashOutcome& done,
                               const std::function<bool()>& stop = {});

// The checked move of the window: each file is looked at right before its own move, on the
// folder it is moved from, against what the scan recorded, and is left in place (changed) unless
// it is still that file and a copy of its group that stays is still the scanned one; after the
// move that copy is looked at again, and where it went too (one file under two paths) the file
// is put back at once (same_file). `done` hears each outcome in order; `stop` is asked before
// each file, as for move_many_to_trash.
std::size_t move_checked_to_trash(const MoveOrder& order, const MoveReport& done,
                                  const std::function<bool()>& stop = {});

// Where move_to_trash would put the file: the trash folder it would use (made if missing, as a
// move makes it), or the reason why no trash on the file's volume can take it.
std::optional<std::string> trash_folder_for(const path_text& path, path_text& folder);

} // namespace ostrel
