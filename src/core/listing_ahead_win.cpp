#include "core/listing_ahead_p.h"

#include <cstdint>

namespace ostrel::platform {

std::size_t open_file_limit() noexcept {
    return SIZE_MAX;
}

void give_back_freed_memory() noexcept {}

} // namespace ostrel::platform
