// Stands in for the window program beside a copy of OstrelDiskCleaner.com: it waits until the
// test lets it go (so the test can see that the console twin did not wait for it), then writes
// the words it was started with, each ended by a NUL, as UTF-8 into the file that
// OSTREL_STANDIN_LOG names, and ends.
#include <string>
#include <windows.h>
// clang-format off
#include <shellapi.h>
// clang-format on

namespace {

std::wstring env(const wchar_t* name) {
    wchar_t buffer[32768];
    const DWORD n = ::GetEnvironmentVariableW(name, buffer, 32768);
    return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    const std::wstring log = env(L"OSTREL_STANDIN_LOG");
    const std::wstring gate = env(L"OSTREL_STANDIN_GATE");
    if (log.empty() || gate.empty()) {
        return 3;
    }
    if (HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, gate.c_str())) {
        ::WaitForSingleObject(event, 30000);
        ::CloseHandle(event);
    }
    int count = 0;
    LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::string bytes;
    for (int i = 0; words != nullptr && i < count; ++i) {
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, words[i], -1, nullptr, 0, nullptr, nullptr);
        std::string word(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, words[i], -1, word.data(), n, nullptr, nullptr);
        bytes += word; // with its NUL
    }
    ::LocalFree(words);
    // Written under another name first, so the test never reads half a file.
    const std::wstring part = log + L".part";
    HANDLE file = ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    ::MoveFileExW(part.c_str(), log.c_str(), MOVEFILE_REPLACE_EXISTING);
    return 0;
}
