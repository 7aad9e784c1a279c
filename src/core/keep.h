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
};

// Called before each move with the count done so far, the count in all and the next path;
// answering false stops there, so the file being moved is always finished first. The paths
// not tried are in neither list of the result.
using RecycleStep = std::function<bool(std::size_t done, std::size_t total, const path_text& next)>;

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

} // namespace ostrel
