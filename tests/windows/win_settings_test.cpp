// The settings file on Windows: CR LF line breaks, backslash paths, and the per-user fallback.
#include "common/settings.h"
#include "core/native_win.h"
#include "win_test_util.h"

// clang-format off
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets an environment variable for the life of the object (empty text: removed).
class EnvVar {
public:
    EnvVar(const wchar_t* name, const std::wstring& value) : name_(name) {
        had_ = !(old_ = test::env(name)).empty();
        ::SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
    }
    ~EnvVar() { ::SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

private:
    const wchar_t* name_;
    std::wstring old_;
    bool had_ = false;
};

TEST(WinSettings, WrittenWithCrLfAndReadBack) {
    TempDir t;
    const std::string arabic = "C:\\\xd9\x85\xd8\xac\xd9\x84\xd8\xaf"; // C:\مجلد
    {
        Settings s{fs::path(t.root())};
        s["roots"] = json::array({"C:\\Users\\me", arabic});
        s["extra"] = "kept";
        s.save();
    }
    const std::string text = read_all(fs::path(t.root()) / "settings.json");
    EXPECT_EQ(text, "{\r\n"
                    "  \"language\": \"ar\",\r\n"
                    "  \"theme\": \"dark\",\r\n"
                    "  \"roots\": [\r\n"
                    "    \"C:\\\\Users\\\\me\",\r\n"
                    "    \"" +
                        std::string("C:\\\\") + arabic.substr(3) +
                        "\"\r\n"
                        "  ],\r\n"
                        "  \"min_mb\": 1,\r\n"
                        "  \"extra\": \"kept\"\r\n"
                        "}");

    const Settings back{fs::path(t.root())};
    EXPECT_EQ(back.roots(), (std::vector<std::string>{"C:\\Users\\me", arabic}));
    EXPECT_EQ(back.at("extra"), "kept");
    EXPECT_EQ(back.language(), "ar");
    EXPECT_EQ(back.min_mb(), 1.0);
}

TEST(WinSettings, FolderBesideTheProgramWhenItCanBeWritten) {
    TempDir t;
    const fs::path dir = data_dir(fs::path(t.root()));
    EXPECT_EQ(dir, fs::path(t.root()) / "data");
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_FALSE(fs::exists(dir / ".w")) << "the probe file is removed";
}

// The probe never opens what is already there: a file in the old probe name keeps its bytes.
TEST(WinSettings, ProbeLeavesAnExistingFileAlone) {
    TempDir t;
    fs::create_directories(fs::path(t.root()) / "data");
    test::write_file(t.path(L"data\\.w"), "precious");
    EXPECT_EQ(data_dir(fs::path(t.root())), fs::path(t.root()) / "data");
    EXPECT_EQ(read_all(fs::path(t.root()) / "data" / ".w"), "precious");
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(t.root()) / "data"),
                            fs::directory_iterator()),
              1);
}

// A save keeps what the user set on the former file: its hidden mark and an access list cut off
// from the folder's. Nothing else is left in the folder.
TEST(WinSettings, SaveKeepsAttributesAndAccessList) {
    TempDir t;
    const fs::path dir(t.root());
    {
        Settings s{dir};
        s.save();
    }
    const std::wstring file = (dir / "settings.json").wstring();
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
    PSECURITY_DESCRIPTOR wanted = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;WD)", SDDL_REVISION_1, &wanted, nullptr));
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted));
    const DWORD set =
        ::SetNamedSecurityInfoW(const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, dacl, nullptr);
    ::LocalFree(wanted);
    ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
    auto dacl_text = [](const std::wstring& path) {
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS) {
            return std::wstring();
        }
        LPWSTR text = nullptr;
        ::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr);
        std::wstring out = text ? text : L"";
        ::LocalFree(text);
        ::LocalFree(sd);
        return out;
    };
    // Wine keeps a list of its own making rather than the one set; what counts is that the save
    // keeps it, which shows only where it differs from a new file's.
    const std::wstring before = dacl_text(file);
    test::write_file(t.path(L"fresh"), "x");
    const bool shows = before != dacl_text(t.path(L"fresh"));
    ::DeleteFileW(t.path(L"fresh").c_str());

    Settings s{dir};
    s["theme"] = "light";
    EXPECT_EQ(s.save(), Written::ok);
    EXPECT_EQ(Settings{dir}.theme(), "light");
    EXPECT_NE(::GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(dacl_text(file), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    if (!shows) {
        GTEST_SKIP() << "a new file gets the same access list here; only the mark was checked";
    }
}

// Another program holding a file open without sharing it, for as long as it is alive: the
// helper beside this test opens the file with share mode 0, says so through an event, keeps
// it for the given time and closes it.
class HeldByAnotherProgram {
public:
    HeldByAnotherProgram(const std::wstring& file, int milliseconds) {
        wchar_t self[MAX_PATH];
        const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring program(self, n);
        program = program.substr(0, program.find_last_of(L"\\/") + 1) + L"file_holder.exe";
        const std::wstring event_name = L"ostrel-held-" + std::to_wstring(::GetCurrentProcessId()) +
                                        L"-" + std::to_wstring(::GetTickCount64());
        ready_ = ::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
        std::wstring line = L"\"" + program + L"\" \"" + file + L"\" " +
                            std::to_wstring(milliseconds) + L" " + event_name;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &si, &process_)) {
            const DWORD code = ::GetLastError();
            throw std::runtime_error("cannot start " + test::narrow(program) + ": " +
                                     platform::error_message(code));
        }
        const HANDLE either[] = {ready_, process_.hProcess};
        const DWORD woke = ::WaitForMultipleObjects(2, either, FALSE, 20000);
        if (woke != WAIT_OBJECT_0) {
            DWORD status = 0;
            ::GetExitCodeProcess(process_.hProcess, &status);
            throw std::runtime_error("the holder did not take the file (status " +
                                     std::to_string(status) + ")");
        }
    }
    ~HeldByAnotherProgram() {
        ::WaitForSingleObject(process_.hProcess, 20000);
        ::CloseHandle(process_.hThread);
        ::CloseHandle(process_.hProcess);
        ::CloseHandle(ready_);
    }
    HeldByAnotherProgram(const HeldByAnotherProgram&) = delete;
    HeldByAnotherProgram& operator=(const HeldByAnotherProgram&) = delete;

    // The holder's exit status once it has let go: 0 when it held the file and closed it.
    DWORD finish() {
        ::WaitForSingleObject(process_.hProcess, 20000);
        DWORD status = 99;
        ::GetExitCodeProcess(process_.hProcess, &status);
        return status;
    }

private:
    HANDLE ready_ = nullptr;
    PROCESS_INFORMATION process_{};
};

// A scanner or the indexer opening the settings file for a moment without sharing it: the save
// waits it out and replaces the file, and a start in that moment reads the file, not the
// defaults (which the next save would write over the user's settings).
TEST(WinSettings, SaveAndLoadWaitOutAProgramHoldingTheFileForAMoment) {
    TempDir t;
    const fs::path dir(t.root());
    {
        Settings s{dir};
        s["language"] = "en";
        ASSERT_EQ(s.save(), Written::ok);
    }
    const std::wstring file = (dir / "settings.json").wstring();
    Settings s{dir};
    s["theme"] = "light";
    {
        HeldByAnotherProgram holder(file, 300);
        const HANDLE probe = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, 0, nullptr);
        const DWORD refused = probe == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
        if (probe != INVALID_HANDLE_VALUE) {
            ::CloseHandle(probe);
        }
        ASSERT_EQ(refused, static_cast<DWORD>(ERROR_SHARING_VIOLATION))
            << "the holder's handle must keep others out";
        EXPECT_EQ(s.save(), Written::ok);
        EXPECT_EQ(holder.finish(), 0u);
    }
    EXPECT_EQ(Settings{dir}.theme(), "light");
    EXPECT_EQ(Settings{dir}.language(), "en");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "no temporary file is left behind";

    HeldByAnotherProgram holder(file, 300);
    const Settings loaded{dir};
    EXPECT_EQ(loaded.theme(), "light");
    EXPECT_EQ(loaded.language(), "en");
    EXPECT_EQ(holder.finish(), 0u);
}

// A portable folder deep below its drive's root gets its data folder and keeps its settings
// there. Wine doesn't enforce MAX_PATH, so here this shows only that the long form of the path
// works throughout; that it is needed shows only on Windows with its long-path switch off.
TEST(WinSettings, DeepProgramFolderKeepsItsSettings) {
    TempDir t;
    std::wstring rel;
    for (int i = 0; i < 6; ++i) {
        rel += (rel.empty() ? L"" : L"\\") + std::wstring(50, wchar_t(L'p' + i));
        t.dir(rel);
    }
    const fs::path base(t.path(rel));
    ASSERT_GT(base.native().size(), 300u);
    const fs::path dir = data_dir(base);
    ASSERT_EQ(dir, base / "data");
    {
        Settings s{dir};
        s["theme"] = "light";
        EXPECT_EQ(s.save(), Written::ok);
        s["language"] = "fr";
        EXPECT_EQ(s.save(), Written::ok) << "a second save replaces the first";
    }
    const Settings back{dir};
    EXPECT_EQ(back.theme(), "light");
    EXPECT_EQ(back.language(), "fr");
}

// A file named data where the folder should be: the per-user folder of APPDATA takes over, or
// with APPDATA unset the home folder. (Wine does not enforce read-only folders or ACLs for the
// owner, so the blocking file is what stands for a folder that can't be written.)
TEST(WinSettings, FallsBackToAppDataWhenTheProgramFolderIsBlocked) {
    TempDir t;
    const fs::path base = fs::path(t.root()) / "program";
    fs::create_directories(base);
    test::write_file((base / "data").wstring(), "not a folder");
    const std::wstring roaming = t.dir(L"Roaming");
    const std::wstring home = t.dir(L"home");

    {
        EnvVar appdata(L"APPDATA", roaming);
        const fs::path dir = data_dir(base);
        EXPECT_EQ(dir, fs::path(roaming) / "OstrelDiskCleaner");
        EXPECT_TRUE(fs::is_directory(dir));

        Settings s{dir};
        s["theme"] = "light";
        s.save();
        EXPECT_EQ(Settings{data_dir(base)}.theme(), "light");
        EXPECT_EQ(read_all(base / "data"), "not a folder") << "the blocking file is untouched";
    }
    {
        EnvVar appdata(L"APPDATA", L"");
        EnvVar profile(L"USERPROFILE", home);
        EXPECT_EQ(data_dir(base), fs::path(home) / "OstrelDiskCleaner");
    }
}

// A program folder where the user may not create anything, as under C:\Program Files: the
// access-control list forbids adding files and folders. Wine keeps such lists but does not
// enforce them, so there the test can only skip.
TEST(WinSettings, FallsBackToAppDataWhenTheProgramFolderIsReadOnly) {
    TempDir t;
    const std::wstring base = t.dir(L"program");
    const std::wstring roaming = t.dir(L"Roaming");
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:(D;;0x6;;;WD)(A;OICI;FA;;;WD)", SDDL_REVISION_1, &sd, nullptr));
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    ASSERT_EQ(::SetNamedSecurityInfoW(const_cast<wchar_t*>(base.c_str()), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    ::LocalFree(sd);

    const std::wstring probe = base + L"\\probe";
    if (::CreateDirectoryW(probe.c_str(), nullptr)) {
        ::RemoveDirectoryW(probe.c_str());
        GTEST_SKIP() << "access-control lists are not enforced here (Wine)";
    }
    EnvVar appdata(L"APPDATA", roaming);
    EXPECT_EQ(data_dir(fs::path(base)), fs::path(roaming) / "OstrelDiskCleaner");
    EXPECT_FALSE(fs::exists(fs::path(base) / "data"));
}

} // namespace
} // namespace ostrel
