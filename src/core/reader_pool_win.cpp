#include "core/reader_pool_p.h"

namespace ostrel::platform {

void own_kernel_state() noexcept {}

} // namespace ostrel::platform
