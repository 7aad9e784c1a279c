// Runs a piece of a POSIX test in a forked child, for what must not outlive it or touch the
// test's own process: mounts in a private namespace, a dropped privilege, a time limit.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ostrel::test {

// Runs `work` in a forked child and gives back the text it returned; no value when the child
// did not end with status 0. `work` may end the child early with ::_exit and another status.
inline std::optional<std::string> in_forked_child(const std::function<std::string()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) {
        { return std::nullopt; }
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string out = work();
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) {
                { ::_exit(4); }
            }
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) {
        { out.append(buf, static_cast<std::size_t>(n)); }
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        { return std::nullopt; }
    }
    return out;
}

} // namespace ostrel::test
