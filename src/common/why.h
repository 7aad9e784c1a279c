// Why a file operation failed, in words the catalogue has in every language: the system's error
// code sorted into the few reasons a user can act on. The system's own message stays for the
// logs and the tests; the window shows these.
#pragma once

#include <string>

namespace ostrel {

enum class Why { denied, busy, missing, readonly, full, too_long, io, link, other };

// The reason behind a system error code: errno on POSIX, GetLastError() on Windows.
Why why_of(long code);

// Its catalogue key ("why_denied", ...); "why_other" takes the code as {code}.
const char* why_key(Why why);

} // namespace ostrel
