#include "core/file_kind.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(FileKind, ByExtensionInAnyCase) {
    struct Case {
        const char* path;
        FileKind kind;
    };
    const Case cases[] = {
        {"/m/holiday.MP4", FileKind::video},
        {"/m/clip.mkv", FileKind::video},
        {"/p/IMG_0001.JPG", FileKind::image},
        {"/p/scan.Png", FileKind::image},
        {"/a/song.flac", FileKind::audio},
        {"/a/voice.Opus", FileKind::audio},
        {"/d/backup.tar.gz", FileKind::archive},
        {"/d/debian.iso", FileKind::archive},
        {"/d/disk.VHDX", FileKind::archive},
        {"/d/report.pdf", FileKind::document},
        {"/d/notes.TXT", FileKind::document},
        {"/bin/setup.exe", FileKind::program},
        {"/lib/libqt.so", FileKind::program},
        {"/lib/ostrel.DLL", FileKind::program},
        {"/x/README", FileKind::other},
        {"/x/.bashrc", FileKind::other},         // a hidden name, not an extension
        {"/x/.config.d/file", FileKind::other},  // a dot in a folder's name only
        {"/x/name.", FileKind::other},           // an empty extension
        {"/x/file.unknownext", FileKind::other}, // longer than any listed one
        {"/x/file.mp4x", FileKind::other},
        {"/x/file.jp", FileKind::other},
        {"/x/caf\xc3\xa9.t\xc3\xa9xt",
         FileKind::other}, // letters past ASCII fold to nothing listed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kind_of(test::native(c.path)), c.kind) << c.path;
    }
}

TEST(FileKind, ExtensionsAlone) {
    EXPECT_EQ(kind_of_extension(test::text("ZIP")), FileKind::archive);
    EXPECT_EQ(kind_of_extension(test::text("7z")), FileKind::archive);
    EXPECT_EQ(kind_of_extension(test::text("")), FileKind::other);
    EXPECT_EQ(kind_of_extension(test::text("appimage")), FileKind::program);
    EXPECT_EQ(kind_of_extension(test::text("appimages")), FileKind::other);
}

#ifndef _WIN32
TEST(FileKind, NamesThatAreNotUtf8) {
    // Bytes that begin no UTF-8 sequence, in the name and in the extension.
    EXPECT_EQ(kind_of(std::string("/x/\xff\xfe.mp3")), FileKind::audio);
    EXPECT_EQ(kind_of(std::string("/x/a.mp\xff")), FileKind::other);
}
#else
TEST(FileKind, BackslashesAndSlashesEndANameOnWindows) {
    EXPECT_EQ(kind_of(L"C:\\x.d\\file"), FileKind::other);
    EXPECT_EQ(kind_of(L"C:/x.d/file"), FileKind::other);
    EXPECT_EQ(kind_of(L"C:\\x\\a.mp3"), FileKind::audio);
}
#endif

} // namespace
} // namespace ostrel
