#pragma once

#include "core/listing.h"
#include "core/records.h"
#include "core/types.h"

#include <utility>
#include <vector>

namespace ostrel {

class WorkerThreads;

// Walks the roots without following links and returns one record per regular file of at least
// min_size bytes. Throws Cancelled on a stop request and WalkError when an opened listing breaks
// off; every other failure is absorbed where it happens. `unread`, when given, receives the
// number of folders that could not be opened and were passed over. No folder that lies in one
// of `excluded`, or is the folder one of them leads to through links, is listed, a root
// included.
std::vector<FileInfo> scan(const std::vector<path_text>& roots, std::int64_t min_size = 0,
                           const WalkProgress& progress = {}, const CancelCheck& cancel = {},
                           std::int64_t* unread = nullptr,
                           const std::vector<path_text>& excluded = {});

inline constexpr std::size_t UNREAD_PATHS_KEPT = 101;

// Everything a walk takes besides its roots, as scan() above takes it one by one, and the
// listings' test seams, which are passed in so that no test changes what another walk sees.
struct WalkOptions {
    std::int64_t min_size = 0;
    WalkProgress progress;
    CancelCheck cancel;
    std::int64_t* unread = nullptr;
    std::vector<path_text> excluded;
    ListingHooks listing;
    // The threads that open and list folders, the calling thread among them: 0 lets the walk
    // choose (the processors, at most 8, but one where there is one processor, a root lies on a
    // disk that seeks, the process may open fewer than 1024 files, or a listing hook is set); 1
    // lists every folder on the calling thread. The records, their order, the progress calls and
    // the folders polled for are the same either way.
    unsigned listers = 0;
    // Threads of the caller's own that keep a processor busy while the walk runs, such as a cache
    // reading its rows: where the walk chooses its listers, it leaves them a processor each.
    unsigned busy = 0;
    // Receives, when given, the roots whose folders were walked under another path: another
    // root, or a folder below one, reached them first (the walk keeps one path per folder). One
    // pair per such root: its absolute, normalised path and the path its folder was walked
    // under, which the records below it are named by.
    std::vector<std::pair<path_text, path_text>>* aliases = nullptr;
    // Receives, when given, the paths of the first of the folders `unread` counts, in the order
    // they were passed over, appended up to UNREAD_PATHS_KEPT of them: one more than a list of
    // 100 shows, so that it can tell there were more.
    std::vector<path_text>* unread_paths = nullptr;
    // The threads that list ahead are borrowed from these, which the search after may borrow
    // again; the walk makes threads of its own where null.
    WorkerThreads* workers = nullptr;
};
std::vector<FileInfo> scan(const std::vector<path_text>& roots, const WalkOptions& options);

// The same walk, its records kept compactly (the same records, in the same order, as scan()
// gives them), for a caller that holds a million of them.
FileRecords scan_records(const std::vector<path_text>& roots, const WalkOptions& options = {});

} // namespace ostrel
