// POSIX hands the command line over as the bytes the caller passed; they are the native text.
#include "app/app_p.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace ostrel::platform {

std::vector<path_text> command_words(int argc, char** argv) {
    std::vector<path_text> words;
    words.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
    for (int i = 0; i < argc; ++i) {
        words.emplace_back(argv[i] ? argv[i] : "");
    }
    return words;
}

void attach_console() {
    // A reader that went away (`--scan DIR | true`) would end the process by SIGPIPE, without a
    // word and with status 141 where a summary that can't be written gives 1; ignored, the write
    // fails with EPIPE and is reported like any other failed write.
    std::signal(SIGPIPE, SIG_IGN);
    // A descriptor that is closed would be the next one open() hands out: hold it with a
    // read-only /dev/null, on which every write fails as it would have on the closed one.
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int held = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (held >= 0 && held != fd) {
                ::dup2(held, fd);
                ::close(held);
            }
        }
    }
}

path_text folder_argument(const path_text& word) {
    return word; // the shell has already taken the quoting apart
}

} // namespace ostrel::platform
