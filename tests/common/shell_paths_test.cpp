// The rules for what reaches the Windows shell: which spelling of a file each call gets, how
// Explorer's command line is built, and which volumes have a Recycle Bin. Pure functions, so
// the same tables run on every platform.
#include "common/shell_paths.h"

#include <gtest/gtest.h>
#include <string>

namespace ostrel {
namespace {

TEST(ShellForm, PlainWhenExactAndShortEnoughElseShortElseRefused) {
    struct Case {
        const char* what;
        std::size_t plain;
        bool same;
        std::optional<std::size_t> short_length;
        ShellForm form;
    };
    const Case cases[] = {
        {"ordinary path", 40, true, std::nullopt, ShellForm::plain},
        {"longest plain path", 259, true, std::nullopt, ShellForm::plain},
        {"plain path at MAX_PATH", 260, true, std::nullopt, ShellForm::too_long},
        {"deep path with a short spelling", 300, true, 120, ShellForm::short_name},
        {"short spelling at the limit", 300, true, 259, ShellForm::short_name},
        {"short spelling still too long", 300, true, 260, ShellForm::too_long},
        {"short spelling not given", 1000, true, std::nullopt, ShellForm::too_long},
        {"name ending in a dot", 40, false, std::nullopt, ShellForm::other_file},
        {"reserved device name", 12, false, std::nullopt, ShellForm::other_file},
        // A plain path that names another file is refused even when a short one would fit:
        // the short spelling is never a way around a name the shell reads differently.
        {"deep name ending in a space", 300, false, 100, ShellForm::other_file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(choose_shell_form(c.plain, c.same, c.short_length), c.form);
    }
}

TEST(ExplorerArguments, PathIsQuotedWheneverExplorerCouldSplitIt) {
    struct Case {
        std::string path;
        std::string arguments;
    };
    const Case cases[] = {
        {R"(C:\data\report.pdf)", R"(/select,C:\data\report.pdf)"},
        {R"(C:\a_b-c\x.1.txt)", R"(/select,C:\a_b-c\x.1.txt)"},
        {R"(C:\a,b\x.txt)", R"(/select,"C:\a,b\x.txt")"},
        {R"(C:\My Files\x.txt)", R"(/select,"C:\My Files\x.txt")"},
        {R"(C:\x\a;b.txt)", R"(/select,"C:\x\a;b.txt")"},
        {R"(C:\x\a=b.txt)", R"(/select,"C:\x\a=b.txt")"},
        {R"(C:\x\(1)&[2]%3.txt)", R"(/select,"C:\x\(1)&[2]%3.txt")"},
        {"C:\\x\\tab\there.txt", "/select,\"C:\\x\\tab\there.txt\""},
        {R"(\\server\share\x,y.txt)", R"(/select,"\\server\share\x,y.txt")"},
        {"", "/select,\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(explorer_select_arguments(std::string_view(c.path)), c.arguments);
        const std::wstring wide(c.path.begin(), c.path.end());
        EXPECT_EQ(explorer_select_arguments(std::wstring_view(wide)),
                  std::wstring(c.arguments.begin(), c.arguments.end()));
    }
    // Letters beyond ASCII are quoted too: harmless, and nothing has to know which ones
    // Explorer reads as separators.
    EXPECT_EQ(explorer_select_arguments(std::wstring_view(L"C:\\\u00e9t\u00e9\\f.txt")),
              L"/select,\"C:\\\u00e9t\u00e9\\f.txt\"");
}

TEST(RecycleBinVolumes, OnlyFixedVolumesWhoseBinAnswers) {
    struct Case {
        unsigned type;
        bool answered;
        bool has_bin;
    };
    // GetDriveTypeW: 0 unknown, 1 no root folder, 2 removable, 3 fixed, 4 remote, 5 optical,
    // 6 RAM disk.
    const Case cases[] = {
        {3, true, true},  {3, false, false}, {6, true, true},   {6, false, false},
        {2, true, false}, {4, true, false},  {5, true, false},  {0, true, false},
        {1, true, false}, {2, false, false}, {4, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.answered ? " answered" : " not answered"));
        EXPECT_EQ(volume_has_recycle_bin(c.type, c.answered), c.has_bin);
    }
}

} // namespace
} // namespace ostrel
