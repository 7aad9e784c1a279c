// The command-line scan on Windows, run as a real process: ostrel_scan_console.exe, built beside
// this test, goes through the same main() and cli_scan() as the program.
#include "product.h"
#include "win_test_util.h"

#include <gtest/gtest.h>
#include <string>

namespace ostrel {
namespace {

using test::TempDir;

struct Outcome {
    DWORD status = 0;
    std::string out;
    std::string err;
};

std::wstring console_program() {
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self, n);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1) + L"ostrel_scan_console.exe";
}

std::wstring quoted(const std::wstring& word) {
    // Enough for the words used here: no embedded quotation marks; trailing backslashes doubled.
    std::wstring out = L"\"" + word;
    for (std::size_t i = word.size(); i > 0 && word[i - 1] == L'\\'; --i)
        out += L'\\';
    return out + L"\"";
}

std::string drain(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    return text;
}

Outcome run(const std::vector<std::wstring>& words) {
    std::wstring line = quoted(console_program());
    for (const std::wstring& w : words)
        line += L" " + quoted(w);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read, out_write, err_read, err_write;
    if (!::CreatePipe(&out_read, &out_write, &inherit, 0) ||
        !::CreatePipe(&err_read, &err_write, &inherit, 0))
        throw std::runtime_error("CreatePipe failed");
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out_write;
    si.hStdError = err_write;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                          &pi))
        throw std::runtime_error("cannot start " + test::narrow(console_program()));
    ::CloseHandle(out_write);
    ::CloseHandle(err_write);
    Outcome r;
    r.out = drain(out_read); // the outputs are a line each: no deadlock between the two pipes
    r.err = drain(err_read);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    ::GetExitCodeProcess(pi.hProcess, &r.status);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(out_read);
    ::CloseHandle(err_read);
    return r;
}

// The line without its line break, which is CR LF from a Windows console program.
std::string summary(const Outcome& r) {
    std::string s = r.out;
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    if (!s.empty() && s.back() == '\r')
        s.pop_back();
    EXPECT_EQ(s.find('\n'), std::string::npos) << "one line only: " << r.out;
    return s;
}

TEST(WinCliScan, SummaryLinesOfTheExamples) {
    TempDir t;
    const std::string mib(1048576, 'm');
    t.dir(L"seven");
    t.file(L"seven\\copy1.bin", mib);
    t.file(L"seven\\copy2.bin", mib);
    for (int i = 0; i < 5; ++i)
        t.file(L"seven\\other" + std::to_wstring(i) + L".bin", std::string(100 + i, char('a' + i)));

    t.dir(L"empty");
    for (int i = 0; i < 3; ++i)
        t.file(L"empty\\e" + std::to_wstring(i));

    t.dir(L"mixed");
    t.dir(L"mixed\\sub");
    t.file(L"mixed\\h1", std::string(100, 'h'));
    t.file(L"mixed\\sub\\h2", std::string(100, 'h'));
    for (int i = 0; i < 3; ++i)
        t.file(L"mixed\\t" + std::to_wstring(i), std::string(10, 't'));

    // A folder named in Arabic, reached only through the wide command line.
    t.dir(L"\u0635\u0648\u0631");
    t.file(L"\u0635\u0648\u0631\\a", "same");
    t.file(L"\u0635\u0648\u0631\\b", "same");

    struct Case {
        std::wstring folder;
        const char* line;
    };
    const Case cases[] = {
        {t.path(L"seven"), "files=7 duplicate_groups=1 wasted=1048576"},
        {t.path(L"empty"), "files=3 duplicate_groups=0 wasted=0"},
        {t.path(L"mixed"), "files=5 duplicate_groups=2 wasted=120"},
        {t.path(L"mixed") + L"\\", "files=5 duplicate_groups=2 wasted=120"},
        {t.path(L"\u0635\u0648\u0631"), "files=2 duplicate_groups=1 wasted=4"},
        {t.path(L"missing"), "files=0 duplicate_groups=0 wasted=0"},
        {t.path(L"seven\\copy1.bin"), "files=0 duplicate_groups=0 wasted=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::narrow(c.folder));
        const Outcome r = run({L"--scan", c.folder});
        EXPECT_EQ(r.status, 0u) << r.err;
        EXPECT_EQ(summary(r), c.line);
        EXPECT_EQ(r.err, "");
    }
    // Words after the folder are ignored; a relative folder is taken against the current one.
    const Outcome extra = run({L"--scan", t.path(L"mixed"), L"--ignored"});
    EXPECT_EQ(summary(extra), "files=5 duplicate_groups=2 wasted=120");
    wchar_t saved[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, saved);
    ::SetCurrentDirectoryW(t.root().c_str());
    const Outcome relative = run({L"--scan", L"empty"});
    ::SetCurrentDirectoryW(saved);
    EXPECT_EQ(summary(relative), "files=3 duplicate_groups=0 wasted=0");
}

TEST(WinCliScan, OtherCommandLinesGoToTheWindow) {
    // The console build has no window: its stand-in answers 2 and prints nothing on stdout.
    for (const auto& words : std::vector<std::vector<std::wstring>>{
             {}, {L"--scan"}, {L"C:\\", L"--scan"}, {L"--SCAN", L"C:\\"}}) {
        const Outcome r = run(words);
        EXPECT_EQ(r.status, 2u);
        EXPECT_EQ(r.out, "");
    }
}

TEST(WinCliScan, LongPathFolder) {
    TempDir t;
    std::wstring rel;
    for (int i = 0; i < 6; ++i) {
        rel += (rel.empty() ? L"" : L"\\") + std::wstring(50, wchar_t(L'k' + i));
        t.dir(rel);
    }
    t.file(rel + L"\\one", "dup");
    t.file(rel + L"\\two", "dup");
    const std::wstring deep = t.path(rel);
    ASSERT_GT(deep.size(), 300u);
    const Outcome r = run({L"--scan", deep});
    EXPECT_EQ(r.status, 0u) << r.err;
    EXPECT_EQ(summary(r), "files=2 duplicate_groups=1 wasted=3");
}

// The resources that the program's executable carries too (same resource script): the manifest
// with long paths and per-monitor DPI awareness, and a version that matches VERSION.
TEST(WinResources, ManifestAndVersionOfTheExecutable) {
    const std::wstring exe = console_program();
    const HMODULE image = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(image, nullptr);
    const HRSRC found = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr) << "no application manifest";
    const char* text = static_cast<const char*>(::LockResource(::LoadResource(image, found)));
    const std::string manifest(text, ::SizeofResource(image, found));
    EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos);
    EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
    EXPECT_NE(::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr)
        << "no icon group";
    ::FreeLibrary(image);

    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const std::string version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(version, VERSION);
}

} // namespace
} // namespace ostrel
