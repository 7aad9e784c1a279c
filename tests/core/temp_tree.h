// A temporary folder of the test's own under /tmp, removed with everything in it at the end.
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::test {

class TempTree {
public:
    TempTree() {
        char pattern[] = "/tmp/ostrel-core-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~TempTree() {
        // rm copes with trees deeper than PATH_MAX; the folder is ours, made by mkdtemp.
        const std::string command =
            "chmod -R u+rwx '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'";
        [[maybe_unused]] int rc = std::system(command.c_str());
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }

    std::string dir(const std::string& rel) const {
        const std::string p = path(rel);
        if (::mkdir(p.c_str(), 0755) != 0)
            throw std::runtime_error("mkdir failed: " + p);
        return p;
    }

    std::string file(const std::string& rel, const std::string& content = {}) const {
        const std::string p = path(rel);
        write_at(AT_FDCWD, p, content);
        return p;
    }

    std::string link(const std::string& target, const std::string& rel) const {
        const std::string p = path(rel);
        if (::symlink(target.c_str(), p.c_str()) != 0)
            throw std::runtime_error("symlink failed: " + p);
        return p;
    }

    static void write_at(int dirfd, const std::string& name, const std::string& content) {
        const int fd =
            ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            throw std::runtime_error("create failed: " + name);
        std::size_t done = 0;
        while (done < content.size()) {
            const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
            if (n <= 0) {
                ::close(fd);
                throw std::runtime_error("write failed: " + name);
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }

private:
    std::string root_;
};

} // namespace ostrel::test
