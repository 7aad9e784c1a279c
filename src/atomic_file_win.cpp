#include "atomic_file.h"

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <windows.h>

namespace ostrel {

namespace {

std::wstring random_suffix() {
    static std::atomic<unsigned> counter{0};
    static std::mt19937_64 gen{std::random_device{}()};
    static const wchar_t digits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
    std::uint64_t v =
        gen() ^ (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^ counter++;
    std::wstring out;
    for (int i = 0; i < 10; ++i) {
        out += digits[v % 36];
        v /= 36;
    }
    return out;
}

bool write_all(HANDLE file, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!::WriteFile(file, p, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        p += written;
        left -= written;
    }
    return true;
}

} // namespace

bool write_file_atomically(const path_text& target, std::string_view bytes) {
    if (target.empty() || target.back() == L'\\' || target.back() == L'/') {
        return false;
    }
    // A fresh name each time (CREATE_NEW), so no file of the user's that happens to bear the
    // temporary's name is ever overwritten.
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = target + L".part-" + random_suffix();
        file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
            return false;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool ok = write_all(file, bytes) && ::FlushFileBuffers(file);
    ok = ::CloseHandle(file) && ok;
    if (ok && ::MoveFileExW(temp.c_str(), target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    ::DeleteFileW(temp.c_str());
    return false;
}

} // namespace ostrel
