#include "core/reader_pool_p.h"

namespace ostrel::platform {

void own_kernel_state() noexcept {}

std::uint64_t times_preempted() noexcept {
    return 0;
}

} // namespace ostrel::platform
