// Test seams of duplicate detection. Not synchronised: set them only while no search runs.
#pragma once

#include "core/types.h"

#include <functional>

namespace ostrel::duplicates_detail {

// The number of reader threads find_duplicates uses: 0 (the default) lets it choose from the
// machine (one where the files lie on a disk that seeks); 1 hashes on the calling thread alone.
void set_reader_threads(unsigned count);

// Called on whichever thread starts a hash, just before the file is opened: `full` is false for
// a head hash. A full hash whose digest is the head digest opens nothing and calls nothing.
using HashStartHook = std::function<void(const path_text& path, bool full)>;
void set_hash_start_hook(HashStartHook hook);

} // namespace ostrel::duplicates_detail
