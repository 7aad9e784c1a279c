#include "save_blocker.h"

#include <windows.h>

namespace ostrel {

// The former file held open without FILE_SHARE_DELETE: nothing may be renamed over it until
// the handle is closed, so the replace fails after the new file is written in full.
struct SaveBlocker::Saved {
    HANDLE file = INVALID_HANDLE_VALUE;
};

SaveBlocker::SaveBlocker(const std::filesystem::path& file) : saved_(std::make_unique<Saved>()) {
    saved_->file = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (saved_->file == INVALID_HANDLE_VALUE) {
        failure_ = "CreateFileW failed with error " + std::to_string(::GetLastError());
    }
}

SaveBlocker::~SaveBlocker() {
    if (saved_->file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(saved_->file);
    }
}

} // namespace ostrel
