// Windows passes main() the command line converted to the ANSI code page, which loses every
// character outside it; the folder to scan is taken from the wide command line instead.
#include "app/app_p.h"

#include <cstdio>

// shellapi.h builds on the types that windows.h declares, so the order matters.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace ostrel::platform {

std::vector<path_text> command_words(int argc, char** argv) {
    std::vector<path_text> words;
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        words.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            words.emplace_back(wide[i]);
        }
        LocalFree(wide);
        return words;
    }
    // Without the wide line, fall back to the narrow words in the ANSI code page.
    for (int i = 0; i < argc; ++i) {
        const char* word = argv[i] ? argv[i] : "";
        const int length = MultiByteToWideChar(CP_ACP, 0, word, -1, nullptr, 0);
        path_text text(length > 0 ? static_cast<std::size_t>(length) : 1, L'\0');
        if (length > 0) {
            MultiByteToWideChar(CP_ACP, 0, word, -1, text.data(), length);
        }
        text.resize(text.size() - 1);
        words.push_back(std::move(text));
    }
    return words;
}

// The executable is a window program, so Windows gives it no console: when it was started from
// a console and its output isn't redirected, borrow that console. Redirected or piped handles are
// left alone.
void attach_console() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE) {
        return;
    }
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
        return;
    }
    FILE* stream = nullptr;
    freopen_s(&stream, "CONOUT$", "w", stdout);
    if (GetStdHandle(STD_ERROR_HANDLE) == nullptr) {
        freopen_s(&stream, "CONOUT$", "w", stderr);
    }
}

path_text folder_argument(const path_text& word) {
    if (word.size() < 2 || word.back() != L'"') {
        return word;
    }
    // What the user typed: the backslash that the rules took for an escape, put back. For a
    // bare drive ("D:\") that is also the difference between the root and the drive's current
    // folder.
    path_text meant = word.substr(0, word.size() - 1) + L'\\';
    const DWORD attributes = ::GetFileAttributesW(meant.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return meant;
    }
    return word;
}

path_text quoted_word(const path_text& word) {
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return word;
    }
    // Backslashes are literal except before a quotation mark, where each one is doubled.
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

} // namespace ostrel::platform
