#include "core/listing_ahead_p.h"

#include <cstdint>
#include <malloc.h>
#include <sys/resource.h>

namespace ostrel::platform {

std::size_t open_file_limit() noexcept {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return SIZE_MAX;
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

void give_back_freed_memory() noexcept {
    ::malloc_trim(0);
}

} // namespace ostrel::platform
