#include "common/csv.h"

#include <stdexcept>
#include <windows.h>

namespace ostrel {

namespace csv_detail {

std::string path_utf8(const path_text& path) {
    if (path.empty()) {
        return {};
    }
    // An unpaired surrogate has no UTF-8 form: WC_ERR_INVALID_CHARS makes that an error instead
    // of a silent U+FFFD.
    int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path.data(),
                                  static_cast<int>(path.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        throw std::runtime_error("path has no UTF-8 form");
    }
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                          out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace csv_detail

} // namespace ostrel
