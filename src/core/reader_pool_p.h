// What reader_pool_posix.cpp and reader_pool_win.cpp give the reader pool.
#pragma once

#include <cstdint>

namespace ostrel::platform {

// Gives the calling reader thread kernel state of its own where the process's shared copy would
// have every thread's opens and closes contend for it. POSIX: a file descriptor table of its own
// (unshare CLONE_FILES, then the copies of the process's descriptors are closed in it), so that
// opens and closes don't queue on the lock of the table every other thread shares; not under
// ThreadSanitizer, which takes a descriptor number to name one file across all threads. Linux
// also: credentials of its own, the same as before, since every open file holds a count on the
// credentials it was opened with and threads that share them bounce that count between their
// processors on every open and close. Windows: nothing, handles have no such lock.
void own_kernel_state() noexcept;

// How many times the calling thread lost its processor to another while it could have run on:
// Linux, the thread's involuntary context switches (getrusage RUSAGE_THREAD); elsewhere 0,
// which never changes, so a slow read there is judged by its time alone.
std::uint64_t times_preempted() noexcept;

} // namespace ostrel::platform
