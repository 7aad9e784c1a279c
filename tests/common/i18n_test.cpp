#include "common/i18n.h"
#include "common/why.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#endif

namespace ostrel {
namespace {

class I18n : public ::testing::Test {
protected:
    void TearDown() override { set_lang("ar"); }
};

// Taken before main() runs, i.e. before any test could call set_lang.
const std::string initial_lang = lang();
const std::string initial_scan = tr("scan");

TEST_F(I18n, FreshProcessIsArabic) {
    EXPECT_EQ(initial_lang, "ar");
    EXPECT_EQ(initial_scan, "ابدأ الفحص");
}

TEST_F(I18n, CodesSelectPositionsAndUnknownCodesFallBackToArabic) {
    struct Case {
        const char* code;
        const char* expect_lang;
        const char* stop_text;
    };
    const Case cases[] = {
        {"en", "en", "Stop"},   {"fr", "fr", "Arrêter"}, {"ar", "ar", "إيقاف"},
        {"de", "ar", "إيقاف"},  {"", "ar", "إيقاف"},     {"EN", "ar", "إيقاف"},
        {"en ", "ar", "إيقاف"},
    };
    for (const Case& c : cases) {
        set_lang("fr"); // a previous non-Arabic choice must not survive an unknown code
        set_lang(c.code);
        EXPECT_EQ(lang(), c.expect_lang) << "code '" << c.code << "'";
        EXPECT_EQ(tr("stop"), c.stop_text) << "code '" << c.code << "'";
    }
}

TEST_F(I18n, MissingKeyIsReturnedAsIs) {
    set_lang("en");
    EXPECT_EQ(tr("no_such_key"), "no_such_key");
    EXPECT_EQ(tr("no_such_key", {{"n", 3LL}}), "no_such_key");
    EXPECT_EQ(tr("{n}", {{"n", 3LL}}), "{n}");
    EXPECT_EQ(tr(""), "");
}

TEST_F(I18n, NoValuesLeavesPlaceholdersAsWritten) {
    set_lang("en");
    EXPECT_EQ(tr("scanning"), "Scanning... {n} files ({d})");
    set_lang("ar");
    EXPECT_EQ(tr("scanning"), "جاري الفحص... {n} ملف ({d})");
}

TEST_F(I18n, FillsPlaceholders) {
    set_lang("fr");
    EXPECT_EQ(tr("hashing", {{"a", 3LL}, {"b", 10LL}}), "Comparaison du contenu... 3 sur 10");
    set_lang("en");
    EXPECT_EQ(tr("failed_n", {{"n", 2LL}}),
              "2 file(s) could not be moved (in use or no permission).");
    EXPECT_EQ(tr("failed_n", {{"n", 2LL}, {"size", std::string("1.0 KB")}}),
              "2 file(s) could not be moved (in use or no permission).");
    EXPECT_EQ(tr("hashing", {{"a", -7LL}, {"b", 1234567890123LL}}),
              "Comparing content... -7 of 1234567890123");
    set_lang("ar");
    EXPECT_EQ(tr("group_title",
                 {{"n", 3LL}, {"size", std::string("\u200E1.0 MB")}, {"w", std::string("x")}}),
              "3 نسخ × \u200E1.0 MB — مهدر x");
}

TEST_F(I18n, ChangedSinceTheScanInEachLanguage) {
    const std::pair<const char*, const char*> texts[] = {
        {"ar", "2 ملف فضلوا مكانهم لأنهم أو النسخة اللي هتفضل اتغيروا بعد الفحص. افحص تاني."},
        {"en", "2 file(s) were left in place because they or the copy that stays changed after "
               "the scan. Scan again."},
        {"fr", "2 fichier(s) laissé(s) en place : eux ou la copie conservée ont changé depuis "
               "l'analyse. Relancez l'analyse."},
    };
    for (const auto& [lang, text] : texts) {
        set_lang(lang);
        EXPECT_EQ(tr("changed_n", {{"n", 2LL}}), text) << lang;
    }
}

// A failure's system code chooses one of the reasons the catalogue words in every language.
TEST_F(I18n, SystemErrorsChooseAReasonInTheUsersLanguage) {
    struct Case {
        long code;
        const char* en;
    };
#ifdef _WIN32
    const Case cases[] = {
        {ERROR_ACCESS_DENIED, "no permission"},
        {ERROR_SHARING_VIOLATION, "the file is in use by another program"},
        {ERROR_FILE_NOT_FOUND, "the file no longer exists"},
        {ERROR_PATH_NOT_FOUND, "the file no longer exists"},
        {ERROR_WRITE_PROTECT, "the drive is read-only"},
        {ERROR_DISK_FULL, "the drive is full"},
        {ERROR_FILENAME_EXCED_RANGE, "the path is too long"},
        {ERROR_CRC, "the drive reported a read or write error"},
        {ERROR_CANT_ACCESS_FILE, "a folder on the way is a link"},
        {ERROR_INVALID_FUNCTION, "system error 1"},
    };
#else
    const Case cases[] = {
        {EACCES, "no permission"},
        {EPERM, "no permission"},
        {EBUSY, "the file is in use by another program"},
        {ENOENT, "the file no longer exists"},
        {EROFS, "the drive is read-only"},
        {ENOSPC, "the drive is full"},
        {EDQUOT, "the drive is full"},
        {ENAMETOOLONG, "the path is too long"},
        {EIO, "the drive reported a read or write error"},
        {ELOOP, "a folder on the way is a link"},
        {EXDEV, "system error 18"},
    };
#endif
    set_lang("en");
    for (const Case& c : cases) {
        EXPECT_EQ(
            tr(ostrel::why_key(ostrel::why_of(c.code)), {{"code", static_cast<long long>(c.code)}}),
            c.en)
            << c.code;
    }
    set_lang("ar");
    EXPECT_EQ(tr(ostrel::why_key(ostrel::why_of(cases[0].code))), "مفيش صلاحية");
    EXPECT_EQ(tr("why_other", {{"code", 5LL}}), "خطأ من النظام رقم 5");
    set_lang("fr");
    EXPECT_EQ(tr(ostrel::why_key(ostrel::why_of(cases[0].code))), "accès refusé");
}

TEST_F(I18n, PutBackAsTheCopyThatStaysInEachLanguage) {
    const std::pair<const char*, const char*> texts[] = {
        {"ar", "2 ملف رجعوا مكانهم: طلعوا هم نفس النسخة اللي هتفضل، بس ظاهرة من مسار تاني (زي "
               "مجلد شبكة أو overlay)."},
        {"en", "2 file(s) were put back: they were the very copy that stays, seen through another "
               "path (such as a network or overlay mount)."},
        {"fr", "2 fichier(s) remis en place : c'était la copie conservée elle-même, vue par un "
               "autre chemin (partage réseau, montage overlay)."},
    };
    for (const auto& [lang, text] : texts) {
        set_lang(lang);
        EXPECT_EQ(tr("same_file_n", {{"n", 2LL}}), text) << lang;
    }
}

TEST_F(I18n, InsertedValuesAreNotExpandedAgain) {
    set_lang("en");
    EXPECT_EQ(tr("scanning", {{"n", 1500LL}, {"d", std::string("{size}")}}),
              "Scanning... 1500 files ({size})");
    // A value that names another placeholder that *is* given stays literal too.
    EXPECT_EQ(tr("scanning", {{"d", std::string("{n}")}, {"n", 1LL}}), "Scanning... 1 files ({n})");
    // Only the placeholders that got a value are filled.
    EXPECT_EQ(tr("scanning", {{"n", 5LL}}), "Scanning... 5 files ({d})");
}

TEST_F(I18n, CatalogueShape) {
    const auto keys = catalogue_keys();
    ASSERT_EQ(keys.size(), 126u);
    EXPECT_EQ(keys.front(), "title");
    EXPECT_EQ(keys[22], "confirm_msg");
    EXPECT_EQ(keys[23], "confirm_big_msg");
    EXPECT_EQ(keys[25], "failed_n");
    EXPECT_EQ(keys[26], "changed_n");
    EXPECT_EQ(keys[27], "same_file_n");
    EXPECT_EQ(keys[49], "light");
    EXPECT_EQ(keys[50], "export_failed");
    EXPECT_EQ(keys[72], "reclaimable");
    EXPECT_EQ(keys[73], "link_refused");
    EXPECT_EQ(keys[74], "no_bin_n");
    EXPECT_EQ(keys[77], "shell_other_name");
    EXPECT_EQ(keys[78], "cloud_only");
    EXPECT_EQ(keys[79], "kind_video");
    EXPECT_EQ(keys[85], "kind_other");
    EXPECT_EQ(keys[86], "small_files");
    EXPECT_EQ(keys[89], "legend_item");
    EXPECT_EQ(keys[90], "tab_history");
    EXPECT_EQ(keys[94], "undo");
    EXPECT_EQ(keys[98], "state_moving");
    EXPECT_EQ(keys[102], "history_unreadable");
    EXPECT_EQ(keys[103], "col_name");
    EXPECT_EQ(keys[104], "expand_all");
    EXPECT_EQ(keys[105], "collapse_all");
    EXPECT_EQ(keys[106], "filter");
    EXPECT_EQ(keys[107], "preview");
    EXPECT_EQ(keys[108], "eta");
    EXPECT_EQ(keys[111], "dur_h");
    EXPECT_EQ(keys[112], "why_denied");
    EXPECT_EQ(keys[120], "why_other");
    EXPECT_EQ(keys[122], "preview_links");
    EXPECT_EQ(keys[123], "filter_hidden");
    EXPECT_EQ(keys[124], "use_cache");
    EXPECT_EQ(keys.back(), "preview_none");
    std::set<std::string_view> unique(keys.begin(), keys.end());
    EXPECT_EQ(unique.size(), keys.size());

    auto placeholders = [](const std::string& text) {
        std::multiset<std::string> names;
        for (std::size_t at = text.find('{'); at != std::string::npos;
             at = text.find('{', at + 1)) {
            names.insert(text.substr(at, text.find('}', at) - at + 1));
        }
        return names;
    };
    for (std::string_view key : keys) {
        std::multiset<std::string> names[3];
        int lines[3];
        int i = 0;
        for (const char* code : {"ar", "en", "fr"}) {
            set_lang(code);
            const std::string text = tr(key);
            EXPECT_FALSE(text.empty()) << key;
            EXPECT_EQ(text.find("\u2026"), std::string::npos) << key << " has an ellipsis";
            EXPECT_EQ(text.find("\u200E"), std::string::npos) << key << " has a direction mark";
            names[i] = placeholders(text);
            lines[i] = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
            ++i;
        }
        EXPECT_EQ(names[0], names[1]) << key;
        EXPECT_EQ(names[0], names[2]) << key;
        const bool two_lines = key == "confirm_msg" || key == "confirm_big_msg";
        for (int n : lines) {
            EXPECT_EQ(n, two_lines ? 2 : 1) << key;
        }
    }
}

TEST_F(I18n, SpotTexts) {
    set_lang("en");
    EXPECT_EQ(tr("confirm_msg", {{"n", 2LL}, {"size", std::string("3 B")}}),
              "Move 2 file(s) (3 B) to the Recycle Bin?\nYou can restore them from there. Every "
              "duplicate group keeps at least one copy.");
    EXPECT_EQ(tr("confirm_big_msg", {{"n", 2LL}, {"size", std::string("3 B")}}),
              "Move 2 file(s) (3 B) to the Recycle Bin?\nYou can restore them from there.");
    EXPECT_EQ(tr("export_failed", {{"p", std::string("/x/d.csv")}}), "Could not save: /x/d.csv");
    EXPECT_EQ(tr("add_folder"), "Add folder...");
    EXPECT_EQ(tr("no_bin_n", {{"n", 3LL}}),
              "3 file(s) are on a drive without a Recycle Bin and were left in place.");
    set_lang("fr");
    EXPECT_EQ(tr("keep"), "Sélection auto, garder :");
    EXPECT_EQ(tr("no_bin_n", {{"n", 3LL}}),
              "3 fichier(s) se trouvent sur un lecteur sans corbeille et sont restés en place.");
    EXPECT_EQ(tr("export_failed", {{"p", std::string("a")}}), "Impossible d'enregistrer : a");
    EXPECT_EQ(tr("confirm_big_msg"),
              "Mettre {n} fichier(s) ({size}) à la corbeille ?\nVous pouvez les restaurer.");
    set_lang("ar");
    EXPECT_EQ(tr("title"), "منظف القرص من فيريلدا");
    EXPECT_EQ(tr("export_failed"), "تعذر الحفظ: {p}");
    EXPECT_EQ(tr("no_bin_n", {{"n", 3LL}}),
              "3 ملف على وحدة تخزين مالهاش سلة محذوفات، فسبناهم مكانهم.");
    EXPECT_EQ(tr("confirm_big_msg"), "هتنقل {n} ملف ({size}) لسلة المحذوفات؟\nتقدر ترجّعهم منها.");
}

TEST_F(I18n, EmptyResultAndUnreadFolderTexts) {
    const struct {
        const char* code;
        const char* no_dups;
        const char* unread;
    } cases[] = {
        {"ar", "مالقيناش ملفات مكررة.", "3 مجلد ماقدرناش نقراهم فعدّيناهم."},
        {"en", "No duplicate files found.", "3 folder(s) could not be read and were skipped."},
        {"fr", "Aucun doublon trouvé.", "3 dossier(s) illisible(s) ignoré(s)."},
    };
    for (const auto& c : cases) {
        set_lang(c.code);
        EXPECT_EQ(tr("no_dups"), c.no_dups) << c.code;
        EXPECT_EQ(tr("unread_n", {{"n", 3LL}}), c.unread) << c.code;
    }
}

TEST_F(I18n, FolderAndSpaceTexts) {
    const TrArg w{"w", std::string("x")};
    struct Case {
        const char* code;
        const char* more;
        const char* reclaimable;
    };
    const Case cases[] = {
        {"ar", "ظاهر 2000 مجموعة من 2100؛ الباقي (x) في ملف CSV.",
         "منها x ممكن تتوفر فعلاً؛ الباقي روابط ثابتة لنفس الملف."},
        {"en", "Showing 2000 of 2100 groups; the rest (x) are in the CSV export.",
         "Of this, x can really be freed; the rest are hard links to the same file."},
        {"fr", "2000 groupes affichés sur 2100 ; les autres (x) sont dans l'export CSV.",
         "Dont x réellement récupérables ; le reste sont des liens physiques vers le même "
         "fichier."},
    };
    for (const Case& c : cases) {
        set_lang(c.code);
        EXPECT_EQ(tr("more_groups", {{"shown", 2000LL}, {"g", 2100LL}, w}), c.more) << c.code;
        EXPECT_EQ(tr("reclaimable", {w}), c.reclaimable) << c.code;
    }
    set_lang("en");
    EXPECT_EQ(tr("menu_tick_folder"), "Tick every copy in this folder");
    EXPECT_EQ(tr("menu_keep_folder"), "Keep the copies in this folder");
    EXPECT_EQ(tr("menu_show"), "Show in file manager");
    EXPECT_EQ(tr("menu_open"), "Open");
    EXPECT_EQ(tr("menu_copy_path"), "Copy path");
    EXPECT_EQ(tr("apply_all"), "Apply to every group");
}

TEST_F(I18n, LanguageSwitchFromAnotherThreadWhileTrRuns) {
    const std::set<std::string> allowed = {
        "مقارنة المحتوى... 3 من 10",
        "Comparing content... 3 of 10",
        "Comparaison du contenu... 3 sur 10",
    };
    std::atomic<bool> stop{false};
    std::thread switcher([&] {
        const char* codes[] = {"ar", "en", "fr"};
        for (unsigned i = 0; !stop.load(); ++i) {
            set_lang(codes[i % 3]);
        }
    });
    std::set<std::string> seen;
    // Bounded by time, not by count: on a loaded machine the switcher may not run for a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::string text = tr("hashing", {{"a", 3LL}, {"b", 10LL}});
        ASSERT_TRUE(allowed.count(text)) << text;
        seen.insert(text);
    }
    stop = true;
    switcher.join();
    EXPECT_GE(seen.size(), 2u) << "the worker never saw a language change";
}

// The largest-files tag of a file whose contents are elsewhere, byte for byte.
TEST_F(I18n, CloudOnlyTag) {
    const std::pair<const char*, const char*> texts[] = {
        {"ar", "\xd8\xb9\xd9\x84\xd9\x89 \xd8\xa7\xd9\x84\xd8\xb3\xd8\xad\xd8\xa7\xd8\xa8\xd8\xa9 "
               "\xd8\xa8\xd8\xb3"},
        {"en", "cloud only"},
        {"fr", "uniquement dans le cloud"},
    };
    for (const auto& [code, text] : texts) {
        set_lang(code);
        EXPECT_EQ(tr("cloud_only"), text) << code;
    }
}

} // namespace
} // namespace ostrel
