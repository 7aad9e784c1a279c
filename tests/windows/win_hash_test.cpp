// SHA-256 through CNG and whole-file reads through CreateFileW/ReadFile.
#include "core/duplicates.h"
#include "core/reading.h"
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

TEST(WinSha256, KnownDigests) {
    struct Case {
        std::string in;
        const char* hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sha(c.in), c.hex) << c.in;
    }

    // A million 'a', fed in uneven pieces.
    const std::string piece(997, 'a');
    Sha256 h;
    std::size_t left = 1000000;
    while (left > 0) {
        const std::size_t n = left < piece.size() ? left : piece.size();
        h.update(piece.data(), n);
        left -= n;
    }
    EXPECT_EQ(h.final_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(WinHash, WholeAndHeadDigestsOfFilesAroundTheBoundaries) {
    TempDir t;
    for (const std::size_t size : {std::size_t{0}, HEAD - 1, HEAD, HEAD + 1, 3 * CHUNK + 5}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
        }
        const std::wstring path = t.file(L"f" + std::to_wstring(size), bytes);
        EXPECT_EQ(_hash(path), sha(bytes));
        EXPECT_EQ(_hash(path, static_cast<std::int64_t>(HEAD)), sha(bytes.substr(0, HEAD)));

        InputFile in(path);
        ASSERT_TRUE(in.is_open());
        std::string read_back;
        std::string buffer(CHUNK, '\0');
        for (;;) {
            const std::ptrdiff_t got = in.read(buffer.data(), buffer.size());
            ASSERT_GE(got, 0);
            if (got == 0) {
                break;
            }
            read_back.append(buffer.data(), static_cast<std::size_t>(got));
        }
        EXPECT_EQ(read_back, bytes);
    }
    EXPECT_FALSE(_hash(t.path(L"missing")).has_value());
    EXPECT_FALSE(InputFile(t.path(L"missing")).is_open());
    EXPECT_FALSE(_hash(t.root()).has_value()) << "a folder has no contents to hash";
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
