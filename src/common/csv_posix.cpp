#include "common/csv.h"
#include "core/utf8.h"

#include <stdexcept>

namespace ostrel {

namespace csv_detail {

std::string path_utf8(const path_text& path) {
    if (!valid_utf8(path)) {
        throw std::runtime_error("path is not valid UTF-8");
    }
    return path;
}

} // namespace csv_detail

} // namespace ostrel
