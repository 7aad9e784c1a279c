// Test seams of duplicate detection. Not synchronised: set them only while no search runs.
#pragma once

#include "core/types.h"

#include <functional>

namespace ostrel::duplicates_detail {

// The number of reader threads find_duplicates uses: 0 (the default) lets it choose from the
// disk (one where the files lie on a disk that seeks, else the processors but at least 4); 1
// hashes on the calling thread alone. While heads come from the system's cache, no more readers
// work than there are processors, and none on one processor.
void set_reader_threads(unsigned count);

// Called on whichever thread starts a hash, just before the file is opened: `full` is false for
// a head hash. The full stage of a file that its head read took whole only checks that the file
// is unchanged, and calls the hook only when it has changed and is read again.
using HashStartHook = std::function<void(const path_text& path, bool full)>;
void set_hash_start_hook(HashStartHook hook);

// Called on the reading thread after each CHUNK of a full hash has been hashed, before the
// reader looks for a stop request and reads on.
using BlockHook = std::function<void()>;
void set_block_hook(BlockHook hook);

} // namespace ostrel::duplicates_detail
