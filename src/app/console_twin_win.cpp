// OstrelDiskCleaner.com, the console twin of the window program. cmd and PowerShell pick a .com
// before an .exe of the same name, so typing OstrelDiskCleaner at a prompt starts this one: it
// runs the command-line scan itself, in the console, so the prompt waits for the summary and
// gets the exit status; any other command line goes to the window program beside it.
#include "app/app.h"
#include "app/app_p.h"

#include <cstdio>
#include <string>
#include <windows.h>

namespace ostrel {

namespace {

std::wstring own_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            return {};
        }
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        if (buffer.size() > 32768) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Hands the command line over and returns at once: a window started from a prompt does not
// hold the prompt, as starting the .exe itself would not.
int hand_to_window(int argc, char** argv) {
    std::wstring program = own_path();
    const std::size_t dot = program.find_last_of(L".\\/");
    if (program.empty() || dot == std::wstring::npos || program[dot] != L'.') {
        std::fputs("OstrelDiskCleaner: cannot tell where the program is\n", stderr);
        return 1;
    }
    program = program.substr(0, dot) + L".exe";

    const std::vector<path_text> words = platform::command_words(argc, argv);
    std::wstring line = platform::quoted_word(program);
    for (std::size_t i = 1; i < words.size(); ++i) {
        line += L' ';
        line += platform::quoted_word(words[i]);
    }
    // The window gets none of the console's handles: a pipe or file that the prompt gave this
    // program must close when it ends, not when the window does (Wine passes them on otherwise).
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = nullptr;
    startup.hStdError = nullptr;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &process)) {
        const DWORD error = ::GetLastError();
        std::fprintf(stderr, "OstrelDiskCleaner: cannot start %ls (error %lu)\n", program.c_str(),
                     static_cast<unsigned long>(error));
        return 1;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return 0;
}

} // namespace

} // namespace ostrel

int main(int argc, char** argv) {
    return ostrel::main(argc, argv, ostrel::hand_to_window);
}
