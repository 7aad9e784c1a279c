#include "common/theme.h"

#include <algorithm>
#include <cctype>
#include <cmath>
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

// The value that the last rule of exactly this selector gives the property, as the cascade
// applies it between rules of equal weight; empty when no rule sets it.
std::string last_value(const std::string& sheet, const std::string& sel, const std::string& prop) {
    std::string value;
    for (const std::string& line : lines_of(sheet)) {
        if (line.empty() || selector(line) != sel) {
            continue;
        }
        const std::size_t at = line.find(" " + prop + ": ");
        if (at != std::string::npos) {
            const std::size_t from = at + prop.size() + 3;
            value = line.substr(from, line.find(';', from) - from);
        }
    }
    return value;
}

// The WCAG contrast ratio of two "#rrggbb" or "#rgb" colours.
double contrast(const std::string& a, const std::string& b) {
    auto luminance = [](std::string hex) {
        if (hex.size() == 4) {
            hex = {'#', hex[1], hex[1], hex[2], hex[2], hex[3], hex[3]};
        }
        EXPECT_EQ(hex.size(), 7u) << hex;
        double channel[3];
        for (int i = 0; i < 3; ++i) {
            const double c = std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16) / 255.0;
            channel[i] = c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return 0.2126 * channel[0] + 0.7152 * channel[1] + 0.0722 * channel[2];
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The window's sheet is the fixed sheet word for word, then rules of its own: the primary
// buttons' states come after the id rule they must outrank, and nothing is left unfilled.
TEST(Theme, WindowSheetKeepsTheFixedSheetAndAddsToIt) {
    for (const char* name : {"dark", "light"}) {
        const std::string fixed = stylesheet(name);
        const std::string sheet = window_sheet(name);
        ASSERT_GT(sheet.size(), fixed.size());
        EXPECT_EQ(sheet.compare(0, fixed.size(), fixed), 0) << name;
        EXPECT_EQ(count(sheet, ACCENT_MARK), 0u) << name;
        const std::size_t id_rule = sheet.find("\nQPushButton:default, QPushButton#primary {");
        std::size_t previous = fixed.size();
        for (const char* state : {":hover {", ":pressed {", ":disabled {"}) {
            const std::size_t at = sheet.find(std::string("\nQPushButton#primary") + state);
            ASSERT_NE(at, std::string::npos) << name << state;
            EXPECT_GT(at, id_rule);
            EXPECT_GE(at, previous) << name << state;
            previous = at;
        }
        // Qt's own dialogs get back their small tool buttons; the window's keep the padding.
        EXPECT_NE(sheet.find("\nQToolButton { padding: 2px;"), std::string::npos);
        EXPECT_LT(sheet.find("\nQToolButton { padding: 2px;"),
                  sheet.find("\nQWidget#central QToolButton { padding: 6px 12px;"));
    }
}

// Text reaches 4.5:1 against what it is drawn on, in both themes.
TEST(Theme, TextContrast) {
    const struct {
        const char* theme;
        const char* text_selector;
        const char* text_property;
        const char* ground_selector;
        const char* ground_property;
    } cases[] = {
        {"light", "QPushButton:default, QPushButton#primary", "color",
         "QPushButton:default, QPushButton#primary", "background"},
        {"dark", "QPushButton:default, QPushButton#primary", "color",
         "QPushButton:default, QPushButton#primary", "background"},
        {"light", "QPushButton#primary:hover", "color", "QPushButton#primary:hover", "background"},
        {"light", "QTabBar::tab:selected", "color", "QTabBar::tab", "background"},
        {"dark", "QTabBar::tab:selected", "color", "QTabBar::tab", "background"},
        {"light", "QListWidget::item:selected", "color", "QListWidget::item:selected",
         "background"},
        {"dark", "QListWidget::item:selected", "color", "QListWidget::item:selected", "background"},
        {"light", "QMenu::item:selected", "color", "QMenu::item:selected", "background"},
        {"light", "QComboBox QAbstractItemView", "selection-color", "QComboBox QAbstractItemView",
         "selection-background-color"},
        {"light", "QLabel#hint", "color", "QWidget", "background"},
        {"dark", "QLabel#hint", "color", "QWidget", "background"},
        {"light", "QHeaderView::section", "color", "QHeaderView::section", "background"},
        {"light", "QWidget", "color", "QWidget", "background"},
        {"dark", "QWidget", "color", "QWidget", "background"},
        // The header's publisher and version lines, on the window's background.
        {"light", "QLabel#publisher", "color", "QWidget", "background"},
        {"dark", "QLabel#publisher", "color", "QWidget", "background"},
        {"light", "QLabel#version", "color", "QWidget", "background"},
        {"dark", "QLabel#version", "color", "QWidget", "background"},
    };
    for (const auto& c : cases) {
        const std::string sheet = window_sheet(c.theme);
        std::string text = last_value(sheet, c.text_selector, c.text_property);
        std::string ground = last_value(sheet, c.ground_selector, c.ground_property);
        // A state rule that leaves the colour alone draws with the base rule's.
        if (text.empty()) {
            text = last_value(sheet, "QPushButton:default, QPushButton#primary", c.text_property);
        }
        ASSERT_FALSE(text.empty() || ground.empty()) << c.theme << " " << c.text_selector;
        EXPECT_GE(contrast(text, ground), 4.5)
            << c.theme << " " << c.text_selector << ": " << text << " on " << ground;
    }
}

// Disabled text needs only 3:1, but below that it is hard to read at all.
TEST(Theme, DisabledTextContrast) {
    const struct {
        const char* theme;
        const char* selector;
    } cases[] = {
        {"light", "QPushButton:disabled, QToolButton:disabled"},
        {"dark", "QPushButton:disabled, QToolButton:disabled"},
        {"light", "QPushButton#primary:disabled"},
        {"dark", "QPushButton#primary:disabled"},
    };
    for (const auto& c : cases) {
        const std::string sheet = window_sheet(c.theme);
        const std::string text = last_value(sheet, c.selector, "color");
        const std::string ground = last_value(sheet, c.selector, "background");
        ASSERT_FALSE(text.empty() || ground.empty()) << c.theme << " " << c.selector;
        EXPECT_GE(contrast(text, ground), 3.0)
            << c.theme << " " << c.selector << ": " << text << " on " << ground;
    }
}

// The accent drawn as text outside the sheet (the tags beside rows, the About dialog's heading)
// takes its darker form on a light background: it must read on every background the light
// sheet gives the views and dialogs, and the accent itself on the dark sheet's.
TEST(Theme, AccentTextContrast) {
    const struct {
        const char* theme;
        const char* ground_selector;
    } grounds[] = {
        {"light", "QWidget"},     {"light", "QMainWindow, QDialog"},
        {"light", "QListWidget"}, {"light", "QTableView"},
        {"dark", "QWidget"},      {"dark", "QMainWindow, QDialog"},
        {"dark", "QListWidget"},  {"dark", "QTableView"},
    };
    for (const auto& g : grounds) {
        const std::string ground =
            last_value(window_sheet(g.theme), g.ground_selector, "background");
        ASSERT_FALSE(ground.empty()) << g.ground_selector;
        const std::string ink(std::string_view(g.theme) == "light" ? ACCENT_TEXT_LIGHT : ACCENT);
        EXPECT_GE(contrast(ink, ground), 4.5) << g.theme << " " << g.ground_selector;
    }
}

// The dark theme keeps the header's colours it always had.
TEST(Theme, DarkHeaderColoursKept) {
    const std::string sheet = window_sheet("dark");
    EXPECT_EQ(last_value(sheet, "QLabel#publisher", "color"), ACCENT);
    EXPECT_EQ(last_value(sheet, "QLabel#version", "color"), "#8b93a3");
    EXPECT_EQ(last_value(sheet, "QPushButton:disabled, QToolButton:disabled", "color"), "#6b7280");
}

// Every colour is written in a form Qt's sheet parser reads: #RGB, #RRGGBB or #AARRGGBB. Four
// digits (CSS's #RGBA) would be refused with a warning at every start and the rule dropped.
TEST(Theme, ColoursAreInFormsQtReads) {
    for (const char* name : {"dark", "light"}) {
        const std::string sheet = window_sheet(name);
        std::size_t colours = 0;
        for (std::size_t at = sheet.find('#'); at != std::string::npos;
             at = sheet.find('#', at + 1)) {
            std::size_t digits = 0;
            while (at + 1 + digits < sheet.size() &&
                   std::isxdigit(static_cast<unsigned char>(sheet[at + 1 + digits])) != 0) {
                ++digits;
            }
            // An id selector (#primary) starts with a letter that is no hex digit or is not
            // followed by a property's end.
            const char after = at + 1 + digits < sheet.size() ? sheet[at + 1 + digits] : '\0';
            if (after != ';' && after != ' ' && after != ',' && after != ')') {
                continue;
            }
            ++colours;
            EXPECT_TRUE(digits == 3 || digits == 6 || digits == 8)
                << name << ": " << sheet.substr(at, 1 + digits);
        }
        EXPECT_GT(colours, 30u) << name;
        // The slider's groove: #888 at an alpha of 0x44, as it was meant.
        EXPECT_EQ(last_value(sheet, "QSlider::groove:horizontal", "background"), "#44888888");
    }
}

TEST(Theme, SpaceMapColoursReadOnBothGrounds) {
    // The map's grounds are the themes' own backgrounds.
    EXPECT_EQ(last_value(stylesheet("dark"), "QWidget", "background"), MAP_GROUND_DARK);
    EXPECT_EQ(last_value(stylesheet("light"), "QWidget", "background"), MAP_GROUND_LIGHT);
    const std::string grounds[] = {std::string(MAP_GROUND_DARK), std::string(MAP_GROUND_LIGHT)};
    for (std::string_view kind : MAP_KIND_COLOURS) {
        for (const std::string& ground : grounds) {
            EXPECT_GE(contrast(std::string(kind), ground), 3.0) << kind << " on " << ground;
        }
        EXPECT_GE(contrast(std::string(MAP_LABEL), std::string(kind)), 4.5) << kind;
    }
    EXPECT_GE(contrast(std::string(MAP_BAND_TEXT_DARK), std::string(MAP_BAND_DARK)), 4.5);
    EXPECT_GE(contrast(std::string(MAP_BAND_TEXT_LIGHT), std::string(MAP_BAND_LIGHT)), 4.5);
}

} // namespace
} // namespace ostrel
