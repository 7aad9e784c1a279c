// Whole-file reads on Windows while another handle holds the file, and the identities that
// tell two names of one file from two files.
#include "core/disk.h"
#include "core/duplicates.h"
#include "core/keep.h"
#include "core/listing.h"
#include "core/reading.h"
#include "core/scan.h"
#include "core/sha256.h"
#include "win_test_util.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <unordered_set>

namespace ostrel {
namespace {

using test::TempDir;

std::string sha(const std::string& bytes) {
    Sha256 h;
    h.update(bytes.data(), bytes.size());
    return h.final_hex();
}

TEST(WinHash, FileLockedByAnotherHandleDropsOutOfItsGroup) {
    TempDir t;
    const std::string same(5000, 'q');
    const std::wstring a = t.file(L"a.bin", same);
    const std::wstring b = t.file(L"b.bin", same);
    const std::wstring c = t.file(L"c.bin", same);

    // Open for writing by someone else, who shares reading: still readable.
    const HANDLE writer =
        ::CreateFileW(a.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(_hash(a), sha(same));

    // Held with no sharing at all: that one file can't be read.
    const HANDLE locked =
        ::CreateFileW(c.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(_hash(c).has_value());

    const std::vector<Group> groups = find_duplicates(scan({t.root()}));
    ::CloseHandle(locked);
    ::CloseHandle(writer);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].size(), 2u);
    for (const FileInfo& f : groups[0]) {
        EXPECT_NE(f.path, c);
    }
}

// What the system says of the file or folder at `path`, asked directly: the FILE_ID_INFO id
// when it gives one (`whole` then set), else the volume serial number and file index.
FileId asked_identity(const std::wstring& path, bool& whole) {
    const HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << test::narrow(path);
    FILE_ID_INFO full{};
    BY_HANDLE_FILE_INFORMATION info{};
    whole = ::GetFileInformationByHandleEx(h, FileIdInfo, &full, sizeof full) != 0;
    EXPECT_TRUE(::GetFileInformationByHandle(h, &info));
    ::CloseHandle(h);
    if (!whole) {
        return FileId{info.dwVolumeSerialNumber,
                      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, 0};
    }
    FileId id{full.VolumeSerialNumber, 0, 0};
    std::memcpy(&id.index, full.FileId.Identifier, 8);
    std::memcpy(&id.index_high, full.FileId.Identifier + 8, 8);
    return id;
}

// Every identity the program takes (the file it reads, the folder it claims, the file it checks
// before a move, the stamp that tells a second name of a file) is the file id whole, where the
// system gives one. Wine gives one, from the inode number, so its upper 64 bits are 0 there;
// ids that use them (ReFS, some network servers) are for a Windows machine to show.
TEST(WinIdentity, EveryIdentityTakenIsTheWholeFileId) {
    TempDir t;
    const std::wstring a = t.file(L"a.bin", "same bytes");
    const std::wstring b = t.path(L"b.bin");
    ASSERT_TRUE(::CreateHardLinkW(b.c_str(), a.c_str(), nullptr));
    const std::wstring c = t.file(L"c.bin", "same bytes");
    const std::wstring folder = t.dir(L"folder");

    bool whole = false;
    const FileId id_a = asked_identity(a, whole);
    const InputFile read_a(a);
    EXPECT_EQ(read_a.identity(), id_a);
    EXPECT_EQ(InputFile(b).identity(), id_a) << "a second name of one file";
    EXPECT_NE(InputFile(c).identity(), id_a);
    bool ignored = false;
    EXPECT_EQ(find_folder(folder)->id, asked_identity(folder, ignored));
    const std::optional<OnDisk> now = _on_disk(b);
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->id, id_a);
    const std::optional<FileStamp> stamp = stamp_of(b);
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(stamp, read_a.stamp());
    EXPECT_EQ(stamp->volume, id_a.device);
    EXPECT_EQ(stamp->index, id_a.index);
    EXPECT_EQ(stamp->index_high, id_a.index_high);
    EXPECT_NE(stamp_of(c), stamp) << "another file of the same size and time";
    if (!whole) {
        GTEST_SKIP() << "this file system gives no FILE_ID_INFO; the file index served";
    }
}

// Two ids that differ only in their upper 64 bits are two files, wherever ids are kept or
// compared: in sets, in the records' compact optional, and in stamps.
TEST(WinIdentity, IdsDifferingOnlyInTheUpperBitsAreTwoFiles) {
    const FileId one{7, 42, 1};
    const FileId two{7, 42, 2};
    EXPECT_NE(one, two);
    const std::unordered_set<FileId, FileIdHash> ids{one, two, FileId{7, 42, 0}};
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_NE(FileIdHash{}(one), FileIdHash{}(two));
    MaybeFileId kept = two;
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->index_high, 2u);
    EXPECT_NE(kept, MaybeFileId(one));
    EXPECT_EQ(static_cast<std::optional<FileId>>(kept), std::optional<FileId>(two));
    FileStamp a{7, 42, 10, 5, 0, 1};
    FileStamp b = a;
    b.index_high = 2;
    EXPECT_NE(a, b);
}

// A share's path is remote by its text alone, and Wine's drive typed "network" (X:, mapped by
// scripts/test-windows.sh as OSTREL_NETWORK_DRIVE) by GetDriveTypeW; the temporary folder is not.
TEST(WinIdentity, NetworkPlacesAreToldApart) {
    DiskProbe probe;
    for (const wchar_t* share : {L"\\\\srv\\share\\f.bin", L"\\\\?\\UNC\\srv\\share\\f.bin",
                                 L"\\\\?\\unc\\srv\\share\\f.bin", L"//srv/share/f.bin"}) {
        EXPECT_TRUE(probe.remote(share)) << test::narrow(share);
    }
    TempDir t;
    const std::wstring local = t.file(L"here.bin", "x");
    EXPECT_FALSE(probe.remote(local));
    EXPECT_FALSE(probe.remote(L"\\\\?\\" + local));
    const std::wstring drive = test::env(L"OSTREL_NETWORK_DRIVE");
    if (drive.empty() || ::GetDriveTypeW((drive + L"\\").c_str()) != DRIVE_REMOTE) {
        GTEST_SKIP() << "no network drive here; only a share's text was told";
    }
    EXPECT_TRUE(probe.remote(drive + L"\\any\\file.bin"));
}

// Names of one file share one head read on a local disk, as the walk's identities say; on a
// network drive each name is read, since a server may give two files one identity.
TEST(WinIdentity, NamesOfOneFileShareOneReadExceptOnANetworkDrive) {
    const std::wstring drive = test::env(L"OSTREL_NETWORK_DRIVE");
    const bool network = !drive.empty() && ::GetDriveTypeW((drive + L"\\").c_str()) == DRIVE_REMOTE;
    TempDir local;
    std::vector<std::pair<std::wstring, bool>> places{{local.root(), false}};
    if (network) {
        const std::wstring there = drive + L"\\ostrel-" + std::to_wstring(::GetCurrentProcessId());
        ASSERT_TRUE(::CreateDirectoryW(there.c_str(), nullptr));
        places.emplace_back(there, true);
    }
    for (const auto& [root, remote] : places) {
        SCOPED_TRACE(test::narrow(root));
        const std::wstring a = root + L"\\a.bin";
        const std::wstring b = root + L"\\b.bin";
        test::write_file(a, std::string(5000, 'n'));
        ASSERT_TRUE(::CreateHardLinkW(b.c_str(), a.c_str(), nullptr));
        // The records as a walk that knows identities gives them.
        std::vector<FileInfo> files = scan({root});
        ASSERT_EQ(files.size(), 2u);
        for (FileInfo& f : files) {
            f.id = InputFile(f.path).identity();
        }
        ASSERT_EQ(files[0].id, files[1].id);
        std::multiset<std::wstring> heads;
        SearchOptions options;
        options.readers = 1;
        options.on_hash_start = [&](const path_text& path, bool full) {
            if (!full) {
                heads.insert(path);
            }
        };
        const std::vector<Group> groups = find_duplicates(files, options);
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].size(), 2u);
        EXPECT_EQ(heads.size(), remote ? 2u : 1u);
        ::DeleteFileW(b.c_str());
        ::DeleteFileW(a.c_str());
    }
    if (places.size() == 1) {
        GTEST_SKIP() << "no network drive here; only the local disk was read";
    }
    ::RemoveDirectoryW(places.back().first.c_str());
}

} // namespace
} // namespace ostrel
