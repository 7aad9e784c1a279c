#pragma once

#include "core/listing.h"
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

// Everything a walk takes besides its roots, as scan() above takes it one by one, and the
// listings' test seams, which are passed in so that no test changes what another walk sees.
struct WalkOptions {
    std::int64_t min_size = 0;
    WalkProgress progress;
    CancelCheck cancel;
    std::int64_t* unread = nullptr;
    std::vector<path_text> excluded;
    ListingHooks listing;
};
std::vector<FileInfo> scan(const std::vector<path_text>& roots, const WalkOptions& options);

} // namespace ostrel
