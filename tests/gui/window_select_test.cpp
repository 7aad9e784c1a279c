// Ticking, auto-select and recycling from both tabs into a private trash.
#include "core/types.h"
#include "gui/bidi.h"
#include "gui/dialogs.h"
#include "gui/qpath.h"
#include "gui/text.h"
#include "trash/trash.h"
#include "window_fixture_posix.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QItemSelectionModel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <fcntl.h>
#include <sys/stat.h>

using namespace fixture;
using ostrel::FileInfo;
using ostrel::Group;
using ostrel::path_text;
using ostrel::T;

namespace {

QModelIndex child_with(const QTreeView* tree, int group, const path_text& path) {
    for (int j = 0; j < member_count(tree, group); ++j) {
        if (row_path(member_row(tree, group, j)) == q(path)) {
            return member_row(tree, group, j);
        }
    }
    return {};
}

QStringList as_list(const std::vector<path_text>& paths) {
    QStringList out;
    for (const auto& p : paths) {
        out << q(p);
    }
    return out;
}

} // namespace

class WindowSelectTest : public QObject {
    Q_OBJECT
    PrivateTrash sandbox;

    // Three members whose keep rules all differ, the walk order chosen by hand:
    // oldest = m0, newest = m1, shortest path = m2; the tree shows m0, m2, m1.
    Group rule_group(const fs::path& dir) {
        return {{native(dir / "oldest-one"), 3000, 100.0},
                {native(dir / "newest-copy-file"), 3000, 300.0},
                {native(dir / "s"), 3000, 200.0}};
    }

    // Puts on disk what the records say: their size and time (the move checks both).
    void real_files(const Group& group, const std::string& content) {
        for (const FileInfo& m : group) {
            std::string bytes;
            while (bytes.size() < static_cast<std::size_t>(m.size)) {
                bytes += content;
            }
            bytes.resize(static_cast<std::size_t>(m.size));
            write_file(fs::path(m.path), bytes);
            QCOMPARE(set_mtime(m.path, m.mtime), 0);
        }
    }

private slots:
    void initTestCase() { sandbox.start(); }
    void cleanupTestCase() { QCOMPARE(sandbox.unexpected_boxes, 0); }

    void rules_replace_earlier_ticks();
    void ticking_every_copy_keeps_the_last_in_group_order();
    void only_shown_groups_take_part();
    void recycle_from_the_duplicates_tab();
    void recycle_from_the_largest_files_tab();
    void a_move_that_settles_every_group_shows_no_empty_state();
    void long_move_shows_progress_and_stops_on_cancel();
    void files_no_trash_takes_are_not_tried();
    void selection_line_says_what_hard_links_really_free();
};

void WindowSelectTest::rules_replace_earlier_ticks() {
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    const fs::path dir = "/nowhere";
    ui(win).show_groups(
        {rule_group(dir), {{native(dir / "b1"), 10, 5.0}, {native(dir / "b2"), 10, 5.0}}});
    const auto& g = ui(win).groups[0];

    struct Case {
        const char* rule;
        path_text kept;
    };
    const Case cases[] = {{"newest", g[1].path}, {"oldest", g[0].path}, {"shortest", g[2].path}};
    for (const Case& c : cases) {
        win.auto_select(std::string(c.rule));
        // Group 1 ties on time and length: the first in group order stays.
        QStringList expect;
        for (const FileInfo& m : g) {
            if (m.path != c.kept) {
                expect << q(m.path);
            }
        }
        expect << q(native(dir / "b2"));
        expect.sort();
        QCOMPARE(ticked(ui(win).tree), expect);
        QCOMPARE(ui(win).sel_lbl->text(), selected_line(3, 2 * 3000 + 10));
    }

    // Select none, through its button.
    auto* none = win.findChild<QPushButton*>("select_none");
    QVERIFY(none);
    w.click(none);
    QCOMPARE(ticked(ui(win).tree), QStringList());
    QCOMPARE(ui(win).sel_lbl->text(), selected_line(0, 0));

    // The keep buttons pass their rules.
    w.click(win.findChild<QPushButton*>("keep_oldest"));
    QVERIFY(!is_ticked(child_with(ui(win).tree, 0, g[0].path)));
    QCOMPARE(ticked(ui(win).tree).size(), 3);
}

void WindowSelectTest::ticking_every_copy_keeps_the_last_in_group_order() {
    QTemporaryDir tmp;
    const fs::path dir = path_of(tmp) / "t";
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    const Group group = rule_group(dir);
    real_files(group, "same");
    ui(win).show_results(group, {group});
    const Group g = ui(win).groups[0];

    // A rule keeps the newest; ticking that one too by hand makes the whole group ticked.
    win.auto_select(std::string("newest"));
    QCOMPARE(ui(win).sel_lbl->text(), selected_line(2, 6000));
    const QModelIndex kept = child_with(ui(win).tree, 0, g[1].path);
    set_ticked(kept, true); // a user's tick: the model says so, the line recounts
    QCOMPARE(ticked(ui(win).tree).size(), 3);
    // The copy that stays is drawn as kept, with a tool tip that says why; unticking any copy
    // gives every row its usual look again.
    auto looks = [&] {
        QStringList out;
        for (int j = 0; j < 3; ++j) {
            const QModelIndex row = member_row(ui(win).tree, 0, j);
            const QString path = row_path(row);
            const QString tip = row.data(Qt::ToolTipRole).toString();
            const bool drawn_kept = italic(row) && tinted(row) && tinted(row.siblingAtColumn(2)) &&
                                    tip == T("kept_copy");
            const bool plain = !italic(row) && !tinted(row) && tip == path;
            out << (drawn_kept ? "kept" : plain ? "plain" : "mixed");
        }
        return out;
    };
    // The tree shows m0, m2, m1; m2 is the last in group order.
    QCOMPARE(looks(), (QStringList{"plain", "kept", "plain"}));
    set_ticked(kept, false);
    QCOMPARE(looks(), (QStringList{"plain", "plain", "plain"}));
    set_ticked(kept, true);
    QCOMPARE(looks(), (QStringList{"plain", "kept", "plain"}));
    // The copy that stays is the last in group order (m2), shown in the middle of the tree.
    QCOMPARE(row_path(member_row(ui(win).tree, 0, 1)), q(g[2].path));
    QCOMPARE(as_list(win.selected_paths()), (QStringList{q(g[0].path), q(g[1].path)}));
    QCOMPARE(ui(win).sel_lbl->text(), selected_line(2, 6000));

    ostrel::dialogs::set_next_answer(QMessageBox::Yes);
    w.click(ui(win).rec_btn);
    QCOMPARE(ostrel::dialogs::last_question(),
             T("confirm_msg", {{"n", 2LL}, {"size", ostrel::human(6000)}}));
    QVERIFY(!fs::exists(g[0].path) && !fs::exists(g[1].path));
    QVERIFY(fs::exists(g[2].path));
    QVERIFY(fs::exists(sandbox.trash / "files" / "oldest-one"));
    QVERIFY(fs::exists(sandbox.trash / "files" / "newest-copy-file"));
    QVERIFY(ui(win).groups.empty());
    QCOMPARE(ui(win).files, (std::vector<FileInfo>{g[2]}));
    QCOMPARE(group_rows(ui(win).tree), 0);
    QCOMPARE(ui(win).status->text(), T("recycled", {{"n", 2LL}, {"size", ostrel::human(6000)}}));
}

void WindowSelectTest::only_shown_groups_take_part() {
    QTemporaryDir tmp;
    const fs::path dir = path_of(tmp);
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    // Group 0 is real; the other 2001 exist only in the lists.
    std::vector<Group> groups;
    groups.push_back({{native(dir / "r0"), 50, 1.0}, {native(dir / "r1"), 50, 2.0}});
    real_files(groups[0], "r");
    const Group files = groups[0]; // moved bytes are counted from files
    for (int i = 1; i <= 2001; ++i) {
        const std::string s = std::to_string(i);
        groups.push_back({{native(dir / ("a" + s)), 7, 1.0}, {native(dir / ("b" + s)), 7, 2.0}});
    }
    ui(win).show_results(files, std::move(groups));
    QCOMPARE(group_rows(ui(win).tree), 2000);
    win.auto_select(std::string("oldest"));
    const auto paths = win.selected_paths();
    QCOMPARE(paths.size(), std::size_t{2000});
    QCOMPARE(q(paths.back()), q(native(dir / "b1999")));
    QCOMPARE(ui(win).sel_lbl->text(), selected_line(2000, 50 + 1999 * 7));

    // Recycling dissolves group 0; the groups move up and the 2001st comes into view.
    win.auto_select(std::nullopt);
    set_ticked(child_with(ui(win).tree, 0, native(dir / "r0")), true);
    ostrel::dialogs::set_next_answer(QMessageBox::Yes);
    win.recycle_dups();
    QCOMPARE(ui(win).groups.size(), std::size_t{2001});
    QCOMPARE(group_rows(ui(win).tree), 2000);
    QCOMPARE(row_path(member_row(ui(win).tree, 1999, 0)), q(native(dir / "a2000")));
    QCOMPARE(ui(win).status->text(), T("recycled", {{"n", 1LL}, {"size", ostrel::human(50)}}));
}

void WindowSelectTest::recycle_from_the_duplicates_tab() {
    QTemporaryDir tmp;
    const fs::path root = path_of(tmp) / "scan";
    write_file(root / "a" / "d1.bin", std::string(3000, 'x'));
    write_file(root / "bb" / "d2.bin", std::string(3000, 'x'));
    write_file(root / "c" / "d3.bin", std::string(3000, 'x'));
    write_file(root / "e" / "p1.bin", std::string(2000, 'y'));
    write_file(root / "f" / "p2.bin", std::string(2000, 'y'));
    Window w;
    QVERIFY(w.open_and_scan(root));
    auto& win = *w.win;
    QCOMPARE(ui(win).groups.size(), std::size_t{2});

    // Nothing ticked: a message, no question.
    w.click(ui(win).rec_btn);
    QCOMPARE(ui(win).status->text(), T("nothing_selected"));

    win.auto_select(std::string("shortest"));
    const auto paths = win.selected_paths();
    QCOMPARE(paths.size(), std::size_t{3});
    QCOMPARE(ui(win).sel_lbl->text(), selected_line(3, 2 * 3000 + 2000));
    const QStringList ticks = ticked(ui(win).tree);

    // Declined: nothing moves, the ticks stay.
    ostrel::dialogs::set_next_answer(QMessageBox::No);
    w.click(ui(win).rec_btn);
    QCOMPARE(ostrel::dialogs::last_question(),
             T("confirm_msg", {{"n", 3LL}, {"size", ostrel::human(8000)}}));
    QCOMPARE(ticked(ui(win).tree), ticks);
    QCOMPARE(ui(win).status->text(), T("nothing_selected"));
    for (const auto& p : paths) {
        QVERIFY(fs::exists(p));
    }

    // One ticked copy vanishes before the move: the check right before the move holds it back,
    // and it stays listed.
    const path_text gone = paths[0];
    fs::remove(gone);
    ostrel::dialogs::set_next_answer(QMessageBox::Yes);
    w.click(ui(win).rec_btn);
    QCOMPARE(ui(win).status->text(), T("recycled", {{"n", 2LL}, {"size", ostrel::human(5000)}}) +
                                         "\n" + T("changed_n", {{"n", 1LL}}));
    for (std::size_t i = 1; i < paths.size(); ++i) {
        QVERIFY(!fs::exists(paths[i]));
        QVERIFY(fs::exists(sandbox.trash / "files" / fs::path(paths[i]).filename()));
    }
    // The big group keeps its kept copy and the failed one; the small group is dissolved.
    QCOMPARE(ui(win).groups.size(), std::size_t{1});
    QCOMPARE(ui(win).groups[0].size(), std::size_t{2});
    QVERIFY(std::find_if(ui(win).groups[0].begin(), ui(win).groups[0].end(),
                         [&](const FileInfo& f) { return f.path == gone; }) !=
            ui(win).groups[0].end());
    QCOMPARE(ui(win).files.size(), std::size_t{3});
    QCOMPARE(group_rows(ui(win).tree), 1);
    QCOMPARE(member_count(ui(win).tree, 0), 2);
    // The copy held back stays ticked and tinted, with the reason in its tool tip, in both
    // views; the copy kept is drawn as usual.
    QCOMPARE(ticked(ui(win).tree), QStringList{q(gone)});
    QCOMPARE(ui(win).sel_lbl->text(), selected_line(1, 3000));
    const QString reason_start = T("changed_n", {{"n", 1LL}});
    for (int j = 0; j < 2; ++j) {
        const QModelIndex row = member_row(ui(win).tree, 0, j);
        const bool failed = row_path(row) == q(gone);
        QCOMPARE(tinted(row), failed);
        QCOMPARE(tinted(row.siblingAtColumn(1)), failed);
        QCOMPARE(row.data(Qt::ToolTipRole).toString().startsWith(reason_start), failed);
        QVERIFY(!failed || row.data(Qt::ToolTipRole).toString() == reason_start);
    }
    QCOMPARE(ui(win).big->rowCount(), 3);
    int tinted = 0;
    for (int row = 0; row < ui(win).big->rowCount(); ++row) {
        const bool failed = ui(win).big->item(row, 0)->data(Qt::UserRole).toString() == q(gone);
        QCOMPARE(ui(win).big->item(row, 2)->background().style() != Qt::NoBrush, failed);
        QCOMPARE(ui(win).big->item(row, 0)->toolTip().startsWith(reason_start), failed);
        QCOMPARE(ui(win).big->selectionModel()->isRowSelected(row, {}), failed);
        tinted += failed ? 1 : 0;
    }
    QCOMPARE(tinted, 1);

    // Until the next fill, which clears the tick and the tint.
    win.fill_all();
    QCOMPARE(ticked(ui(win).tree), QStringList());
    for (int j = 0; j < 2; ++j) {
        QVERIFY(!fixture::tinted(member_row(ui(win).tree, 0, j)));
    }
}

// "No duplicate files found." answers a scan; copies the user moved away were found.
void WindowSelectTest::a_move_that_settles_every_group_shows_no_empty_state() {
    QTemporaryDir tmp;
    const fs::path root = fs::path(tmp.path().toStdString()) / "scan";
    write_file(root / "a" / "s1.bin", std::string(3000, 'x'));
    write_file(root / "b" / "s2.bin", std::string(3000, 'x'));
    Window w;
    QVERIFY(w.open_and_scan(root));
    auto& win = *w.win;
    QCOMPARE(ui(win).groups.size(), std::size_t{1});
    QVERIFY(ui(win).no_dups->isHidden());

    win.auto_select(std::string("shortest"));
    QCOMPARE(win.selected_paths().size(), std::size_t{1});
    ostrel::dialogs::set_next_answer(QMessageBox::Yes);
    w.click(ui(win).rec_btn);
    QCOMPARE(ui(win).status->text(), T("recycled", {{"n", 1LL}, {"size", ostrel::human(3000)}}));
    QVERIFY(ui(win).groups.empty());
    QCOMPARE(group_rows(ui(win).tree), 0);
    QVERIFY(ui(win).no_dups->isHidden());
    // A rebuild fills the views again from what is left; still nothing to say.
    ui(win).lang->setCurrentIndex(2);
    QVERIFY(ui(win).no_dups->isHidden());
    // Scanning what is left finds no copies, and now the view says so.
    QVERIFY(w.scan(root));
    QVERIFY(ui(win).groups.empty());
    QVERIFY(!ui(win).no_dups->isHidden());
    QCOMPARE(ui(win).no_dups->text(), QStringLiteral("Aucun doublon trouvé."));
}

void WindowSelectTest::recycle_from_the_largest_files_tab() {
    QTemporaryDir tmp;
    const fs::path root = path_of(tmp) / "scan";
    write_file(root / "a" / "L1.bin", std::string(4000, 'x'));
    write_file(root / "b" / "L2.bin", std::string(4000, 'x'));
    write_file(root / "solo.bin", std::string(9000, 'z'));
    write_file(root / "small.bin", std::string(10, 's'));
    Window w;
    QVERIFY(w.open_and_scan(root));
    auto& win = *w.win;
    QCOMPARE(ui(win).big->rowCount(), 4);
    QCOMPARE(ui(win).groups.size(), std::size_t{1});

    QPushButton* big_rec = nullptr;
    for (QPushButton* b : win.findChildren<QPushButton*>("primary")) {
        if (b != ui(win).rec_btn && b != ui(win).scan_btn) {
            big_rec = b;
        }
    }
    QVERIFY(big_rec);

    // No row selected: a message, no question.
    ui(win).status->clear();
    w.click(big_rec);
    QCOMPARE(ui(win).status->text(), T("nothing_selected"));

    // Rows 0..2: the single big file and both copies of the group; selected out of order.
    auto* model = ui(win).big->selectionModel();
    for (int row : {2, 0, 1}) {
        model->select(ui(win).big->model()->index(row, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    const QString r0 = stored_paths(ui(win).big)[0];
    QVERIFY(r0.endsWith("solo.bin"));
    const path_text failing = ostrel::from_qstring(stored_paths(ui(win).big)[2]);

    ostrel::dialogs::set_next_answer(QMessageBox::No);
    w.click(big_rec);
    // The question of this tab makes no promise about keeping a copy.
    QCOMPARE(ostrel::dialogs::last_question(),
             T("confirm_big_msg", {{"n", 3LL}, {"size", ostrel::human(17000)}}));
    QCOMPARE(model->selectedRows().size(), 3);
    QCOMPARE(ui(win).files.size(), std::size_t{4});

    fs::remove(failing);
    ostrel::dialogs::set_next_answer(QMessageBox::Yes);
    w.click(big_rec);
    // The vanished one is held back by the check right before the move.
    QCOMPARE(ui(win).status->text(), T("recycled", {{"n", 2LL}, {"size", ostrel::human(13000)}}) +
                                         "\n" + T("changed_n", {{"n", 1LL}}));
    QVERIFY(fs::exists(sandbox.trash / "files" / "solo.bin"));
    QVERIFY(!fs::exists(root / "solo.bin"));
    // The group lost one copy: dissolved, although one copy failed to move.
    QVERIFY(ui(win).groups.empty());
    QCOMPARE(group_rows(ui(win).tree), 0);
    QCOMPARE(ui(win).big->rowCount(), 2);
    QCOMPARE(stored_paths(ui(win).big)[0], q(failing));
    QCOMPARE(ui(win).fold->rowCount(), 2);

    // Every copy of a group selected on this tab: all of them go.
    ui(win).show_results({}, {});
    const fs::path dir = path_of(tmp) / "all";
    Group g = {{native(dir / "c1"), 5, 1.0}, {native(dir / "c2"), 5, 2.0}};
    real_files(g, "cc");
    ui(win).show_results(g, {g}, {native(dir)});
    ui(win).big->selectAll();
    ostrel::dialogs::set_next_answer(QMessageBox::Yes);
    win.recycle_big();
    QVERIFY(!fs::exists(g[0].path) && !fs::exists(g[1].path));
    QVERIFY(ui(win).files.empty() && ui(win).groups.empty());
    QCOMPARE(group_rows(ui(win).tree), 0);
    QCOMPARE(ui(win).big->rowCount(), 0);
    QCOMPARE(ui(win).fold->rowCount(), 0);
    QCOMPARE(ui(win).status->text(), T("recycled", {{"n", 2LL}, {"size", ostrel::human(10)}}));
}

// A long move shows its own window with the count and the file being moved, keeps handling
// events meanwhile, and Cancel stops it after the file in hand: what moved is pruned and
// reported, the rest stays in place, listed and ticked.
void WindowSelectTest::long_move_shows_progress_and_stops_on_cancel() {
    QTemporaryDir tmp;
    const fs::path root = path_of(tmp) / "long";
    const int copies = 260;
    for (int i = 0; i < copies; ++i) {
        write_file(root / ("copy" + std::to_string(1000 + i)), "the same bytes");
    }
    Window w;
    QVERIFY(w.open_and_scan(root));
    auto& win = *w.win;
    QCOMPARE(ui(win).groups.size(), std::size_t{1});
    win.auto_select(std::string("newest"));
    const std::vector<path_text> paths = win.selected_paths();
    QCOMPARE(paths.size(), std::size_t(copies - 1));

    // Each round of events between two moves looks at the window; after some rounds it
    // presses Cancel.
    QStringList first_label;
    int rounds = 0;
    bool modal = false;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = win.findChild<QProgressDialog*>("move_progress");
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        if (rounds++ == 0) {
            first_label = dialog->labelText().split('\n');
            modal = dialog->isModal() && dialog->maximum() == copies - 1;
        }
        if (rounds == 40) {
            auto* cancel = dialog->findChild<QPushButton*>();
            QVERIFY(cancel != nullptr);
            QCOMPARE(cancel->text(), T("cancel"));
            cancel->click();
        }
    });
    const fs::path trashed = sandbox.trash / "files";
    const std::size_t trashed_before = fs::exists(trashed) ? entries(trashed).size() : 0;
    watch.start();
    ostrel::dialogs::set_next_answer(QMessageBox::Yes);
    w.click(ui(win).rec_btn);
    watch.stop();

    QVERIFY(modal);
    QCOMPARE(first_label,
             (QStringList{T("moving", {{"a", 1LL}, {"b", static_cast<long long>(copies - 1)}}),
                          ostrel::ltr_path(q(paths[0]))}));
    QVERIFY2(rounds >= 40, qPrintable(QString::number(rounds)));
    QVERIFY(win.findChild<QProgressDialog*>("move_progress") == nullptr);

    // The moves ran in order and stopped: a first part is in the trash, the rest in place.
    std::size_t moved = 0;
    while (moved < paths.size() && !fs::exists(paths[moved])) {
        ++moved;
    }
    QVERIFY2(moved >= 30 && moved < paths.size(), qPrintable(QString::number(moved)));
    for (std::size_t i = moved; i < paths.size(); ++i) {
        QVERIFY(fs::exists(paths[i]));
    }
    QCOMPARE(entries(trashed).size(), trashed_before + moved);
    const long long bytes = static_cast<long long>(moved) * 14;
    QCOMPARE(ui(win).status->text(),
             T("recycled", {{"n", static_cast<long long>(moved)}, {"size", ostrel::human(bytes)}}));
    QCOMPARE(ui(win).files.size(), copies - moved);
    QCOMPARE(ui(win).groups.size(), std::size_t{1});
    QCOMPARE(ui(win).groups[0].size(), copies - moved);
    // What was not tried stays ticked, without a failure's tint; the kept copy stays unticked.
    QCOMPARE(ticked(ui(win).tree).size(), static_cast<qsizetype>(paths.size() - moved));
    QCOMPARE(ui(win).sel_lbl->text(),
             selected_line(static_cast<long long>(paths.size() - moved),
                           static_cast<std::int64_t>(paths.size() - moved) * 14));
    QVERIFY(!tinted(child_with(ui(win).tree, 0, paths.back())));
}

// Files on a volume without a trash, or with a path the Recycle Bin can't take, are told apart
// from files whose move failed: each kind has its own line, after the failures, and none of
// them is handed to the trash.
void WindowSelectTest::files_no_trash_takes_are_not_tried() {
    QTemporaryDir tmp;
    const fs::path root = fs::path(tmp.path().toStdString()) / "scan";
    const std::string big(3000, 'n');
    for (const char* name : {"keep", "usb1", "usb2", "deep", "gone", "moved"}) {
        write_file(root / name / "copy.bin", big);
    }
    Window w;
    QVERIFY(w.open_and_scan(root));
    auto& win = *w.win;
    QCOMPARE(ui(win).groups.size(), std::size_t{1});
    QCOMPARE(ui(win).groups[0].size(), std::size_t{6});

    auto in = [&](const char* folder) { return native(root / folder / "copy.bin"); };
    std::vector<path_text> asked;
    ui(win).trash_reach_answer = [&](const path_text& p) {
        asked.push_back(p);
        if (p == in("usb1") || p == in("usb2")) {
            return ostrel::TrashReach::no_trash;
        }
        return p == in("deep") ? ostrel::TrashReach::too_long : ostrel::TrashReach::reachable;
    };
    fs::remove(in("gone")); // held back by the check right before the move
    // Tick every copy but the one in "keep".
    for (int j = 0; j < member_count(ui(win).tree, 0); ++j) {
        const QModelIndex c = member_row(ui(win).tree, 0, j);
        set_ticked(c, row_path(c) != q(in("keep")));
    }
    ostrel::dialogs::set_next_answer(QMessageBox::Yes);
    w.click(ui(win).rec_btn);
    ui(win).trash_reach_answer = {};

    QCOMPARE(asked.size(), std::size_t{4});
    QCOMPARE(ui(win).status->text(), T("recycled", {{"n", 1LL}, {"size", ostrel::human(3000)}}) +
                                         "\n" + T("changed_n", {{"n", 1LL}}) + "\n" +
                                         T("no_bin_n", {{"n", 2LL}}) + "\n" +
                                         T("too_long_n", {{"n", 1LL}}));
    QVERIFY(fs::exists(sandbox.trash / "files" / "copy.bin"));
    QVERIFY(!fs::exists(in("moved")));
    for (const char* folder : {"keep", "usb1", "usb2", "deep"}) {
        QVERIFY2(fs::exists(in(folder)), folder);
    }
    // Left in place, they stay listed, ticked and tinted with their reason, and can be tried
    // again.
    QCOMPARE(ui(win).groups.size(), std::size_t{1});
    QCOMPARE(ui(win).groups[0].size(), std::size_t{5});
    QCOMPARE(ui(win).files.size(), std::size_t{5});
    QCOMPARE(ticked(ui(win).tree),
             (QStringList{q(in("deep")), q(in("gone")), q(in("usb1")), q(in("usb2"))}));
    for (const char* folder : {"usb1", "deep"}) {
        const QModelIndex row = child_with(ui(win).tree, 0, in(folder));
        QVERIFY(row.isValid());
        QVERIFY(tinted(row));
        QCOMPARE(row.data(Qt::ToolTipRole).toString(),
                 T(folder[0] == 'u' ? "no_bin_n" : "too_long_n", {{"n", 1LL}}));
    }

    // Only unreachable files: nothing moves, and the lines say why.
    win.auto_select(std::string("shortest"));
    ui(win).trash_reach_answer = [](const path_text&) { return ostrel::TrashReach::no_trash; };
    ostrel::dialogs::set_next_answer(QMessageBox::Yes);
    w.click(ui(win).rec_btn);
    ui(win).trash_reach_answer = {};
    // The vanished copy is still listed: held back before the trash is even asked.
    QCOMPARE(ui(win).status->text(), T("recycled", {{"n", 0LL}, {"size", ostrel::human(0)}}) +
                                         "\n" + T("changed_n", {{"n", 1LL}}) + "\n" +
                                         T("no_bin_n", {{"n", 3LL}}));
    QCOMPARE(ui(win).files.size(), std::size_t{5});
}

// A ticked copy that is another name of a file that stays frees nothing, and names of one file
// that go together free it once: the selection line says what really leaves the disk, in the
// scan summary's words, whenever that is less than the ticked total. Counted the same way
// whether the rows' positions or their paths are read.
void WindowSelectTest::selection_line_says_what_hard_links_really_free() {
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    const fs::path d = "/nowhere";
    const ostrel::FileId x{1, 10};
    const ostrel::FileId y{1, 20};
    auto member = [&](const char* name, std::optional<ostrel::FileId> id) {
        return FileInfo{native(d / name), 10, 1.0, id};
    };
    // a and b are one file; c is a copy of its own.
    const Group abc = {member("a", x), member("b", x), member("c", y)};
    Group many;
    for (int i = 0; i < 40; ++i) {
        many.push_back(member(("m" + std::to_string(i)).c_str(),
                              ostrel::FileId{2, static_cast<std::uint64_t>(i < 2 ? 0 : i)}));
    }
    std::vector<int> all_but_m1;
    for (int i = 0; i < 40; ++i) {
        if (i != 1) {
            all_but_m1.push_back(i);
        }
    }
    struct Case {
        const char* name;
        Group group;
        std::vector<int> ticks; // positions in group order
        long long n;
        std::int64_t bytes;
        std::int64_t freed;
    };
    const Case cases[] = {
        {"a link to a copy that stays", abc, {0}, 1, 10, 0},
        {"a copy of its own", abc, {2}, 1, 10, 10},
        {"both names go", abc, {0, 1}, 2, 20, 10},
        {"one name and the copy", abc, {0, 2}, 2, 20, 10},
        {"every copy: the last stays", abc, {0, 1, 2}, 2, 20, 10},
        {"every copy, a name last",
         {member("a", x), member("c", y), member("b", x)},
         {0, 1, 2},
         2,
         20,
         10},
        {"no identities", {member("p", std::nullopt), member("q", std::nullopt)}, {0}, 1, 10, 10},
        {"a large group", many, all_but_m1, 39, 390, 380},
    };
    for (const Case& c : cases) {
        ui(win).show_groups({c.group});
        for (int m : c.ticks) {
            const QModelIndex row =
                child_with(ui(win).tree, 0, c.group[static_cast<std::size_t>(m)].path);
            QVERIFY2(row.isValid(), c.name);
            set_ticked(row, true);
        }
        QString expected = selected_line(c.n, c.bytes);
        if (c.freed != c.bytes) {
            expected +=
                QString::fromUtf8(" \u00B7 ") + T("reclaimable", {{"w", ostrel::human(c.freed)}});
        }
        QVERIFY2(ui(win).sel_lbl->text() == expected,
                 qPrintable(c.name + (": " + ui(win).sel_lbl->text())));
        // The move's question counts what the line does.
        ostrel::dialogs::set_next_answer(QMessageBox::No);
        w.click(ui(win).rec_btn);
        QVERIFY2(ostrel::dialogs::last_question() ==
                     T("confirm_msg", {{"n", c.n}, {"size", ostrel::human(c.bytes)}}),
                 c.name);
    }
}

QTEST_MAIN(WindowSelectTest)
#include "window_select_test.moc"
