#include "core/paths.h"
#include "core/win_path.h"

#include <vector>
#include <windows.h>

namespace ostrel {

path_text current_folder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (n == 0) {
            return {};
        }
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(n); // n is the size needed, terminator included
    }
}

namespace {

bool is_high(wchar_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low(wchar_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Lower-cases well-formed UTF-16 with the invariant locale, so the key is the same whatever the
// user's language settings are (no Turkish dotless i surprises).
void append_lowered(std::wstring& out, const wchar_t* text, int length) {
    if (length == 0) {
        return;
    }
    const int needed = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text, length,
                                       nullptr, 0, nullptr, nullptr, 0);
    if (needed <= 0) {
        out.append(text, static_cast<std::size_t>(length));
        return;
    }
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(needed));
    const int got = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text, length,
                                    out.data() + at, needed, nullptr, nullptr, 0);
    if (got <= 0) {
        out.resize(at);
        out.append(text, static_cast<std::size_t>(length));
    } else {
        out.resize(at + static_cast<std::size_t>(got));
    }
}

} // namespace

path_text native_case_key(const path_text& path) {
    std::wstring text = path;
    for (wchar_t& c : text) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    // An unpaired surrogate is copied as it is: the mapping functions may replace or reject
    // ill-formed UTF-16, and two different names must never share a key because of that.
    std::wstring out;
    out.reserve(text.size());
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const wchar_t c = text[i];
        if (is_high(c) && i + 1 < text.size() && is_low(text[i + 1])) {
            i += 2;
            continue;
        }
        if (is_high(c) || is_low(c)) {
            append_lowered(out, text.data() + run, static_cast<int>(i - run));
            out.push_back(c);
            run = ++i;
            continue;
        }
        ++i;
    }
    append_lowered(out, text.data() + run, static_cast<int>(text.size() - run));
    return out;
}

namespace win_detail {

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

void* open_no_link(const path_text& path, unsigned long access, unsigned long flags, bool folders,
                   void* info_out) {
    auto& info = *static_cast<BY_HANDLE_FILE_INFORMATION*>(info_out);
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

} // namespace win_detail

} // namespace ostrel
