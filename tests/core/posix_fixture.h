// What the POSIX-only core tests share: a private mount namespace with mounts undone at the end
// of a test, and environment variables put back as they were.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pwd.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ostrel::test {

// The password entry's home, as the trash falls back to it, trailing slashes trimmed; empty when
// there is none.
inline std::string password_home() {
    std::vector<char> buffer(1 << 16);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return {};
    }
    std::string home = found->pw_dir;
    while (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    return home;
}

// The test process enters a private mount namespace once; mounts made after that are seen by no
// one else and vanish with the process. Nothing when it worked, else why not.
inline std::optional<std::string> private_mounts() {
    static const std::optional<std::string> outcome = []() -> std::optional<std::string> {
        if (::unshare(CLONE_NEWNS) != 0) {
            return std::string("unshare(CLONE_NEWNS) is not permitted here: ") +
                   std::strerror(errno);
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("the mounts could not be made private: ") + std::strerror(errno);
        }
        return std::nullopt;
    }();
    return outcome;
}

// Mounts made in the private namespace, undone in reverse when it goes: declared after the
// test's TempTree, so that the tree is removed with nothing mounted in it.
class Mounts {
public:
    Mounts() = default;
    Mounts(const Mounts&) = delete;
    Mounts& operator=(const Mounts&) = delete;
    ~Mounts() {
        for (auto it = points_.rbegin(); it != points_.rend(); ++it) {
            ::umount2(it->c_str(), MNT_DETACH);
        }
    }

    // `from` shown at `at` as well; nothing when it worked, else why not.
    std::optional<std::string> bind(const std::string& from, const std::string& at) {
        return mount(from.c_str(), at, nullptr, MS_BIND, nullptr, "a bind mount");
    }

    // An overlay of `upper` on `lower` shown at `at`, `work` being the overlay's own folder.
    std::optional<std::string> overlay(const std::string& lower, const std::string& upper,
                                       const std::string& work, const std::string& at) {
        const std::string options = "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
        return mount("overlay", at, "overlay", 0, options.c_str(), "an overlay");
    }

private:
    std::optional<std::string> mount(const char* source, const std::string& at, const char* type,
                                     unsigned long flags, const char* data, const char* what) {
        if (auto why = private_mounts()) {
            return why;
        }
        if (::mount(source, at.c_str(), type, flags, data) != 0) {
            return std::string(what) + " is not permitted here: " + std::strerror(errno);
        }
        points_.push_back(at);
        return std::nullopt;
    }

    std::vector<std::string> points_;
};

// Environment variables set or unset for a test, each put back as it was when it goes.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

    // `value` nothing: the variable is unset.
    void set(const std::string& name, const std::optional<std::string>& value) {
        const char* was = std::getenv(name.c_str());
        saved_.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace ostrel::test
