#include "core/links.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace ostrel {

std::vector<bool> hard_linked(const Group& group) {
    std::vector<bool> out(group.size(), false);
    // Sorted identities put the names of one file side by side: one allocation per group, as
    // the window asks this of every group it shows.
    std::vector<std::pair<FileId, std::size_t>> ids;
    ids.reserve(group.size());
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (group[i].id) {
            ids.emplace_back(*group[i].id, i);
        }
    }
    auto before = [](const std::pair<FileId, std::size_t>& a,
                     const std::pair<FileId, std::size_t>& b) {
        return a.first.device != b.first.device ? a.first.device < b.first.device
                                                : a.first.index < b.first.index;
    };
    std::sort(ids.begin(), ids.end(), before);
    for (std::size_t k = 1; k < ids.size(); ++k) {
        if (ids[k].first == ids[k - 1].first) {
            out[ids[k].second] = true;
            out[ids[k - 1].second] = true;
        }
    }
    return out;
}

std::int64_t reclaimable(const std::vector<Group>& groups) {
    std::int64_t total = 0;
    std::unordered_set<FileId, FileIdHash> seen;
    for (const Group& group : groups) {
        if (group.size() < 2) {
            continue;
        }
        seen.clear();
        std::int64_t files = 0;
        for (const FileInfo& member : group) {
            if (!member.id || seen.insert(*member.id).second) {
                ++files;
            }
        }
        total += group.front().size * (files - 1);
    }
    return total;
}

} // namespace ostrel
