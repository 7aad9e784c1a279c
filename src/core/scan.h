#pragma once

#include "core/types.h"

namespace ostrel {

// Walks the roots without following links and returns one record per regular file of at least
// min_size bytes. Throws Cancelled on a stop request and WalkError when an opened listing breaks
// off; every other failure is absorbed where it happens. `unread`, when given, receives the
// number of folders that could not be opened and were passed over. No folder that lies in one
// of `excluded` is listed, a root included.
std::vector<FileInfo> scan(const std::vector<path_text>& roots, std::int64_t min_size = 0,
                           const WalkProgress& progress = {}, const CancelCheck& cancel = {},
                           std::int64_t* unread = nullptr,
                           const std::vector<path_text>& excluded = {});

} // namespace ostrel
