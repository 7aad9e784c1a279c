// The real move to the Recycle Bin on Windows, for the files the shell could get wrong: a name
// the plain path reads as its sibling, and a path beyond MAX_PATH. Whatever the system does
// with the move, a file is either gone from its place and reported moved, or still there with
// its bytes and reported as a failure with a reason; a sibling is never touched.
#include "common/shell_paths.h"
#include "trash/trash.h"
#include "win_test_util.h"

#include <QCoreApplication>
#include <cstdio>
#include <gtest/gtest.h>
#include <objbase.h>
#include <string>

namespace ostrel {
namespace {

using test::read_exact;
using test::TempDir;

// COM as the window's thread has it.
struct Com {
    Com() { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Com() { ::CoUninitialize(); }
};

TEST(WinTrash, NameEndingInADotIsRefusedAndItsSiblingUntouched) {
    Com com;
    TempDir t;
    const std::wstring dotted = t.file(L"report.", "the dotted one");
    const std::wstring sibling = t.file(L"report", "its sibling");
    const std::optional<std::string> failure = move_to_trash(dotted);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("plain form"), std::string::npos) << *failure;
    EXPECT_EQ(read_exact(dotted), "the dotted one");
    EXPECT_EQ(read_exact(sibling), "its sibling");
    EXPECT_EQ(trash_reach({dotted, sibling}),
              (std::vector<TrashReach>{TrashReach::reachable, TrashReach::reachable}))
        << "refused by the move itself, so it counts among the failures";
}

TEST(WinTrash, PathBeyondMaxPathMovesOrStaysWithAReason) {
    Com com;
    TempDir t;
    std::wstring rel;
    for (int i = 0; i < 6; ++i) {
        rel += (rel.empty() ? L"" : L"\\") + std::wstring(48, wchar_t(L'p' + i));
        t.dir(rel);
    }
    const std::wstring file = t.file(rel + L"\\deep.bin", "deep bytes");
    ASSERT_GE(file.size(), 300u);
    const std::vector<TrashReach> reach = trash_reach({file});
    ASSERT_EQ(reach.size(), 1u);
    if (reach[0] == TrashReach::too_long) {
        // No short spelling fits on this volume: the window leaves it untried with its line.
        EXPECT_EQ(shell_path(file).form, ShellForm::too_long);
        return;
    }
    ASSERT_EQ(reach[0], TrashReach::reachable);
    const std::optional<std::string> failure = move_to_trash(file);
    // What happened, for the log: the system's answer to this path.
    std::printf("%zu-character path: %s\n", file.size(),
                failure ? ("left in place: " + *failure).c_str() : "moved to the Recycle Bin");
    if (failure) {
        EXPECT_FALSE(failure->empty());
        EXPECT_EQ(read_exact(file), "deep bytes") << *failure;
    } else {
        EXPECT_FALSE(path_present(file)) << "reported moved, so it must be gone";
    }
    if (!test::wine_version().empty()) {
        EXPECT_TRUE(failure.has_value()) << "Wine refuses every move to the Recycle Bin";
    }
}

} // namespace
} // namespace ostrel

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
