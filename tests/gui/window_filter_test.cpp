// The filter over the duplicates tree and the largest files: what it shows as the user types, in
// any script, and what the rules, Select none, the selection line and a move make of the rows it
// hides.
#include "gui/dialogs.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeView>
#include <set>

using namespace fixture;
using ostrel::FileInfo;
using ostrel::Group;
using ostrel::path_text;
using ostrel::T;

namespace {

path_text p(const QString& posix) {
    return ostrel::from_qstring(native_abs(posix));
}

// The shown groups, each as the sorted names of its shown copies.
std::set<QStringList> shown_groups(const QTreeView* tree) {
    std::set<QStringList> out;
    for (int i = 0; i < group_rows(tree); ++i) {
        QStringList names;
        for (int j = 0; j < member_count(tree, i); ++j) {
            names << member_row(tree, i, j).data().toString();
        }
        names.sort();
        out.insert(names);
    }
    return out;
}

// The names of the largest files' rows the filter leaves in view.
QStringList shown_rows(const QTableWidget* table) {
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (!table->isRowHidden(row)) {
            out << table->item(row, 0)->text();
        }
    }
    out.sort();
    return out;
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// Replaces the filter's text as typing it would, one key at a time.
void type_filter(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    // Key by key with the text each key gives, as an input method hands over letters of any
    // script.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &press);
        QCoreApplication::sendEvent(field, &release);
    }
}

} // namespace

class WindowFilterTest : public QObject {
    Q_OBJECT
private slots:
    void any_script_any_case();
    void a_group_shows_whole_when_one_copy_matches();
    void rules_and_select_none_leave_hidden_rows_alone();
    void finds_groups_past_the_tree_cap();
};

// Each name sits in a group of its own beside a copy named otherwise, and in the largest files.
void WindowFilterTest::any_script_any_case() {
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    const QStringList names = {
        QString::fromUtf8("Été à Paris.jpg"),     QString::fromUtf8("ΟΔΟΣ.txt"),
        QString::fromUtf8("ПРИВЕТ.doc"),          QString::fromUtf8("İstanbul.png"),
        QString::fromUtf8("تقرير سنوي.pdf"),      QString::fromUtf8("Straße.odt"),
        QString::fromUtf8("Cafe\u0301 menu.txt"), QStringLiteral("plain.bin")};
    std::vector<FileInfo> files;
    std::vector<Group> groups;
    for (int i = 0; i < names.size(); ++i) {
        const FileInfo named{p("/r/a/" + names[i]), 100 + i, 1.0};
        const FileInfo other{p(QStringLiteral("/r/b/copy%1.bin").arg(i)), 100 + i, 2.0};
        files.push_back(named);
        files.push_back(other);
        groups.push_back({named, other});
    }
    ui(win).show_results(files, groups, {p("/r")});
    QLineEdit* field = ui(win).filter;
    QVERIFY(field != nullptr);
    QCOMPARE(field->placeholderText(), QStringLiteral("Filter by name or path"));

    struct Case {
        QString typed;
        QStringList found; // the names of the groups it finds
    };
    const Case cases[] = {
        {QString::fromUtf8("ÉTÉ À"), {names[0]}},    {QString::fromUtf8("été à paris"), {names[0]}},
        {QString::fromUtf8("οδος"), {names[1]}}, // the final sigma folds as the capital does
        {QString::fromUtf8("привет"), {names[2]}},   {QString::fromUtf8("istanbul"), {names[3]}},
        {QString::fromUtf8("İSTANBUL"), {names[3]}}, {QString::fromUtf8("سنوي"), {names[4]}},
        {QString::fromUtf8("STRASSE"), {names[5]}},  {QString::fromUtf8("straße"), {names[5]}},
        {QString::fromUtf8("CAFÉ"), {names[6]}}, // composed, the name decomposed
        {QStringLiteral("PLAIN.BIN"), {names[7]}},   {QStringLiteral("nothing like it"), {}},
    };
    for (const Case& c : cases) {
        type_filter(field, c.typed);
        QCOMPARE(field->text(), c.typed);
        std::set<QStringList> expected;
        QStringList rows;
        for (const QString& name : c.found) {
            const int i = static_cast<int>(names.indexOf(name));
            const QString copy = QStringLiteral("copy%1.bin").arg(i);
            expected.insert(sorted({copy, name}));
            rows << name;
        }
        QVERIFY2(shown_groups(ui(win).tree) == expected, qPrintable(c.typed));
        rows.sort();
        QVERIFY2(shown_rows(ui(win).big) == rows, qPrintable(c.typed));
    }

    // A folder's name finds every file below it; Esc empties the field and shows every row.
    type_filter(field, QStringLiteral("COPY"));
    QCOMPARE(static_cast<qsizetype>(shown_groups(ui(win).tree).size()), names.size());
    QCOMPARE(shown_rows(ui(win).big).size(), names.size());
    QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(field->text(), QString());
    QCOMPARE(static_cast<qsizetype>(shown_groups(ui(win).tree).size()), names.size());
    QCOMPARE(shown_rows(ui(win).big).size(), 2 * names.size());
}

// A group is shown with every copy when any of them matches, and stays filtered through a refill
// and a rebuild.
void WindowFilterTest::a_group_shows_whole_when_one_copy_matches() {
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    const Group holiday = {{p("/r/photos/holiday.jpg"), 50, 1.0},
                           {p("/r/backup/IMG_0001.jpg"), 50, 2.0},
                           {p("/r/old/x.jpg"), 50, 3.0}};
    const Group other = {{p("/r/docs/report.pdf"), 40, 1.0}, {p("/r/backup/report.pdf"), 40, 2.0}};
    std::vector<FileInfo> files(holiday.begin(), holiday.end());
    files.insert(files.end(), other.begin(), other.end());
    ui(win).show_results(files, {holiday, other});
    type_filter(ui(win).filter, QStringLiteral("Holiday"));
    QCOMPARE(shown_groups(ui(win).tree),
             (std::set<QStringList>{{"IMG_0001.jpg", "holiday.jpg", "x.jpg"}}));
    QVERIFY(ui(win).tree->isExpanded(header_row(ui(win).tree, 0)));
    QVERIFY(ui(win).more_lbl->isHidden());
    // "backup" is in both groups' paths.
    type_filter(ui(win).filter, QStringLiteral("BACKUP"));
    QCOMPARE(group_rows(ui(win).tree), 2);

    type_filter(ui(win).filter, QStringLiteral("report"));
    win.fill_all();
    QCOMPARE(shown_groups(ui(win).tree), (std::set<QStringList>{{"report.pdf", "report.pdf"}}));
    win.build();
    QCOMPARE(ui(win).filter->text(), QStringLiteral("report"));
    QCOMPARE(shown_groups(ui(win).tree), (std::set<QStringList>{{"report.pdf", "report.pdf"}}));
}

// Rules and Select none change the ticks of the groups the filter shows only; the ticks it hides
// stay, the selection line counts them and says how many are hidden, and a move counts them in
// its question as the line does.
void WindowFilterTest::rules_and_select_none_leave_hidden_rows_alone() {
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    const Group music = {{p("/r/music/a.mp3"), 10, 1.0}, {p("/r/copy/a.mp3"), 10, 2.0}};
    const Group video = {{p("/r/video/b.mkv"), 30, 1.0},
                         {p("/r/copy/b.mkv"), 30, 2.0},
                         {p("/r/copy2/b.mkv"), 30, 3.0}};
    ui(win).show_results({}, {music, video});
    win.auto_select(std::string("newest"));
    QCOMPARE(ticked(ui(win).tree), sorted({q(music[0].path), q(video[0].path), q(video[1].path)}));
    QCOMPARE(ui(win).sel_lbl->text(), selected_line(3, 70));

    type_filter(ui(win).filter, QStringLiteral("music"));
    const QString hidden_two = QString::fromUtf8(" \u00B7 ") + T("filter_hidden", {{"n", 2LL}});
    QCOMPARE(ui(win).sel_lbl->text(), selected_line(3, 70) + hidden_two);
    w.click(win.findChild<QPushButton*>("select_none"));
    // The video group is hidden and keeps its two ticks.
    QCOMPARE(ui(win).sel_lbl->text(), selected_line(2, 60) + hidden_two);
    w.click(win.findChild<QPushButton*>("keep_newest"));
    QCOMPARE(ui(win).sel_lbl->text(), selected_line(3, 70) + hidden_two);
    // "Apply to every group" reaches past the tree's cap, never past the filter.
    ui(win).apply_all->setChecked(true);
    w.click(win.findChild<QPushButton*>("keep_oldest"));
    QCOMPARE(ticked(ui(win).tree), QStringList{q(music[1].path)});
    QCOMPARE(ui(win).sel_lbl->text(), selected_line(3, 70) + hidden_two);

    // The move asks about every ticked copy, the hidden ones included.
    ostrel::dialogs::set_next_answer(QMessageBox::No);
    w.click(ui(win).rec_btn);
    QCOMPARE(ostrel::dialogs::last_question(),
             T("confirm_msg", {{"n", 3LL}, {"size", ostrel::human(70)}}));

    // Nothing hidden: the line as it always was, the hidden ticks back in view.
    QTest::keyClick(ui(win).filter, Qt::Key_Escape);
    QCOMPARE(ui(win).sel_lbl->text(), selected_line(3, 70));
    QCOMPARE(ticked(ui(win).tree), sorted({q(music[1].path), q(video[0].path), q(video[1].path)}));
    // A filter that hides nothing ticked adds nothing to the line.
    type_filter(ui(win).filter, QStringLiteral("r"));
    QCOMPARE(ui(win).sel_lbl->text(), selected_line(3, 70));
}

// The filter looks through every group, not only the 2,000 the tree shows unfiltered.
void WindowFilterTest::finds_groups_past_the_tree_cap() {
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    std::vector<Group> groups;
    for (int i = 0; i < 2300; ++i) {
        const QString name = i == 2200 ? QStringLiteral("needle") : QStringLiteral("hay%1").arg(i);
        groups.push_back({{p("/r/a/" + name), 5, 1.0}, {p("/r/b/" + name), 5, 2.0}});
    }
    ui(win).show_results({}, std::move(groups));
    QCOMPARE(group_rows(ui(win).tree), 2000);
    QVERIFY(!ui(win).more_lbl->isHidden());
    type_filter(ui(win).filter, QStringLiteral("NEEDLE"));
    QCOMPARE(shown_groups(ui(win).tree), (std::set<QStringList>{{"needle", "needle"}}));
    QVERIFY(ui(win).more_lbl->isHidden());
    // Ticked there, it is what a move takes.
    set_ticked(member_row(ui(win).tree, 0, 0), true);
    QCOMPARE(win.selected_paths(), std::vector<path_text>{p("/r/a/needle")});
    // "hay1" finds more than the tree shows: the line says how many are left out.
    type_filter(ui(win).filter, QStringLiteral("hay"));
    QCOMPARE(group_rows(ui(win).tree), 2000);
    QCOMPARE(ui(win).more_lbl->text(),
             T("more_groups", {{"shown", 2000LL}, {"g", 2299LL}, {"w", ostrel::human(5 * 299)}}));
    QCOMPARE(ui(win).sel_lbl->text(), selected_line(1, 5) + QString::fromUtf8(" \u00B7 ") +
                                          T("filter_hidden", {{"n", 1LL}}));
}

QTEST_MAIN(WindowFilterTest)
#include "window_filter_test.moc"
