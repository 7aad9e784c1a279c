#include "save_blocker.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace ostrel {

// A file-size limit below the size of any settings file: the writer's first bytes go out, the
// next write fails with EFBIG, so the failure comes partway through the new file. Ignoring
// SIGXFSZ turns the signal, which would end the test program, into that error.
struct SaveBlocker::Saved {
    rlimit limit{};
    struct sigaction action {};
    bool limited = false; // what the destructor has to undo
    bool ignoring = false;
};

SaveBlocker::SaveBlocker(const std::filesystem::path&) : saved_(std::make_unique<Saved>()) {
    if (::getrlimit(RLIMIT_FSIZE, &saved_->limit) != 0) {
        failure_ = std::string("getrlimit: ") + std::strerror(errno);
        return;
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGXFSZ, &ignore, &saved_->action) != 0) {
        failure_ = std::string("sigaction: ") + std::strerror(errno);
        return;
    }
    saved_->ignoring = true;
    rlimit tight = saved_->limit;
    tight.rlim_cur = 8;
    if (::setrlimit(RLIMIT_FSIZE, &tight) != 0) {
        failure_ = std::string("setrlimit: ") + std::strerror(errno);
        return;
    }
    saved_->limited = true;
}

SaveBlocker::~SaveBlocker() {
    if (saved_->limited) {
        ::setrlimit(RLIMIT_FSIZE, &saved_->limit);
    }
    if (saved_->ignoring) {
        ::sigaction(SIGXFSZ, &saved_->action, nullptr);
    }
}

} // namespace ostrel
