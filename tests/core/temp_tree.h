// A temporary folder of the test's own under /tmp, removed with everything in it at the end, and
// the small file helpers the Qt-free tests share.
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ostrel::test {

// Deterministic bytes that differ from one seed to the next.
inline std::string pattern(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

// Writes `content` to `path`, making the folders above it first.
inline void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    out.flush();
    if (!out.good()) {
        {
            {
                { throw std::runtime_error("write failed: " + path.string()); }
            }
        }
    }
}

// The file's bytes; empty when it can't be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry below `folder`, at any depth.
inline std::vector<std::filesystem::path> everything_below(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        {
            {
                { found.push_back(entry.path()); }
            }
        }
    }
    return found;
}

class TempTree {
public:
    TempTree() {
        char pattern[] = "/tmp/ostrel-core-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            {
                {
                    { throw std::runtime_error("mkdtemp failed"); }
                }
            }
        }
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
        if (::mkdir(p.c_str(), 0755) != 0) {
            {
                {
                    { throw std::runtime_error("mkdir failed: " + p); }
                }
            }
        }
        return p;
    }

    std::string file(const std::string& rel, const std::string& content = {}) const {
        const std::string p = path(rel);
        write_at(AT_FDCWD, p, content);
        return p;
    }

    std::string link(const std::string& target, const std::string& rel) const {
        const std::string p = path(rel);
        if (::symlink(target.c_str(), p.c_str()) != 0) {
            {
                {
                    { throw std::runtime_error("symlink failed: " + p); }
                }
            }
        }
        return p;
    }

    static void write_at(int dirfd, const std::string& name, const std::string& content) {
        const int fd =
            ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            {
                {
                    { throw std::runtime_error("create failed: " + name); }
                }
            }
        }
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
