// Whole-file reads on Windows while another handle holds the file.
#include "core/duplicates.h"
#include "core/scan.h"
#include "core/sha256.h"
#include "win_test_util.h"

#include <gtest/gtest.h>
#include <string>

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

} // namespace
} // namespace ostrel
