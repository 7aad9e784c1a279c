#include "temp_tree_win.h"

#include "temp_tree.h"

// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <cmath>
#include <cstdint>

namespace ostrel::test {

std::wstring extended(const std::wstring& path) {
    return path.rfind(L"\\\\", 0) == 0 ? path : L"\\\\?\\" + path;
}

void remove_tree(const std::wstring& path) {
    const std::wstring ext = extended(path);
    const DWORD attributes = ::GetFileAttributesW(ext.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        WIN32_FIND_DATAW d;
        const HANDLE find = ::FindFirstFileW((ext + L"\\*").c_str(), &d);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = d.cFileName;
                if (name != L"." && name != L"..") {
                    remove_tree(path + L"\\" + name);
                }
            } while (::FindNextFileW(find, &d));
            ::FindClose(find);
        }
    }
    ::SetFileAttributesW(ext.c_str(), folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL);
    if (folder) {
        ::RemoveDirectoryW(ext.c_str());
    } else {
        ::DeleteFileW(ext.c_str());
    }
}

std::wstring fresh_temp_folder(std::wstring_view prefix) {
    wchar_t base[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
    if (n == 0 || n > MAX_PATH) {
        throw std::runtime_error("no temporary folder");
    }
    std::wstring folder(base, n);
    if (folder.back() == L'\\') {
        folder.pop_back();
    }
    for (unsigned i = 0;; ++i) {
        const std::wstring candidate = folder + L"\\" + std::wstring(prefix) + L"-" +
                                       std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                       std::to_wstring(::GetTickCount64()) + L"-" +
                                       std::to_wstring(i);
        if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
            wchar_t full[32768];
            const DWORD m = ::GetLongPathNameW(candidate.c_str(), full, 32768);
            return m > 0 && m < 32768 ? std::wstring(full, m) : candidate;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS || i > 100) {
            throw std::runtime_error("cannot create a temporary folder");
        }
    }
}

void make_folder(const path_text& path) {
    if (!::CreateDirectoryW(extended(path).c_str(), nullptr)) {
        throw std::runtime_error("cannot create a folder");
    }
}

void write_bytes(const path_text& path, const std::string& content) {
    const HANDLE h = ::CreateFileW(extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot create a file");
    }
    DWORD written = 0;
    const BOOL ok =
        content.empty() ||
        (::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
         written == content.size());
    ::CloseHandle(h);
    if (!ok) {
        throw std::runtime_error("cannot write a file");
    }
}

void set_mtime(const path_text& path, double seconds) {
    const HANDLE h = ::CreateFileW(extended(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open a file to set its time");
    }
    const auto ticks =
        static_cast<std::int64_t>(std::llround(seconds * 1e7)) + 116444736000000000LL;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xffffffffu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    const BOOL ok = ::SetFileTime(h, nullptr, &ft, &ft);
    ::CloseHandle(h);
    if (!ok) {
        throw std::runtime_error("cannot set a file's time");
    }
}

// Low surrogates only, so that no two of them make a pair.
path_text stray_units(std::size_t count) {
    path_text out;
    for (std::size_t i = 0; i < count; ++i) {
        out += static_cast<wchar_t>(0xDC00 + i % 8);
    }
    return out;
}

std::size_t open_handles() {
    DWORD n = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &n);
    return n;
}

bool walk_reads_identities() {
    return false;
}

std::size_t threads_now() {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    const DWORD self = ::GetCurrentProcessId();
    std::size_t n = 0;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    if (::Thread32First(snapshot, &entry)) {
        do {
            n += entry.th32OwnerProcessID == self;
        } while (::Thread32Next(snapshot, &entry));
    }
    ::CloseHandle(snapshot);
    return n;
}

TempTree::TempTree() : root_(fresh_temp_folder(L"ostrel-core")) {}

TempTree::~TempTree() {
    remove_tree(root_);
}

} // namespace ostrel::test
