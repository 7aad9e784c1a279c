// The duplicate search where only POSIX shows it: permission bits.
#include "core/duplicates.h"
#include "temp_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {
namespace {

TEST(Hash, UnreadableFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads files whatever their mode";
    }
    test::TempTree t;
    const auto f = t.file("locked", "secret");
    ASSERT_EQ(::chmod(f.c_str(), 0), 0);
    EXPECT_EQ(_hash(f), std::nullopt);
}

} // namespace
} // namespace ostrel
