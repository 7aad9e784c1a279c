// What listing_ahead_posix.cpp and listing_ahead_win.cpp give the listings read ahead.
#pragma once

namespace ostrel::platform {

// Once the listing threads have ended: hands the memory they freed back to the system. POSIX
// (glibc): each thread allocated from an arena of its own, which keeps what was freed in it
// for threads to come, so the walk's buffers would stay with the process through the search;
// malloc_trim gives it back. Windows: nothing, the process heap is shared by every thread.
void give_back_freed_memory() noexcept;

} // namespace ostrel::platform
