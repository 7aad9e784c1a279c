// What listing_ahead_posix.cpp and listing_ahead_win.cpp give the listings read ahead.
#pragma once

#include <cstddef>

namespace ostrel::platform {

// How many files and folders the process may hold open at once: POSIX, the soft limit on
// descriptors (none: SIZE_MAX); Windows sets no such limit on handles: SIZE_MAX.
std::size_t open_file_limit() noexcept;

// Once the listings read ahead are done: hands the memory their threads freed back to the system.
// POSIX (glibc): each thread allocated from an arena of its own, which keeps what was freed in it
// for threads to come, so the walk's buffers would stay with the process through the search;
// malloc_trim gives it back. Windows: nothing, the process heap is shared by every thread.
void give_back_freed_memory() noexcept;

} // namespace ostrel::platform
