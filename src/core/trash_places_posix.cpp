#include "core/trash_places.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace ostrel {

namespace {

// An absolute path without trailing slashes ("/" stays itself); nothing for a relative or empty
// one, which names no place independent of the working folder.
std::optional<path_text> absolute_folder(const char* text) {
    if (text == nullptr || text[0] != '/') {
        return std::nullopt;
    }
    path_text folder(text);
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

// The home folder of the password entry of the real user, as login sets HOME.
std::optional<path_text> password_home() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr) {
            return std::nullopt;
        }
        return absolute_folder(found->pw_dir);
    }
}

// `folder` with `/name` after it, without doubling the slash of "/".
path_text below(const path_text& folder, const char* name) {
    return (folder == "/" ? path_text() : folder) + "/" + name;
}

} // namespace

std::optional<path_text> user_data_home() {
    if (std::optional<path_text> data = absolute_folder(std::getenv("XDG_DATA_HOME"))) {
        return data;
    }
    std::optional<path_text> home = absolute_folder(std::getenv("HOME"));
    if (!home) {
        home = password_home();
    }
    if (!home) {
        return std::nullopt;
    }
    return below(*home, ".local/share");
}

std::optional<path_text> user_trash_folder() {
    const std::optional<path_text> data = user_data_home();
    if (!data) {
        return std::nullopt;
    }
    return below(*data, "Trash");
}

} // namespace ostrel
