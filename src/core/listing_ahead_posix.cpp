#include "core/listing_ahead_p.h"

#include <malloc.h>

namespace ostrel::platform {

void give_back_freed_memory() noexcept {
    ::malloc_trim(0);
}

} // namespace ostrel::platform
