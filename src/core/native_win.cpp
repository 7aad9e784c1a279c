#include "core/native_win.h"

#include "core/paths.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <windows.h>

namespace ostrel::platform {

namespace {
// FILETIME counts 100 ns ticks since 1601-01-01; the Unix epoch is this many ticks later.
constexpr std::int64_t epoch_ticks = 116444736000000000LL;
constexpr std::int64_t ticks_per_second = 10000000LL;
} // namespace

double unix_seconds(const FILETIME& t) {
    const std::int64_t ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    const std::int64_t since = ticks - epoch_ticks;
    // Whole seconds and the fraction apart, so a tick count near 2^55 keeps its last digits.
    std::int64_t whole = since / ticks_per_second;
    std::int64_t rest = since % ticks_per_second;
    if (rest < 0) {
        rest += ticks_per_second;
        --whole;
    }
    return static_cast<double>(whole) + static_cast<double>(rest) / 1e7;
}

std::wstring long_path(const path_text& path) {
    const std::wstring_view p = path;
    auto sep = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (p.size() >= 4 && sep(p[0]) && sep(p[1]) && (p[2] == L'?' || p[2] == L'.') && sep(p[3])) {
        return path;
    }
    if (p.size() >= 3 && sep(p[0]) && sep(p[1])) {
        const std::wstring n = normalise<wchar_t>(p, PathStyle::windows);
        return L"\\\\?\\UNC\\" + n.substr(2);
    }
    if (p.size() >= 3 && p[1] == L':' && sep(p[2])) {
        return L"\\\\?\\" + normalise<wchar_t>(p, PathStyle::windows);
    }
    return path;
}

std::string to_utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                              nullptr, nullptr);
    }
    return out;
}

std::string error_message(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (n > 0 && buffer != nullptr) {
        text.assign(buffer, n);
    }
    if (buffer != nullptr) {
        ::LocalFree(buffer);
    }
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        return "error " + std::to_string(code);
    }
    return to_utf8(text) + " (error " + std::to_string(code) + ")";
}

FileId file_identity(HANDLE h, const BY_HANDLE_FILE_INFORMATION& info) {
    FILE_ID_INFO full{};
    if (::GetFileInformationByHandleEx(h, FileIdInfo, &full, sizeof full)) {
        // FILE_ID_128 is 16 bytes, the lower 64 bits first (as NTFS's file index, which it
        // holds zero-extended).
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        static_assert(sizeof full.FileId.Identifier == sizeof low + sizeof high);
        std::memcpy(&low, full.FileId.Identifier, sizeof low);
        std::memcpy(&high, full.FileId.Identifier + sizeof low, sizeof high);
        return FileId{full.VolumeSerialNumber, low, high};
    }
    return FileId{info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, 0};
}

HANDLE open_no_link(const path_text& path, DWORD access, DWORD flags, bool folders,
                    BY_HANDLE_FILE_INFORMATION& info) {
    const std::wstring name = long_path(path);
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = ::CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING,
                             flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return h;
    }
    if (!::GetFileInformationByHandle(h, &info)) {
        ::CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        const bool named =
            ::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) != 0;
        ::CloseHandle(h);
        // A name surrogate (symbolic link, junction, mount point) stands for another file; a
        // reparse point whose tag can't be read can't be told apart from one.
        if (!named || tag.ReparseTag == 0 || (tag.ReparseTag & 0x20000000u) != 0) {
            return INVALID_HANDLE_VALUE;
        }
        h = ::CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            return h;
        }
        if (!::GetFileInformationByHandle(h, &info)) {
            ::CloseHandle(h);
            return INVALID_HANDLE_VALUE;
        }
    }
    if (!folders && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

} // namespace ostrel::platform
