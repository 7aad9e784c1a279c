#include "common/shell_paths.h"

#include <sys/stat.h>

namespace ostrel {

PathKind path_kind(const path_text& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return PathKind::none;
    }
    return S_ISDIR(info.st_mode) ? PathKind::folder : PathKind::file;
}

ShellPath shell_path(const path_text& path) {
    return {ShellForm::plain, path};
}

} // namespace ostrel
