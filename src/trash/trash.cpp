#include "trash/trash.h"

#include "trash/trash_p.h"

namespace ostrel {

std::vector<TrashReach> trash_reach(const std::vector<path_text>& paths,
                                    const std::vector<path_text>& roots) {
    return platform::trash_reach(paths, roots);
}

std::vector<TrashReach> trash_reach(const std::vector<path_text>& paths,
                                    const TrashReachHook& answer,
                                    const std::vector<path_text>& roots) {
    if (!answer) {
        return platform::trash_reach(paths, roots);
    }
    std::vector<TrashReach> out;
    out.reserve(paths.size());
    for (const path_text& path : paths) {
        out.push_back(answer(path));
    }
    return out;
}

} // namespace ostrel
