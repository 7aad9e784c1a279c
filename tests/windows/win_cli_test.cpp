// The command-line scan on Windows, run as a real process: OstrelDiskCleaner.com, the console
// twin copied beside this test, goes through the same main() and cli_scan() as the program and
// hands every other command line to the OstrelDiskCleaner.exe beside it.
#include "app/app.h"
#include "app/app_p.h"
#include "common/product.h"
#include "core/native_win.h"
#include "win_test_util.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <shellapi.h>
#include <string>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

using test::TempDir;

struct Outcome {
    DWORD status = 0;
    std::string out;
    std::string err;
};

std::string read_bytes(const std::wstring& path) {
    std::string bytes;
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return bytes;
    }
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes.append(buffer, got);
    }
    ::CloseHandle(file);
    return bytes;
}

std::wstring beside_test(const std::wstring& name) {
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self, n);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1) + name;
}

std::wstring console_program() {
    return beside_test(L"OstrelDiskCleaner.com");
}

std::wstring quoted(const std::wstring& word) {
    // Enough for the words used here: no embedded quotation marks; trailing backslashes doubled.
    std::wstring out = L"\"" + word;
    for (std::size_t i = word.size(); i > 0 && word[i - 1] == L'\\'; --i) {
        out += L'\\';
    }
    return out + L"\"";
}

std::string drain(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    return text;
}

// Runs `program` with the command line `line` (its own name first), its output read through
// pipes; with `broken_output` standard output is a pipe whose reading end is already closed.
Outcome run_line(const std::wstring& program, std::wstring line, bool broken_output = false) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read, out_write, err_read, err_write;
    if (!::CreatePipe(&out_read, &out_write, &inherit, 0) ||
        !::CreatePipe(&err_read, &err_write, &inherit, 0)) {
        throw std::runtime_error("CreatePipe failed: " + platform::error_message(::GetLastError()));
    }
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out_write;
    si.hStdError = err_write;
    PROCESS_INFORMATION pi{};
    if (broken_output) {
        ::CloseHandle(out_read);
        out_read = nullptr;
    }
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &si, &pi)) {
        // The system's reason, read before anything else can change it: a start that fails once
        // in many runs can only be told apart by it.
        const DWORD code = ::GetLastError();
        throw std::runtime_error("cannot start " + test::narrow(program) + ": " +
                                 platform::error_message(code));
    }
    ::CloseHandle(out_write);
    ::CloseHandle(err_write);
    Outcome r;
    if (out_read != nullptr) {
        r.out = drain(out_read); // the outputs are a line each: no deadlock between the pipes
    }
    r.err = drain(err_read);
    // A console twin that waited for the window it started would never get here in time.
    if (::WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0) {
        ::TerminateProcess(pi.hProcess, 99);
        ::WaitForSingleObject(pi.hProcess, INFINITE);
    }
    ::GetExitCodeProcess(pi.hProcess, &r.status);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
    if (out_read != nullptr) {
        ::CloseHandle(out_read);
    }
    ::CloseHandle(err_read);
    return r;
}

Outcome run(const std::vector<std::wstring>& words, const std::wstring& program = console_program(),
            bool broken_output = false) {
    std::wstring line = quoted(program);
    for (const std::wstring& w : words) {
        line += L" " + quoted(w);
    }
    return run_line(program, line, broken_output);
}

// The line without its line break, which is CR LF from a Windows console program.
std::string summary(const Outcome& r) {
    std::string s = r.out;
    if (!s.empty() && s.back() == '\n') {
        s.pop_back();
    }
    if (!s.empty() && s.back() == '\r') {
        s.pop_back();
    }
    EXPECT_EQ(s.find('\n'), std::string::npos) << "one line only: " << r.out;
    return s;
}

TEST(WinCliScan, SummaryLinesOfTheExamples) {
    TempDir t;
    const std::string mib(1048576, 'm');
    t.dir(L"seven");
    t.file(L"seven\\copy1.bin", mib);
    t.file(L"seven\\copy2.bin", mib);
    for (int i = 0; i < 5; ++i) {
        t.file(L"seven\\other" + std::to_wstring(i) + L".bin", std::string(100 + i, char('a' + i)));
    }

    t.dir(L"empty");
    for (int i = 0; i < 3; ++i) {
        t.file(L"empty\\e" + std::to_wstring(i));
    }

    t.dir(L"mixed");
    t.dir(L"mixed\\sub");
    t.file(L"mixed\\h1", std::string(100, 'h'));
    t.file(L"mixed\\sub\\h2", std::string(100, 'h'));
    for (int i = 0; i < 3; ++i) {
        t.file(L"mixed\\t" + std::to_wstring(i), std::string(10, 't'));
    }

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

// A portable folder of the test's own: the console twin beside a stand-in for the window program
// that records the words it gets, once the test opens its gate.
class PortableFolder {
public:
    PortableFolder() {
        com = t.path(L"OstrelDiskCleaner.com");
        exe = t.path(L"OstrelDiskCleaner.exe");
        log = t.path(L"started-with");
        EXPECT_TRUE(::CopyFileW(console_program().c_str(), com.c_str(), TRUE));
        EXPECT_TRUE(::CopyFileW(beside_test(L"handover_standin.exe").c_str(), exe.c_str(), TRUE));
        const std::wstring gate_name =
            L"ostrel-standin-" + std::to_wstring(::GetCurrentProcessId());
        gate = ::CreateEventW(nullptr, TRUE, FALSE, gate_name.c_str());
        ::SetEnvironmentVariableW(L"OSTREL_STANDIN_LOG", log.c_str());
        ::SetEnvironmentVariableW(L"OSTREL_STANDIN_GATE", gate_name.c_str());
    }
    ~PortableFolder() {
        ::SetEvent(gate);
        ::CloseHandle(gate);
        ::SetEnvironmentVariableW(L"OSTREL_STANDIN_LOG", nullptr);
        ::SetEnvironmentVariableW(L"OSTREL_STANDIN_GATE", nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // let the stand-in end
    }

    // Opens the gate and gives the words the stand-in was started with, without its own name;
    // nothing when it never wrote them.
    std::optional<std::vector<std::wstring>> started_with(int tenths = 100) {
        ::SetEvent(gate);
        for (int i = 0;
             i < tenths * 2 && ::GetFileAttributesW(log.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (::GetFileAttributesW(log.c_str()) == INVALID_FILE_ATTRIBUTES) {
            return std::nullopt;
        }
        const std::string bytes = read_bytes(log);
        std::vector<std::wstring> words;
        std::size_t from = 0;
        for (std::size_t nul = bytes.find('\0'); nul != std::string::npos;
             nul = bytes.find('\0', from = nul + 1)) {
            words.push_back(test::widen(bytes.substr(from, nul - from)));
        }
        ::DeleteFileW(log.c_str());
        ::ResetEvent(gate);
        if (!words.empty()) {
            words.erase(words.begin());
        }
        return words;
    }

    test::TempDir t;
    std::wstring com, exe, log;
    HANDLE gate = nullptr;
};

// What the Windows rules make of a command line's words after the program's name.
std::vector<std::wstring> words_of(const std::wstring& line) {
    int count = 0;
    LPWSTR* words = ::CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> out;
    for (int i = 1; i < count; ++i) {
        out.emplace_back(words[i]);
    }
    ::LocalFree(words);
    return out;
}

// Every command line but a scan goes to the window program beside the twin, word for word, and
// the twin returns 0 at once, without waiting for the window: the stand-in holds until the
// twin has ended.
TEST(WinConsoleTwin, HandsEveryOtherCommandLineToTheWindowProgram) {
    PortableFolder folder;
    const std::wstring tails[] = {
        L"",
        L" --scan",
        L" C:\\ --scan",
        L" --SCAN C:\\",
        L" \"with space\" plain",
        L" \"quote \\\"inside\\\"\" back\\\\slash \"trail\\\\\\\\\"",
        L" \"\" empty-before",
        L" \u0635\u0648\u0631 \"tab\there\"",
    };
    for (const std::wstring& tail : tails) {
        SCOPED_TRACE(test::narrow(tail));
        const std::wstring line = L"\"" + folder.com + L"\"" + tail;
        const Outcome r = run_line(folder.com, line);
        EXPECT_EQ(r.status, 0u) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        const auto got = folder.started_with();
        ASSERT_TRUE(got.has_value()) << "the window program was not started";
        EXPECT_EQ(*got, words_of(line));
    }
}

TEST(WinConsoleTwin, WithoutTheWindowProgramSaysSoAndEndsWithStatusOne) {
    PortableFolder folder;
    ASSERT_TRUE(::DeleteFileW(folder.exe.c_str()));
    const Outcome r = run({}, folder.com);
    EXPECT_EQ(r.status, 1u);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("OstrelDiskCleaner.exe"), std::string::npos) << r.err;
}

// The twin's own scan, from its folder: the summary and status 0, and status 1 with the reason
// when the summary can't be written.
TEST(WinConsoleTwin, ScansItselfAndReportsAnOutputItCannotWrite) {
    PortableFolder folder;
    folder.t.dir(L"tree");
    folder.t.file(L"tree\\a", "same");
    folder.t.file(L"tree\\b", "same");
    const Outcome ok = run({L"--scan", folder.t.path(L"tree")}, folder.com);
    EXPECT_EQ(ok.status, 0u) << ok.err;
    EXPECT_EQ(summary(ok), "files=2 duplicate_groups=1 wasted=4");
    const Outcome broken = run({L"--scan", folder.t.path(L"tree")}, folder.com, true);
    EXPECT_EQ(broken.status, 1u);
    EXPECT_NE(broken.err.find("could not be written"), std::string::npos) << broken.err;
    EXPECT_FALSE(folder.started_with(10).has_value()) << "a scan never starts the window";
}

// The quoting the twin hands over with, against the rules' own reading of it.
TEST(WinConsoleTwin, QuotedWordsReadBackUnchanged) {
    const std::wstring words[] = {
        L"plain",
        L"",
        L"with space",
        L"tab\there",
        L"say \"hi\"",
        L"trail\\",
        L"trail\\\\",
        L"a\\\"b",
        L"\\\\server\\share\\",
        L"C:\\Program Files\\x\\",
        L"\"",
        L"\\",
        L"new\nline",
        L"\u0635\u0648\u0631 \u0645",
    };
    for (const std::wstring& word : words) {
        SCOPED_TRACE(test::narrow(word));
        const std::wstring line = L"prog " + platform::quoted_word(word) + L" next";
        EXPECT_EQ(words_of(line), (std::vector<std::wstring>{word, L"next"}));
    }
    EXPECT_EQ(platform::quoted_word(L"plain"), L"plain") << "nothing to quote";
}

// The executables' kinds: the window program opens no console of its own, the twin is one.
TEST(WinConsoleTwin, WindowProgramIsAWindowProgramAndTheTwinAConsoleOne) {
    auto subsystem = [](const std::wstring& path) -> int {
        const std::string image = read_bytes(path);
        if (image.size() < 0x40 || image.compare(0, 2, "MZ") != 0) {
            return -1;
        }
        const auto at = [&](std::size_t offset, std::size_t bytes) {
            std::uint32_t v = 0;
            for (std::size_t i = 0; i < bytes && offset + i < image.size(); ++i) {
                v |= std::uint32_t(static_cast<unsigned char>(image[offset + i])) << (8 * i);
            }
            return v;
        };
        const std::size_t pe = at(0x3c, 4);
        if (image.compare(pe, 4, std::string("PE\0\0", 4)) != 0) {
            return -1;
        }
        return static_cast<int>(at(pe + 4 + 20 + 68, 2)); // the optional header's Subsystem
    };
    EXPECT_EQ(subsystem(console_program()), IMAGE_SUBSYSTEM_WINDOWS_CUI);
    EXPECT_EQ(subsystem(beside_test(L"handover_standin.exe")), IMAGE_SUBSYSTEM_WINDOWS_GUI);
    const std::wstring window = beside_test(L"window\\OstrelDiskCleaner.exe");
    if (::GetFileAttributesW(window.c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "this build makes no window program (no Qt for Windows)";
    }
    EXPECT_EQ(subsystem(window), IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// `--scan "D:\"`: the rules read the closing `\"` as a literal quotation mark, so the folder
// arrives as `D:"`. Run from a batch file, as a user would type it, for a drive root and a
// folder; a word with a quote that names nothing stays as it came.
TEST(WinCliScan, FolderWithATrailingBackslashInQuotesFromABatchFile) {
    const std::wstring drive = test::env(L"OSTREL_TEST_DRIVE");
    TempDir t;
    t.dir(L"tree");
    t.dir(L"tree\\sub");
    t.file(L"tree\\a", "same");
    t.file(L"tree\\sub\\b", "same");
    const std::wstring com = console_program();
    std::string script = "@echo off\r\n";
    script += "\"" + test::narrow(com) + "\" --scan \"" + test::narrow(t.path(L"tree")) +
              "\\\"\r\necho status %ERRORLEVEL%\r\n";
    if (!drive.empty()) {
        script += "\"" + test::narrow(com) + "\" --scan \"" + test::narrow(drive) +
                  "\\\"\r\necho status %ERRORLEVEL%\r\n";
    }
    script += "\"" + test::narrow(com) + "\" --scan \"" + test::narrow(t.path(L"missing")) +
              "\\\"\r\necho status %ERRORLEVEL%\r\n";
    const std::wstring batch = t.file(L"scan.bat", script);
    wchar_t system[MAX_PATH];
    ::GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
    const Outcome r = run_line(cmd, L"cmd.exe /c \"" + batch + L"\"");
    std::string expected = "files=2 duplicate_groups=1 wasted=4\r\nstatus 0\r\n";
    if (!drive.empty()) {
        expected += "files=2 duplicate_groups=0 wasted=0\r\nstatus 0\r\n";
    }
    expected += "files=0 duplicate_groups=0 wasted=0\r\nstatus 0\r\n";
    EXPECT_EQ(r.out, expected) << r.err;
    if (drive.empty()) {
        GTEST_SKIP() << "no test drive letter here; the drive root case did not run";
    }
}

TEST(WinCliScan, FolderArgumentEndingInAQuote) {
    TempDir t;
    t.dir(L"tree");
    t.file(L"file.txt", "x");
    struct Case {
        std::wstring word, taken;
    };
    const Case cases[] = {
        {t.path(L"tree") + L"\"", t.path(L"tree") + L"\\"},
        {t.path(L"tree"), t.path(L"tree")},
        {t.path(L"missing") + L"\"", t.path(L"missing") + L"\""},
        {t.path(L"file.txt") + L"\"", t.path(L"file.txt") + L"\""},
        {L"\"", L"\""},
        {L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::narrow(c.word));
        EXPECT_EQ(platform::folder_argument(c.word), c.taken);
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
// with long paths and per-monitor DPI awareness, the version of VERSION in the manifest and the
// version information, and the publisher of PUBLISHER_EN as the company.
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
    EXPECT_NE(manifest.find("version=\"" + std::string(VERSION) + ".0\""), std::string::npos)
        << manifest;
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
    wchar_t* original = nullptr;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\OriginalFilename",
                                 reinterpret_cast<void**>(&original), &length));
    EXPECT_EQ(std::wstring(original), L"OstrelDiskCleaner.com");
    wchar_t* company = nullptr;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\CompanyName",
                                 reinterpret_cast<void**>(&company), &length));
    const std::string publisher(PUBLISHER_EN); // Latin script: each byte is its own character
    EXPECT_EQ(std::wstring(company), std::wstring(publisher.begin(), publisher.end()));
}

} // namespace
} // namespace ostrel
