#include "common/format.h"
#include "core/utf8.h"

#include <limits>
#include <stdexcept>

namespace ostrel {

bool local_tm(std::int64_t seconds, std::tm& out) {
    if (seconds < std::numeric_limits<std::time_t>::min() ||
        seconds > std::numeric_limits<std::time_t>::max()) {
        return false;
    }
    const auto t = static_cast<std::time_t>(seconds);
    return localtime_r(&t, &out) != nullptr;
}

std::string path_utf8(const path_text& path) {
    if (!valid_utf8(path)) {
        throw std::runtime_error("path is not valid UTF-8");
    }
    return path;
}

} // namespace ostrel
