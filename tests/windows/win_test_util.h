// Fixtures for the Windows-only tests: a temporary folder of the test's own, files written with
// the wide API (long paths included), and the few Wine facts some tests need.
#pragma once

// clang-format off
#include <windows.h>
// clang-format on

#include "temp_tree_win.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::test {

inline std::string narrow(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                          nullptr, nullptr);
    return out;
}

inline std::wstring widen(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

inline std::wstring env(const wchar_t* name) {
    wchar_t buffer[32768];
    const DWORD n = ::GetEnvironmentVariableW(name, buffer, 32768);
    return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

// The Wine version when running under Wine, else empty.
inline std::string wine_version() {
    using Fn = const char*(CDECL*)();
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    auto fn =
        reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "wine_get_version")));
    return fn != nullptr ? std::string(fn()) : std::string();
}

// The Windows path under which Wine shows a Unix path; empty outside Wine.
inline std::wstring wine_dos_path(const std::string& unix_path) {
    using Fn = WCHAR*(CDECL*)(LPCSTR);
    const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel32, "wine_get_dos_file_name")));
    if (fn == nullptr || unix_path.empty()) {
        return {};
    }
    WCHAR* dos = fn(unix_path.c_str());
    if (dos == nullptr) {
        return {};
    }
    std::wstring out(dos);
    ::HeapFree(::GetProcessHeap(), 0, dos);
    return out;
}

inline void write_file(const std::wstring& path, std::string_view bytes) {
    const HANDLE h = ::CreateFileW(extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot create " + narrow(path));
    }
    DWORD written = 0;
    const BOOL ok = bytes.empty() || (::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()),
                                                  &written, nullptr) &&
                                      written == bytes.size());
    ::CloseHandle(h);
    if (!ok) {
        throw std::runtime_error("cannot write " + narrow(path));
    }
}

// The first 256 bytes of the file, read through the "\\?\" form; "<missing>" when it can't be
// opened.
inline std::string read_exact(const std::wstring& path) {
    const HANDLE h = ::CreateFileW(extended(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return "<missing>";
    }
    char buffer[256];
    DWORD got = 0;
    ::ReadFile(h, buffer, sizeof buffer, &got, nullptr);
    ::CloseHandle(h);
    return std::string(buffer, got);
}

// Sets the last-write time to `unix_seconds` (a multiple of 100 ns).
inline void set_mtime(const std::wstring& path, double unix_seconds) {
    const HANDLE h = ::CreateFileW(extended(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open " + narrow(path));
    }
    const auto ticks =
        static_cast<std::int64_t>(unix_seconds * 1e7 + (unix_seconds < 0 ? -0.5 : 0.5)) +
        116444736000000000LL;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xffffffffu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    const BOOL ok = ::SetFileTime(h, nullptr, nullptr, &ft);
    ::CloseHandle(h);
    if (!ok) {
        throw std::runtime_error("cannot set the time of " + narrow(path));
    }
}

// A fresh folder under the user's temporary folder, removed with its contents at the end.
class TempDir {
public:
    TempDir() : root_(fresh_temp_folder(L"ostrel-win")) {}
    ~TempDir() { remove_tree(root_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::wstring& root() const { return root_; }
    std::wstring path(const std::wstring& rel) const { return root_ + L"\\" + rel; }

    std::wstring dir(const std::wstring& rel) const {
        const std::wstring p = path(rel);
        if (!::CreateDirectoryW(extended(p).c_str(), nullptr)) {
            throw std::runtime_error("cannot create " + narrow(p));
        }
        return p;
    }
    std::wstring file(const std::wstring& rel, std::string_view bytes = {}) const {
        const std::wstring p = path(rel);
        write_file(p, bytes);
        return p;
    }

private:
    std::wstring root_;
};

} // namespace ostrel::test
