#include "core/paths.h"

#include <cerrno>
#include <unistd.h>

namespace ostrel {

path_text current_folder() {
    std::string buffer(4096, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}

path_text native_case_key(const path_text& path) {
    return path;
}

} // namespace ostrel
