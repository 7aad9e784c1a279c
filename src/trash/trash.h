// The program's own trash: the move to the Recycle Bin / Trash handed to recycle(), and the way
// back out of it. No Qt: the history and its tests use it without a window.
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

// Where a moved file lies in the trash, as a restore needs it: Linux gives the file and its
// .trashinfo note, Windows the Recycle Bin's item (its $R file; `note` is empty).
struct Landing {
    path_text file;
    path_text note;
};

// One file of a batch, about to be renamed into the trash: where it is meant to land (a name
// taken in between may still move it elsewhere; the outcome says where it went) and what it is.
struct PlannedMove {
    std::size_t index = 0; // in the order
    path_text path;        // where it is now
    Landing landing;
    FileId id;
    std::int64_t size = 0;
    double mtime = 0.0;
};

// What became of one planned file: nothing when it was not tried (stopped), else its outcome.
struct SettledMove {
    std::size_t index = 0;
    std::optional<MoveOutcome> outcome;
    Landing landing; // where it went, for a moved file
};

// Lets a caller record a batch around its renames: `before` hears the files a batch will rename
// before the first of them goes, `after` every one of them once the batch is done. A crash between
// the two leaves a record that a look at the disk settles (Trash::where).
struct BatchHook {
    std::function<void(const std::vector<PlannedMove>& planned)> before;
    std::function<void(const std::vector<SettledMove>& settled)> after;
    // POSIX: a folder holding what `before` writes; the batch's flush of its trash notes, made
    // after `before` and before the first rename, covers that folder's file system too, so the
    // caller's records need no flush of their own.
    path_text flush_with;
};

// A file the program put in the trash, as its history keeps it.
struct TrashedFile {
    path_text original; // absolute, native form
    Landing landing;
    FileId id;
    std::int64_t size = 0;
    // The scanned root the file lay below: links in and above it are followed to reach the
    // original folder, none below it. Empty: none is followed at all.
    path_text root;
};

enum class RestoreFate {
    restored,
    taken,  // another file now has its name: it stays in the trash
    gone,   // no longer in the trash as it was moved there (emptied, restored elsewhere, replaced)
    failed, // with its reason; it stays in the trash
};
struct RestoreOutcome {
    RestoreFate fate = RestoreFate::restored;
    std::string reason; // for `failed`
    long code = 0;      // for `failed`: the system's error code, 0 where none
};

// Where a file of the history is: in the trash as it was moved there, back (or never gone) in
// its place, or neither.
enum class Whereabouts { in_trash, in_place, nowhere };

// The move and the restore as one object, for callers that record both.
class Trash {
public:
    // The checked move (move_checked_to_trash) with the hook around every batch's renames, which
    // hears where each moved file landed.
    std::size_t move(const MoveOrder& order, const MoveReport& done,
                     const std::function<bool()>& stop = {}, const BatchHook& hook = {}) const;

    // Puts each file back exactly where it was, never over another file, recreating missing
    // folders on the way; only an entry that is still what was moved there (identity and size)
    // comes back, and its note goes once it is back. One outcome per file, in order.
    std::vector<RestoreOutcome> restore(const std::vector<TrashedFile>& files) const;

    // Where the file is now, looked at without changing anything.
    Whereabouts where(const TrashedFile& file) const;

    // For a file that never left its place although its note was written (a crash between the
    // two): drops the note when nothing lies under the entry's name in the trash, so that no
    // trash tool lists an entry without a file. Nothing on Windows, whose bin writes no notes.
    void drop_stray_note(const TrashedFile& file) const;
};

// Where move_to_trash would put the file: the trash folder it would use (made if missing, as a
// move makes it), or the reason why no trash on the file's volume can take it.
std::optional<std::string> trash_folder_for(const path_text& path, path_text& folder);

} // namespace ostrel
