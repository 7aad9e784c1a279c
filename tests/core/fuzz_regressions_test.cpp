// Inputs the fuzz targets (fuzz/) found, kept as ordinary cases.
#include "common/settings.h"
#include "core/paths.h"
#include "temp_tree.h"

#include <fstream>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

constexpr auto W = PathStyle::windows;

std::string win(std::string_view p) {
    return normalise<char>(p, W);
}

// Normal forms that must normalise to themselves and keep their kind.
TEST(FuzzRegressions, WindowsNormalFormsAreStable) {
    const char* const inputs[] = {"\\\\srv", "//srv/",  "\\\\srv\\\\share\\..", "//./", "C:..\\x",
                                  "C:",      "\\\\\\x", "a\\..\\..\\b"};
    for (const char* p : inputs) {
        SCOPED_TRACE(p);
        const std::string once = win(p);
        EXPECT_EQ(win(once), once);
        EXPECT_EQ(is_absolute<char>(once, W), is_absolute<char>(p, W));
    }
}

// A bare pair of separators is no network path: there is no server name. It read as one and
// came out as three separators, which then normalised to one.
TEST(FuzzRegressions, BarePairOfSeparatorsIsStable) {
    for (const char* p : {"//", "\\\\"}) {
        SCOPED_TRACE(p);
        const std::string once = win(p);
        EXPECT_EQ(win(once), once);
        EXPECT_EQ(once, "\\");
    }
}

// A relative path whose first remaining part looks like a drive ("C:x") must stay relative:
// ".\C:\x" came out as the absolute "C:\x", and "./M:./M:$F" changed on every normalisation.
TEST(FuzzRegressions, DriveLikeFirstPartStaysRelative) {
    for (const char* p : {".\\C:\\x", "./M:./M:$F", "a\\..\\C:x"}) {
        SCOPED_TRACE(p);
        const std::string once = win(p);
        EXPECT_EQ(win(once), once);
        EXPECT_FALSE(is_absolute<char>(once, W)) << once;
    }
}

// A settings file of a few tens of kilobytes, nested deeply, overflowed the stack while it was
// copied into the map: the program could not start until the file was removed.
TEST(FuzzRegressions, DeeplyNestedSettingsFileGivesAWorkingMap) {
    test::TempTree t;
    const std::size_t depth = 200000;
    {
        std::ofstream out(std::filesystem::path(t.path("settings.json")), std::ios::binary);
        out << "{\"theme\": \"light\", \"x\": " << std::string(depth, '[')
            << std::string(depth, ']') << "}";
    }
    Settings s{std::filesystem::path(t.root())};
    ASSERT_TRUE(s.map.is_object());
    auto it = s.map.begin();
    for (const char* key : {"language", "theme", "roots", "min_mb"}) {
        EXPECT_EQ((it++).key(), key);
    }
    s.save(); // and writing it back must not overflow either
}

} // namespace
} // namespace ostrel
