#include "core/worker_threads_p.h"

namespace ostrel::platform {

void own_credentials() noexcept {}

void own_descriptor_table() noexcept {}

} // namespace ostrel::platform
