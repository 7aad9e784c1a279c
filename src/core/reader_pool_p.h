// What reader_pool_posix.cpp and reader_pool_win.cpp give the reader pool.
#pragma once

#include <cstdint>

namespace ostrel::platform {

// How many times the calling thread lost its processor to another while it could have run on:
// Linux, the thread's involuntary context switches (getrusage RUSAGE_THREAD); elsewhere 0,
// which never changes, so a slow read there is judged by its time alone.
std::uint64_t times_preempted() noexcept;

} // namespace ostrel::platform
