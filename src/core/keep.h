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

RecycleResult recycle(const std::vector<path_text>& paths, const TrashOperation& trash);

} // namespace ostrel
