#include "core/paths.h"
#include "core/walk_rules.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

constexpr auto P = PathStyle::posix;
constexpr auto W = PathStyle::windows;

struct NormCase {
    PathStyle style;
    std::string in;
    std::string out;
};

TEST(Paths, NormaliseTable) {
    const NormCase cases[] = {
        {P, "/", "/"},
        {P, "///", "/"},
        {P, "//usr//share/", "/usr/share"},
        {P, "/a/./b/../c", "/a/c"},
        {P, "/../..", "/"},
        {P, "/a/b/../../..", "/"},
        {P, "/a/..cache/x", "/a/..cache/x"},
        {P, "/a/.../x", "/a/.../x"},
        {P, "a/../..", ".."},
        {P, "./a/", "a"},
        {P, "", "."},
        {P, "a\\b", "a\\b"},
        {W, "C:\\", "C:\\"},
        {W, "C:/", "C:\\"},
        {W, "c:/Users//Me/", "c:\\Users\\Me"},
        {W, "C:\\a\\..\\..\\b", "C:\\b"},
        {W, "C:\\..", "C:\\"},
        {W, "C:\\a\\.\\b\\", "C:\\a\\b"},
        {W, "C:\\a\\..cache", "C:\\a\\..cache"},
        {W, "C:", "C:"},
        {W, "C:x\\..\\..", "C:.."},
        {W, "\\\\server\\share", "\\\\server\\share\\"},
        {W, "\\\\server\\share\\", "\\\\server\\share\\"},
        {W, "//server/share/a//b/..", "\\\\server\\share\\a"},
        {W, "\\\\server\\share\\..", "\\\\server\\share\\"},
        {W, "\\a\\\\b\\", "\\a\\b"},
        {W, "\\..", "\\"},
        {W, "a/b\\c", "a\\b\\c"},
        {W, "", "."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalise<char>(c.in, c.style), c.out)
            << (c.style == W ? "windows " : "posix ") << c.in;
    }
}

TEST(Paths, IsAbsoluteTable) {
    const std::pair<PathStyle, std::string> absolute[] = {
        {P, "/"}, {P, "//x"}, {W, "C:\\"}, {W, "z:/a"}, {W, "\\\\srv\\sh"}, {W, "//srv/sh/x"},
    };
    const std::pair<PathStyle, std::string> relative[] = {
        {P, ""},         {P, "a/b"}, {P, "C:\\x"}, {W, ""},   {W, "a\\b"},
        {W, "\\rooted"}, {W, "C:"},  {W, "C:a"},   {W, "/x"},
    };
    for (const auto& [style, path] : absolute) {
        EXPECT_TRUE(is_absolute<char>(path, style)) << path;
    }
    for (const auto& [style, path] : relative) {
        EXPECT_FALSE(is_absolute<char>(path, style)) << path;
    }
}

TEST(Paths, MakeAbsoluteTable) {
    struct Case {
        PathStyle style;
        std::string path, cwd, out;
    };
    const Case cases[] = {
        {P, "", "/home/me", "/home/me"},
        {P, ".", "/home/me", "/home/me"},
        {P, "docs/", "/home/me", "/home/me/docs"},
        {P, "../../../x", "/home/me", "/x"},
        {P, "/etc//", "/home/me", "/etc"},
        {P, "a", "/", "/a"},
        {W, "docs", "C:\\Users\\Me", "C:\\Users\\Me\\docs"},
        {W, "", "C:\\Users\\Me", "C:\\Users\\Me"},
        {W, "..\\..\\..", "C:\\Users\\Me", "C:\\"},
        {W, "\\Windows", "D:\\work", "D:\\Windows"},
        {W, "\\x", "\\\\srv\\share\\dir", "\\\\srv\\share\\x"},
        {W, "c:sub", "C:\\work", "C:\\work\\sub"},
        {W, "E:sub", "C:\\work", "E:\\sub"},
        {W, "D:/a/./b", "C:\\work", "D:\\a\\b"},
        {W, "a.txt", "C:\\", "C:\\a.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(make_absolute<char>(c.path, c.cwd, c.style), c.out) << c.path << " in " << c.cwd;
    }
}

TEST(Paths, CaseKey) {
    EXPECT_EQ(case_key<char>("C:/Users/ME\\File.TXT", W), "c:\\users\\me\\file.txt");
    EXPECT_EQ(case_key<char>("/Home/ME/x\\Y", P), "/Home/ME/x\\Y");
    // Bytes above ASCII pass through untouched in either style.
    EXPECT_EQ(case_key<char>("\xC3\x89T\xFF", W), "\xC3\x89t\xFF");
    EXPECT_EQ(case_key<wchar_t>(L"C:/ABC", W), L"c:\\abc");
}

TEST(Paths, SplitAndJoin) {
    struct Case {
        PathStyle style;
        std::string path, root;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {P, "/", "/", {}},
        {P, "/a/b", "/", {"a", "b"}},
        {P, "a/b", "", {"a", "b"}},
        {W, "C:\\", "C:\\", {}},
        {W, "C:\\R\\A\\b.txt", "C:\\", {"R", "A", "b.txt"}},
        {W, "\\\\srv\\share\\x", "\\\\srv\\share\\", {"x"}},
    };
    for (const auto& c : cases) {
        const auto split = split_path<char>(c.path, c.style);
        EXPECT_EQ(split.root, c.root) << c.path;
        EXPECT_EQ(split.parts, c.parts) << c.path;
        // Joining the pieces back gives the normalised path again.
        std::string joined = split.root;
        for (const auto& part : split.parts) {
            joined = join_path<char>(joined, part, c.style);
        }
        EXPECT_EQ(joined, c.path);
    }
    EXPECT_EQ(join_path<char>("C:\\", "a.txt", W), "C:\\a.txt");
    EXPECT_EQ(join_path<char>("C:\\R", "a.txt", W), "C:\\R\\a.txt");
    EXPECT_EQ(join_path<char>("/", "a", P), "/a");
    EXPECT_EQ(join_path<char>("/x", "a", P), "/x/a");
}

TEST(Paths, WideStrings) {
    EXPECT_EQ(normalise<wchar_t>(L"C:/a/../b/", W), L"C:\\b");
    EXPECT_EQ(make_absolute<wchar_t>(L"x", L"\\\\srv\\sh", W), L"\\\\srv\\sh\\x");
    EXPECT_TRUE(is_absolute<wchar_t>(L"D:\\", W));
    EXPECT_EQ(split_path<wchar_t>(L"/a/b", P).parts.size(), 2u);
}

TEST(Paths, CodePoints) {
    EXPECT_EQ(code_points(std::string_view("abc")), 3u);
    EXPECT_EQ(code_points(std::string_view("\xC3\xA9t\xC3\xA9")), 3u); // été
    EXPECT_EQ(code_points(std::string_view("\xF0\x9F\x98\x80x")), 2u); // U+1F600 then x
    EXPECT_EQ(code_points(std::string_view("\xFF\xFE"
                                           "a")),
              3u);                                                    // invalid bytes
    EXPECT_EQ(code_points(std::string_view("\xE2\x82")), 2u);         // truncated sequence
    EXPECT_EQ(code_points(std::string_view("\xC0\xAF")), 2u);         // overlong form
    EXPECT_EQ(code_points(std::string_view("\xED\xA0\x80")), 3u);     // encoded surrogate
    EXPECT_EQ(code_points(std::u16string_view(u"a\U0001F600b")), 3u); // surrogate pair
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
    EXPECT_EQ(code_points(std::u16string_view(lone)), 4u);
    EXPECT_EQ(code_points(std::wstring_view(L"a\U0001F600")), 2u);
}

TEST(WalkRules, VolumeRoots) {
    const struct {
        PathStyle style;
        std::string path;
        bool root;
    } cases[] = {
        {P, "/", true},
        {P, "/home", false},
        {P, "home", false},
        {W, "C:\\", true},
        {W, "c:\\", true},
        {W, "C:\\Users", false},
        {W, "C:", false},
        {W, "\\\\srv\\share\\", true},
        {W, "\\\\srv\\share\\x", false},
        {W, "\\x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_is_volume_root<char>(c.path, c.style), c.root) << c.path;
        const std::wstring wide(c.path.begin(), c.path.end());
        EXPECT_EQ(_is_volume_root<wchar_t>(wide, c.style), c.root) << c.path;
    }
}

TEST(WalkRules, TrashFoldersByNameAndPlace) {
    const FolderSpot top{true, false}, inner{false, false}, shared{false, true};
    const struct {
        PathStyle style;
        std::string name;
        FolderSpot spot;
        bool trash;
    } cases[] = {
        {W, "$Recycle.Bin", top, true},
        {W, "$RECYCLE.BIN", top, true},
        {W, "RECYCLER", top, true},
        {W, "recycler", top, true},
        {W, "System Volume Information", top, true},
        {W, "$Recycle.Bin", inner, false}, // only in a volume's root
        {W, "$Recycle.Bin2", top, false},
        {W, "Recycle.Bin", top, false},
        {W, ".Trash-1000", top, false},
        {P, ".Trash-1000", top, true},
        {P, ".Trash-0", top, true},
        {P, ".Trash-1000", inner, false}, // only at a mount's top
        {P, ".Trash-", top, false},
        {P, ".Trash-10x", top, false},
        {P, ".trash-1000", top, false},
        {P, "1000", shared, true}, // .Trash/<uid> at a mount's top
        {P, "1000", inner, false},
        {P, "files", shared, false},
        {P, ".Trash", top, false}, // the shared folder itself holds only the users' folders
        {P, "$Recycle.Bin", top, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_is_trash_folder<char>(c.name, c.spot, c.style), c.trash) << c.name;
        const std::wstring wide(c.name.begin(), c.name.end());
        EXPECT_EQ(_is_trash_folder<wchar_t>(wide, c.spot, c.style), c.trash) << c.name;
    }
}

} // namespace
} // namespace ostrel
