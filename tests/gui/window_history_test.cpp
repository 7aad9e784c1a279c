// Undo and the History tab: a move put back with one click, the clean-ups read again after a
// restart, ticked files restored alone, and a history file that can't be read set aside while
// the program goes on.
#include "gui/bidi.h"
#include "gui/dialogs.h"
#include "gui/history_view.h"
#include "window_fixture_posix.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <sys/stat.h>

using namespace fixture;
using ostrel::path_text;
using ostrel::T;

namespace {

QTreeWidget* history_tree(const ostrel::MainWindow& win) {
    return ui(win).history_view->tree();
}

// The state column of every file of the top clean-up, by path; the clean-up is opened first.
QMap<QString, QString> states_of_top(ostrel::MainWindow& win) {
    QTreeWidget* tree = history_tree(win);
    QMap<QString, QString> out;
    if (tree->topLevelItemCount() == 0) {
        return out;
    }
    QTreeWidgetItem* top = tree->topLevelItem(0);
    top->setExpanded(true);
    for (int j = 0; j < top->childCount(); ++j) {
        out[top->child(j)->text(0)] = top->child(j)->text(1);
    }
    return out;
}

QString shown(const fs::path& p) {
    return ostrel::ltr_path(q(p));
}

} // namespace

class WindowHistoryTest : public QObject {
    Q_OBJECT
    PrivateTrash sandbox;

    // Two groups of copies below `root`; the shortest rule keeps a1 and b1 and moves a2 and b2.
    static void two_groups(const fs::path& root) {
        write_file(root / "a" / "a1.bin", std::string(3000, 'x'));
        write_file(root / "aa" / "a2.bin", std::string(3000, 'x'));
        write_file(root / "b" / "b1.bin", std::string(2000, 'y'));
        write_file(root / "bb" / "b2.bin", std::string(2000, 'y'));
    }

    static bool move_by_rule(Window& w) {
        w.win->auto_select(std::string("shortest"));
        ostrel::dialogs::set_next_answer(QMessageBox::Yes);
        w.click(ui(*w.win).rec_btn);
        return ui(*w.win).groups.empty();
    }

private slots:
    void initTestCase() { sandbox.start(); }
    void cleanupTestCase() { QCOMPARE(sandbox.unexpected_boxes, 0); }

    void move_then_undo();
    void history_tab_after_a_restart();
    void restore_selected_and_a_whole_clean_up();
    void damaged_history_leaves_the_program_working();
};

void WindowHistoryTest::move_then_undo() {
    QTemporaryDir tmp;
    const fs::path root = path_of(tmp) / "scan";
    two_groups(root);
    Window w;
    QVERIFY(w.open_and_scan(root));
    auto& win = *w.win;
    QVERIFY(ui(win).undo_btn->isHidden());
    const auto paths = [&] {
        win.auto_select(std::string("shortest"));
        return win.selected_paths();
    }();
    QCOMPARE(paths.size(), std::size_t{2});
    QVERIFY(move_by_rule(w));
    const QString moved_line = T("recycled", {{"n", 2LL}, {"size", ostrel::human(5000)}});
    QCOMPARE(ui(win).status->text(), moved_line);
    QVERIFY(!ui(win).undo_btn->isHidden());
    QCOMPARE(ui(win).undo_btn->text(), T("undo"));
    for (const auto& p : paths) {
        QVERIFY(!fs::exists(p));
    }

    // Ctrl+Z is the button's shortcut.
    win.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&win));
    QTest::keyClick(ui(win).tree, Qt::Key_Z, Qt::ControlModifier);
    // A shortcut presses its button for a moment first.
    QTRY_COMPARE(ui(win).status->text(),
                 T("restored_n", {{"n", 2LL}, {"size", ostrel::human(5000)}}));
    for (const auto& p : paths) {
        QVERIFY(fs::exists(p));
    }
    QCOMPARE(read_all(fs::path(paths[0])).size(), std::size_t{3000});
    QCOMPARE(entries(sandbox.trash / "info").size(), std::size_t{0});
    QVERIFY(ui(win).undo_btn->isHidden());
    // The groups are back in the lists, whole.
    QCOMPARE(ui(win).groups.size(), std::size_t{2});
    QCOMPARE(group_rows(ui(win).tree), 2);
    QCOMPARE(ui(win).files.size(), std::size_t{4});

    // Another move offers Undo again; a scan takes it away, the history keeps it.
    QVERIFY(move_by_rule(w));
    QVERIFY(!ui(win).undo_btn->isHidden());
    QVERIFY(w.scan(root));
    QVERIFY(ui(win).undo_btn->isHidden());
    QCOMPARE(history_tree(win)->topLevelItemCount(), 2);
}

void WindowHistoryTest::history_tab_after_a_restart() {
    QTemporaryDir tmp;
    const fs::path root = path_of(tmp) / "scan";
    two_groups(root);
    Window w;
    QVERIFY(w.open_and_scan(root));
    QVERIFY(move_by_rule(w));
    const fs::path moved_a = root / "aa" / "a2.bin";
    QVERIFY(!fs::exists(moved_a));

    // The next start, on the same data folder, lists the clean-up with its files.
    w.win.reset();
    w.open();
    auto& win = *w.win;
    QCOMPARE(ui(win).tabs->count(), 4);
    QCOMPARE(ui(win).tabs->tabText(3), T("tab_history"));
    QVERIFY2(ui(win).undo_btn->isHidden(), "Undo is for this run's last move");
    QTreeWidget* tree = history_tree(win);
    QCOMPARE(tree->topLevelItemCount(), 1);
    QVERIFY(tree->topLevelItem(0)->text(0).endsWith(
        QStringLiteral(": 2 file(s) (%1)").arg(QString::fromStdString(ostrel::human(5000)))));
    const QMap<QString, QString> states = states_of_top(win);
    QCOMPARE(states.size(), 2);
    QCOMPARE(states.value(shown(moved_a)), T("state_in_bin"));
    // The data folder holds the history beside the settings.
    QVERIFY(fs::exists(path_of(w.data) / "history.sqlite"));
}

void WindowHistoryTest::restore_selected_and_a_whole_clean_up() {
    QTemporaryDir tmp;
    const fs::path root = path_of(tmp) / "scan";
    two_groups(root);
    Window w;
    QVERIFY(w.open_and_scan(root));
    QVERIFY(move_by_rule(w));
    auto& win = *w.win;
    const fs::path a = root / "aa" / "a2.bin";
    const fs::path b = root / "bb" / "b2.bin";
    QVERIFY(!fs::exists(a) && !fs::exists(b));
    QTreeWidget* tree = history_tree(win);
    tree->topLevelItem(0)->setExpanded(true);
    QTreeWidgetItem* top = tree->topLevelItem(0);
    QCOMPARE(top->childCount(), 2);
    QVERIFY2(!ui(win).history_view->restore_button()->isEnabled(), "nothing ticked");
    for (int j = 0; j < top->childCount(); ++j) {
        if (top->child(j)->text(0) == shown(a)) {
            top->child(j)->setCheckState(0, Qt::Checked);
        }
    }
    QVERIFY(ui(win).history_view->restore_button()->isEnabled());
    w.click(ui(win).history_view->restore_button());
    QCOMPARE(ui(win).status->text(), T("restored_n", {{"n", 1LL}, {"size", ostrel::human(3000)}}));
    QVERIFY(fs::exists(a));
    QVERIFY(!fs::exists(b));
    QMap<QString, QString> states = states_of_top(win);
    QCOMPARE(states.value(shown(a)), T("state_restored"));
    QCOMPARE(states.value(shown(b)), T("state_in_bin"));
    // The restored copy's group is back.
    QCOMPARE(ui(win).groups.size(), std::size_t{1});

    // Someone puts another file at b's name; the whole clean-up restores what it can.
    write_file(b, "a newcomer");
    tree->setCurrentItem(tree->topLevelItem(0));
    w.click(ui(win).history_view->restore_all_button());
    QCOMPARE(ui(win).status->text(), T("restored_n", {{"n", 0LL}, {"size", ostrel::human(0)}}) +
                                         "\n" + T("restore_taken_n", {{"n", 1LL}}));
    QCOMPARE(read_all(b), std::string("a newcomer"));
    // Emptied from the trash: gone.
    for (const std::string& entry : entries(sandbox.trash / "files")) {
        fs::remove(sandbox.trash / "files" / entry);
    }
    fs::remove(b);
    w.click(ui(win).history_view->restore_all_button());
    QCOMPARE(ui(win).status->text(), T("restored_n", {{"n", 0LL}, {"size", ostrel::human(0)}}) +
                                         "\n" + T("restore_gone_n", {{"n", 1LL}}));
    states = states_of_top(win);
    QCOMPARE(states.value(shown(b)), T("state_gone"));
}

void WindowHistoryTest::damaged_history_leaves_the_program_working() {
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& data);
        bool set_aside;
    };
    const Case cases[] = {
        {"bytes of garbage",
         [](const fs::path& data) {
             write_file(data / "history.sqlite", std::string(3000, '\x01') + "not a database");
         },
         true},
        {"a folder in its place",
         [](const fs::path& data) { fs::create_directories(data / "history.sqlite" / "x"); }, true},
        {"a read-only data folder", [](const fs::path& data) { ::chmod(data.c_str(), 0555); },
         false},
    };
    for (const Case& c : cases) {
        qInfo("%s", c.name);
        QTemporaryDir tmp;
        const fs::path root = path_of(tmp) / "scan";
        two_groups(root);
        Window w;
        write_file(w.settings_file(), R"({"language": "en"})");
        c.spoil(path_of(w.data));
        w.open();
        auto& win = *w.win;
        if (c.set_aside) {
            QCOMPARE(ui(win).status->text(), T("history_unreadable"));
            QVERIFY(fs::exists(path_of(w.data) / "history.sqlite.bad"));
        }
        ui(win).minmb->setValue(0);
        QVERIFY(w.scan(root));
        QCOMPARE(ui(win).groups.size(), std::size_t{2});
        QVERIFY(move_by_rule(w));
        QVERIFY(!fs::exists(root / "aa" / "a2.bin"));
        // Undo works from the history of this run, kept in memory where the folder takes none.
        w.click(ui(win).undo_btn);
        QVERIFY(fs::exists(root / "aa" / "a2.bin"));
        QCOMPARE(ui(win).groups.size(), std::size_t{2});
        if (c.set_aside) {
            QVERIFY(fs::exists(path_of(w.data) / "history.sqlite.bad"));
        }
        ::chmod(path_of(w.data).c_str(), 0755);
    }
}

QTEST_MAIN(WindowHistoryTest)
#include "window_history_test.moc"
