#include "common/why.h"

namespace ostrel {

const char* why_key(Why why) {
    switch (why) {
    case Why::denied:
        return "why_denied";
    case Why::busy:
        return "why_busy";
    case Why::missing:
        return "why_missing";
    case Why::readonly:
        return "why_readonly";
    case Why::full:
        return "why_full";
    case Why::too_long:
        return "why_long";
    case Why::io:
        return "why_io";
    case Why::link:
        return "why_link";
    case Why::other:
        break;
    }
    return "why_other";
}

} // namespace ostrel
