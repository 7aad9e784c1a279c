// Row menus, protected and excluded folders, every group reachable beyond the tree's cap, and
// the sortable tables.
#include "core/types.h"
#include "gui/dialogs.h"
#include "gui/qpath.h"
#include "gui/shell.h"
#include "gui/tag_delegate.h"
#include "gui/text.h"
#include "window_fixture_posix.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeView>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

using namespace fixture;
using ostrel::FileInfo;
using ostrel::Group;
using ostrel::path_text;
using ostrel::T;

namespace {

QModelIndex member_index(const QTreeView* tree, const path_text& path) {
    for (int i = 0; i < group_rows(tree); ++i) {
        for (int j = 0; j < member_count(tree, i); ++j) {
            if (row_path(member_row(tree, i, j)) == q(path)) {
                return member_row(tree, i, j);
            }
        }
    }
    return {};
}

QStringList action_names(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions()) {
        if (!a->isSeparator()) {
            out << a->objectName();
        }
    }
    return out;
}

QAction* action(QMenu* menu, const char* name) {
    for (QAction* a : menu->actions()) {
        if (a->objectName() == QLatin1String(name)) {
            return a;
        }
    }
    return nullptr;
}

void click_header(QTableWidget* table, int section) {
    QHeaderView* header = table->horizontalHeader();
    const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

} // namespace

class WindowMenusTest : public QObject {
    Q_OBJECT
    PrivateTrash sandbox;
    QStringList launched;

private slots:
    void initTestCase() {
        sandbox.start();
        ostrel::shell::set_launcher([this](const QString& what, const QString& path) {
            launched << what + ":" + path;
            return ostrel::shell::Launch::started;
        });
    }
    void init() { launched.clear(); }
    void cleanupTestCase() { QCOMPARE(sandbox.unexpected_boxes, 0); }

    void tree_menu_ticks_by_folder();
    void row_menus_show_open_and_copy();
    void menu_key_and_shift_f10_open_the_menu();
    void protected_and_excluded_folders();
    void older_settings_file_stays_as_it_was();
    void apply_to_every_group_beyond_the_cap();
    void tables_sort_by_what_they_show();
    void hard_links_marked_and_reclaimable_said();
    void selection_line_counts_each_copy_by_its_size();
};

void WindowMenusTest::tree_menu_ticks_by_folder() {
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    const fs::path d = "/nowhere";
    // Group 0 has a copy in A and one in B; group 1 two in A (one deeper) and one in C; group 2
    // none in A; ..A holds a copy too and is not A.
    ui(win).show_results({},
                         {
                             {{native(d / "A" / "x"), 10, 1.0}, {native(d / "B" / "x"), 10, 2.0}},
                             {{native(d / "A" / "y"), 20, 1.0},
                              {native(d / "A" / "sub" / "y"), 20, 2.0},
                              {native(d / "C" / "y"), 20, 3.0}},
                             {{native(d / "B" / "z"), 30, 1.0}, {native(d / "..A" / "z"), 30, 2.0}},
                         });
    std::unique_ptr<QMenu> menu(
        win.row_menu(ui(win).tree, member_index(ui(win).tree, d / "A" / "x")));
    QVERIFY(menu);
    QCOMPARE(action_names(menu.get()),
             (QStringList{"menu_tick_folder", "menu_keep_folder", "menu_show", "menu_open",
                          "menu_copy_path", "expand_all", "collapse_all"}));
    // Every group closed, then opened again, from a copy's menu or a group's.
    action(menu.get(), "collapse_all")->trigger();
    for (int i = 0; i < group_rows(ui(win).tree); ++i) {
        QVERIFY(!ui(win).tree->isExpanded(header_row(ui(win).tree, i)));
    }
    std::unique_ptr<QMenu> header_menu(
        win.row_menu(ui(win).tree, ui(win).tree->model()->index(1, 0)));
    QVERIFY(header_menu);
    QCOMPARE(action_names(header_menu.get()), (QStringList{"expand_all", "collapse_all"}));
    QCOMPARE(action(header_menu.get(), "expand_all")->text(), "Expand all");
    action(header_menu.get(), "expand_all")->trigger();
    for (int i = 0; i < group_rows(ui(win).tree); ++i) {
        QVERIFY(ui(win).tree->isExpanded(header_row(ui(win).tree, i)));
    }
    QCOMPARE(action(menu.get(), "menu_tick_folder")->text(), "Tick every copy in this folder");
    QCOMPARE(action(menu.get(), "menu_keep_folder")->text(), "Keep the copies in this folder");

    // Every copy below A, in every group; ..A is another folder.
    action(menu.get(), "menu_tick_folder")->trigger();
    QCOMPARE(ticked(ui(win).tree),
             (QStringList{q(d / "A" / "sub" / "y"), q(d / "A" / "x"), q(d / "A" / "y")}));
    QCOMPARE(ui(win).sel_lbl->text(), selected_line(3, 10 + 2 * 20));

    // Keep A: in the groups with a copy in A the others are ticked and A's unticked; group 2,
    // with none in A, keeps its ticks as they were.
    set_ticked(member_row(ui(win).tree, 2, 0), true);
    action(menu.get(), "menu_keep_folder")->trigger();
    QCOMPARE(ticked(ui(win).tree),
             (QStringList{q(d / "B" / "x"), q(d / "B" / "z"), q(d / "C" / "y")}));
    QCOMPARE(ui(win).sel_lbl->text(), selected_line(3, 10 + 20 + 30));

    // Ticking every copy of a group through a folder: the one-copy guard keeps one.
    win.auto_select(std::nullopt);
    std::unique_ptr<QMenu> b_menu(
        win.row_menu(ui(win).tree, member_index(ui(win).tree, d / "B" / "x")));
    action(b_menu.get(), "menu_tick_folder")->trigger();
    std::unique_ptr<QMenu> dd_menu(
        win.row_menu(ui(win).tree, member_index(ui(win).tree, d / "..A" / "z")));
    action(dd_menu.get(), "menu_tick_folder")->trigger();
    QCOMPARE(ticked(ui(win).tree).size(), 3);
    QCOMPARE(ui(win).sel_lbl->text(), selected_line(2, 10 + 30));

    // A group header has no path: its menu only opens and closes the groups.
    std::unique_ptr<QMenu> first_header(
        win.row_menu(ui(win).tree, ui(win).tree->model()->index(0, 0)));
    QVERIFY(first_header);
    QCOMPARE(action_names(first_header.get()), (QStringList{"expand_all", "collapse_all"}));
}

void WindowMenusTest::row_menus_show_open_and_copy() {
    QTemporaryDir tmp;
    const fs::path root = fs::path(tmp.path().toStdString()) / "scan";
    write_file(root / "a" / "d1.bin", std::string(3000, 'x'));
    write_file(root / "b" / "d2.bin", std::string(3000, 'x'));
    Window w;
    QVERIFY(w.open_and_scan(root));
    auto& win = *w.win;
    const QString file = q(root / "b" / "d2.bin");

    struct Case {
        QAbstractItemView* view;
        QModelIndex index;
        QString path;
    };
    const QModelIndex big_row = ui(win).big->model()->index(1, 2); // any column: the row's path
    const QModelIndex fold_row = ui(win).fold->model()->index(0, 3);
    const Case cases[] = {
        {ui(win).tree, member_index(ui(win).tree, native(root / "b" / "d2.bin")), file},
        {ui(win).big, big_row, ui(win).big->item(1, 0)->data(Qt::UserRole).toString()},
        {ui(win).fold, fold_row, ui(win).fold->item(0, 0)->data(Qt::UserRole).toString()},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QMenu> menu(win.row_menu(c.view, c.index));
        QVERIFY(menu);
        if (c.view != ui(win).tree) {
            QCOMPARE(action_names(menu.get()),
                     (QStringList{"menu_show", "menu_open", "menu_copy_path"}));
        }
        QCOMPARE(action(menu.get(), "menu_show")->text(), "Show in file manager");
        QCOMPARE(action(menu.get(), "menu_open")->text(), "Open");
        QCOMPARE(action(menu.get(), "menu_copy_path")->text(), "Copy path");
        launched.clear();
        action(menu.get(), "menu_show")->trigger();
        action(menu.get(), "menu_open")->trigger();
        QCOMPARE(launched, (QStringList{"show:" + c.path, "open_item:" + c.path}));
        QGuiApplication::clipboard()->clear();
        action(menu.get(), "menu_copy_path")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), c.path);
    }

    // A file gone since the scan: shown as the folder where it was, and not opened.
    fs::remove(root / "b" / "d2.bin");
    launched.clear();
    std::unique_ptr<QMenu> menu(
        win.row_menu(ui(win).tree, member_index(ui(win).tree, native(root / "b" / "d2.bin"))));
    action(menu.get(), "menu_show")->trigger();
    action(menu.get(), "menu_open")->trigger();
    QCOMPARE(launched, QStringList{"open:" + q(root / "b")});
}

void WindowMenusTest::menu_key_and_shift_f10_open_the_menu() {
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    const fs::path d = "/nowhere";
    const Group group = {{native(d / "A" / "x"), 10, 1.0}, {native(d / "B" / "x"), 10, 2.0}};
    ui(win).show_results(group, {group});

    struct Case {
        QAbstractItemView* view;
        int tab;
        QModelIndex current;
        int key;
        Qt::KeyboardModifiers modifiers;
        QStringList actions;
    };
    const QStringList tree_actions{"menu_tick_folder", "menu_keep_folder", "menu_show",
                                   "menu_open",        "menu_copy_path",   "expand_all",
                                   "collapse_all"};
    const QStringList table_actions{"menu_show", "menu_open", "menu_copy_path"};
    const QModelIndex member = member_index(ui(win).tree, d / "B" / "x");
    const Case cases[] = {
        {ui(win).tree, 0, member, Qt::Key_Menu, Qt::NoModifier, tree_actions},
        {ui(win).tree, 0, member, Qt::Key_F10, Qt::ShiftModifier, tree_actions},
        {ui(win).big, 1, ui(win).big->model()->index(0, 1), Qt::Key_Menu, Qt::NoModifier,
         table_actions},
        {ui(win).big, 1, ui(win).big->model()->index(1, 0), Qt::Key_F10, Qt::ShiftModifier,
         table_actions},
    };
    for (const Case& c : cases) {
        ui(win).tabs->setCurrentIndex(c.tab);
        c.view->setFocus();
        c.view->setCurrentIndex(c.current);
        QStringList seen;
        bool ran = false;
        // The menu runs its own loop; look at it from inside and pick "Copy path".
        QTimer::singleShot(100, [&] {
            ran = true;
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu != nullptr) {
                seen = action_names(menu);
                QAction* copy = action(menu, "menu_copy_path");
                menu->setActiveAction(copy);
                QTest::keyClick(menu, Qt::Key_Return);
            }
        });
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(c.view, static_cast<Qt::Key>(c.key), c.modifiers);
        QVERIFY(QTest::qWaitFor([&] { return ran; }, 5000));
        QCOMPARE(seen, c.actions);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 c.current.sibling(c.current.row(), 0).data(Qt::UserRole).toString());

        // The platform's own request that may follow the key opens no second menu.
        int menus = 0;
        QTimer close_any;
        QObject::connect(&close_any, &QTimer::timeout, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                ++menus;
                menu->close();
            }
        });
        close_any.start(50);
        QContextMenuEvent follow(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(0, 0));
        QApplication::sendEvent(c.view, &follow);
        QCOMPARE(menus, 0);
        // A keyboard request of its own (as Windows sends for the menu key) opens the current
        // row's menu, once.
        QContextMenuEvent own(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(0, 0));
        QApplication::sendEvent(c.view, &own);
        QCOMPARE(menus, 1);
    }
}

void WindowMenusTest::protected_and_excluded_folders() {
    QTemporaryDir tmp;
    const fs::path root = fs::path(tmp.path().toStdString()) / "R";
    const std::string same(4000, 'p');
    write_file(root / "ref" / "a.bin", same);
    write_file(root / "work" / "a.bin", same);
    write_file(root / "work" / "a2.bin", same);
    write_file(root / "ref" / "only" / "b1.bin", std::string(3000, 'q'));
    write_file(root / "ref" / "only" / "b2.bin", std::string(3000, 'q'));
    write_file(root / ".cache" / "c.bin", same);
    write_file(root / "..cache" / "c.bin", std::string(2000, 'r'));
    write_file(root / "work" / "c.bin", std::string(2000, 'r'));
    Window w;
    w.open(R"({"language": "en", "min_mb": 0})");
    auto& win = *w.win;
    win.add_root(q(root));
    win.add_root(q(root / "ref"));
    win.add_root(q(root / ".cache"));

    // The folder list's menu marks a row; the marks go to the file after min_mb at once.
    std::unique_ptr<QMenu> menu(win.row_menu(ui(win).roots, ui(win).roots->model()->index(1, 0)));
    QCOMPARE(action_names(menu.get()), (QStringList{"menu_protect", "menu_exclude"}));
    QVERIFY(!action(menu.get(), "menu_protect")->isChecked());
    action(menu.get(), "menu_protect")->trigger();
    menu.reset(win.row_menu(ui(win).roots, ui(win).roots->model()->index(2, 0)));
    action(menu.get(), "menu_exclude")->trigger();
    QCOMPARE(ui(win).roots->item(1)->data(ostrel::TAG_ROLE).toString(), "protected");
    QCOMPARE(ui(win).roots->item(2)->data(ostrel::TAG_ROLE).toString(), "excluded");
    QCOMPARE(ui(win).roots->item(0)->data(ostrel::TAG_ROLE).toString(), QString());
    QCOMPARE(ui(win).roots->item(1)->text(), q(root / "ref")); // the path itself is unchanged
    ostrel::json saved = w.saved();
    QStringList keys;
    for (auto it = saved.begin(); it != saved.end(); ++it) {
        keys << QString::fromStdString(it.key());
    }
    QCOMPARE(keys, (QStringList{"language", "theme", "roots", "min_mb", "protected", "excluded"}));
    QCOMPARE(dumped(saved["protected"]), dumped(ostrel::json::array({(root / "ref").string()})));
    QCOMPARE(dumped(saved["excluded"]), dumped(ostrel::json::array({(root / ".cache").string()})));

    // The excluded folder is not walked; ..cache beside it is.
    const int before = w.done;
    w.click(ui(win).scan_btn);
    QVERIFY(w.wait_done(before + 1));
    for (const FileInfo& f : ui(win).files) {
        QVERIFY2(!QString::fromStdString(f.path).contains("/.cache/"), f.path.c_str());
    }
    QCOMPARE(ui(win).files.size(), std::size_t{7});
    QCOMPARE(ui(win).groups.size(), std::size_t{3});
    QCOMPARE(ui(win).scan_roots, (std::vector<path_text>{native(root), native(root / "ref")}));

    // Protected copies carry their note; rules and folder actions never tick them, and the
    // group whose copies are all protected stays untouched.
    int notes = 0;
    for (int i = 0; i < group_rows(ui(win).tree); ++i) {
        for (int j = 0; j < member_count(ui(win).tree, i); ++j) {
            const QModelIndex c = member_row(ui(win).tree, i, j, 1);
            const bool guarded = row_path(c).contains("/ref/");
            QCOMPARE(c.data(ostrel::TAG_ROLE).toString(), guarded ? "protected" : "");
            QCOMPARE(c.data().toString(), ostrel::H(fs::file_size(row_path(c).toStdString())));
            notes += guarded ? 1 : 0;
        }
    }
    QCOMPARE(notes, 3);
    const QString c1 = q(root / "..cache" / "c.bin"), c2 = q(root / "work" / "c.bin");
    for (const char* rule : {"newest", "oldest", "shortest"}) {
        win.auto_select(std::string(rule));
        QStringList ticks = ticked(ui(win).tree);
        // The group with a protected copy keeps only that one, whatever the rule; the group
        // without one keeps the rule's choice.
        QVERIFY2(ticks.removeOne(q(root / "work" / "a.bin")), rule);
        QVERIFY2(ticks.removeOne(q(root / "work" / "a2.bin")), rule);
        QVERIFY2(ticks == QStringList{c1} || ticks == QStringList{c2}, rule);
    }
    win.auto_select(std::nullopt);
    menu.reset(win.row_menu(ui(win).tree,
                            member_index(ui(win).tree, native(root / "ref" / "only" / "b1.bin"))));
    action(menu.get(), "menu_tick_folder")->trigger();
    QCOMPARE(ticked(ui(win).tree), QStringList());

    // Moving by the rule leaves the protected copies and the protected-only group in place.
    win.auto_select(std::string("newest"));
    ostrel::dialogs::set_next_answer(QMessageBox::Yes);
    win.recycle_dups();
    QVERIFY(fs::exists(root / "ref" / "a.bin"));
    QVERIFY(fs::exists(root / "ref" / "only" / "b1.bin"));
    QVERIFY(fs::exists(root / "ref" / "only" / "b2.bin"));
    QVERIFY(!fs::exists(root / "work" / "a.bin"));
    QVERIFY(!fs::exists(root / "work" / "a2.bin"));
    QCOMPARE(ui(win).groups.size(), std::size_t{1});
    QCOMPARE(ui(win).groups[0].size(), std::size_t{2});

    // A new window reads the marks back; unmarking and removing keep the file in step.
    Window again;
    again.open(w.saved().dump());
    QCOMPARE(ui(*again.win).roots->item(1)->data(ostrel::MARK_ROLE).toString(), "protected");
    QCOMPARE(ui(*again.win).roots->item(2)->data(ostrel::MARK_ROLE).toString(), "excluded");
    menu.reset(
        again.win->row_menu(ui(*again.win).roots, ui(*again.win).roots->model()->index(1, 0)));
    QVERIFY(action(menu.get(), "menu_protect")->isChecked());
    action(menu.get(), "menu_protect")->trigger(); // off again
    menu.reset();                                  // a child of the list, which goes before it
    QCOMPARE(dumped(again.saved()["protected"]), "[]");
    ui(*again.win).roots->setCurrentRow(2);
    again.win->remove_folder();
    QCOMPARE(dumped(again.saved()["excluded"]), "[]");
    QCOMPARE(ui(*again.win).roots->count(), 2);
}

void WindowMenusTest::older_settings_file_stays_as_it_was() {
    QTemporaryDir tmp;
    const std::string older = "{\n"
                              "  \"language\": \"en\",\n"
                              "  \"theme\": \"light\",\n"
                              "  \"roots\": [\n"
                              "    \"/srv/a\"\n"
                              "  ],\n"
                              "  \"min_mb\": 2.0,\n"
                              "  \"extra\": true\n"
                              "}";
    Window w;
    w.open(older);
    QCOMPARE(ui(*w.win).roots->count(), 1);
    QCOMPARE(ui(*w.win).roots->item(0)->data(ostrel::TAG_ROLE).toString(), QString());
    // A save without any mark writes the same members in the same order.
    w.win->save_roots();
    QCOMPARE(QString::fromStdString(read_all(w.settings_file())), QString::fromStdString(older));
    // A mark adds its key after min_mb; the extra member stays last.
    w.win->set_mark(0, "excluded");
    ostrel::json saved = w.saved();
    QStringList keys;
    for (auto it = saved.begin(); it != saved.end(); ++it) {
        keys << QString::fromStdString(it.key());
    }
    QCOMPARE(keys, (QStringList{"language", "theme", "roots", "min_mb", "excluded", "extra"}));
}

void WindowMenusTest::apply_to_every_group_beyond_the_cap() {
    QTemporaryDir tmp;
    const fs::path dir = fs::path(tmp.path().toStdString());
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    // 2,100 real groups of two, one copy in keep/ and one in go/, the older in keep/; the last
    // one has both copies in go/.
    constexpr int GROUPS = 2100;
    std::vector<FileInfo> files;
    std::vector<Group> groups;
    for (int i = 0; i < GROUPS; ++i) {
        const std::string s = std::to_string(i);
        const fs::path first = i == GROUPS - 1 ? dir / "go" / ("z" + s) : dir / "keep" / ("k" + s);
        Group g{{native(first), 100 - i / 100, 1.0},
                {native(dir / "go" / ("g" + s)), 100 - i / 100, 2.0}};
        for (const FileInfo& m : g) {
            write_file(fs::path(m.path), std::string(static_cast<std::size_t>(m.size), 'c'));
            // The time the record says, which the check right before the move compares.
            QCOMPARE(set_mtime(m.path, m.mtime), 0);
        }
        files.insert(files.end(), g.begin(), g.end());
        groups.push_back(std::move(g));
    }
    ui(win).show_results(std::move(files), std::move(groups));
    QCOMPARE(group_rows(ui(win).tree), 2000);
    std::int64_t rest = 0;
    for (int i = 2000; i < GROUPS; ++i) {
        rest += ui(win).groups[static_cast<std::size_t>(i)][0].size;
    }
    QVERIFY(!ui(win).more_lbl->isHidden());
    QCOMPARE(ui(win).more_lbl->text(), "Showing 2000 of 2100 groups; the rest (" + ostrel::H(rest) +
                                           ") are in the CSV export.");

    // Off by default: the rule ticks the shown groups only.
    QVERIFY(ui(win).apply_all);
    QVERIFY(!ui(win).apply_all->isChecked());
    QCOMPARE(ui(win).apply_all->text(), "Apply to every group");
    win.auto_select(std::string("oldest"));
    QCOMPARE(win.selected_paths().size(), std::size_t{2000});

    // On: the groups beyond the cap take part, counted in the selection line.
    QTest::mouseClick(ui(win).apply_all, Qt::LeftButton);
    QVERIFY(ui(win).apply_all->isChecked());
    win.auto_select(std::string("oldest"));
    std::vector<path_text> paths = win.selected_paths();
    QCOMPARE(paths.size(), std::size_t{GROUPS});
    std::int64_t bytes = 0;
    for (const Group& g : ui(win).groups) {
        bytes += g[0].size;
    }
    QCOMPARE(ui(win).sel_lbl->text(), selected_line(GROUPS, bytes));

    // A folder action ticks every copy of the last group; the guard keeps its last copy.
    std::unique_ptr<QMenu> menu(
        win.row_menu(ui(win).tree, member_index(ui(win).tree, native(dir / "go" / "g0"))));
    win.auto_select(std::nullopt);
    QCOMPARE(win.selected_paths().size(), std::size_t{0});
    action(menu.get(), "menu_tick_folder")->trigger();
    paths = win.selected_paths();
    QCOMPARE(paths.size(), std::size_t{GROUPS});
    QCOMPARE(q(paths.back()), q(native(dir / "go" / ("z" + std::to_string(GROUPS - 1)))));

    // The move takes the ticked copies beyond the cap too, and never a whole group.
    ostrel::dialogs::set_next_answer(QMessageBox::Yes);
    win.recycle_dups();
    QCOMPARE(ui(win).status->text(), T("recycled", {{"n", static_cast<long long>(GROUPS)},
                                                    {"size", ostrel::human(bytes)}}));
    for (int i = 0; i < GROUPS; ++i) {
        const std::string s = std::to_string(i);
        if (i == GROUPS - 1) {
            QVERIFY(!fs::exists(dir / "go" / ("z" + s)));
            QVERIFY(fs::exists(dir / "go" / ("g" + s)));
        } else {
            QVERIFY2(!fs::exists(dir / "go" / ("g" + s)), s.c_str());
            QVERIFY2(fs::exists(dir / "keep" / ("k" + s)), s.c_str());
        }
    }
    QVERIFY(ui(win).groups.empty());
    QVERIFY(ui(win).more_lbl->isHidden());
    QCOMPARE(ui(win).sel_lbl->text(), selected_line(0, 0));
}

void WindowMenusTest::tables_sort_by_what_they_show() {
    QTemporaryDir tmp;
    const fs::path root = fs::path(tmp.path().toStdString()) / "s";
    // Sizes whose texts sort otherwise than their numbers; names in mixed case.
    const struct {
        const char* name;
        std::size_t size;
        int age_days;
    } made[] = {{"b/beta.bin", 900, 3},
                {"a/Zeta.bin", 10 * 1024, 1},
                {"c/gamma.bin", 2048, 2},
                {"a/apple.bin", 5, 4}};
    for (const auto& m : made) {
        write_file(root / m.name, std::string(m.size, 'x'));
        fs::last_write_time(root / m.name,
                            fs::file_time_type::clock::now() - std::chrono::hours(24 * m.age_days));
    }
    for (int i = 0; i < 9; ++i) {
        const fs::path empty = root / "c" / ("n" + std::to_string(i));
        write_file(empty, "");
        fs::last_write_time(empty, fs::file_time_type::clock::now() - std::chrono::hours(24 * 10));
    }
    Window w;
    QVERIFY(w.open_and_scan(root));
    auto& win = *w.win;
    QTableWidget* big = ui(win).big;
    const QStringList initial = column(big, 0);
    QCOMPARE(initial.mid(0, 4), (QStringList{q(root / "a/Zeta.bin"), q(root / "c/gamma.bin"),
                                             q(root / "b/beta.bin"), q(root / "a/apple.bin")}));
    QVERIFY(!big->horizontalHeader()->isSortIndicatorShown());

    auto top4 = [&] { return column(big, 0).mid(0, 4); };
    // Size: the largest first, then the other way round.
    click_header(big, 1);
    QCOMPARE(top4(), initial.mid(0, 4));
    click_header(big, 1);
    QCOMPARE(column(big, 0).mid(big->rowCount() - 4),
             (QStringList{q(root / "a/apple.bin"), q(root / "b/beta.bin"), q(root / "c/gamma.bin"),
                          q(root / "a/Zeta.bin")}));
    // Modified: the latest first.
    click_header(big, 2);
    QCOMPARE(top4(), (QStringList{q(root / "a/Zeta.bin"), q(root / "c/gamma.bin"),
                                  q(root / "b/beta.bin"), q(root / "a/apple.bin")}));
    // Paths: from A, letter case counting on this platform ('Z' before 'a').
    click_header(big, 0);
    QCOMPARE(top4(), (QStringList{q(root / "a/Zeta.bin"), q(root / "a/apple.bin"),
                                  q(root / "b/beta.bin"), q(root / "c/gamma.bin")}));
    QVERIFY(big->horizontalHeader()->isSortIndicatorShown());
    // Each row still holds its own path, size and time.
    for (int row = 0; row < big->rowCount(); ++row) {
        const std::string p = big->item(row, 0)->data(Qt::UserRole).toString().toStdString();
        QCOMPARE(big->item(row, 1)->text(), ostrel::H(static_cast<std::int64_t>(fs::file_size(p))));
    }

    // Folder sizes: file counts as numbers (c's 10 files before a's 2, which text would put
    // first), shares by bytes.
    ui(win).depth->setValue(1);
    QTableWidget* fold = ui(win).fold;
    click_header(fold, 2);
    QCOMPARE(fold->item(0, 0)->text(), q(root / "c"));
    QCOMPARE(fold->item(0, 2)->text(), "10");
    click_header(fold, 3);
    QCOMPARE(fold->item(0, 0)->text(), q(root / "a"));
    click_header(fold, 3);
    QCOMPARE(fold->item(fold->rowCount() - 1, 0)->text(), q(root / "a"));

    // A refill shows the rows in their own order again.
    win.fill_all();
    QCOMPARE(column(big, 0), initial);
    QVERIFY(!big->horizontalHeader()->isSortIndicatorShown());
    QVERIFY(!fold->horizontalHeader()->isSortIndicatorShown());
}

void WindowMenusTest::hard_links_marked_and_reclaimable_said() {
    QTemporaryDir tmp;
    const fs::path root = fs::path(tmp.path().toStdString()) / "h";
    const std::string content(5000, 'h');
    write_file(root / "a.bin", content);
    write_file(root / "copy" / "b.bin", content); // a real copy
    fs::create_hard_link(root / "a.bin", root / "copy" / "a-link.bin");
    Window w;
    QVERIFY(w.open_and_scan(root));
    auto& win = *w.win;
    QCOMPARE(ui(win).groups.size(), std::size_t{1});
    QCOMPARE(ui(win).groups[0].size(), std::size_t{3});
    // The summary keeps its line and adds what can really be freed: one copy, not two.
    QCOMPARE(
        ui(win).status->text(),
        T("scan_done",
          {{"n", 3LL}, {"size", ostrel::human(15000)}, {"g", 1LL}, {"w", ostrel::human(10000)}}) +
            "\nOf this, " + ostrel::H(5000) +
            " can really be freed; the rest are hard links to the same "
            "file.");
    for (int j = 0; j < member_count(ui(win).tree, 0); ++j) {
        const QModelIndex row = member_row(ui(win).tree, 0, j, 1);
        const bool link = !row_path(row).endsWith("b.bin");
        QCOMPARE(row.data(ostrel::TAG_ROLE).toString(), link ? "hard link" : "");
        QCOMPARE(row.data(Qt::ToolTipRole).toString(), link ? T("hard_link_tip") : QString());
        QCOMPARE(row.data().toString(), ostrel::H(5000));
    }

    // Without a hard link the summary is the one line it always was.
    fs::remove(root / "copy" / "a-link.bin");
    const int before = w.done;
    w.click(ui(win).scan_btn);
    QVERIFY(w.wait_done(before + 1));
    QCOMPARE(
        ui(win).status->text(),
        T("scan_done",
          {{"n", 2LL}, {"size", ostrel::human(10000)}, {"g", 1LL}, {"w", ostrel::human(5000)}}));
    for (int j = 0; j < member_count(ui(win).tree, 0); ++j) {
        QCOMPARE(member_row(ui(win).tree, 0, j, 1).data(ostrel::TAG_ROLE).toString(), "");
    }
}

// The recount after a tick takes a group's bytes as its tick count times the one size its copies
// have; a group whose copies differ in size (only ever made by hand) is still counted copy by copy.
void WindowMenusTest::selection_line_counts_each_copy_by_its_size() {
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    const fs::path d = "/nowhere";
    struct Case {
        Group group;
        std::vector<int> ticks; // positions in group order
        long long n;
        std::int64_t bytes;
    };
    const Case cases[] = {
        {{{native(d / "a"), 10, 1.0}, {native(d / "b"), 20, 2.0}, {native(d / "c"), 30, 3.0}},
         {0, 2},
         2,
         40},
        // Every copy ticked: the last in group order stays, its own size left out.
        {{{native(d / "a"), 10, 1.0}, {native(d / "b"), 20, 2.0}, {native(d / "c"), 30, 3.0}},
         {0, 1, 2},
         2,
         30},
        {{{native(d / "x"), 7, 1.0}, {native(d / "y"), 7, 2.0}}, {0, 1}, 1, 7},
        {{{native(d / "x"), 7, 1.0}, {native(d / "y"), 7, 2.0}, {native(d / "z"), 7, 3.0}},
         {1, 2},
         2,
         14},
    };
    for (const Case& c : cases) {
        ui(win).show_groups({c.group});
        for (int m : c.ticks) {
            for (int j = 0; j < member_count(ui(win).tree, 0); ++j) {
                const QModelIndex row = member_row(ui(win).tree, 0, j);
                if (row_path(row) == q(c.group[static_cast<std::size_t>(m)].path)) {
                    set_ticked(row, true);
                }
            }
        }
        QCOMPARE(ui(win).sel_lbl->text(), selected_line(c.n, c.bytes));
    }
}

QTEST_MAIN(WindowMenusTest)
#include "window_menus_test.moc"
