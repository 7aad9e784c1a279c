#include "core/folder_sizes.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

constexpr auto W = PathStyle::windows;
constexpr auto P = PathStyle::posix;

std::vector<FileInfo> windows_example() {
    return {{"C:\\R\\a.txt", 10, 0},
            {"C:\\R\\A\\b.txt", 20, 0},
            {"C:\\R\\A\\B\\c.txt", 30, 0},
            {"C:\\R\\C\\d.txt", 5, 0},
            {"D:\\x.txt", 7, 0}};
}

TEST(FolderSizes, WindowsExampleAtDepthOneAndTwo) {
    const auto files = windows_example();
    EXPECT_EQ(folder_sizes_in_style(files, "C:\\R", 1, W, "C:\\"),
              (std::vector<FolderRow>{{"C:\\R\\A", 50, 2}, {"C:\\R", 10, 1}, {"C:\\R\\C", 5, 1}}));
    EXPECT_EQ(folder_sizes_in_style(files, "C:\\R", 2, W, "C:\\"),
              (std::vector<FolderRow>{{"C:\\R", 35, 3}, {"C:\\R\\A\\B", 30, 1}}));
    // A depth below every file: the root's own row holds everything under it.
    EXPECT_EQ(folder_sizes_in_style(files, "C:\\R", 4, W, "C:\\"),
              (std::vector<FolderRow>{{"C:\\R", 65, 4}}));
}

TEST(FolderSizes, WindowsRootsInOtherSpellings) {
    const auto files = windows_example();
    const auto expected = folder_sizes_in_style(files, "C:\\R", 1, W, "C:\\");
    // Letter case, forward slashes, trailing separators and relative forms name the same root;
    // the keys then follow the root as given and the files' own spelling.
    for (const char* root : {"C:\\R\\", "C:/R//", "C:\\R\\X\\..", "R", ".\\R\\"}) {
        EXPECT_EQ(folder_sizes_in_style(files, root, 1, W, "C:\\"), expected) << root;
    }
    const auto lower = folder_sizes_in_style(files, "c:\\r", 1, W, "C:\\");
    EXPECT_EQ(lower,
              (std::vector<FolderRow>{{"c:\\r\\A", 50, 2}, {"c:\\r", 10, 1}, {"c:\\r\\C", 5, 1}}));
}

TEST(FolderSizes, DriveRootAndShareRoot) {
    const auto files = windows_example();
    EXPECT_EQ(folder_sizes_in_style(files, "C:\\", 1, W, "C:\\"),
              (std::vector<FolderRow>{{"C:\\R", 65, 4}}));
    EXPECT_EQ(folder_sizes_in_style(files, "D:", 1, W, "C:\\"),
              (std::vector<FolderRow>{{"D:\\", 7, 1}}));
    const std::vector<FileInfo> share{
        {"\\\\srv\\sh\\A\\x", 3, 0}, {"\\\\srv\\sh\\y", 1, 0}, {"\\\\other\\sh\\A\\z", 9, 0}};
    EXPECT_EQ(folder_sizes_in_style(share, "\\\\SRV\\sh", 1, W, "C:\\"),
              (std::vector<FolderRow>{{"\\\\SRV\\sh\\A", 3, 1}, {"\\\\SRV\\sh\\", 1, 1}}));
}

TEST(FolderSizes, PosixRules) {
    const std::vector<FileInfo> files{
        {"/data/R/..cache/blob", 40, 0}, {"/data/R/x", 1, 0},
        {"/data/Rx/y", 99, 0},           {"/data/r/z", 99, 0},
        {"/data/R/s/t", 40, 0},          {"/data/R/s/u", 2, 0},
        {"/data/R/v/w", 3, 0},
    };
    // "..cache" is a folder like any other; /data/Rx and /data/r lie outside /data/R; rows of
    // equal totals keep the order of their first files.
    const std::vector<FolderRow> expected{
        {"/data/R/s", 42, 2}, {"/data/R/..cache", 40, 1}, {"/data/R/v", 3, 1}, {"/data/R", 1, 1}};
    EXPECT_EQ(folder_sizes_in_style(files, "/data/R", 1, P, "/"), expected);
    EXPECT_EQ(folder_sizes_in_style(files, "/data/R/", 1, P, "/"), expected);
    EXPECT_EQ(folder_sizes_in_style(files, "R", 1, P, "/data"), expected);
    EXPECT_EQ(folder_sizes_in_style(files, "../data/./R", 1, P, "/data"), expected);
    EXPECT_EQ(folder_sizes(files, "/data/R", 1), expected);

    const std::vector<FolderRow> ties{{"/data/R/..cache", 40, 1}, {"/data/R/s", 40, 1}};
    EXPECT_EQ(folder_sizes_in_style({files[0], files[4]}, "/data/R", 1, P, "/"), ties);

    EXPECT_TRUE(folder_sizes_in_style(files, "/elsewhere", 1, P, "/").empty());
    EXPECT_TRUE(folder_sizes_in_style({}, "/data", 1, P, "/").empty());
    EXPECT_EQ(folder_sizes_in_style(files, "/", 1, P, "/"),
              (std::vector<FolderRow>{{"/data", 284, 7}}));
}

} // namespace
} // namespace ostrel
