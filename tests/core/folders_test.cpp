#include "core/folders.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(Folders, LiesInTable) {
    struct Case {
        PathStyle style;
        const char* path;
        const char* folder;
        bool in;
    };
    constexpr PathStyle P = PathStyle::posix;
    constexpr PathStyle W = PathStyle::windows;
    const Case cases[] = {
        // The folder itself and anything below it, at any depth.
        {P, "/home/u/.cache", "/home/u/.cache", true},
        {P, "/home/u/.cache/a", "/home/u/.cache", true},
        {P, "/home/u/.cache/a/b/c.bin", "/home/u/.cache", true},
        // A sibling whose name starts or ends like the folder is not in it.
        {P, "/home/u/..cache/a", "/home/u/.cache", false},
        {P, "/home/u/.cache2/a", "/home/u/.cache", false},
        {P, "/home/u/.cach", "/home/u/.cache", false},
        {P, "/home/u", "/home/u/.cache", false},
        // ... and the other way round: ".cache" is not in "..cache".
        {P, "/home/u/.cache/a", "/home/u/..cache", false},
        // POSIX letter case counts; a backslash is part of a name.
        {P, "/Home/u/a", "/home/u", false},
        {P, "/home/u\\x/a", "/home/u", false},
        // Both sides normalised: trailing, repeated and "." separators, "..".
        {P, "/home//u/./a", "/home/u/", true},
        {P, "/home/u/x/../a", "/home/u/a", true},
        {P, "/home/u/a/../../v/a", "/home/u", false},
        // The root holds everything.
        {P, "/a", "/", true},
        {P, "/", "/", true},
        // Windows: letter case doesn't count, either separator.
        {W, "C:\\Users\\U\\Pictures\\x.jpg", "c:\\users\\u\\pictures", true},
        {W, "C:/Users/U/Pictures/x.jpg", "C:\\Users\\U\\Pictures\\", true},
        {W, "C:\\Users\\U\\..cache\\x", "C:\\Users\\U\\.cache", false},
        {W, "C:\\Users\\U\\.cache\\x", "C:\\Users\\U\\.CACHE", true},
        {W, "C:\\Users\\U\\PicturesOld\\x.jpg", "C:\\Users\\U\\Pictures", false},
        // Drive roots: everything on that drive, nothing on another.
        {W, "C:\\a.txt", "C:\\", true},
        {W, "c:\\deep\\er\\a.txt", "C:\\", true},
        {W, "C:\\", "c:\\", true},
        {W, "D:\\a.txt", "C:\\", false},
        {W, "CD:\\a.txt", "C:\\", false},
        // Network shares: the share is a root; another share of the server is not in it.
        {W, "\\\\srv\\share\\a", "\\\\SRV\\share", true},
        {W, "\\\\srv\\share2\\a", "\\\\srv\\share", false},
        {W, "\\\\srv\\share\\a\\b", "\\\\srv\\share\\a", true},
        // An empty folder text holds nothing.
        {P, "/a", "", false},
        {W, "C:\\a", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lies_in<char>(c.path, c.folder, c.style), c.in)
            << (c.style == P ? "posix " : "windows ") << c.path << " in " << c.folder;
        // The same rule over wide text.
        const std::string p = c.path, f = c.folder;
        EXPECT_EQ(lies_in<wchar_t>(std::wstring(p.begin(), p.end()),
                                   std::wstring(f.begin(), f.end()), c.style),
                  c.in)
            << "wide: " << c.path << " in " << c.folder;
    }
}

TEST(Folders, FolderSetOfNativePaths) {
    // Absolute paths of this platform, spelled the POSIX way here ("C:\srv\keep" on Windows);
    // tests/windows adds letter case and drive and share roots.
    using test::abs_path;
    const FolderSet set(
        {abs_path("/srv/keep"), abs_path("/srv/ref/"), path_text(), abs_path("/srv/a/../b")});
    struct Case {
        const char* path;
        bool in;
    };
    const Case cases[] = {
        {"/srv/keep", true},       {"/srv/keep/x", true}, {"/srv/keeper/x", false},
        {"/srv/ref/deep/x", true}, {"/srv/b/x", true},    {"/srv/a/x", false},
        {"/srv/..keep/x", false},  {"/other", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set.contains(abs_path(c.path)), c.in) << c.path;
    }
    EXPECT_TRUE(FolderSet().empty());
    EXPECT_FALSE(FolderSet().contains(abs_path("/srv/keep/x")));
    EXPECT_TRUE(FolderSet({abs_path("/")}).contains(abs_path("/anything/at/all")));
}

} // namespace
} // namespace ostrel
