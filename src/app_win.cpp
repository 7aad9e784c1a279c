// Windows passes main() the command line converted to the ANSI code page, which loses every
// character outside it; the folder to scan is taken from the wide command line instead.
#include "app.h"

#include <cstdio>

// shellapi.h builds on the types that windows.h declares, so the order matters.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace ostrel {

std::vector<path_text> _command_words(int argc, char** argv) {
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
void _attach_console() {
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

} // namespace ostrel
