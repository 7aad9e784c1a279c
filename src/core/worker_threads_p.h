// What worker_threads_posix.cpp and worker_threads_win.cpp give the worker threads.
#pragma once

namespace ostrel::platform {

// Once, when a worker thread starts. Linux: credentials of its own, the same as before, since
// every open file holds a count on the credentials it was opened with and threads that share
// them bounce that count between their processors on every open and close. Elsewhere nothing.
void own_credentials() noexcept;

// For a thread whose open files never leave it. POSIX: a file descriptor table of its own
// (unshare CLONE_FILES, then the copies of the process's descriptors are closed in it), so that
// opens and closes don't queue on the lock of the table every other thread shares; not under
// ThreadSanitizer, which takes a descriptor number to name one file across all threads. Windows:
// nothing, handles have no such lock.
void own_descriptor_table() noexcept;

} // namespace ostrel::platform
