#include "core/paths.h"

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

} // namespace ostrel
