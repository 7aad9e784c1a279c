#include "core/reader_pool_p.h"

namespace ostrel::platform {

void own_descriptor_table() noexcept {}

} // namespace ostrel::platform
