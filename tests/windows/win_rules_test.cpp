// The pure rules of the core with real wide Windows paths: components compared without regard to
// case over all of Unicode, and paths handed to the trash in native form.
#include "core/folder_sizes.h"
#include "core/folders.h"
#include "core/keep.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ostrel {
namespace {

TEST(WinFolderSizes, ComponentsMatchWithoutLetterCaseAndKeepTheFileSpelling) {
    // The root differs from the files in letter case.
    const std::vector<FileInfo> files = {
        {L"C:\\Data\\\u00c4rger\\a.bin", 10, 0},
        {L"C:\\Data\\\u00c4rger\\b.bin", 5, 0},
        {L"C:\\DATA\\top.bin", 1, 0},
        {L"C:\\Database\\x.bin", 100, 0}, // shares a prefix, not a component
        {L"D:\\data\\y.bin", 100, 0},
    };
    const std::vector<FolderRow> rows = folder_sizes(files, L"c:/DATA/", 1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].bytes, 15);
    EXPECT_EQ(rows[0].files, 2);
    EXPECT_EQ(rows[0].path, L"c:\\DATA\\\u00c4rger"); // the root normalised, the part as spelled
    EXPECT_EQ(rows[1], (FolderRow{L"c:\\DATA", 1, 1}));
}

TEST(WinFolders, ProtectedFoldersMatchWithoutLetterCaseOverUnicode) {
    const FolderSet set({L"c:/Users/U/\u00c4rger", L"D:\\", L"\\\\srv\\Share\\ref"});
    struct Case {
        const wchar_t* path;
        bool in;
    };
    const Case cases[] = {
        {L"C:\\USERS\\u\\\u00e4RGER\\x.bin",
         true}, // capital and small A with diaeresis: one letter
        {L"C:\\Users\\U\\\u00c4rger", true},
        {L"C:\\Users\\U\\..\u00c4rger\\x.bin", false},
        {L"C:\\Users\\U\\\u00c4rgerlich\\x.bin", false},
        {L"d:\\any\\where.bin", true},
        {L"E:\\any\\where.bin", false},
        {L"\\\\SRV\\share\\Ref\\a", true},
        {L"\\\\srv\\share\\refs\\a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set.contains(c.path), c.in);
    }
    // The keep rules never tick a protected copy, whatever its spelling.
    const Group group = {{L"C:\\users\\u\\\u00e4rger\\f", 10, 1.0}, {L"C:\\b\\f", 10, 2.0}};
    EXPECT_EQ(rule_ticks(group, "newest", set), (std::vector<bool>{false, true}));
}

TEST(WinRecycle, TrashGetsBackslashesWhileResultsKeepTheGivenText) {
    std::vector<path_text> handed;
    const TrashOperation trash = [&](const path_text& p) -> std::optional<std::string> {
        handed.push_back(p);
        if (p.find(L"locked") != path_text::npos) {
            return "in use";
        }
        return std::nullopt;
    };
    const std::vector<path_text> given = {L"C:/x//a.bin", L"C:\\x\\.\\locked.bin",
                                          L"C:\\x\\sub\\..\\b.bin"};
    const RecycleResult r = recycle(given, trash);
    EXPECT_EQ(handed,
              (std::vector<path_text>{L"C:\\x\\a.bin", L"C:\\x\\locked.bin", L"C:\\x\\b.bin"}));
    EXPECT_EQ(r.moved, (std::vector<path_text>{given[0], given[2]}));
    ASSERT_EQ(r.failed.size(), 1u);
    EXPECT_EQ(r.failed[0].first, given[1]);
    EXPECT_EQ(r.failed[0].second, "in use");
}

} // namespace
} // namespace ostrel
