#include "core/listing_ahead_p.h"

namespace ostrel::platform {

void give_back_freed_memory() noexcept {}

} // namespace ostrel::platform
