#include "core/worker_threads_p.h"

#include <sched.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace ostrel::platform {

void own_credentials() noexcept {
#if defined(__linux__)
    // Setting the flag to what it is commits a copy of the credentials for this thread alone
    // (prctl acts on the calling thread); nothing the thread may do changes. Where the flag is
    // locked the call fails and the thread keeps the shared ones.
    if (const int keep = ::prctl(PR_GET_KEEPCAPS, 0, 0, 0, 0); keep >= 0) {
        ::prctl(PR_SET_KEEPCAPS, keep, 0, 0, 0);
    }
#endif
}

void own_descriptor_table() noexcept {
#if !defined(__SANITIZE_THREAD__)
    // The copy holds every descriptor the process had; the thread needs none of them, and
    // closing them here leaves the process's own open.
    if (::unshare(CLONE_FILES) == 0) {
        ::close_range(3, ~0U, 0);
    }
#endif
}

} // namespace ostrel::platform
