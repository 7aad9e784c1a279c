#pragma once

#include "core/types.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace ostrel {

// "newest", "oldest", anything else: the shortest path (counted in code points).
const FileInfo& choose_keep(const Group& group, std::string_view rule);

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

} // namespace ostrel
