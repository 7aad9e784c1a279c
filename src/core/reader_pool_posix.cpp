#include "core/reader_pool_p.h"

#include <sched.h>
#include <unistd.h>

namespace ostrel::platform {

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
