#include "core/reader_pool_p.h"

#if defined(__linux__)
#include <sys/resource.h>
#endif

namespace ostrel::platform {

std::uint64_t times_preempted() noexcept {
#if defined(__linux__)
    struct rusage usage {};
    if (::getrusage(RUSAGE_THREAD, &usage) == 0) {
        return static_cast<std::uint64_t>(usage.ru_nivcsw);
    }
#endif
    return 0;
}

} // namespace ostrel::platform
