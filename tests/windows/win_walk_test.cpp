// The walk on Windows: what FindFirstFileExW reports, how paths are spelled, drive roots, case
// keys, reparse points and paths beyond MAX_PATH.
#include "win_test_util.h"

// clang-format off
#include <winioctl.h>
// clang-format on

#include "core/duplicates.h"
#include "core/folder_sizes.h"
#include "core/listing.h"
#include "core/native_win.h"
#include "core/paths.h"
#include "core/scan.h"
#include "core/sha256.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using test::TempDir;

std::vector<std::wstring> paths_of(const std::vector<FileInfo>& files) {
    std::vector<std::wstring> out;
    for (const FileInfo& f : files) {
        out.push_back(f.path);
    }
    return out;
}

// The paths of the same walk kept as compact records, in their order: repeats are closed up in
// these as in the FileInfo ones.
std::vector<std::wstring> record_paths(const std::vector<path_text>& roots,
                                       const WalkOptions& options = {}) {
    const FileRecords records = scan_records(roots, options);
    std::vector<std::wstring> out;
    for (std::size_t i = 0; i < records.size(); ++i) {
        out.push_back(records.path(i));
    }
    return out;
}

std::vector<std::wstring> sorted(std::vector<std::wstring> v) {
    std::sort(v.begin(), v.end());
    return v;
}

const FileInfo* find(const std::vector<FileInfo>& files, const std::wstring& path) {
    for (const FileInfo& f : files) {
        if (f.path == path) {
            return &f;
        }
    }
    return nullptr;
}

std::wstring upper(std::wstring text) {
    ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

TEST(WinListing, SizesAndAttributesComeFromTheListing) {
    TempDir t;
    const std::wstring root = t.dir(L"tree");
    // The time and its fraction, before 1970 too, are checked on every platform by the core's
    // walk tests.
    const std::wstring a = t.file(L"tree\\a.bin", "abc");
    const std::wstring hidden = t.file(L"tree\\hidden.sys", "hs");
    ASSERT_TRUE(::SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                         FILE_ATTRIBUTE_READONLY));
    // A sparse 5 GiB file: the size needs nFileSizeHigh.
    const std::wstring big = t.file(L"tree\\big.bin");
    {
        const HANDLE h = ::CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD ignored = 0;
        ::DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
        LARGE_INTEGER at;
        at.QuadPart = 5LL << 30;
        ASSERT_TRUE(::SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
        ASSERT_TRUE(::SetEndOfFile(h));
        ::CloseHandle(h);
    }

    const std::vector<FileInfo> files = scan({root});
    ASSERT_EQ(files.size(), 3u);
    const FileInfo* fa = find(files, root + L"\\a.bin");
    ASSERT_NE(fa, nullptr);
    EXPECT_EQ(fa->size, 3);
    const FileInfo* fh = find(files, root + L"\\hidden.sys");
    ASSERT_NE(fh, nullptr) << "hidden and system files are walked like any other";
    EXPECT_EQ(fh->size, 2);
    const FileInfo* fb = find(files, root + L"\\big.bin");
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->size, 5LL << 30);

    // The raw listing: attributes as the system gave them, "." and ".." left out.
    auto listing = Listing::open(root);
    ASSERT_TRUE(listing.has_value());
    int seen = 0;
    while (auto entry = listing->next()) {
        ++seen;
        ASSERT_TRUE(entry->attributes.has_value());
        EXPECT_FALSE(_is_reparse(*entry));
        EXPECT_EQ(entry->kind, EntryKind::regular);
        if (entry->name == L"hidden.sys") {
            EXPECT_NE(*entry->attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
        }
    }
    EXPECT_EQ(seen, 3);
    EXPECT_FALSE(Listing::open(a).has_value()) << "a file is not a folder";
    EXPECT_FALSE(Listing::open(t.path(L"missing")).has_value());
}

TEST(WinWalk, PathsAreAbsoluteWithBackslashesWhateverTheRootSpelling) {
    TempDir t;
    const std::wstring root = t.dir(L"tree");
    t.dir(L"tree\\sub");
    t.file(L"tree\\a.txt", "a");
    t.file(L"tree\\sub\\b.txt", "bb");
    const std::vector<std::wstring> expected = {root + L"\\a.txt", root + L"\\sub\\b.txt"};
    ASSERT_EQ(root[1], L':');

    std::wstring forward = root + L"/";
    std::replace(forward.begin(), forward.end(), L'\\', L'/');
    const std::wstring dotted = root + L"\\sub\\..\\.\\\\";

    for (const std::wstring& spelling : {root, forward, dotted}) {
        SCOPED_TRACE(test::narrow(spelling));
        EXPECT_EQ(sorted(paths_of(scan({spelling}))), expected);
    }
    // The same root in three spellings is one root after normalising.
    EXPECT_EQ(scan({root, forward, dotted}).size(), 2u);

    // A relative root is taken against the current folder, drive letter included.
    wchar_t saved[MAX_PATH];
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, saved), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryW(t.root().c_str()));
    const std::vector<FileInfo> relative = scan({L"tree"});
    ::SetCurrentDirectoryW(saved);
    EXPECT_EQ(sorted(paths_of(relative)), expected);
}

TEST(WinWalk, RootsDifferingOnlyInLetterCaseAreWalkedOnce) {
    TempDir t;
    // A non-ASCII name, so the key must lower-case beyond ASCII.
    const std::wstring root = t.dir(L"\u00dcbung-\u0416");
    t.dir(L"\u00dcbung-\u0416\\Sub");
    t.file(L"\u00dcbung-\u0416\\f.txt", "f");
    t.file(L"\u00dcbung-\u0416\\Sub\\g.txt", "gg");
    const std::wstring shouted = upper(root);
    ASSERT_NE(shouted, root);
    if (::GetFileAttributesW(shouted.c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "this file system tells letter case apart";
    }

    const std::vector<FileInfo> files = scan({root, shouted});
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(record_paths({root, shouted}), paths_of(files));
    // The later root is walked first; each record is the one from the later listing, that is
    // from the root given first, so its spelling wins.
    for (const FileInfo& f : files) {
        EXPECT_EQ(f.path.rfind(root + L"\\", 0), 0u) << test::narrow(f.path);
    }
}

// Names that differ only in case are two files where a folder tells case apart (WSL's, or one
// set so with fsutil); the listing hook stands in for such a folder by renaming "b.txt" to
// "A.txt" beside "a.txt" in every listing. Only the same folder walked twice gives repeats:
// under a root and its spelling in capitals, or under a root and, in capitals, a root inside it.
TEST(WinWalk, NamesDifferingOnlyInCaseInOneFolderAreTwoFiles) {
    TempDir t;
    const std::wstring root = t.dir(L"tree");
    t.dir(L"tree\\sub");
    t.file(L"tree\\a.txt", "x");
    t.file(L"tree\\b.txt", "y");
    t.file(L"tree\\sub\\a.txt", "z");
    t.file(L"tree\\sub\\b.txt", "w");
    WalkOptions options;
    options.listing.entry = [](const path_text&, Entry& entry) {
        if (entry.name == L"b.txt") {
            entry.name = L"A.txt";
        }
    };
    const std::vector<std::wstring> all = {root + L"\\A.txt", root + L"\\a.txt",
                                           root + L"\\sub\\A.txt", root + L"\\sub\\a.txt"};
    EXPECT_EQ(sorted(paths_of(scan({root}, options))), all);

    const std::wstring shouted = upper(root);
    const std::wstring sub_shouted = upper(root + L"\\sub");
    if (::GetFileAttributesW(shouted.c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "this file system tells letter case apart; the repeats were not made";
    }
    // The root given first is listed last, and its spelling wins.
    EXPECT_EQ(sorted(paths_of(scan({root, shouted}, options))), all);
    EXPECT_EQ(sorted(paths_of(scan({root, sub_shouted}, options))), all);
    const std::vector<FileInfo> inner_first = scan({sub_shouted, root}, options);
    EXPECT_EQ(inner_first.size(), 4u);
    EXPECT_EQ(record_paths({sub_shouted, root}, options), paths_of(inner_first));
    EXPECT_EQ(record_paths({root, shouted}, options), paths_of(scan({root, shouted}, options)));
    EXPECT_NE(find(inner_first, sub_shouted + L"\\A.txt"), nullptr);
    EXPECT_NE(find(inner_first, sub_shouted + L"\\a.txt"), nullptr);
}

// Under Wine: a folder the Linux side made with "a.txt" beside "A.txt" and "Sub" beside "sub",
// which Wine lists and opens by their exact names. Walked with "sub" as a root of its own too,
// only sub's file is walked twice; "Sub" is another folder, though its name leads to "sub" in
// another case. (Wine's folders otherwise ignore case as Windows' do; on Windows this takes a
// folder set to tell case apart, which a test can't make without administrator rights.)
TEST(WinWalk, FolderThatTellsCaseApartKeepsEveryFile) {
    char unix_dir[4096];
    const DWORD n = ::GetEnvironmentVariableA("OSTREL_CASE_FIXTURE", unix_dir, sizeof unix_dir);
    const std::wstring folder =
        n > 0 && n < sizeof unix_dir ? test::wine_dos_path(unix_dir) : std::wstring();
    if (folder.empty()) {
        GTEST_SKIP() << "no folder that tells case apart was made by the host";
    }
    const std::vector<std::wstring> all = {folder + L"\\A.txt", folder + L"\\Sub\\f.txt",
                                           folder + L"\\a.txt", folder + L"\\sub\\f.txt"};
    const std::vector<FileInfo> files = scan({folder});
    EXPECT_EQ(sorted(paths_of(files)), all);
    EXPECT_EQ(sorted(paths_of(scan({folder, folder + L"\\sub"}))), all);
    EXPECT_EQ(sorted(paths_of(scan({folder + L"\\sub", folder}))), all);
    EXPECT_EQ(record_paths({folder, folder + L"\\sub"}),
              paths_of(scan({folder, folder + L"\\sub"})));
    // Each name is read as its own file: equal sizes, other bytes, no group.
    EXPECT_TRUE(find_duplicates(files).empty());
}

TEST(WinCaseKey, LowerCasesAllOfUnicodeWithoutLocale) {
    struct Case {
        std::wstring in;
        std::wstring out;
    };
    const Case cases[] = {
        {L"C:/Users/Me/File.TXT", L"c:\\users\\me\\file.txt"},
        {L"C:\\\u00c4\u00d6\u00dc\\\u03a3\u0391\u03a3",
         L"c:\\\u00e4\u00f6\u00fc\\\u03c3\u03b1\u03c3"},
        {L"D:\\\u0416\u0418\u0412", L"d:\\\u0436\u0438\u0432"},
        {L"E:\\INDEX", L"e:\\index"},
        // Ill-formed UTF-16 comes through as it is, next to lowered letters.
        {std::wstring{L'A', wchar_t(0xD800), L'B'}, std::wstring{L'a', wchar_t(0xD800), L'b'}},
        {std::wstring{wchar_t(0xDC00), L'Q'}, std::wstring{wchar_t(0xDC00), L'q'}},
        {L"\U0001F600X", L"\U0001F600x"}, // a pair is a character, not two strays
        {L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::narrow(c.in));
        EXPECT_EQ(native_case_key(c.in), c.out);
    }
    EXPECT_NE(native_case_key(std::wstring{L'a', wchar_t(0xD800)}),
              native_case_key(std::wstring{L'a', wchar_t(0xFFFD)}));

    // A Turkish user locale must not change the key of a capital I.
    const LCID saved = ::GetThreadLocale();
    ::SetThreadLocale(MAKELCID(MAKELANGID(LANG_TURKISH, SUBLANG_DEFAULT), SORT_DEFAULT));
    const std::wstring key = native_case_key(L"C:\\I");
    ::SetThreadLocale(saved);
    EXPECT_EQ(key, L"c:\\i");
}

// A junction made the way Windows tools make one (FSCTL_SET_REPARSE_POINT with a mount-point
// buffer). Wine 8 refuses it; the host-made link below stands in there.
bool make_junction(const std::wstring& link, const std::wstring& target) {
    if (!::CreateDirectoryW(link.c_str(), nullptr)) {
        return false;
    }
    const HANDLE h =
        ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ::RemoveDirectoryW(link.c_str());
        return false;
    }
    const std::wstring substitute = L"\\??\\" + target;
    const std::size_t sub_bytes = substitute.size() * sizeof(wchar_t);
    const std::size_t print_bytes = target.size() * sizeof(wchar_t);
    const std::size_t path_bytes = sub_bytes + sizeof(wchar_t) + print_bytes + sizeof(wchar_t);
    std::vector<unsigned char> buffer(8 + 8 + path_bytes);
    auto put16 = [&](std::size_t at, std::size_t v) {
        buffer[at] = static_cast<unsigned char>(v & 0xff);
        buffer[at + 1] = static_cast<unsigned char>((v >> 8) & 0xff);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, 4);
    put16(4, 8 + path_bytes); // ReparseDataLength
    put16(8, 0);              // SubstituteNameOffset
    put16(10, sub_bytes);
    put16(12, sub_bytes + sizeof(wchar_t)); // PrintNameOffset
    put16(14, print_bytes);
    std::memcpy(buffer.data() + 16, substitute.data(), sub_bytes);
    std::memcpy(buffer.data() + 16 + sub_bytes + sizeof(wchar_t), target.data(), print_bytes);
    DWORD returned = 0;
    const BOOL ok =
        ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(),
                          static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    ::CloseHandle(h);
    if (!ok) {
        ::RemoveDirectoryW(link.c_str());
    }
    return ok != 0;
}

// Under Wine: the folder in which the Linux side made folder links before the test, as Wine
// shows it; empty when none was given.
std::wstring host_link_fixture() {
    char unix_dir[4096];
    const DWORD n = ::GetEnvironmentVariableA("OSTREL_LINK_FIXTURE", unix_dir, sizeof unix_dir);
    return n > 0 && n < sizeof unix_dir ? test::wine_dos_path(unix_dir) : std::wstring();
}

TEST(WinWalk, FolderReachedThroughAReparsePointIsSkipped) {
    TempDir t;
    std::wstring tree;
    std::wstring link;
    const std::wstring target = t.dir(L"target");
    t.file(L"target\\inner.txt", "inner");
    t.dir(L"tree");
    t.dir(L"tree\\sub");
    t.file(L"tree\\plain.txt", "plain");
    t.file(L"tree\\sub\\deep.txt", "deep");
    if (make_junction(t.path(L"tree\\to_target"), target)) {
        tree = t.path(L"tree");
    } else {
        // Under Wine: the folder link that the Linux side made before the test.
        const std::wstring fixture = host_link_fixture();
        if (fixture.empty()) {
            GTEST_SKIP() << "no junction can be made here and no host-made link was given";
        }
        tree = fixture + L"\\tree";
    }
    link = tree + L"\\to_target";

    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    ASSERT_NE(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);

    bool listed = false;
    auto listing = Listing::open(tree);
    ASSERT_TRUE(listing.has_value());
    while (auto entry = listing->next()) {
        if (entry->name == L"to_target") {
            listed = true;
            EXPECT_TRUE(_is_reparse(*entry));
            EXPECT_EQ(entry_use(*entry), EntryUse::skip)
                << "tag " << std::hex << entry->reparse_tag;
        }
    }
    EXPECT_TRUE(listed);

    EXPECT_EQ(sorted(paths_of(scan({tree}))),
              (std::vector<std::wstring>{tree + L"\\plain.txt", tree + L"\\sub\\deep.txt"}));
    // Given as a root, the link is followed: roots are walked through links.
    EXPECT_EQ(paths_of(scan({link})), std::vector<std::wstring>{link + L"\\inner.txt"});
}

// A reparse point that is not a link: a third-party tag with its GUID, which any user may set.
bool set_guid_reparse_point(const std::wstring& path, DWORD tag) {
    const HANDLE h =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::vector<unsigned char> buffer(REPARSE_GUID_DATA_BUFFER_HEADER_SIZE + 4, 0);
    auto* data = reinterpret_cast<REPARSE_GUID_DATA_BUFFER*>(buffer.data());
    data->ReparseTag = tag;
    data->ReparseDataLength = 4;
    data->ReparseGuid = {
        0x6f7374e1, 0x4c15, 0x4a3b, {0x9d, 0x2e, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
    DWORD returned = 0;
    const BOOL ok =
        ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(),
                          static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    ::CloseHandle(h);
    return ok != 0;
}

TEST(WinWalk, ReparsePointsThatAreNoLinksAreWalked) {
    TempDir t;
    const std::wstring root = t.dir(L"tree");
    const std::wstring folder = t.dir(L"tree\\tagged");
    const std::wstring inner = t.file(L"tree\\tagged\\inner.txt", "inner");
    const std::wstring file = t.file(L"tree\\tagged.bin", "tagged");
    constexpr DWORD tag = 0x00000099; // not a Microsoft tag, not a name surrogate
    if (!set_guid_reparse_point(folder, tag) || !set_guid_reparse_point(file, tag)) {
        GTEST_SKIP() << "this file system takes no reparse point but links (error "
                     << ::GetLastError() << ")";
    }
    ASSERT_NE(::GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    auto listing = Listing::open(root);
    ASSERT_TRUE(listing.has_value());
    while (auto entry = listing->next()) {
        EXPECT_EQ(entry->reparse_tag, tag) << test::narrow(entry->name);
        EXPECT_EQ(entry_use(*entry), EntryUse::ordinary);
    }
    EXPECT_EQ(sorted(paths_of(scan({root}))), sorted({file, inner}));
}

// ntdll's placeholder switch is looked up at run time: where it is missing (older Windows, Wine)
// the call does nothing, and where it exists the process sees placeholders as they are.
TEST(WinWalk, PlaceholdersAreExposedWhereTheSystemCan) {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    ASSERT_NE(ntdll, nullptr);
    using Query = char(NTAPI*)();
    const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        ::GetProcAddress(ntdll, "RtlQueryProcessPlaceholderCompatibilityMode")));
    const bool settable =
        ::GetProcAddress(ntdll, "RtlSetProcessPlaceholderCompatibilityMode") != nullptr;
    expose_placeholders();
    if (!settable) {
        GTEST_SKIP() << "this system has no placeholder switch; the call did nothing";
    }
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query(), 2) << "PHCM_EXPOSE_PLACEHOLDERS";
}

// FILE_ATTRIBUTE_OFFLINE is one of the marks a file whose contents are elsewhere carries, and
// the one a program may set itself.
TEST(WinWalk, FileWhoseContentsAreElsewhereIsListedButNeverCompared) {
    expose_placeholders(); // as the program does at start-up; must not disturb anything
    TempDir t;
    const std::wstring root = t.dir(L"tree");
    const std::string same(5000, 'd');
    const std::wstring here1 = t.file(L"tree\\here1.bin", same);
    const std::wstring here2 = t.file(L"tree\\here2.bin", same);
    const std::wstring away = t.file(L"tree\\away.bin", same);
    ASSERT_TRUE(
        ::SetFileAttributesW(away.c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_OFFLINE));
    if ((::GetFileAttributesW(away.c_str()) & FILE_ATTRIBUTE_OFFLINE) == 0) {
        GTEST_SKIP() << "this file system does not keep the offline attribute";
    }

    const std::vector<FileInfo> files = scan({root});
    ASSERT_EQ(files.size(), 3u) << "listed, and so shown in the largest files and folder sizes";
    const FileInfo* f = find(files, away);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->offline);
    EXPECT_EQ(f->size, 5000);
    EXPECT_FALSE(find(files, here1)->offline);
    const std::vector<FolderRow> rows = folder_sizes(files, root, 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].bytes, 10000) << "its bytes take no space here";
    EXPECT_EQ(rows[0].files, 3);

    const std::vector<Group> groups = find_duplicates(files);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(sorted(paths_of(groups[0])), sorted({here1, here2}));
}

// A drive letter whose root is a small folder: OSTREL_TEST_DRIVE names one that the host mapped
// for Wine; on Windows a letter is mapped here with DefineDosDevice, as subst does.
class DriveRoot {
public:
    explicit DriveRoot(const std::wstring& folder) {
        const std::wstring given = test::env(L"OSTREL_TEST_DRIVE");
        if (!given.empty()) {
            // Mapped by the host only when it knew the Wine prefix (WINEPREFIX set).
            if (::GetFileAttributesW((given.substr(0, 2) + L"\\a.txt").c_str()) !=
                INVALID_FILE_ATTRIBUTES) {
                drive_ = given.substr(0, 2);
            }
            return;
        }
        for (wchar_t letter = L'Z'; letter >= L'M'; --letter) {
            const std::wstring d{letter, L':'};
            if (::GetDriveTypeW((d + L"\\").c_str()) != DRIVE_NO_ROOT_DIR) {
                continue;
            }
            if (::DefineDosDeviceW(0, d.c_str(), folder.c_str()) &&
                ::GetFileAttributesW((d + L"\\a.txt").c_str()) != INVALID_FILE_ATTRIBUTES) {
                drive_ = d;
                defined_ = true;
            }
            break;
        }
    }
    ~DriveRoot() {
        if (defined_) {
            ::DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive_.c_str(), nullptr);
        }
    }
    const std::wstring& drive() const { return drive_; }

private:
    std::wstring drive_;
    bool defined_ = false;
};

TEST(WinWalk, DriveRootGivesOneSeparatorAfterTheDrive) {
    TempDir t;
    t.file(L"a.txt", "a");
    t.dir(L"sub");
    t.file(L"sub\\b.txt", "bb");
    DriveRoot mapped(t.root());
    if (mapped.drive().empty()) {
        GTEST_SKIP() << "no drive letter could be mapped to a test folder";
    }
    const std::wstring d = mapped.drive();
    ASSERT_NE(::GetFileAttributesW((d + L"\\a.txt").c_str()), INVALID_FILE_ATTRIBUTES);

    const std::vector<std::wstring> expected = {d + L"\\a.txt", d + L"\\sub\\b.txt"};
    for (const std::wstring& root : {d + L"\\", d + L"/", d + L"\\sub\\..", d + L"\\\\"}) {
        SCOPED_TRACE(test::narrow(root));
        EXPECT_EQ(sorted(paths_of(scan({root}))), expected);
    }
    const std::vector<FileInfo> files = scan({d + L"\\"});
    const std::vector<FolderRow> rows = folder_sizes(files, d + L"\\", 1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (FolderRow{d + L"\\sub", 2, 1}));
    EXPECT_EQ(rows[1], (FolderRow{d + L"\\", 1, 1}));
}

// A drive letter mapped to a folder and the folder's own path lead to one folder: the roots
// resolve to one volume serial and file index, and each file is listed once, under the path of
// the root walked first (the later one).
TEST(WinWalk, DriveLetterMappedToARootIsWalkedOnce) {
    TempDir t;
    t.file(L"a.txt", "a");
    t.dir(L"sub");
    t.file(L"sub\\b.txt", "bb");
    DriveRoot mapped(t.root());
    if (mapped.drive().empty()) {
        GTEST_SKIP() << "no drive letter could be mapped to a test folder";
    }
    const std::wstring d = mapped.drive() + L"\\";
    // Under Wine the host mapped the letter to its own fixture folder, with the same files.
    std::wstring real = t.root();
    if (!test::env(L"OSTREL_TEST_DRIVE").empty()) {
        char unix_dir[4096];
        const DWORD n = ::GetEnvironmentVariableA("OSTREL_LINK_FIXTURE", unix_dir, sizeof unix_dir);
        if (n == 0 || n >= sizeof unix_dir) {
            GTEST_SKIP() << "the host mapped a letter but did not say to which folder";
        }
        real =
            normalise<wchar_t>(test::wine_dos_path(unix_dir) + L"\\..\\drive", PathStyle::windows);
    }
    const auto by_path = find_folder(real);
    const auto by_letter = find_folder(d);
    ASSERT_TRUE(by_path && by_letter);
    ASSERT_TRUE(by_path->id && by_letter->id);
    EXPECT_EQ(*by_path->id, *by_letter->id);

    EXPECT_EQ(sorted(paths_of(scan({real, d}))),
              (std::vector<std::wstring>{d + L"a.txt", d + L"sub\\b.txt"}));
    EXPECT_EQ(sorted(paths_of(scan({d, real}))),
              (std::vector<std::wstring>{real + L"\\a.txt", real + L"\\sub\\b.txt"}));
    // A root inside the mapped one, reached through the letter and through the real path.
    EXPECT_EQ(paths_of(scan({real + L"\\sub", d + L"sub"})),
              std::vector<std::wstring>{d + L"sub\\b.txt"});
}

// A root that is a folder link (a junction here, or the link the host made under Wine) beside
// the folder it leads to: one identity, each file once. find_folder answers nothing for a file
// or a missing path.
TEST(WinWalk, RootThroughAFolderLinkBesideItsTargetIsWalkedOnce) {
    TempDir t;
    std::wstring target, link;
    t.dir(L"target");
    t.file(L"target\\inner.txt", "inner");
    if (make_junction(t.path(L"to_target"), t.path(L"target"))) {
        target = t.path(L"target");
        link = t.path(L"to_target");
    } else {
        const std::wstring fixture = host_link_fixture();
        if (fixture.empty()) {
            GTEST_SKIP() << "no junction can be made here and no host-made link was given";
        }
        target = fixture + L"\\target";
        link = fixture + L"\\tree\\to_target";
    }
    const auto a = find_folder(target);
    const auto b = find_folder(link);
    ASSERT_TRUE(a && b && a->id && b->id);
    EXPECT_EQ(*a->id, *b->id);
    EXPECT_EQ(paths_of(scan({target, link})), std::vector<std::wstring>{link + L"\\inner.txt"});
    EXPECT_EQ(paths_of(scan({link, target})), std::vector<std::wstring>{target + L"\\inner.txt"});
    EXPECT_FALSE(find_folder(target + L"\\inner.txt").has_value());
    EXPECT_FALSE(find_folder(t.path(L"missing")).has_value());
}

TEST(WinWalk, ListingThatBreaksOffNamesTheFolderAndTheSystemError) {
    TempDir t;
    const std::wstring root = t.dir(L"\u0645\u062c\u0644\u062f"); // Arabic folder name
    t.file(L"\u0645\u062c\u0644\u062f\\a.txt", "a");
    t.file(L"\u0645\u062c\u0644\u062f\\b.txt", "b");
    WalkOptions faulting;
    faulting.listing.fault = [&](const path_text& folder, std::size_t index) -> long {
        return folder == root && index == 1 ? ERROR_ACCESS_DENIED : 0;
    };
    std::string message;
    try {
        scan({root}, faulting);
    } catch (const WalkError& e) {
        message = e.what();
    }
    ASSERT_FALSE(message.empty()) << "the walk must end with WalkError";
    EXPECT_NE(message.find(test::narrow(root)), std::string::npos) << message;
    EXPECT_NE(message.find("(error 5)"), std::string::npos) << message;
}

// Wine does not hold paths to MAX_PATH, so under Wine this shows only that long paths come
// through whole; that the extended prefix is what lets them through shows on Windows itself, and
// its form in ApiPathsGetTheExtendedPrefix below.
TEST(WinLongPaths, DeepFolderIsWalkedHashedAndGrouped) {
    TempDir t;
    std::wstring rel;
    for (int i = 0; i < 6; ++i) {
        rel += (rel.empty() ? L"" : L"\\") + std::wstring(48, wchar_t(L'a' + i));
        t.dir(rel);
    }
    const std::wstring deep = t.path(rel);
    ASSERT_GT(deep.size(), 300u);
    const std::string same(70000, 's'); // longer than the head, so both stages read it
    t.file(rel + L"\\copy1.bin", same);
    t.file(rel + L"\\copy2.bin", same);
    t.file(rel + L"\\other.bin", std::string(70000, 'o'));

    EXPECT_TRUE(folder_exists(deep));
    const std::vector<FileInfo> files = scan({t.root()});
    ASSERT_EQ(files.size(), 3u);
    for (const FileInfo& f : files) {
        EXPECT_GT(f.path.size(), 300u);
        EXPECT_NE(f.path.rfind(t.root(), 0), std::wstring::npos);
        EXPECT_EQ(f.path.find(L"\\\\?\\"), std::wstring::npos) << "stored without the prefix";
        EXPECT_EQ(f.size, 70000);
    }
    Sha256 expected;
    expected.update(same.data(), same.size());
    EXPECT_EQ(_hash(deep + L"\\copy1.bin"), expected.final_hex());

    const std::vector<Group> groups = find_duplicates(files);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].size(), 2u);
    EXPECT_EQ(wasted(groups), 70000);
    // The deep folder as a root, given without any prefix.
    EXPECT_EQ(scan({deep}).size(), 3u);
}

TEST(WinLongPaths, ApiPathsGetTheExtendedPrefix) {
    struct Case {
        std::wstring in;
        std::wstring out;
    };
    const Case cases[] = {
        {L"C:\\a\\b.txt", L"\\\\?\\C:\\a\\b.txt"},
        {L"C:\\", L"\\\\?\\C:\\"},
        {L"c:/a//b/./c/../d", L"\\\\?\\c:\\a\\b\\d"}, // the prefix turns off this clean-up
        {L"\\\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
        {L"\\\\?\\C:\\kept as given", L"\\\\?\\C:\\kept as given"},
        {L"\\\\.\\PhysicalDrive0", L"\\\\.\\PhysicalDrive0"},
        {L"relative\\x", L"relative\\x"},
        {L"C:relative", L"C:relative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::narrow(c.in));
        EXPECT_EQ(platform::long_path(c.in), c.out);
    }
}

TEST(WinNames, UnpairedSurrogateNameIsWalkedAndRead) {
    TempDir t;
    const std::wstring name{L'x', wchar_t(0xD800), L'.', L'b', L'i', L'n'};
    const std::wstring path = t.path(name);
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        GTEST_SKIP() << "the file system refuses the name";
    }
    DWORD written = 0;
    ::WriteFile(h, "abc", 3, &written, nullptr);
    ::CloseHandle(h);
    const std::vector<FileInfo> files = scan({t.root()});
    ASSERT_EQ(files.size(), 1u);
    if (files[0].path != path && !test::wine_version().empty()) {
        GTEST_SKIP() << "Wine stores names as UTF-8 and cannot give the stray surrogate back";
    }
    EXPECT_EQ(files[0].path, path);
    EXPECT_EQ(_hash(files[0].path),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
} // namespace ostrel
