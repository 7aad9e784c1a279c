#include "common/why.h"

#include <cerrno>

namespace ostrel {

Why why_of(long code) {
    switch (code) {
    case EACCES:
    case EPERM:
        return Why::denied;
    case EBUSY:
    case ETXTBSY:
        return Why::busy;
    case ENOENT:
    case ENOTDIR:
        return Why::missing;
    case EROFS:
        return Why::readonly;
    case ENOSPC:
    case EDQUOT:
        return Why::full;
    case ENAMETOOLONG:
        return Why::too_long;
    case EIO:
        return Why::io;
    case ELOOP:
        return Why::link;
    default:
        return Why::other;
    }
}

} // namespace ostrel
