#include "common/format.h"
#include "common/i18n.h"
#include "common/settings.h"
#include "platform_env.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>

namespace ostrel {
namespace {

const std::string M = "\u200E";

TEST(Human, WorkedRowsAndUnitBoundaries) {
    constexpr std::int64_t K = 1024, MB = K * K, GB = MB * K, TB = GB * K;
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 B"},
        {1, "1 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1280, "1.2 KB"}, // 1.25: the half goes to the even digit
        {1536, "1.5 KB"},
        {1792, "1.8 KB"}, // 1.75: the half goes to the even digit
        {2304, "2.2 KB"}, // 2.25
        {2816, "2.8 KB"}, // 2.75
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {123456789, "117.7 MB"},
        {GB - 1, "1024.0 MB"},
        {GB, "1.0 GB"},
        {TB - 1, "1024.0 GB"},
        {TB, "1.0 TB"},
        {5 * TB, "5.0 TB"},
        {1024 * TB, "1024.0 TB"},
        {3 * TB * K, "3072.0 TB"},
        {std::numeric_limits<std::int64_t>::max(), "8388608.0 TB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(human(c.bytes), M + c.text) << c.bytes;
    }
}

TEST(Human, SameInEveryLanguage) {
    for (const char* code : {"ar", "en", "fr"}) {
        set_lang(code);
        EXPECT_EQ(human(1536), M + "1.5 KB") << code;
    }
    set_lang("ar");
}

using testenv::set_tz;

class When : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testenv::tz_steers_local_time()) {
            GTEST_SKIP() << "TZ does not steer the local-time conversion on this platform";
        }
        if (const char* tz = std::getenv("TZ")) {
            saved = tz;
        }
    }
    void TearDown() override {
        if (testenv::tz_steers_local_time()) {
            set_tz(saved);
        }
    }
    std::optional<std::string> saved;
};

TEST_F(When, DropsSecondsWithoutRounding) {
    set_tz("UTC0");
    // 2024-03-05 23:59:59 UTC
    EXPECT_EQ(when(1709683199.9), M + "2024-03-05 23:59");
    EXPECT_EQ(when(1709683199.0), M + "2024-03-05 23:59");
    EXPECT_EQ(when(1709683200.0), M + "2024-03-06 00:00");
    EXPECT_EQ(when(0.0), M + "1970-01-01 00:00");
    // Before 1970 the fraction still drops toward the earlier second.
    EXPECT_EQ(when(-0.5), M + "1969-12-31 23:59");
    EXPECT_EQ(when(-86400.0 * 365), M + "1969-01-01 00:00");
}

TEST_F(When, LocalTimeWithOffset) {
    set_tz("EST5");
    // 2024-03-06 00:08:59 UTC is 19:08:59 the evening before, five hours west.
    EXPECT_EQ(when(1709683200.0 + 8 * 60 + 59), M + "2024-03-05 19:08");
}

TEST_F(When, DaylightSavingChanges) {
    set_tz("CET-1CEST,M3.5.0,M10.5.0/3");
    const double spring = 1711846800; // 2024-03-31 01:00 UTC: 02:00 CET becomes 03:00 CEST
    EXPECT_EQ(when(spring - 1), M + "2024-03-31 01:59");
    EXPECT_EQ(when(spring), M + "2024-03-31 03:00");
    const double autumn = 1729990800; // 2024-10-27 01:00 UTC: 03:00 CEST becomes 02:00 CET
    EXPECT_EQ(when(autumn - 1), M + "2024-10-27 02:59");
    EXPECT_EQ(when(autumn), M + "2024-10-27 02:00");
    EXPECT_EQ(when(autumn + 3599), M + "2024-10-27 02:59");
}

TEST(WhenBefore1970, IsAConvertedLocalTime) {
    // Ten years before the epoch: 1959-12-31 or 1960-01-01 depending on the zone, never the
    // fallback form.
    const std::string text = when(-86400.0 * 3653);
    const std::string day = text.substr(0, M.size() + 11);
    EXPECT_TRUE(day == M + "1959-12-31 " || day == M + "1960-01-01 ") << text;
    EXPECT_EQ(text.size(), M.size() + 16) << text;
}

TEST(WhenFallback, UnconvertibleTimesGiveTextNotException) {
    for (double t : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(), 1e300, -1e300, 9.0e18, -9.0e18}) {
        std::string text;
        EXPECT_NO_THROW(text = when(t)) << t;
        EXPECT_EQ(text.rfind(M, 0), 0u) << t;
        EXPECT_GT(text.size(), M.size()) << t;
    }
}

TEST(Resource, JoinsPartsOntoTheExecutableFolder) {
    namespace fs = std::filesystem;
    const fs::path base = base_dir();
    ASSERT_FALSE(base.empty());
    EXPECT_TRUE(fs::is_directory(base));
    EXPECT_TRUE(fs::exists(base / fs::path(::testing::internal::GetArgvs()[0]).filename()))
        << "base_dir() should be the folder of this test executable";

    const fs::path logo = resource({"assets", "logo.png"});
    const std::string sep(1, fs::path::preferred_separator);
    EXPECT_EQ(logo.native(), (base / "assets" / "logo.png").native());
    EXPECT_EQ(logo.string(), base.string() + sep + "assets" + sep + "logo.png");
    // Existence is not tested: a missing file still gets its path.
    EXPECT_EQ(resource({"assets", "no-such.png"}).filename(), "no-such.png");
}

} // namespace
} // namespace ostrel
