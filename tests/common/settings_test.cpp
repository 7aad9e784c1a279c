#include "common/settings.h"
#include "common/settings_p.h"
#include "platform_env.h"
#include "save_blocker.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

using testenv::get_env;
using testenv::set_env;

// The expected file text with the platform's line ends.
std::string native(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += platform::EOL;
        } else {
            out += c;
        }
    }
    return out;
}

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Each test gets its own folder and its own APPDATA and HOME, restored afterwards.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / ("ostrel-settings-" + std::to_string(rd()));
        fs::create_directories(root);
        base = root / "app";
        fs::create_directories(base);
        saved_appdata = get_env("APPDATA");
        saved_home = get_env(testenv::home_var());
        set_env("APPDATA", (root / "appdata").string());
        set_env(testenv::home_var(), (root / "home").string());
    }
    void TearDown() override {
        set_env("APPDATA", saved_appdata);
        set_env(testenv::home_var(), saved_home);
        testenv::make_writable(base);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root, base;
    std::optional<std::string> saved_appdata, saved_home;
};

const std::string DEFAULT_TEXT = "{\n"
                                 "  \"language\": \"ar\",\n"
                                 "  \"theme\": \"dark\",\n"
                                 "  \"roots\": [],\n"
                                 "  \"min_mb\": 1\n"
                                 "}";

TEST_F(SettingsTest, FirstStartUsesDataBesideTheProgramAndWritesNothing) {
    const fs::path dir = data_dir(base);
    EXPECT_EQ(dir, base / "data");
    EXPECT_TRUE(fs::is_directory(base / "data"));
    EXPECT_FALSE(fs::exists(base / "data" / ".w")) << "the probe must be removed";
    Settings s(dir);
    EXPECT_EQ(s.path, dir / "settings.json");
    EXPECT_EQ(s.map, DEFAULTS());
    EXPECT_FALSE(fs::exists(s.path));
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_FALSE(fs::exists(root / "appdata"));
}

TEST_F(SettingsTest, DefaultsInOrder) {
    std::vector<std::string> keys;
    for (auto it = DEFAULTS().begin(); it != DEFAULTS().end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"language", "theme", "roots", "min_mb"}));
    EXPECT_TRUE(DEFAULTS()["min_mb"].is_number_integer());
    EXPECT_EQ(dump_settings(DEFAULTS(), "\n"), DEFAULT_TEXT);
}

TEST_F(SettingsTest, ObstaclesBesideTheProgramFallBackToAppData) {
    // Each obstacle works for root too: permission bits alone would not stop it.
    struct Case {
        const char* what;
        void (*make)(const fs::path& base);
    };
    const Case cases[] = {
        {"a file named data", [](const fs::path& b) { write_bytes(b / "data", "x"); }},
        {"a file in the way of the parent",
         [](const fs::path& b) {
             fs::remove(b);
             write_bytes(b, "x");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(base, ec);
        fs::remove_all(root / "appdata", ec);
        fs::create_directories(base);
        c.make(base);
        const fs::path dir = data_dir(base);
        EXPECT_EQ(dir, root / "appdata" / "OstrelDiskCleaner");
        EXPECT_TRUE(fs::is_directory(dir));
        Settings s(dir);
        s["theme"] = "light";
        s.save();
        EXPECT_TRUE(fs::exists(dir / "settings.json"));
        EXPECT_EQ(Settings(dir).theme(), "light");
    }
}

TEST_F(SettingsTest, ReadOnlyProgramFolderFallsBack) {
    if (const std::string why = testenv::make_read_only(base); !why.empty()) {
        GTEST_SKIP() << why << "; the obstacle cases cover fallback";
    }
    EXPECT_EQ(data_dir(base), root / "appdata" / "OstrelDiskCleaner");
    EXPECT_FALSE(fs::exists(base / "data"));
}

// The probe takes a fresh name each time, so whatever bears the name of an older probe (a
// folder, a file) blocks nothing and is left as it is.
TEST_F(SettingsTest, WhatBearsAProbeNameIsLeftAlone) {
    fs::create_directories(base / "data" / ".w");
    write_bytes(base / "data" / ".w-x", "kept");
    EXPECT_EQ(data_dir(base), base / "data");
    EXPECT_TRUE(fs::is_directory(base / "data" / ".w"));
    EXPECT_EQ(read_bytes(base / "data" / ".w-x"), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(base / "data"), fs::directory_iterator()), 2);
}

TEST_F(SettingsTest, UnsetOrEmptyAppDataFallsBackToHome) {
    write_bytes(base / "data", "x");
    for (const std::optional<std::string>& appdata :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        set_env("APPDATA", appdata);
        EXPECT_EQ(data_dir(base), root / "home" / "OstrelDiskCleaner");
        EXPECT_TRUE(fs::is_directory(root / "home" / "OstrelDiskCleaner"));
    }
}

TEST_F(SettingsTest, NoDataFolderAtAllRunsOnDefaultsAndSavesNothing) {
    write_bytes(base / "data", "x");
    write_bytes(root / "blocker", "x");
    set_env("APPDATA", (root / "blocker" / "sub").string());
    EXPECT_EQ(data_dir(base), fs::path());
    Settings s{fs::path()};
    EXPECT_TRUE(s.path.empty());
    EXPECT_EQ(s.map, DEFAULTS());
    s["theme"] = "light";
    EXPECT_NO_THROW(s.save());
    EXPECT_EQ(read_bytes(root / "blocker"), "x");
}

TEST_F(SettingsTest, LoadingOverDefaults) {
    const fs::path dir = data_dir(base);
    struct Case {
        const char* what;
        std::string file;
        std::string expect; // what a save then writes
    };
    const std::string light = "{\n  \"language\": \"ar\",\n  \"theme\": \"light\",\n  \"roots\": "
                              "[],\n  \"min_mb\": 1\n}";
    const Case cases[] = {
        {"only theme", R"({"theme": "light"})", light},
        {"byte-order mark accepted", "\xEF\xBB\xBF{\"theme\": \"light\"}", light},
        {"extra members after the standard ones, in file order",
         R"({"zeta": [1, {"k": null}], "min_mb": 2.5, "alpha": "x", "language": "fr"})",
         "{\n  \"language\": \"fr\",\n  \"theme\": \"dark\",\n  \"roots\": [],\n  \"min_mb\": "
         "2.5,\n  \"zeta\": [\n    1,\n    {\n      \"k\": null\n    }\n  ],\n  \"alpha\": "
         "\"x\"\n}"},
        {"values copied without a type test", R"({"roots": "C:\\", "language": 7})",
         "{\n  \"language\": 7,\n  \"theme\": \"dark\",\n  \"roots\": \"C:\\\\\",\n  \"min_mb\": "
         "1\n}"},
        {"invalid JSON", R"({"theme": "light",)", DEFAULT_TEXT},
        {"invalid UTF-8 inside a string", "{\"theme\": \"light\", \"x\": \"\xC3\x28\"}",
         DEFAULT_TEXT},
        {"a lone UTF-8 continuation byte", "{\"theme\": \"li\x80ght\"}", DEFAULT_TEXT},
        {"empty file", "", DEFAULT_TEXT},
        {"top level array", R"([{"theme": "light"}])", DEFAULT_TEXT},
        {"top level string", R"("light")", DEFAULT_TEXT},
        {"top level number", "3", DEFAULT_TEXT},
        {"top level null", "null", DEFAULT_TEXT},
        {"trailing garbage", R"({"theme": "light"} x)", DEFAULT_TEXT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(dir / "settings.json", c.file);
        Settings s(dir);
        EXPECT_EQ(read_bytes(dir / "settings.json"), c.file) << "loading leaves the file alone";
        s.save();
        EXPECT_EQ(read_bytes(dir / "settings.json"), native(c.expect));
    }
}

TEST_F(SettingsTest, ReadersGiveDefaultsForWrongTypes) {
    const fs::path dir = data_dir(base);
    write_bytes(dir / "settings.json",
                R"({"language": 5, "theme": null, "roots": "C:\\x", "min_mb": "big"})");
    Settings s(dir);
    EXPECT_EQ(s.language(), "ar");
    EXPECT_EQ(s.theme(), "dark");
    EXPECT_EQ(s.roots(), std::vector<std::string>{});
    EXPECT_EQ(s.min_mb(), 1.0);
    EXPECT_EQ(s.at("language"), 5) << "the stored value itself is kept";

    s["language"] = json::array({"en"});
    s["theme"] = true;
    s["roots"] = json::array({"/a", 3, nullptr, "/b"});
    s["min_mb"] = json::array();
    EXPECT_EQ(s.language(), "ar");
    EXPECT_EQ(s.theme(), "dark");
    EXPECT_EQ(s.roots(), (std::vector<std::string>{"/a", "/b"})) << "non-text entries are skipped";
    EXPECT_EQ(s.min_mb(), 1.0);

    s["language"] = "de";
    s["theme"] = "Light";
    s["min_mb"] = 2;
    EXPECT_EQ(s.language(), "de") << "a text is given as stored";
    EXPECT_EQ(s.theme(), "Light");
    EXPECT_EQ(s.min_mb(), 2.0);

    s.map.erase("theme");
    EXPECT_EQ(s.theme(), "dark") << "a missing member reads as its default";
}

TEST_F(SettingsTest, SavedLayoutByteForByte) {
    const fs::path dir = data_dir(base);
    Settings s(dir);

    // A theme change on a first start writes min_mb as the whole number.
    s["theme"] = "light";
    s.save();
    EXPECT_EQ(read_bytes(s.path), native("{\n  \"language\": \"ar\",\n  \"theme\": \"light\",\n  "
                                         "\"roots\": [],\n  \"min_mb\": 1\n}"));

    // Adding folders writes the spin box's fractional value; Arabic stays as itself.
    s["roots"] = json::array({"/home/u/صور", "C:\\Users\\u\\\"q\"\t", "/x"});
    s["min_mb"] = 1.0;
    s.save();
    const std::string two = "{\n"
                            "  \"language\": \"ar\",\n"
                            "  \"theme\": \"light\",\n"
                            "  \"roots\": [\n"
                            "    \"/home/u/صور\",\n"
                            "    \"C:\\\\Users\\\\u\\\\\\\"q\\\"\\t\",\n"
                            "    \"/x\"\n"
                            "  ],\n"
                            "  \"min_mb\": 1.0\n"
                            "}";
    EXPECT_EQ(read_bytes(s.path), native(two));
    Settings back(dir);
    EXPECT_EQ(back.roots(),
              (std::vector<std::string>{"/home/u/صور", "C:\\Users\\u\\\"q\"\t", "/x"}));
    EXPECT_TRUE(back.at("min_mb").is_number_float());

    // Windows writes the same text with CR LF line ends.
    std::string crlf;
    for (char c : two) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    EXPECT_EQ(dump_settings(back.map, "\r\n"), crlf);
    EXPECT_EQ(dump_settings(back.map), std::string(platform::EOL) == "\n" ? two : crlf);
    EXPECT_EQ(fs::directory_iterator(dir)->path().filename(), "settings.json")
        << "no temporary file is left behind";
}

TEST_F(SettingsTest, FolderMarksFollowMinMbAndLeaveOlderFilesAlone) {
    const fs::path dir = data_dir(base);
    // A file of an older version, with an extra member of its own.
    const std::string older = "{\n"
                              "  \"language\": \"en\",\n"
                              "  \"theme\": \"light\",\n"
                              "  \"roots\": [\n"
                              "    \"/a\"\n"
                              "  ],\n"
                              "  \"min_mb\": 2.5,\n"
                              "  \"window\": 3\n"
                              "}";
    write_bytes(dir / "settings.json", native(older));
    Settings s(dir);
    EXPECT_TRUE(s.folder_list("protected").empty());
    EXPECT_TRUE(s.folder_list("excluded").empty());
    // No marks to write: the file stays as it was, byte for byte.
    s.set_folder_list("protected", {});
    s.set_folder_list("excluded", {});
    s.save();
    EXPECT_EQ(read_bytes(s.path), native(older));

    // Marks go right after min_mb, "protected" before "excluded" whichever is set first.
    s.set_folder_list("excluded", {"/a/.cache"});
    s.set_folder_list("protected", {"/a/صور", "/a/ref"});
    s.save();
    const std::string marked = "{\n"
                               "  \"language\": \"en\",\n"
                               "  \"theme\": \"light\",\n"
                               "  \"roots\": [\n"
                               "    \"/a\"\n"
                               "  ],\n"
                               "  \"min_mb\": 2.5,\n"
                               "  \"protected\": [\n"
                               "    \"/a/صور\",\n"
                               "    \"/a/ref\"\n"
                               "  ],\n"
                               "  \"excluded\": [\n"
                               "    \"/a/.cache\"\n"
                               "  ],\n"
                               "  \"window\": 3\n"
                               "}";
    EXPECT_EQ(read_bytes(s.path), native(marked));
    Settings back(dir);
    EXPECT_EQ(back.folder_list("protected"), (std::vector<std::string>{"/a/صور", "/a/ref"}));
    EXPECT_EQ(back.folder_list("excluded"), std::vector<std::string>{"/a/.cache"});
    EXPECT_EQ(back.roots(), std::vector<std::string>{"/a"});

    // Cleared marks stay in their place as empty lists.
    back.set_folder_list("protected", {});
    back.save();
    EXPECT_NE(read_bytes(back.path).find(native("  \"min_mb\": 2.5,\n  \"protected\": [],\n")),
              std::string::npos);

    // Another type reads as no marks; texts inside a list of mixed types are kept.
    write_bytes(dir / "settings.json", "{\"protected\": \"/a\", \"excluded\": [1, \"/b\", null]}");
    Settings odd(dir);
    EXPECT_TRUE(odd.folder_list("protected").empty());
    EXPECT_EQ(odd.folder_list("excluded"), std::vector<std::string>{"/b"});
}

// "cache" reads as on unless it is false; once set it lands right after the folder marks, and
// marks set later still go before it.
TEST_F(SettingsTest, CacheSwitchFollowsTheMarks) {
    struct Case {
        const char* file;
        const char* keys; // the members, the defaults' first, after the switch is set
    };
    const Case cases[] = {
        {R"({"language": "en", "min_mb": 2, "window": 3})",
         "language theme roots min_mb cache window"},
        {R"({"min_mb": 2, "protected": [], "window": 3})",
         "language theme roots min_mb protected cache window"},
        {R"({"min_mb": 2, "protected": [], "excluded": ["/x"], "window": 3})",
         "language theme roots min_mb protected excluded cache window"},
        {R"({"cache": true, "language": "en"})", "language theme roots min_mb cache"},
        {R"({"window": 3})", "language theme roots min_mb cache window"},
    };
    const fs::path dir = data_dir(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write_bytes(dir / "settings.json", c.file);
        Settings s(dir);
        EXPECT_TRUE(s.use_cache());
        s.set_use_cache(false);
        EXPECT_FALSE(s.use_cache());
        std::string keys;
        for (auto it = s.map.begin(); it != s.map.end(); ++it) {
            keys += (keys.empty() ? "" : " ") + it.key();
        }
        EXPECT_EQ(keys, c.keys);
    }
    Settings s(dir);
    s.set_use_cache(true);
    s.set_folder_list("excluded", {"/y"});
    s.save();
    EXPECT_NE(
        read_bytes(s.path).find(native("\"excluded\": [\n    \"/y\"\n  ],\n  \"cache\": true")),
        std::string::npos);
    write_bytes(dir / "settings.json", R"({"cache": "no"})");
    EXPECT_TRUE(Settings(dir).use_cache());
}

TEST_F(SettingsTest, Numbers) {
    struct Case {
        json value;
        const char* text;
    };
    const Case cases[] = {
        {1, "1"},
        {0, "0"},
        {-3, "-3"},
        {100000, "100000"},
        {1.0, "1.0"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {100000.0, "100000.0"},
        {1e-4, "0.0001"},
        {1.5e-5, "1.5e-05"},
        {1e-7, "1e-07"},
        {0.30000000000000004, "0.30000000000000004"},
        {1e15, "1000000000000000.0"},
        {1000000000000000.5, "1000000000000000.5"},
        {1e16, "1e+16"},
        {1.5e300, "1.5e+300"},
        {123456.789, "123456.789"},
    };
    for (const Case& c : cases) {
        json m = DEFAULTS();
        m["min_mb"] = c.value;
        const std::string text = dump_settings(m, "\n");
        const std::string tail = std::string("\"min_mb\": ") + c.text + "\n}";
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail);
        json back = json::parse(text);
        EXPECT_EQ(back["min_mb"], c.value) << c.text << " must read back to the same value";
    }
}

TEST_F(SettingsTest, FailedSaveKeepsTheFormerFileAndTheValues) {
    const fs::path dir = data_dir(base);
    Settings s(dir);
    s["language"] = "en";
    s.save();
    const std::string before = read_bytes(s.path);

    s["language"] = "fr";
    {
        SaveBlocker blocker(s.path);
        if (!blocker.failure().empty()) {
            GTEST_SKIP() << "saving can't be blocked here: " << blocker.failure();
        }
        EXPECT_NO_THROW(s.save());
        EXPECT_EQ(read_bytes(s.path), before);
    }
    EXPECT_EQ(s.language(), "fr");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "the failed save leaves no temporary file behind";

    s.save();
    EXPECT_EQ(read_bytes(s.path), dump_settings(s.map)) << "the next save writes the whole file";
    EXPECT_EQ(Settings(dir).language(), "fr");
}

TEST_F(SettingsTest, LeftoverFromAnOlderSaveDoesNotBlockSaving) {
    // Earlier versions wrote through a fixed "settings.json.new"; whatever is left under that
    // name is someone else's now and stays as it is.
    const std::string text = "{\"language\": \"de\"}";
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder" : "a file");
        const fs::path dir = data_dir(base);
        const fs::path leftover = dir / "settings.json.new";
        if (folder) {
            fs::create_directories(leftover / "inner");
        } else {
            write_bytes(leftover, text);
        }
        Settings s(dir);
        s["language"] = "fr";
        s.save();
        EXPECT_EQ(Settings(dir).language(), "fr");
        if (folder) {
            EXPECT_TRUE(fs::is_directory(leftover / "inner"));
        } else {
            EXPECT_EQ(read_bytes(leftover), text);
        }
        fs::remove_all(dir);
    }
}

TEST_F(SettingsTest, SaveIntoAVanishedFolder) {
    const fs::path dir = data_dir(base);
    Settings s(dir);
    fs::remove_all(dir);
    s["theme"] = "light";
    EXPECT_NO_THROW(s.save());
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(SettingsTest, SettingsFileThatIsAFolder) {
    const fs::path dir = data_dir(base);
    fs::create_directories(dir / "settings.json");
    Settings s(dir);
    EXPECT_EQ(s.map, DEFAULTS());
    EXPECT_NO_THROW(s.save());
    EXPECT_TRUE(fs::is_directory(dir / "settings.json"));
}

TEST_F(SettingsTest, ProgramFolderWithArabicName) {
    base = root / fs::path(u8"برنامج");
    fs::create_directories(base);
    const fs::path dir = data_dir(base);
    EXPECT_EQ(dir, base / "data");
    Settings s(dir);
    s["language"] = "en";
    s.save();
    EXPECT_EQ(Settings(dir).language(), "en");
}

TEST_F(SettingsTest, TextThatIsNotUtf8IsSavedAsValidJson) {
    // A path taken from the file system need not be UTF-8; the file must stay readable anyway.
    json m = DEFAULTS();
    m["roots"] = json::array({"/data/bad\xFFname"});
    std::string text;
    ASSERT_NO_THROW(text = dump_settings(m, "\n"));
    EXPECT_NE(text.find("/data/bad\uFFFDname"), std::string::npos);
    EXPECT_FALSE(json::parse(text, nullptr, false).is_discarded());
}

// Whole numbers that no 64-bit type holds come back exactly as the file wrote them; those that
// fit, and real fractions, keep their usual form.
TEST_F(SettingsTest, BigWholeNumbersAreKeptAsWritten) {
    const fs::path dir = data_dir(base);
    const std::string file = "{\n"
                             "  \"language\": \"ar\",\n"
                             "  \"theme\": \"dark\",\n"
                             "  \"roots\": [],\n"
                             "  \"min_mb\": 1,\n"
                             "  \"big\": 123456789012345678901234567890,\n"
                             "  \"negative\": -98765432109876543210,\n"
                             "  \"nested\": [\n"
                             "    18446744073709551616,\n"
                             "    {\n"
                             "      \"n\": 100000000000000000000\n"
                             "    }\n"
                             "  ],\n"
                             "  \"u64\": 18446744073709551615,\n"
                             "  \"i64\": -9223372036854775808,\n"
                             "  \"fraction\": 1.5e+20\n"
                             "}";
    write_bytes(dir / "settings.json", native(file));
    Settings s(dir);
    EXPECT_EQ(s.save(), Written::ok);
    EXPECT_EQ(read_bytes(dir / "settings.json"), native(file));

    // A standard key read by the window still reads as a number.
    write_bytes(dir / "settings.json", R"({"min_mb": 100000000000000000000000})");
    EXPECT_DOUBLE_EQ(Settings(dir).min_mb(), 1e23);
}

// The library's reader stops at a NUL byte as if the text ended there; the file is damaged all
// the same and gives the defaults.
TEST_F(SettingsTest, ANulByteMakesTheFileUnusable) {
    const fs::path dir = data_dir(base);
    const std::string cases[] = {
        std::string("{\"theme\": \"light\"}\0", 19),
        std::string("{\"theme\": \"light\"}\0garbage", 26),
        std::string("{\"theme\": \"li\0ght\"}", 19),
        std::string("\0{\"theme\": \"light\"}", 19),
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        write_bytes(dir / "settings.json", bytes);
        Settings s(dir);
        EXPECT_EQ(s.map, DEFAULTS());
        EXPECT_EQ(read_bytes(dir / "settings.json"), bytes) << "loading leaves it alone";
    }
    EXPECT_TRUE(parse_settings(std::string("{}\0", 3)).is_discarded());
    EXPECT_EQ(parse_settings("{\"a\": \"\\u0000\"}").at("a"), std::string(1, '\0'))
        << "an escaped NUL inside a string is fine";
}

// A file beyond the size limit is not read: the defaults apply, and the file stays as it is
// until the user changes something (a save of the unchanged defaults, as a scan start makes,
// leaves it alone).
TEST_F(SettingsTest, AFileBeyondTheSizeLimitGivesTheDefaults) {
    const fs::path dir = data_dir(base);
    const std::string head = "{\"theme\": \"light\"}";
    for (const std::size_t size : {SETTINGS_SIZE_LIMIT, SETTINGS_SIZE_LIMIT + 1}) {
        SCOPED_TRACE(size);
        write_bytes(dir / "settings.json", head + std::string(size - head.size(), ' '));
        const Settings s(dir);
        EXPECT_EQ(s.theme(), size <= SETTINGS_SIZE_LIMIT ? "light" : "dark");
        EXPECT_EQ(fs::file_size(dir / "settings.json"), size);
    }
    Settings s(dir);
    s["roots"] = json::array();
    s["min_mb"] = 1.0;
    EXPECT_EQ(s.save(), Written::ok);
    EXPECT_EQ(fs::file_size(dir / "settings.json"), SETTINGS_SIZE_LIMIT + 1);
    s["language"] = "en";
    EXPECT_EQ(s.save(), Written::ok);
    EXPECT_EQ(Settings(dir).language(), "en");
    s["language"] = "ar";
    s.save();
    EXPECT_EQ(read_bytes(dir / "settings.json"), dump_settings(s.map))
        << "once replaced, the file is the program's own";
}

// Programs started together probe the same folder at once: each must find it writable, none
// may fall back to the per-user folder, and no probe file may stay behind.
TEST_F(SettingsTest, ProbesAtTheSameTimeAllKeepTheFolderBesideTheProgram) {
    fs::create_directories(base / "data");
    std::vector<std::thread> starts;
    std::atomic<int> beside{0};
    for (int i = 0; i < 16; ++i) {
        starts.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                if (data_dir(base) == base / "data") {
                    ++beside;
                }
            }
        });
    }
    for (std::thread& start : starts) {
        start.join();
    }
    EXPECT_EQ(beside.load(), 16 * 50);
    EXPECT_TRUE(fs::is_empty(base / "data"));
    EXPECT_FALSE(fs::exists(root / "appdata"));
}

TEST(SettingsBase, BaseDirIsTheExecutableFolder) {
    const fs::path exe = fs::path(::testing::internal::GetArgvs()[0]).filename();
    EXPECT_TRUE(fs::exists(base_dir() / exe));
}

} // namespace
} // namespace ostrel
