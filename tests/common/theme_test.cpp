#include "ui/theme.h"

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace ostrel {
namespace {

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string_view::npos;
         nl = text.find('\n', start)) {
        lines.emplace_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    EXPECT_EQ(start, text.size()) << "the last line must end with a line break";
    return lines;
}

std::size_t count(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

std::string selector(const std::string& rule) {
    return rule.substr(0, rule.find(" {"));
}

TEST(Theme, TemplatesHoldOneRulePerLineAndTheAccentOnlyAsAMark) {
    const std::regex rule(R"(^[^{}]+ \{( [a-z-]+: [^;{}]+;)+ \}$)");
    struct Block {
        std::string_view text;
        std::size_t rules;
        std::size_t accents;
    };
    for (const Block& b : {Block{_COMMON, 13, 3}, Block{DARK, 25, 8}, Block{LIGHT, 23, 7}}) {
        ASSERT_FALSE(b.text.empty());
        EXPECT_EQ(b.text.front(), '\n');
        std::vector<std::string> lines = lines_of(b.text.substr(1));
        EXPECT_EQ(lines.size(), b.rules);
        for (const std::string& line : lines) {
            EXPECT_TRUE(std::regex_match(line, rule)) << line;
        }
        EXPECT_EQ(count(b.text, ACCENT), 0u);
        EXPECT_EQ(count(b.text, ACCENT_MARK), b.accents);
    }
}

TEST(Theme, LightIsDarkLessIndicatorAndToolTipInTheSameOrder) {
    std::vector<std::string> dark, light;
    for (const std::string& l : lines_of(DARK.substr(1))) {
        dark.push_back(selector(l));
    }
    for (const std::string& l : lines_of(LIGHT.substr(1))) {
        light.push_back(selector(l));
    }
    std::erase(dark, "QCheckBox::indicator, QRadioButton::indicator");
    std::erase(dark, "QToolTip");
    EXPECT_EQ(dark, light);
}

TEST(Theme, OnlyLightSelectsTheLightSheet) {
    const std::string light = std::string(_COMMON) + std::string(LIGHT);
    const std::string dark = std::string(_COMMON) + std::string(DARK);
    struct Case {
        const char* name;
        bool is_light;
    };
    for (const Case& c : {Case{"light", true}, Case{"dark", false}, Case{"", false},
                          Case{"Light", false}, Case{"light ", false}, Case{"LIGHT", false}}) {
        std::string sheet = stylesheet(c.name);
        EXPECT_EQ(count(sheet, ACCENT_MARK), 0u) << c.name;
        EXPECT_EQ(count(sheet, ACCENT), c.is_light ? 10u : 11u) << c.name;
        std::size_t at = 0;
        std::string expect = c.is_light ? light : dark;
        while ((at = expect.find(ACCENT_MARK)) != std::string::npos) {
            expect.replace(at, ACCENT_MARK.size(), ACCENT);
        }
        EXPECT_EQ(sheet, expect) << c.name;
    }
}

TEST(Theme, BuiltSheetLayout) {
    const std::string sheet = stylesheet("dark");
    ASSERT_FALSE(sheet.empty());
    EXPECT_EQ(sheet.front(), '\n');
    EXPECT_EQ(count(sheet, "\n\n"), 1u);
    const std::size_t gap = sheet.find("\n\n");
    const std::size_t before = sheet.rfind('\n', gap - 1);
    EXPECT_EQ(selector(sheet.substr(before + 1, gap - before - 1)), "QSlider::handle:horizontal");
    EXPECT_EQ(sheet.compare(gap + 2, 9, "QWidget {"), 0);
    EXPECT_EQ(sheet.back(), '\n');

    // Spot rules whose exact form matters to the cascade and to the short colour forms.
    EXPECT_NE(sheet.find("\nQTabBar::tab:selected { color: #F58A1F; border-bottom: 2px solid "
                         "#F58A1F; }\n"),
              std::string::npos);
    const std::string light = stylesheet("light");
    EXPECT_NE(light.find("\nQMenu::item:selected { background: #F58A1F; color: #fff; }\n"),
              std::string::npos);
    EXPECT_LT(light.find("\nQPushButton:hover"), light.find("\nQPushButton:disabled"));
}

} // namespace
} // namespace ostrel
