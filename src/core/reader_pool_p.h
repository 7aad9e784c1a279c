// What reader_pool_posix.cpp and reader_pool_win.cpp give the reader pool.
#pragma once

namespace ostrel::platform {

// Gives the calling reader thread a file descriptor table of its own, so that its opens and
// closes don't queue on the lock of the table every other thread shares. POSIX: unshare
// (CLONE_FILES), then the copies of the process's descriptors are closed in it; not under
// ThreadSanitizer, which takes a descriptor number to name one file across all threads. Windows:
// nothing, handles have no such lock.
void own_descriptor_table() noexcept;

} // namespace ostrel::platform
