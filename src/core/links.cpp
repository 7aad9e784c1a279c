#include "core/links.h"

#include <unordered_map>
#include <unordered_set>

namespace ostrel {

std::vector<bool> hard_linked(const Group& group) {
    std::vector<bool> out(group.size(), false);
    std::unordered_map<FileId, std::size_t, FileIdHash> first;
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (!group[i].id)
            continue;
        auto [it, fresh] = first.try_emplace(*group[i].id, i);
        if (!fresh) {
            out[i] = true;
            out[it->second] = true;
        }
    }
    return out;
}

std::int64_t reclaimable(const std::vector<Group>& groups) {
    std::int64_t total = 0;
    std::unordered_set<FileId, FileIdHash> seen;
    for (const Group& group : groups) {
        if (group.size() < 2)
            continue;
        seen.clear();
        std::int64_t files = 0;
        for (const FileInfo& member : group) {
            if (!member.id || seen.insert(*member.id).second)
                ++files;
        }
        total += group.front().size * (files - 1);
    }
    return total;
}

} // namespace ostrel
