#include "core/folder_sizes.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Paths of either style, letter for letter; the rules are text rules.
constexpr auto T = test::text;

constexpr auto W = PathStyle::windows;
constexpr auto P = PathStyle::posix;

std::vector<FileInfo> windows_example() {
    return {{T("C:\\R\\a.txt"), 10, 0},
            {T("C:\\R\\A\\b.txt"), 20, 0},
            {T("C:\\R\\A\\B\\c.txt"), 30, 0},
            {T("C:\\R\\C\\d.txt"), 5, 0},
            {T("D:\\x.txt"), 7, 0}};
}

TEST(FolderSizes, WindowsExampleAtDepthOneAndTwo) {
    const auto files = windows_example();
    EXPECT_EQ(folder_sizes_in_style(files, T("C:\\R"), 1, W, T("C:\\")),
              (std::vector<FolderRow>{
                  {T("C:\\R\\A"), 50, 2}, {T("C:\\R"), 10, 1}, {T("C:\\R\\C"), 5, 1}}));
    EXPECT_EQ(folder_sizes_in_style(files, T("C:\\R"), 2, W, T("C:\\")),
              (std::vector<FolderRow>{{T("C:\\R"), 35, 3}, {T("C:\\R\\A\\B"), 30, 1}}));
    // A depth below every file: the root's own row holds everything under it.
    EXPECT_EQ(folder_sizes_in_style(files, T("C:\\R"), 4, W, T("C:\\")),
              (std::vector<FolderRow>{{T("C:\\R"), 65, 4}}));
}

TEST(FolderSizes, WindowsRootsInOtherSpellings) {
    const auto files = windows_example();
    const auto expected = folder_sizes_in_style(files, T("C:\\R"), 1, W, T("C:\\"));
    // Letter case, forward slashes, trailing separators and relative forms name the same root;
    // the keys then follow the root as given and the files' own spelling.
    for (const path_text& root :
         {T("C:\\R\\"), T("C:/R//"), T("C:\\R\\X\\.."), T("R"), T(".\\R\\")}) {
        EXPECT_EQ(folder_sizes_in_style(files, root, 1, W, T("C:\\")), expected) << root;
    }
    const auto lower = folder_sizes_in_style(files, T("c:\\r"), 1, W, T("C:\\"));
    EXPECT_EQ(lower, (std::vector<FolderRow>{
                         {T("c:\\r\\A"), 50, 2}, {T("c:\\r"), 10, 1}, {T("c:\\r\\C"), 5, 1}}));
}

TEST(FolderSizes, DriveRootAndShareRoot) {
    const auto files = windows_example();
    EXPECT_EQ(folder_sizes_in_style(files, T("C:\\"), 1, W, T("C:\\")),
              (std::vector<FolderRow>{{T("C:\\R"), 65, 4}}));
    EXPECT_EQ(folder_sizes_in_style(files, T("D:"), 1, W, T("C:\\")),
              (std::vector<FolderRow>{{T("D:\\"), 7, 1}}));
    const std::vector<FileInfo> share{{T("\\\\srv\\sh\\A\\x"), 3, 0},
                                      {T("\\\\srv\\sh\\y"), 1, 0},
                                      {T("\\\\other\\sh\\A\\z"), 9, 0}};
    EXPECT_EQ(folder_sizes_in_style(share, T("\\\\SRV\\sh"), 1, W, T("C:\\")),
              (std::vector<FolderRow>{{T("\\\\SRV\\sh\\A"), 3, 1}, {T("\\\\SRV\\sh\\"), 1, 1}}));
}

TEST(FolderSizes, PosixRules) {
    const std::vector<FileInfo> files{
        {T("/data/R/..cache/blob"), 40, 0}, {T("/data/R/x"), 1, 0},
        {T("/data/Rx/y"), 99, 0},           {T("/data/r/z"), 99, 0},
        {T("/data/R/s/t"), 40, 0},          {T("/data/R/s/u"), 2, 0},
        {T("/data/R/v/w"), 3, 0},
    };
    // T("..cache") is a folder like any other; /data/Rx and /data/r lie outside /data/R; rows of
    // equal totals keep the order of their first files.
    const std::vector<FolderRow> expected{{T("/data/R/s"), 42, 2},
                                          {T("/data/R/..cache"), 40, 1},
                                          {T("/data/R/v"), 3, 1},
                                          {T("/data/R"), 1, 1}};
    EXPECT_EQ(folder_sizes_in_style(files, T("/data/R"), 1, P, T("/")), expected);
    EXPECT_EQ(folder_sizes_in_style(files, T("/data/R/"), 1, P, T("/")), expected);
    EXPECT_EQ(folder_sizes_in_style(files, T("R"), 1, P, T("/data")), expected);
    EXPECT_EQ(folder_sizes_in_style(files, T("../data/./R"), 1, P, T("/data")), expected);
    // folder_sizes() is the same in the native style, against the working folder.
    EXPECT_EQ(folder_sizes(files, T("/data/R"), 1),
              folder_sizes_in_style(files, T("/data/R"), 1, native_style, current_folder()));

    const std::vector<FolderRow> ties{{T("/data/R/..cache"), 40, 1}, {T("/data/R/s"), 40, 1}};
    EXPECT_EQ(folder_sizes_in_style({files[0], files[4]}, T("/data/R"), 1, P, T("/")), ties);

    EXPECT_TRUE(folder_sizes_in_style(files, T("/elsewhere"), 1, P, T("/")).empty());
    EXPECT_TRUE(folder_sizes_in_style({}, T("/data"), 1, P, T("/")).empty());
    EXPECT_EQ(folder_sizes_in_style(files, T("/"), 1, P, T("/")),
              (std::vector<FolderRow>{{T("/data"), 284, 7}}));
}

// A file whose contents are elsewhere (a cloud placeholder, a file in offline storage) takes no
// space here: its folder counts it as a file with none of its bytes, and the largest files rank
// it as taking none, after every file that takes some, in the order of the records.
TEST(FolderSizes, FilesWhoseContentsAreElsewhereTakeNoSpaceHere) {
    std::vector<FileInfo> files{{T("/r/a/cloud"), 5000, 0}, {T("/r/a/here"), 10, 0},
                                {T("/r/b/offline"), 7, 0},  {T("/r/top"), 3, 0},
                                {T("/r/b/empty"), 0, 0},    {T("/r/a/also"), 9000, 0}};
    files[0].offline = true;
    files[2].offline = true;
    files[5].offline = true;
    EXPECT_EQ(folder_sizes_in_style(files, T("/r"), 1, P, T("/")),
              (std::vector<FolderRow>{{T("/r/a"), 10, 3}, {T("/r"), 3, 1}, {T("/r/b"), 0, 2}}));
    EXPECT_EQ(folder_sizes_in_style(files, T("/"), 1, P, T("/")),
              (std::vector<FolderRow>{{T("/r"), 13, 6}}));
    EXPECT_EQ(bytes_here(files[0]), 0);
    EXPECT_EQ(bytes_here(files[1]), 10);

    EXPECT_EQ(largest_files(files, 10), (std::vector<std::size_t>{1, 3, 0, 2, 4, 5}));
    EXPECT_EQ(largest_files(files, 3), (std::vector<std::size_t>{1, 3, 0}));
    EXPECT_TRUE(largest_files(files, 0).empty());
    EXPECT_TRUE(largest_files({}, 3).empty());
    // Without such files the order is by size alone.
    for (FileInfo& f : files) {
        f.offline = false;
    }
    EXPECT_EQ(largest_files(files, 10), (std::vector<std::size_t>{5, 0, 1, 2, 3, 4}));
}

} // namespace
} // namespace ostrel
