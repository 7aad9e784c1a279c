// What reaches the shell on Windows, checked with real files: the plain path only when it opens
// the same file as the "\\?\" form, the short spelling for a path too long for the shell, and
// nothing for a name the shell would read as another file.
#include "common/shell_paths.h"
#include "core/native_win.h"
#include "win_test_util.h"

// clang-format off
#include <shellapi.h>
// clang-format on
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace ostrel {
namespace {

using test::read_exact;
using test::TempDir;

// A file made through the "\\?\" form, so that its name reaches the disk as written.
std::wstring exact_file(const TempDir& t, const std::wstring& name, std::string_view bytes) {
    const std::wstring path = t.path(name);
    test::write_file(path, bytes); // write_file always goes through the prefix
    return path;
}

TEST(WinShellPath, OrdinaryFileAndFolderGoAsTheyAre) {
    TempDir t;
    const std::wstring folder = t.dir(L"My Files, 2024");
    const std::wstring file = exact_file(t, L"My Files, 2024\\a b.txt", "a");
    for (const std::wstring& p : {file, folder}) {
        SCOPED_TRACE(test::narrow(p));
        const ShellPath sp = shell_path(p);
        EXPECT_EQ(sp.form, ShellForm::plain);
        EXPECT_EQ(sp.text, p);
        EXPECT_TRUE(path_present(p));
    }
    EXPECT_EQ(shell_path(t.path(L"missing.txt")).form, ShellForm::other_file);
    EXPECT_FALSE(path_present(t.path(L"missing.txt")));
    EXPECT_FALSE(path_present(t.path(L"missing\\below.txt")));
}

TEST(WinShellPath, NameEndingInADotOrSpaceIsNeverHandedOver) {
    TempDir t;
    const std::wstring dotted = exact_file(t, L"report.", "the dotted one");
    const std::wstring plain = exact_file(t, L"report", "its sibling");
    const std::wstring spaced = exact_file(t, L"alone ", "trailing space");
    ASSERT_EQ(read_exact(dotted), "the dotted one");

    // The two forms of "report." open two different files.
    const auto real = identity_of(platform::long_path(dotted));
    const auto named = identity_of(dotted);
    ASSERT_TRUE(real.has_value());
    ASSERT_TRUE(named.has_value());
    EXPECT_NE(*real, *named);
    EXPECT_EQ(named, identity_of(plain)) << "the plain form drops the trailing dot";

    EXPECT_EQ(shell_path(dotted).form, ShellForm::other_file);
    EXPECT_TRUE(shell_path(dotted).text.empty());
    EXPECT_EQ(shell_path(spaced).form, ShellForm::other_file) << "its plain form names nothing";
    EXPECT_EQ(shell_path(plain).form, ShellForm::plain);
    EXPECT_TRUE(path_present(dotted));
    EXPECT_TRUE(path_present(spaced));
    // Looked up as itself, not as the name the plain path would reach.
    EXPECT_EQ(path_kind(spaced), PathKind::file);
    EXPECT_EQ(path_kind(t.path(L"alone")), PathKind::none);
    EXPECT_EQ(read_exact(plain), "its sibling");
}

TEST(WinShellPath, ReservedDeviceNamesAreNeverHandedOver) {
    TempDir t;
    for (const std::wstring name : {L"aux", L"CON", L"nul.txt", L"com1.log"}) {
        SCOPED_TRACE(test::narrow(name));
        const std::wstring file = exact_file(t, name, "kept");
        ASSERT_EQ(read_exact(file), "kept");
        const auto named = identity_of(file);
        if (name.find(L'.') != std::wstring::npos && named &&
            named == identity_of(platform::long_path(file))) {
            // Windows 11 reads a device name with an extension as an ordinary name.
            EXPECT_EQ(shell_path(file).form, ShellForm::plain);
            std::printf("%s is an ordinary name here\n", test::narrow(name).c_str());
            continue;
        }
        EXPECT_EQ(shell_path(file).form, ShellForm::other_file);
        EXPECT_TRUE(path_present(file));
    }
}

TEST(WinShellPath, PathBeyondMaxPathGetsItsShortSpellingOrIsRefused) {
    TempDir t;
    std::wstring rel;
    for (int i = 0; i < 6; ++i) {
        rel += (rel.empty() ? L"" : L"\\") + std::wstring(48, wchar_t(L'k' + i));
        t.dir(rel);
    }
    const std::wstring folder = t.path(rel);
    const std::wstring file = exact_file(t, rel + L"\\deep copy.bin", "deep");
    ASSERT_GE(file.size(), 300u);
    EXPECT_TRUE(path_present(file));
    EXPECT_EQ(path_kind(file), PathKind::file);
    EXPECT_EQ(path_kind(folder), PathKind::folder);
    EXPECT_EQ(path_kind(folder + L"\\missing"), PathKind::none);

    for (const std::wstring& p : {file, folder}) {
        SCOPED_TRACE(test::narrow(p));
        const ShellPath sp = shell_path(p);
        if (sp.form == ShellForm::too_long) {
            EXPECT_TRUE(sp.text.empty());
            continue; // a volume without short names: refused, never handed over long
        }
        ASSERT_EQ(sp.form, ShellForm::short_name);
        EXPECT_LE(sp.text.size(), SHELL_PATH_MAX);
        EXPECT_EQ(sp.text.find(L"\\\\?\\"), std::wstring::npos);
        EXPECT_EQ(identity_of(sp.text), identity_of(platform::long_path(p)));
    }
    if (test::wine_version().empty()) {
        return;
    }
    // Wine makes up a short name for every long one, so here the short form must be taken.
    const ShellPath sp = shell_path(file);
    EXPECT_EQ(sp.form, ShellForm::short_name);
    EXPECT_EQ(read_exact(sp.text), "deep");
}

TEST(WinRecycleBin, TheTemporaryFolderHasABinAndEachVolumeIsAskedAlone) {
    TempDir t;
    const std::wstring file = exact_file(t, L"f.txt", "f");
    RecycleBinProbe probe;
    wchar_t root[MAX_PATH + 1] = {};
    ASSERT_TRUE(::GetVolumePathNameW(file.c_str(), root, MAX_PATH + 1));
    const UINT type = ::GetDriveTypeW(root);
    SHQUERYRBINFO info{};
    info.cbSize = sizeof info;
    const bool answered = SUCCEEDED(::SHQueryRecycleBinW(root, &info));
    EXPECT_EQ(probe.has_bin(file), volume_has_recycle_bin(type, answered))
        << "drive type " << type << ", bin query " << answered;
    EXPECT_EQ(probe.has_bin(t.root()), probe.has_bin(file));
    if (!test::wine_version().empty()) {
        EXPECT_TRUE(probe.has_bin(file)) << "Wine's C: is a fixed drive with a bin";
    }
}

} // namespace
} // namespace ostrel
