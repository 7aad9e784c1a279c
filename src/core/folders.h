// Whether a path lies in a folder: the rule behind protected and excluded folders and the
// window's folder actions.
#pragma once

#include "core/paths.h"
#include "core/types.h"

#include <string_view>
#include <vector>

namespace ostrel {

// True when `path` is `folder` itself or lies anywhere below it. Both are normalised in the
// style first; on Windows letters compare without case (ASCII letters here, see FolderSet for
// the whole of Unicode), and "C:\" or "\\server\share" hold everything on that drive or share.
// A name that merely begins like the folder does not count: "/u/..cache/x" is not in "/u/.cache".
template <class C>
bool lies_in(std::basic_string_view<C> path, std::basic_string_view<C> folder, PathStyle style);

// A list of folders to test walked paths against, made once so that each test costs only a
// comparison of texts per folder. Folders are taken as given (made absolute against the working
// folder when relative); case follows the platform's rule, over all of Unicode on Windows.
class FolderSet {
public:
    FolderSet() = default;
    explicit FolderSet(const std::vector<path_text>& folders);

    bool empty() const { return keys_.empty(); }
    // `path`: absolute and normalised, as the walk forms it.
    bool contains(const path_text& path) const;

private:
    std::vector<path_text> keys_; // absolute, normalised, case-keyed
};

} // namespace ostrel
