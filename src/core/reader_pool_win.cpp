#include "core/reader_pool_p.h"

namespace ostrel::platform {

std::uint64_t times_preempted() noexcept {
    return 0;
}

} // namespace ostrel::platform
