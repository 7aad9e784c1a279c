#pragma once

#include "core/folders.h"
#include "core/types.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace ostrel {

// "newest", "oldest", anything else: the shortest path (counted in code points).
const FileInfo& choose_keep(const Group& group, std::string_view rule);

// The tick of each member (in group order) under a keep rule, with `guarded` the protected
// folders. A protected copy is never ticked. A group holding one keeps its protected copies and
// ticks every other, as a reference folder does; a group with none ticks every copy but the one
// `choose_keep` picks; a group whose every copy is protected ticks nothing.
std::vector<bool> rule_ticks(const Group& group, std::string_view rule, const FolderSet& guarded);

// What a folder action does to one member's tick.
enum class TickChange { leave, tick, untick };

// "Tick every copy in this folder": the copies in `folder` (one folder, or several) are ticked,
// protected ones excepted. "Keep the copies in this folder": in a group with a copy in `folder`,
// those copies are unticked and every other is ticked, protected ones excepted; other groups are
// left alone. Either may tick every copy of a group; safe_to_delete still keeps one when moving.
enum class FolderAction { tick_here, keep_here };
std::vector<TickChange> folder_ticks(const Group& group, const FolderSet& folder,
                                     FolderAction action, const FolderSet& guarded);

// The selected paths of the group that may go; never every member.
std::vector<path_text> safe_to_delete(const Group& group,
                                      const std::unordered_set<path_text>& selected);

// Moves one file (absolute, normalised, native form) to the trash. Returns nothing on success,
// else the failure's message; on failure the file must still be where it was.
using TrashOperation = std::function<std::optional<std::string>(const path_text& path)>;

struct RecycleResult {
    std::vector<path_text> moved;                          // as given, input order
    std::vector<std::pair<path_text, std::string>> failed; // as given, with the message
    // Only from a checked move (recycle_checked): files left in place because, right before
    // their own move, they were no longer the scanned file or no copy of their group was left
    // to stay; and files put back because moving them took away the copy meant to stay.
    std::vector<path_text> changed;
    std::vector<path_text> put_back;
    // Beside `failed`, one each: the system's error code behind the message (errno, or
    // GetLastError() on Windows), 0 where the failure has none.
    std::vector<long> failed_codes;
};

// Called before each move with the count done so far, the count in all and the next path;
// answering false stops there, so the file being moved is always finished first. The paths
// not tried are in neither list of the result.
using RecycleStep = std::function<bool(std::size_t done, std::size_t total, const path_text& next)>;

// After the trash operation reports success, the path must no longer name anything (checked
// with _gone); a file still in its place is a failure, whatever the operation said.
RecycleResult recycle(const std::vector<path_text>& paths, const TrashOperation& trash,
                      const RecycleStep& step = {});

// The outcome of one path of a batch move: its index in the list, and nothing when it moved,
// else the failure's message.
using TrashOutcome =
    std::function<void(std::size_t index, const std::optional<std::string>& failure)>;

// Moves the files of the list in order with the promises of TrashOperation for each, telling
// `done` every outcome in order and asking `stop` before each move (true: that file and the rest
// stay put); returns how many it tried. A trash that flushes many moves at once offers this.
using TrashBatch =
    std::function<std::size_t(const std::vector<path_text>& paths, const TrashOutcome& done,
                              const std::function<bool()>& stop)>;

// recycle() over a batch move, with the same result and the same step calls.
RecycleResult recycle_batched(const std::vector<path_text>& paths, const TrashBatch& trash,
                              const RecycleStep& step = {});

// A move that checks each file itself, right before its own move and after it: what each file
// was when it was scanned, and for a duplicate the copies of its group that are meant to stay.
struct MoveOrder {
    std::vector<FileInfo> files; // in order of moving, as the walk recorded them
    // Per file, its group in `stays`, or NO_GROUP (the largest-files tab keeps no copy).
    std::vector<std::size_t> group;
    std::vector<std::vector<FileInfo>> stays;
    // The scanned roots. Links in a root's own path and above it are the user's choice and are
    // followed to reach the files below it; below a root no link is ever crossed.
    std::vector<path_text> roots;

    static constexpr std::size_t NO_GROUP = ~std::size_t{0};
};

enum class MoveFate {
    moved,
    failed,    // with its reason; the file stayed (or is in the trash with its note, as said)
    changed,   // not the scanned file any more, or no copy of its group left: not tried
    same_file, // it went, and a copy meant to stay went with it: it was put back at once
};
struct MoveOutcome {
    MoveFate fate = MoveFate::moved;
    std::string reason; // for `failed`
    long code = 0;      // for `failed`: the system's error code behind it, 0 where none
};
using MoveReport = std::function<void(std::size_t index, const MoveOutcome& outcome)>;
using CheckedBatch = std::function<std::size_t(const MoveOrder& order, const MoveReport& done,
                                               const std::function<bool()>& stop)>;

// recycle() over a checked move, with the step calls of recycle(); the paths of the result are
// those of the order.
RecycleResult recycle_checked(const MoveOrder& order, const CheckedBatch& trash,
                              const RecycleStep& step = {});

// The order for moving `paths`: each with the record it is checked against (a member of
// `groups` where it is one, else a record of `files`; a path with neither is left out of the
// order and returned in `unknown`), and for a group member every member not among `paths`.
MoveOrder move_order(const std::vector<path_text>& paths, const std::vector<Group>& groups,
                     const std::vector<FileInfo>& files, const std::vector<path_text>& roots,
                     std::vector<path_text>* unknown = nullptr);

// What a path names on disk right now, looked at without following a final link (keep_posix.cpp,
// keep_win.cpp). A link in a folder above the file is followed, and then leads to a file of
// another identity.
struct OnDisk {
    bool regular = false; // a regular file: not a folder, link, reparse point, device or pipe
    FileId id;
    std::int64_t size = 0;
    double mtime = 0.0; // in the walk's own terms, so that an unchanged file compares equal
};
// No value when nothing can be looked at under the path.
std::optional<OnDisk> _on_disk(const path_text& path);
// Whether the path names nothing at all any more: looking at it finds neither it nor its folder.
bool _gone(const path_text& path);

using DiskLook = std::function<std::optional<OnDisk>(const path_text& path)>;

// Whether `now` is still the file the scan recorded as `record`: a regular file of the recorded
// size and modification time and, when the record has one, the recorded identity.
bool still_scanned_file(const FileInfo& record, const std::optional<OnDisk>& now);

struct MoveCheck {
    std::vector<path_text> cleared; // may go, in the given order
    std::vector<path_text> held;    // stay where they are, in the given order
};

// The check right before a move. Each path about to go must still be the file the scan recorded
// for it (a member of `groups`, whose identity is that of the hashed file, else a record of
// `files`), or it is held; a path found in no record is held. For each group that has members
// among the paths, at least one member that is not about to go must still be the file that was
// hashed, or every path of that group is held: so a copy deleted, changed or replaced outside
// the program since the scan never leaves a group without a copy. The largest-files tab, which
// keeps no copy, passes no groups.
MoveCheck check_before_move(const std::vector<path_text>& paths, const std::vector<Group>& groups,
                            const std::vector<FileInfo>& files, const DiskLook& look = _on_disk);

} // namespace ostrel
