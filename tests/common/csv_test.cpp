#include "common/csv.h"
#include "platform_env.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace ostrel;

namespace {

// The path in the platform's own encoding, which is what path_text holds on each.
path_text native(const fs::path& p) {
    return p.native();
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class TempDir {
public:
    TempDir() {
        path = fs::temp_directory_path() /
               ("ostrel-csv-" + std::to_string(std::rand()) + std::to_string(std::time(nullptr)));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

void use_utc() {
    testenv::set_tz("UTC0");
}

FileInfo member(std::u8string_view path, std::int64_t size, double mtime) {
    return FileInfo{native(fs::path(path)), size, mtime};
}

} // namespace

TEST(CsvField, QuotesOnlyWhereNeeded) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"/a/plain name.txt", "/a/plain name.txt"},
        {" spaces kept ", " spaces kept "},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"line\nfeed", "\"line\nfeed\""},
        {"carriage\rreturn", "\"carriage\rreturn\""},
        {"\"", "\"\"\"\""},
        {"semi;colon\ttab", "semi;colon\ttab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(csv_field(c.in), c.out) << c.in;
    }
}

TEST(CsvDocument, ByteForByte) {
    use_utc();
    // 1700000000 is 2023-11-14 22:13:20 UTC; the fraction is cut off, never rounded up.
    std::vector<Group> groups = {
        {member(u8"/d/a,b.bin", 1048576, 1700000000.999), member(u8"/d/q\"uote.bin", 1048576, 0.0)},
        {member(u8"/d/line\nfeed", 5, 1700000059.5), member(u8"/d/plain copy", 5, 86399.0),
         member(u8"/d/\u0645\u0644\u0641", 5, 951782400.0)},
    };
    std::string expected = "\xEF\xBB\xBF"
                           "group,path,size,modified\r\n"
                           "1,\"/d/a,b.bin\",1048576,2023-11-14 22:13:20\r\n"
                           "1,\"/d/q\"\"uote.bin\",1048576,1970-01-01 00:00:00\r\n"
                           "2,\"/d/line\nfeed\",5,2023-11-14 22:14:19\r\n"
                           "2,/d/plain copy,5,1970-01-01 23:59:59\r\n"
                           "2,/d/\xD9\x85\xD9\x84\xD9\x81,5,2000-02-29 00:00:00\r\n";
    EXPECT_EQ(csv_document(groups), expected);
}

TEST(CsvDocument, NoGroupsIsBomAndHeader) {
    EXPECT_EQ(csv_document({}), "\xEF\xBB\xBFgroup,path,size,modified\r\n");
}

TEST(CsvDocument, LocalTimeFollowsTheZone) {
    if (!testenv::tz_steers_local_time()) {
        GTEST_SKIP() << "TZ rules of this form are POSIX";
    }
    testenv::set_tz("EST5EDT,M3.2.0,M11.1.0");
    // 2024-07-01 12:00:00 UTC is 08:00 daylight time; 2024-01-01 12:00:00 UTC is 07:00.
    std::string doc =
        csv_document({{member(u8"/x", 1, 1719835200.0), member(u8"/y", 1, 1704110400.0)}});
    EXPECT_NE(doc.find("/x,1,2024-07-01 08:00:00\r\n"), std::string::npos) << doc;
    EXPECT_NE(doc.find("/y,1,2024-01-01 07:00:00\r\n"), std::string::npos) << doc;
    use_utc();
}

TEST(CsvDocument, PathWithoutUtf8FormFails) {
    const path_text bad = testenv::path_without_utf8("x", "y");
    std::vector<Group> groups = {{FileInfo{bad, 3, 0.0}, member(u8"/d/ok", 3, 0.0)}};
    EXPECT_THROW(csv_document(groups), std::runtime_error);
}

TEST(WriteFileAtomically, CreatesAndReplacesWithoutLeftovers) {
    TempDir dir;
    fs::path target = dir.path / "out.csv";
    ASSERT_EQ(write_file_atomically(native(target), "first"), Written::ok);
    EXPECT_EQ(slurp(target), "first");
    // A file that bears a plausible temporary name is not the writer's to touch.
    std::ofstream(dir.path / "out.csv.new") << "keep me";
    ASSERT_EQ(write_file_atomically(native(target), std::string("sec\0ond", 7)), Written::ok);
    EXPECT_EQ(slurp(target), std::string("sec\0ond", 7));
    EXPECT_EQ(slurp(dir.path / "out.csv.new"), "keep me");
    std::size_t entries = 0;
    for (auto& e : fs::directory_iterator(dir.path)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2u);
}

TEST(WriteFileAtomically, FailureLeavesNothingBehind) {
    TempDir dir;
    // The folder does not exist.
    fs::path missing = dir.path / "no such folder" / "out.csv";
    EXPECT_EQ(write_file_atomically(native(missing), "x"), Written::failed);
    EXPECT_FALSE(fs::exists(missing.parent_path()));

    // The target is a folder: it must stay a folder, with what it held.
    fs::path folder = dir.path / "taken";
    fs::create_directories(folder);
    std::ofstream(folder / "inside") << "data";
    EXPECT_EQ(write_file_atomically(native(folder), "x"), Written::failed);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(slurp(folder / "inside"), "data");
    std::size_t entries = 0;
    for (auto& e : fs::directory_iterator(dir.path)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}
