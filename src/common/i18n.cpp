// The message catalogue: one table in the source, fixed at build time.
#include "common/i18n.h"

#include <array>
#include <atomic>
#include <charconv>

namespace ostrel {

namespace {

struct Entry {
    std::string_view key;
    std::array<std::string_view, 3> text; // Arabic, English, French
};

// clang-format off
constexpr Entry S[] = {
    {"title",
     {"منظف القرص من فيريلدا",
      "Ostrel Disk Cleaner",
      "Ostrel Disk Cleaner"}},
    {"add_folder",
     {"إضافة مجلد...",
      "Add folder...",
      "Ajouter un dossier..."}},
    {"remove_folder",
     {"حذف المجلد المحدد",
      "Remove selected folder",
      "Retirer le dossier"}},
    {"min_size",
     {"تجاهل الملفات الأصغر من (ميجا)",
      "Ignore files smaller than (MB)",
      "Ignorer les fichiers de moins de (Mo)"}},
    {"scan",
     {"ابدأ الفحص",
      "Scan",
      "Analyser"}},
    {"stop",
     {"إيقاف",
      "Stop",
      "Arrêter"}},
    {"drop_hint",
     {"أضف المجلدات اللي عايز تفحصها (أو اسحبها هنا)",
      "Add the folders to scan (or drop them here)",
      "Ajoutez les dossiers à analyser (ou déposez-les ici)"}},
    {"tab_dups",
     {"الملفات المكررة",
      "Duplicates",
      "Doublons"}},
    {"tab_big",
     {"أكبر الملفات",
      "Largest files",
      "Plus gros fichiers"}},
    {"tab_folders",
     {"حجم المجلدات",
      "Folder sizes",
      "Taille des dossiers"}},
    {"scanning",
     {"جاري الفحص... {n} ملف ({d})",
      "Scanning... {n} files ({d})",
      "Analyse... {n} fichiers ({d})"}},
    {"hashing",
     {"مقارنة المحتوى... {a} من {b}",
      "Comparing content... {a} of {b}",
      "Comparaison du contenu... {a} sur {b}"}},
    {"scan_done",
     {"تم فحص {n} ملف ({size}). {g} مجموعة مكررة، المساحة المهدرة {w}.",
      "Scanned {n} files ({size}). {g} duplicate groups, {w} wasted.",
      "{n} fichiers analysés ({size}). {g} groupes de doublons, {w} gaspillés."}},
    {"cancelled",
     {"تم إيقاف الفحص.",
      "Scan stopped.",
      "Analyse arrêtée."}},
    {"keep",
     {"اختيار تلقائي، وأبقي:",
      "Auto-select, keep:",
      "Sélection auto, garder :"}},
    {"keep_newest",
     {"الأحدث",
      "the newest",
      "le plus récent"}},
    {"keep_oldest",
     {"الأقدم",
      "the oldest",
      "le plus ancien"}},
    {"keep_shortest",
     {"أقصر مسار",
      "the shortest path",
      "le chemin le plus court"}},
    {"select_none",
     {"إلغاء التحديد",
      "Select none",
      "Tout désélectionner"}},
    {"recycle",
     {"نقل المحدد لسلة المحذوفات",
      "Move selected to Recycle Bin",
      "Mettre la sélection à la corbeille"}},
    {"selected_info",
     {"المحدد: {n} ملف ({size})",
      "Selected: {n} file(s) ({size})",
      "Sélection : {n} fichier(s) ({size})"}},
    {"confirm_title",
     {"تأكيد",
      "Confirm",
      "Confirmation"}},
    {"confirm_msg",
     {"هتنقل {n} ملف ({size}) لسلة المحذوفات؟\nتقدر ترجّعهم منها. وفي كل مجموعة مكررة بتفضل نسخة واحدة على الأقل.",
      "Move {n} file(s) ({size}) to the Recycle Bin?\nYou can restore them from there. Every duplicate group keeps at least one copy.",
      "Mettre {n} fichier(s) ({size}) à la corbeille ?\nVous pouvez les restaurer. Chaque groupe garde au moins une copie."}},
    {"confirm_big_msg",
     {"هتنقل {n} ملف ({size}) لسلة المحذوفات؟\nتقدر ترجّعهم منها.",
      "Move {n} file(s) ({size}) to the Recycle Bin?\nYou can restore them from there.",
      "Mettre {n} fichier(s) ({size}) à la corbeille ?\nVous pouvez les restaurer."}},
    {"recycled",
     {"تم نقل {n} ملف ({size}) لسلة المحذوفات.",
      "Moved {n} file(s) ({size}) to the Recycle Bin.",
      "{n} fichier(s) ({size}) mis à la corbeille."}},
    {"failed_n",
     {"تعذر نقل {n} ملف (مفتوح أو بدون صلاحية).",
      "{n} file(s) could not be moved (in use or no permission).",
      "{n} fichier(s) n'ont pas pu être déplacés (utilisés ou sans droits)."}},
    {"changed_n",
     {"{n} ملف فضلوا مكانهم لأنهم أو النسخة اللي هتفضل اتغيروا بعد الفحص. افحص تاني.",
      "{n} file(s) were left in place because they or the copy that stays changed after the scan. Scan again.",
      "{n} fichier(s) laissé(s) en place : eux ou la copie conservée ont changé depuis l'analyse. Relancez l'analyse."}},
    {"same_file_n",
     {"{n} ملف رجعوا مكانهم: طلعوا هم نفس النسخة اللي هتفضل، بس ظاهرة من مسار تاني (زي مجلد شبكة أو overlay).",
      "{n} file(s) were put back: they were the very copy that stays, seen through another path (such as a network or overlay mount).",
      "{n} fichier(s) remis en place : c'était la copie conservée elle-même, vue par un autre chemin (partage réseau, montage overlay)."}},
    {"nothing_selected",
     {"حدّد ملفات الأول.",
      "Select files first.",
      "Sélectionnez d'abord des fichiers."}},
    {"no_folder",
     {"أضف مجلد الأول.",
      "Add a folder first.",
      "Ajoutez d'abord un dossier."}},
    {"col_file",
     {"الملف",
      "File",
      "Fichier"}},
    {"col_size",
     {"الحجم",
      "Size",
      "Taille"}},
    {"col_modified",
     {"آخر تعديل",
      "Modified",
      "Modifié"}},
    {"col_folder",
     {"المجلد",
      "Folder",
      "Dossier"}},
    {"col_files",
     {"عدد الملفات",
      "Files",
      "Fichiers"}},
    {"col_share",
     {"النسبة",
      "Share",
      "Part"}},
    {"group_title",
     {"{n} نسخ × {size} — مهدر {w}",
      "{n} copies × {size} — {w} wasted",
      "{n} copies × {size} — {w} gaspillés"}},
    {"open_folder",
     {"فتح مكان الملف",
      "Show in folder",
      "Afficher dans le dossier"}},
    {"depth",
     {"العمق",
      "Depth",
      "Profondeur"}},
    {"export",
     {"تصدير CSV",
      "Export CSV",
      "Exporter CSV"}},
    {"exported",
     {"تم الحفظ: {p}",
      "Saved: {p}",
      "Enregistré : {p}"}},
    {"about",
     {"عن المبرمج",
      "About the developer",
      "À propos du développeur"}},
    {"dev_free",
     {"برامج مجانية، بدون إعلانات ولا تتبع",
      "Free programs, no ads, no tracking",
      "Logiciels gratuits, sans publicité ni suivi"}},
    {"dev_site",
     {"الموقع الرسمي",
      "Official website",
      "Site officiel"}},
    {"dev_apps",
     {"كل برامج فيريلدا (تحميل مجاني)",
      "All Virelda programs (free download)",
      "Tous les logiciels Virelda (gratuits)"}},
    {"dev_fb",
     {"صفحة فيسبوك",
      "Facebook page",
      "Page Facebook"}},
    {"dev_version",
     {"الإصدار {v}",
      "Version {v}",
      "Version {v}"}},
    {"about_text",
     {"برنامج محمول بيدوّر على الملفات المكررة وأكبر الملفات والمجلدات اللي واخدة مساحة. مفيش حاجة بتتمسح نهائيًا: كل شيء بيروح لسلة المحذوفات.",
      "A portable program that finds duplicate files, the largest files and the folders using the most space. Nothing is permanently deleted: everything goes to the Recycle Bin.",
      "Programme portable qui trouve les doublons, les plus gros fichiers et les dossiers les plus volumineux. Rien n'est supprimé définitivement : tout va à la corbeille."}},
    {"dark",
     {"داكن",
      "Dark",
      "Sombre"}},
    {"light",
     {"فاتح",
      "Light",
      "Clair"}},
    {"export_failed",
     {"تعذر الحفظ: {p}",
      "Could not save: {p}",
      "Impossible d'enregistrer : {p}"}},
    {"unread_n",
     {"{n} مجلد ماقدرناش نقراهم فعدّيناهم.",
      "{n} folder(s) could not be read and were skipped.",
      "{n} dossier(s) illisible(s) ignoré(s)."}},
    {"no_dups",
     {"مالقيناش ملفات مكررة.",
      "No duplicate files found.",
      "Aucun doublon trouvé."}},
    {"moving",
     {"جاري النقل لسلة المحذوفات... {a} من {b}",
      "Moving to the Recycle Bin... {a} of {b}",
      "Mise à la corbeille... {a} sur {b}"}},
    {"cancel",
     {"إلغاء",
      "Cancel",
      "Annuler"}},
    {"not_moved",
     {"ما اتنقلش: {r}",
      "Not moved: {r}",
      "Non déplacé : {r}"}},
    {"kept_copy",
     {"النسخة دي هتفضل: آخر نسخة في كل مجموعة بتفضل دايمًا.",
      "This copy stays: the last copy of a group is always kept.",
      "Cette copie reste : la dernière copie d'un groupe est toujours gardée."}},
    {"open_failed",
     {"مفيش مدير ملفات رد علشان يعرض: {p}",
      "No file manager answered to show: {p}",
      "Aucun gestionnaire de fichiers n'a répondu pour afficher : {p}"}},
    {"menu_tick_folder",
     {"علّم كل النسخ اللي في المجلد ده",
      "Tick every copy in this folder",
      "Cocher toutes les copies de ce dossier"}},
    {"menu_keep_folder",
     {"أبقي النسخ اللي في المجلد ده",
      "Keep the copies in this folder",
      "Garder les copies de ce dossier"}},
    {"menu_show",
     {"اعرضه في مدير الملفات",
      "Show in file manager",
      "Afficher dans le gestionnaire de fichiers"}},
    {"menu_open",
     {"افتح",
      "Open",
      "Ouvrir"}},
    {"menu_copy_path",
     {"انسخ المسار",
      "Copy path",
      "Copier le chemin"}},
    {"menu_protect",
     {"محمي: الاختيار التلقائي مش هيعلّم ملفاته",
      "Protected: never ticked by a rule",
      "Protégé : jamais coché automatiquement"}},
    {"menu_exclude",
     {"مستبعد: مش هيتفحص",
      "Excluded: not scanned",
      "Exclu : non analysé"}},
    {"mark_protected",
     {"محمي",
      "protected",
      "protégé"}},
    {"mark_excluded",
     {"مستبعد",
      "excluded",
      "exclu"}},
    {"protected_tip",
     {"في مجلد محمي: الاختيار التلقائي مش هيعلّمه.",
      "In a protected folder: no rule or folder action ticks it.",
      "Dans un dossier protégé : aucune règle ne le coche."}},
    {"apply_all",
     {"طبّق على كل المجموعات",
      "Apply to every group",
      "Appliquer à tous les groupes"}},
    {"more_groups",
     {"ظاهر {shown} مجموعة من {g}؛ الباقي ({w}) في ملف CSV.",
      "Showing {shown} of {g} groups; the rest ({w}) are in the CSV export.",
      "{shown} groupes affichés sur {g} ; les autres ({w}) sont dans l'export CSV."}},
    {"hard_link",
     {"رابط ثابت",
      "hard link",
      "lien physique"}},
    {"hard_link_tip",
     {"نفس الملف اللي في نسخة تانية من المجموعة (رابط ثابت): نقله مش هيوفر مساحة.",
      "The same file as another copy of this group (a hard link): moving it frees no space.",
      "Le même fichier qu'une autre copie du groupe (lien physique) : le déplacer ne libère aucune place."}},
    {"reclaimable",
     {"منها {w} ممكن تتوفر فعلاً؛ الباقي روابط ثابتة لنفس الملف.",
      "Of this, {w} can really be freed; the rest are hard links to the same file.",
      "Dont {w} réellement récupérables ; le reste sont des liens physiques vers le même fichier."}},
    {"link_refused",
     {"{p} رابط، والبرنامج مابيكتبش حاجة من خلال رابط، فماتغيرش حاجة.",
      "{p} is a link; nothing is written through a link, so nothing was changed.",
      "{p} est un lien ; rien n'est écrit à travers un lien, donc rien n'a été modifié."}},
    {"no_bin_n",
     {"{n} ملف على وحدة تخزين مالهاش سلة محذوفات، فسبناهم مكانهم.",
      "{n} file(s) are on a drive without a Recycle Bin and were left in place.",
      "{n} fichier(s) se trouvent sur un lecteur sans corbeille et sont restés en place."}},
    {"too_long_n",
     {"{n} ملف مسارهم أطول من اللي سلة المحذوفات تقبله، فسبناهم مكانهم.",
      "{n} file(s) have a path too long for the Recycle Bin and were left in place.",
      "{n} fichier(s) ont un chemin trop long pour la corbeille et sont restés en place."}},
    {"shell_too_long",
     {"المسار أطول من اللي مستكشف الملفات يقبله، فماتعرضش: {p}",
      "The path is too long for Explorer, so it was not shown: {p}",
      "Le chemin est trop long pour l'Explorateur, il n'a pas été affiché : {p}"}},
    {"shell_other_name",
     {"مستكشف الملفات هيفهم الاسم ده على إنه حاجة تانية (آخره نقطة أو مسافة، أو اسم جهاز)، فماتعرضش: {p}",
      "Explorer would take this name for another item (it ends in a dot or a space, or is a "
      "device name), so it was not shown: {p}",
      "L'Explorateur prendrait ce nom pour un autre élément (il finit par un point ou une "
      "espace, ou c'est un nom de périphérique), il n'a pas été affiché : {p}"}},
    {"cloud_only",
     {"على السحابة بس",
      "cloud only",
      "uniquement dans le cloud"}},
    {"kind_video",
     {"فيديوهات",
      "Videos",
      "Vidéos"}},
    {"kind_image",
     {"صور",
      "Pictures",
      "Images"}},
    {"kind_audio",
     {"صوتيات",
      "Audio",
      "Audio"}},
    {"kind_archive",
     {"ملفات مضغوطة وصور أقراص",
      "Archives and disk images",
      "Archives et images disque"}},
    {"kind_document",
     {"مستندات",
      "Documents",
      "Documents"}},
    {"kind_program",
     {"برامج ومكتبات",
      "Programs and libraries",
      "Programmes et bibliothèques"}},
    {"kind_other",
     {"غير كده",
      "Other",
      "Autres"}},
    {"small_files",
     {"{n} ملف صغير ({size})",
      "{n} small files ({size})",
      "{n} petits fichiers ({size})"}},
    {"map_up",
     {"مستوى لفوق",
      "Up one level",
      "Niveau supérieur"}},
    {"map_copies",
     {"المربعات المخططة ليها نسخ تانية",
      "Striped tiles have copies elsewhere",
      "Les cases hachurées ont des copies ailleurs"}},
    {"legend_item",
     {"{k}: {size} ({p})",
      "{k}: {size} ({p})",
      "{k} : {size} ({p})"}},
    {"tab_history",
     {"السجل",
      "History",
      "Historique"}},
    {"history_row",
     {"{when}: {n} ملف ({size})",
      "{when}: {n} file(s) ({size})",
      "{when} : {n} fichier(s) ({size})"}},
    {"restore",
     {"رجّع المحدد مكانه",
      "Restore selected",
      "Restaurer la sélection"}},
    {"restore_all",
     {"رجّع كل ملفات المرة دي",
      "Restore this clean-up",
      "Restaurer ce nettoyage"}},
    {"undo",
     {"تراجع",
      "Undo",
      "Annuler"}},
    {"restored_n",
     {"رجّعنا {n} ملف ({size}) لمكانهم.",
      "Restored {n} file(s) ({size}) to where they were.",
      "{n} fichier(s) ({size}) restauré(s) à leur place."}},
    {"restore_taken_n",
     {"{n} ملف فضلوا في سلة المحذوفات: فيه ملف تاني دلوقتي بنفس الاسم.",
      "{n} file(s) stay in the Recycle Bin: another file now has their name.",
      "{n} fichier(s) restent dans la corbeille : un autre fichier porte maintenant leur nom."}},
    {"restore_gone_n",
     {"{n} ملف مبقوش في سلة المحذوفات (اتفضّت أو اترجّعوا من برّه البرنامج).",
      "{n} file(s) are no longer in the Recycle Bin (emptied, or restored outside the program).",
      "{n} fichier(s) ne sont plus dans la corbeille (vidée, ou restaurés hors du programme)."}},
    {"state_moving",
     {"بيتنقل",
      "Moving",
      "En cours"}},
    {"state_in_bin",
     {"في سلة المحذوفات",
      "In the Recycle Bin",
      "Dans la corbeille"}},
    {"state_restored",
     {"اترجّع",
      "Restored",
      "Restauré"}},
    {"state_gone",
     {"مش في السلة",
      "No longer in the bin",
      "Plus dans la corbeille"}},
    {"history_unreadable",
     {"ماقدرناش نقرا سجل التنضيف، فبدأنا سجل جديد (القديم اتحفظ باسم history.sqlite.bad).",
      "The clean-up history could not be read; a new one was started (the old one is kept as history.sqlite.bad).",
      "L'historique des nettoyages est illisible ; un nouveau a été commencé (l'ancien est gardé sous history.sqlite.bad)."}},
    {"col_name",
     {"الاسم",
      "Name",
      "Nom"}},
    {"expand_all",
     {"افتح الكل",
      "Expand all",
      "Tout déplier"}},
    {"collapse_all",
     {"اقفل الكل",
      "Collapse all",
      "Tout replier"}},
    {"filter",
     {"دوّر في الأسماء والمسارات",
      "Filter by name or path",
      "Filtrer par nom ou chemin"}},
    {"preview",
     {"معاينة",
      "Preview",
      "Aperçu"}},
    {"eta",
     {"{p}، فاضل حوالي {t}",
      "{p}, about {t} left",
      "{p}, environ {t} restant"}},
    {"dur_s",
     {"{s} ث",
      "{s} s",
      "{s} s"}},
    {"dur_m",
     {"{m} د {s} ث",
      "{m} min {s} s",
      "{m} min {s} s"}},
    {"dur_h",
     {"{h} س {m} د",
      "{h} h {m} min",
      "{h} h {m} min"}},
    {"why_denied",
     {"مفيش صلاحية",
      "no permission",
      "accès refusé"}},
    {"why_busy",
     {"الملف مفتوح في برنامج تاني",
      "the file is in use by another program",
      "le fichier est utilisé par un autre programme"}},
    {"why_missing",
     {"الملف مش موجود",
      "the file no longer exists",
      "le fichier n'existe plus"}},
    {"why_readonly",
     {"وحدة التخزين للقراءة بس",
      "the drive is read-only",
      "le lecteur est en lecture seule"}},
    {"why_full",
     {"مفيش مساحة فاضية",
      "the drive is full",
      "le lecteur est plein"}},
    {"why_long",
     {"المسار أطول من المسموح",
      "the path is too long",
      "le chemin est trop long"}},
    {"why_io",
     {"خطأ في القراءة أو الكتابة على الوحدة",
      "the drive reported a read or write error",
      "le lecteur a signalé une erreur de lecture ou d'écriture"}},
    {"why_link",
     {"فيه اختصار (رابط) في الطريق للملف",
      "a folder on the way is a link",
      "un dossier du chemin est un lien"}},
    {"why_other",
     {"خطأ من النظام رقم {code}",
      "system error {code}",
      "erreur système {code}"}},
    {"preview_kind",
     {"النوع",
      "Kind",
      "Type"}},
    {"preview_links",
     {"الروابط الثابتة",
      "Hard links",
      "Liens physiques"}},
    {"filter_hidden",
     {"{n} ملف محدد مستخبي بسبب الفلتر",
      "{n} ticked file(s) hidden by the filter",
      "{n} fichier(s) coché(s) masqué(s) par le filtre"}},
    {"use_cache",
     {"افتكر محتوى الملفات بين كل فحص والتاني (أسرع)",
      "Remember file contents between scans (faster)",
      "Mémoriser le contenu des fichiers entre les analyses (plus rapide)"}},
    {"preview_none",
     {"اختار ملف من القايمة علشان تشوفه هنا.",
      "Select a file in the list to see it here.",
      "Sélectionnez un fichier dans la liste pour l'afficher ici."}},
};
// clang-format on

struct Code {
    std::string_view code;
    int index;
};

constexpr Code _CODES[] = {{"ar", 0}, {"en", 1}, {"fr", 2}};

// The worker thread formats its progress texts while the window thread may switch the language.
std::atomic<int> current{0};

const Entry* find(std::string_view key) {
    for (const Entry& e : S) {
        if (e.key == key) {
            return &e;
        }
    }
    return nullptr;
}

void append_value(std::string& out, const TrValue& value) {
    if (const auto* n = std::get_if<long long>(&value)) {
        char buf[24];
        auto res = std::to_chars(buf, buf + sizeof buf, *n);
        out.append(buf, res.ptr);
    } else {
        out += std::get<std::string>(value);
    }
}

} // namespace

void set_lang(std::string_view code) {
    int index = 0;
    for (const Code& c : _CODES) {
        if (c.code == code) {
            index = c.index;
        }
    }
    current.store(index, std::memory_order_relaxed);
}

std::string lang() {
    int index = current.load(std::memory_order_relaxed);
    for (const Code& c : _CODES) {
        if (c.index == index) {
            return std::string(c.code);
        }
    }
    return "ar";
}

std::vector<std::string_view> catalogue_keys() {
    std::vector<std::string_view> keys;
    for (const Entry& e : S) {
        keys.push_back(e.key);
    }
    return keys;
}

std::string tr(std::string_view key, std::initializer_list<TrArg> values) {
    const Entry* e = find(key);
    if (e == nullptr) {
        return std::string(key);
    }
    std::string_view text = e->text[current.load(std::memory_order_relaxed)];
    if (values.size() == 0) {
        return std::string(text);
    }
    // One pass: an inserted value is never searched for placeholders again.
    std::string out;
    out.reserve(text.size() + 32);
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t open = text.find('{', i);
        if (open == std::string_view::npos) {
            break;
        }
        std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) {
            break;
        }
        out.append(text, i, open - i);
        std::string_view name = text.substr(open + 1, close - open - 1);
        const TrArg* given = nullptr;
        for (const TrArg& v : values) {
            if (v.first == name) {
                given = &v;
                break;
            }
        }
        if (given != nullptr) {
            append_value(out, given->second);
        } else {
            out.append(text, open, close - open + 1); // no value: left as written
        }
        i = close + 1;
    }
    out.append(text, i);
    return out;
}

} // namespace ostrel
