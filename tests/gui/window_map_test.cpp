// The folder-sizes tab's map of the scan and the folder table's rows that open into subfolders.
#include "common/theme.h"
#include "gui/dialogs.h"
#include "gui/folder_rows.h"
#include "gui/shell.h"
#include "gui/space_map.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>
#include <cmath>

using namespace fixture;
using ostrel::MapTile;
using ostrel::SpaceMap;
using ostrel::SpaceTree;

namespace {

// Distinct bytes of a size, so that only the files meant as copies are copies.
std::string bytes_of(std::size_t size, char seed) {
    std::string s(size, seed);
    for (std::size_t k = 0; k < size; k += 97) {
        s[k] = static_cast<char>(seed + k / 97);
    }
    return s;
}

// One tree: a film and its copy, pictures, documents with a subfolder, and a small file at the
// top. Returns its folder.
fs::path make_tree(const fs::path& d) {
    const std::string film = bytes_of(300000, 'f');
    write_file(d / "Videos" / "film.mkv", film);
    write_file(d / "Backup" / "film.mkv", film);
    write_file(d / "Pics" / "a.jpg", bytes_of(100000, 'a'));
    write_file(d / "Pics" / "b.png", bytes_of(80000, 'b'));
    write_file(d / "Docs" / "report.pdf", bytes_of(60000, 'r'));
    write_file(d / "Docs" / "old" / "notes.txt", bytes_of(20000, 'n'));
    write_file(d / "readme", bytes_of(5000, 'm'));
    return d;
}

SpaceMap* map_of(ostrel::MainWindow& win) {
    return ui(win).map_panel ? ui(win).map_panel->map() : nullptr;
}

// The folder-sizes tab in front and painted, so the map has its size.
void show_folders(ostrel::MainWindow& win) {
    ui(win).tabs->setCurrentIndex(2);
    QApplication::processEvents();
}

// The tile of the shown map whose path is `path`, if one is shown.
std::optional<std::uint32_t> tile_of(SpaceMap* map, const fs::path& path) {
    const ostrel::MapLayout& layout = map->layout();
    for (std::uint32_t t = 0; t < layout.tiles.size(); ++t) {
        if ((layout.tiles[t].flags & ostrel::TILE_REST) == 0 && map->tile_path(t) == q(path)) {
            return t;
        }
    }
    return std::nullopt;
}

QStringList top_paths(SpaceMap* map) {
    QStringList out;
    for (std::uint32_t t = 0; t < map->layout().top_count; ++t) {
        out << map->tile_path(t);
    }
    out.sort();
    return out;
}

// A pixel of the map's picture at a point of the map.
QColor pixel(SpaceMap* map, QPointF at) {
    const QImage& image = map->picture();
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(at.x() * ratio), static_cast<int>(at.y() * ratio));
}

// Pixels along a line across the lower part of a tile, clear of its name and its edges, that
// are not the tile's own colour.
int foreign_pixels(SpaceMap* map, const MapTile& tile, const QColor& own) {
    int count = 0;
    const qreal y = tile.y + tile.h * 0.75;
    for (qreal x = tile.x + 4; x < tile.x + tile.w - 4; x += 1) {
        if (pixel(map, {x, y}) != own) {
            ++count;
        }
    }
    return count;
}

} // namespace

class WindowMapTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        sandbox.start();
        // Nothing is launched for real; what would be is kept here.
        ostrel::shell::set_launcher([this](const QString& action, const QString& path) {
            launched << action + QLatin1Char(' ') + path;
            return ostrel::shell::Launch::started;
        });
    }
    void shows_the_roots_after_a_scan();
    void opens_by_double_click_and_enter_and_goes_up();
    void arrows_move_between_tiles_and_say_the_selection();
    void a_table_row_opens_its_folder();
    void stripes_and_outlines_follow_groups_and_ticks();
    void the_row_menu_acts_on_a_tile();
    void the_tool_tip_says_what_a_tile_is();
    void a_rescan_redraws_it();
    void a_move_redraws_it();
    void the_shown_folder_outlives_records_moving_up();
    void language_and_theme_changes_redraw_it();
    void folder_rows_open_into_subfolders();

private:
    PrivateTrash sandbox;
    QStringList launched;
};

void WindowMapTest::shows_the_roots_after_a_scan() {
    QTemporaryDir one;
    QTemporaryDir two;
    const fs::path a = make_tree(path_of(one));
    const fs::path b = path_of(two);
    write_file(b / "song.mp3", bytes_of(40000, 's'));
    Window w;
    w.open(R"({"language": "en"})");
    ui(*w.win).minmb->setValue(0);
    w.win->add_root(q(a));
    QVERIFY(w.scan(b));
    ostrel::MainWindow& win = *w.win;
    show_folders(win);
    SpaceMap* map = map_of(win);
    QVERIFY(map != nullptr);
    QCOMPARE(map->shown(), SpaceTree::TOP);
    // The two roots side by side, each a tile; the larger takes more room.
    QStringList roots{q(a), q(b)};
    roots.sort();
    QCOMPARE(top_paths(map), roots);
    const ostrel::MapLayout& layout = map->layout();
    QCOMPARE(map->tile_path(0), q(a));
    QVERIFY(layout.tiles[0].w * layout.tiles[0].h > layout.tiles[1].w * layout.tiles[1].h);
    QVERIFY(!ui(win).map_panel->up_button()->isEnabled());

    // The legend totals each kind over everything shown, as text.
    const auto& legend = ui(win).map_panel->legend();
    const std::int64_t all = 2 * 300000 + 100000 + 80000 + 60000 + 20000 + 5000 + 40000;
    auto item = [&](const char* kind, std::int64_t bytes) {
        const double share = static_cast<double>(bytes) * 100.0 / static_cast<double>(all);
        return ostrel::T("legend_item", {{"k", ostrel::T(kind).toStdString()},
                                         {"size", ostrel::human(bytes)},
                                         {"p", (QString(QChar(0x200E)) +
                                                QString::number(share, 'f', 1) + QLatin1Char('%'))
                                                   .toStdString()}});
    };
    QCOMPARE(legend[0]->text(), item("kind_video", 600000));
    QCOMPARE(legend[1]->text(), item("kind_image", 180000));
    QCOMPARE(legend[2]->text(), item("kind_audio", 40000));
    QCOMPARE(legend[4]->text(), item("kind_document", 80000));
    QCOMPARE(legend[6]->text(), item("kind_other", 5000));
    QCOMPARE(ui(win).map_panel->copies_line()->text(), ostrel::T("map_copies"));
}

void WindowMapTest::opens_by_double_click_and_enter_and_goes_up() {
    QTemporaryDir dir;
    const fs::path d = make_tree(path_of(dir));
    Window w;
    QVERIFY(w.open_and_scan(d));
    ostrel::MainWindow& win = *w.win;
    show_folders(win);
    SpaceMap* map = map_of(win);
    QCOMPARE(map->layout().top_count, 1u);

    // A double click on the root's tile opens it: its folders and files become the tiles.
    QTest::mouseDClick(map, Qt::LeftButton, Qt::NoModifier, map->tile_centre(0));
    QCOMPARE(map->tree()->path(map->shown()), ostrel::path_text(d.native()));
    QVERIFY(ui(win).map_panel->up_button()->isEnabled());
    const std::optional<std::uint32_t> docs = tile_of(map, d / "Docs");
    QVERIFY(docs);
    QVERIFY(tile_of(map, d / "readme"));

    // A click selects; Enter opens the selected folder. The click lands on the folder's own
    // frame, left of what it holds.
    const MapTile& docs_tile = map->layout().tiles[*docs];
    QTest::mouseClick(map, Qt::LeftButton, Qt::NoModifier,
                      QPoint(static_cast<int>(std::ceil(docs_tile.x)),
                             static_cast<int>(docs_tile.y + docs_tile.h / 2)));
    QCOMPARE(map->selected_tile(), docs);
    QTest::keyClick(map, Qt::Key_Return);
    QCOMPARE(map->tree()->path(map->shown()), ostrel::path_text((d / "Docs").native()));
    QVERIFY(tile_of(map, d / "Docs" / "old"));
    QCOMPARE(ui(win).map_panel->findChild<QLabel*>("map_where")->text(),
             ostrel::ltr_path(q(d / "Docs")));

    // A double click on a file opens the folder of the shown level that holds it.
    const std::optional<std::uint32_t> notes = tile_of(map, d / "Docs" / "old" / "notes.txt");
    QVERIFY(notes);
    QTest::mouseDClick(map, Qt::LeftButton, Qt::NoModifier, map->tile_centre(*notes));
    QCOMPARE(map->tree()->path(map->shown()), ostrel::path_text((d / "Docs" / "old").native()));

    // Backspace, Alt+Up and the Up button each go one level up, and the folder left is selected.
    QTest::keyClick(map, Qt::Key_Backspace);
    QCOMPARE(map->tree()->path(map->shown()), ostrel::path_text((d / "Docs").native()));
    QCOMPARE(map->selected_tile(), tile_of(map, d / "Docs" / "old"));
    QTest::keyClick(map, Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(map->tree()->path(map->shown()), ostrel::path_text(d.native()));
    w.click(ui(win).map_panel->up_button());
    QCOMPARE(map->shown(), SpaceTree::TOP);
    QVERIFY(!ui(win).map_panel->up_button()->isEnabled());
    QVERIFY(!map->up());
}

void WindowMapTest::arrows_move_between_tiles_and_say_the_selection() {
    QTemporaryDir dir;
    const fs::path d = make_tree(path_of(dir));
    Window w;
    QVERIFY(w.open_and_scan(d));
    ostrel::MainWindow& win = *w.win;
    show_folders(win);
    SpaceMap* map = map_of(win);
    QVERIFY(map->open_path(d.native()));
    map->setFocus();
    QVERIFY(map->focusPolicy() & Qt::TabFocus);
    // The first arrow selects the largest tile; each arrow then goes to a neighbour of the
    // shown level, and the selection is the map's accessible description.
    QTest::keyClick(map, Qt::Key_Right);
    QCOMPARE(map->selected_tile(), std::optional<std::uint32_t>(0));
    const std::uint32_t first = 0;
    const QString described = map->accessibleDescription();
    QVERIFY(described.contains(QStringLiteral("Videos")) ||
            described.contains(QStringLiteral("Backup")));
    QVERIFY(described.contains(ostrel::H(300000)));
    QCOMPARE(ui(win).map_panel->selection_line()->text(), ostrel::ltr_path(map->tile_path(first)) +
                                                              QStringLiteral("  \u2014  ") +
                                                              ostrel::H(300000));
    QSet<std::uint32_t> visited{first};
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Up, Qt::Key_Right,
                        Qt::Key_Down, Qt::Key_Right}) {
        QTest::keyClick(map, key);
        QVERIFY(map->selected_tile());
        QVERIFY(*map->selected_tile() < map->layout().top_count);
        visited.insert(*map->selected_tile());
        QCOMPARE(map->accessibleDescription(), map->tile_text(*map->selected_tile()));
    }
    QVERIFY(visited.size() >= 3);
}

void WindowMapTest::a_table_row_opens_its_folder() {
    QTemporaryDir dir;
    const fs::path d = make_tree(path_of(dir));
    Window w;
    QVERIFY(w.open_and_scan(d));
    ostrel::MainWindow& win = *w.win;
    show_folders(win);
    SpaceMap* map = map_of(win);
    const QStringList rows = column(ui(win).fold, 0);
    const int pics = static_cast<int>(rows.indexOf(q(d / "Pics")));
    QVERIFY(pics >= 0);
    ui(win).fold->selectRow(pics);
    QCOMPARE(map->tree()->path(map->shown()), ostrel::path_text((d / "Pics").native()));
    QCOMPARE(top_paths(map), (QStringList{q(d / "Pics" / "a.jpg"), q(d / "Pics" / "b.png")}));
    // The root's own row opens the root.
    ui(win).fold->selectRow(static_cast<int>(rows.indexOf(q(d))));
    QCOMPARE(map->tree()->path(map->shown()), ostrel::path_text(d.native()));
}

void WindowMapTest::stripes_and_outlines_follow_groups_and_ticks() {
    QTemporaryDir dir;
    const fs::path d = make_tree(path_of(dir));
    Window w;
    QVERIFY(w.open_and_scan(d));
    ostrel::MainWindow& win = *w.win;
    show_folders(win);
    SpaceMap* map = map_of(win);
    QVERIFY(map->open_path(d.native()));
    // Open each copy's folder in turn: the film's tile fills it, striped; the pictures are not.
    const QColor video = SpaceMap::kind_colour(ostrel::FileKind::video);
    const QColor image = SpaceMap::kind_colour(ostrel::FileKind::image);
    const QColor accent(QString::fromLatin1(ostrel::ACCENT.data()));
    auto film_tile = [&](const char* folder) {
        map->open_path((d / folder).native());
        const std::optional<std::uint32_t> t = tile_of(map, d / folder / "film.mkv");
        return t ? map->layout().tiles[*t] : MapTile{};
    };
    MapTile film = film_tile("Videos");
    QVERIFY(film.w > 40 && film.h > 40);
    QVERIFY(foreign_pixels(map, film, video) > film.w / 10);
    map->open_path((d / "Pics").native());
    const MapTile pic = map->layout().tiles[*tile_of(map, d / "Pics" / "a.jpg")];
    QCOMPARE(foreign_pixels(map, pic, image), 0);
    // Nothing ticked yet: no outline.
    film = film_tile("Videos");
    QVERIFY(pixel(map, {film.x + 1, film.y + film.h / 2}) != accent);

    // Ticking one copy outlines that copy alone; unticking takes the outline away.
    QTreeView* tree = ui(win).tree;
    QModelIndex videos_copy;
    for (int j = 0; j < member_count(tree, 0); ++j) {
        if (row_path(member_row(tree, 0, j)) == q(d / "Videos" / "film.mkv")) {
            videos_copy = member_row(tree, 0, j);
        }
    }
    QVERIFY(videos_copy.isValid());
    set_ticked(videos_copy, true);
    film = film_tile("Videos");
    QCOMPARE(pixel(map, {film.x + 1, film.y + film.h / 2}), accent);
    MapTile other = film_tile("Backup");
    QVERIFY(pixel(map, {other.x + 1, other.y + other.h / 2}) != accent);
    QVERIFY(foreign_pixels(map, other, video) > other.w / 10); // still striped
    set_ticked(videos_copy, false);
    film = film_tile("Videos");
    QVERIFY(pixel(map, {film.x + 1, film.y + film.h / 2}) != accent);

    // A rule ticks through the same path.
    win.auto_select(std::string("newest"));
    const QStringList going = ticked(ui(win).tree);
    QCOMPARE(going.size(), 1);
    const fs::path gone(ostrel::from_qstring(going.front()));
    film = film_tile(gone.parent_path().filename().string().c_str());
    QCOMPARE(pixel(map, {film.x + 1, film.y + film.h / 2}), accent);
}

void WindowMapTest::the_row_menu_acts_on_a_tile() {
    QTemporaryDir dir;
    const fs::path d = make_tree(path_of(dir));
    Window w;
    QVERIFY(w.open_and_scan(d));
    ostrel::MainWindow& win = *w.win;
    show_folders(win);
    SpaceMap* map = map_of(win);
    QVERIFY(map->open_path((d / "Pics").native()));
    const std::optional<std::uint32_t> a = tile_of(map, d / "Pics" / "a.jpg");
    QVERIFY(a);
    std::unique_ptr<QMenu> menu(map->menu_at(map->tile_centre(*a)));
    QVERIFY(menu != nullptr);
    QCOMPARE(map->selected_tile(), a); // the menu's tile is the selected one
    QStringList names;
    for (QAction* action : menu->actions()) {
        names << action->objectName();
    }
    QCOMPARE(names, (QStringList{"menu_show", "menu_open", "menu_copy_path"}));
    QApplication::clipboard()->clear();
    menu->findChild<QAction*>("menu_copy_path")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), q(d / "Pics" / "a.jpg"));
    // Off the tiles there is no menu.
    QVERIFY(map->menu_at(QPoint(-5, -5)) == nullptr);
}

void WindowMapTest::the_tool_tip_says_what_a_tile_is() {
    QTemporaryDir dir;
    const fs::path d = make_tree(path_of(dir));
    Window w;
    QVERIFY(w.open_and_scan(d));
    ostrel::MainWindow& win = *w.win;
    show_folders(win);
    SpaceMap* map = map_of(win);
    QVERIFY(map->open_path((d / "Pics").native()));
    const QString tip = map->tip_at(map->tile_centre(*tile_of(map, d / "Pics" / "b.png")));
    for (const QString& part :
         {QStringLiteral("b.png"), ostrel::H(80000), ostrel::T("kind_image"),
          ostrel::ltr_path(q(d / "Pics")).toHtmlEscaped(), ostrel::T("min_size")}) {
        QVERIFY2(tip.contains(part), qPrintable(part + QStringLiteral(" in ") + tip));
    }
    QVERIFY(map->tip_at(QPoint(-1, -1)).isEmpty());
}

void WindowMapTest::a_rescan_redraws_it() {
    QTemporaryDir dir;
    const fs::path d = make_tree(path_of(dir));
    Window w;
    QVERIFY(w.open_and_scan(d));
    ostrel::MainWindow& win = *w.win;
    show_folders(win);
    SpaceMap* map = map_of(win);
    QVERIFY(map->open_path((d / "Pics").native()));
    QVERIFY(!tile_of(map, d / "Pics" / "c.gif"));
    const QImage before = map->picture().copy();
    write_file(d / "Pics" / "c.gif", bytes_of(150000, 'c'));
    const int done = w.done;
    w.click(ui(win).scan_btn);
    QVERIFY(w.wait_done(done + 1));
    // The folder shown stays shown, with the new file on it.
    QCOMPARE(map->tree()->path(map->shown()), ostrel::path_text((d / "Pics").native()));
    QVERIFY(tile_of(map, d / "Pics" / "c.gif"));
    QVERIFY(map->picture() != before);
    QCOMPARE(map->layout().top_count, 3u);
}

void WindowMapTest::a_move_redraws_it() {
#ifdef _WIN32
    QSKIP("Under Wine no move reaches a Recycle Bin; the moves are checked on POSIX.");
#else
    QTemporaryDir dir;
    const fs::path d = make_tree(path_of(dir));
    Window w;
    QVERIFY(w.open_and_scan(d));
    ostrel::MainWindow& win = *w.win;
    show_folders(win);
    SpaceMap* map = map_of(win);
    win.auto_select(std::string("newest"));
    const QStringList going = ticked(ui(win).tree);
    QCOMPARE(going.size(), 1);
    const fs::path gone(ostrel::from_qstring(going.front()));
    // A folder whose records move up in the list once the copy is gone stays shown, its
    // selected file still selected.
    QVERIFY(map->open_path((d / "Pics").native()));
    map->select_tile(tile_of(map, d / "Pics" / "b.png"));
    ostrel::dialogs::set_next_answer(QMessageBox::Yes);
    w.click(ui(win).rec_btn);
    QTRY_VERIFY(!fs::exists(gone));
    QCOMPARE(map->tree()->path(map->shown()), ostrel::path_text((d / "Pics").native()));
    QCOMPARE(map->selected_tile(), tile_of(map, d / "Pics" / "b.png"));
    QVERIFY(map->selected_tile());
    QVERIFY(map->open_path(d.native()));
    const std::int64_t before = 865000;
    // The moved copy's bytes are gone from the map, and its tile with them; the copy that stays
    // is no longer striped, having no copy left.
    QTRY_COMPARE(map->tree()->node(map->shown()).bytes, before - 300000);
    map->open_path(gone.parent_path().native());
    QVERIFY(!tile_of(map, gone));
    const fs::path kept = gone.parent_path().filename() == "Videos" ? d / "Backup" / "film.mkv"
                                                                    : d / "Videos" / "film.mkv";
    map->open_path(kept.parent_path().native());
    const std::optional<std::uint32_t> stays = tile_of(map, kept);
    QVERIFY(stays);
    QCOMPARE(foreign_pixels(map, map->layout().tiles[*stays],
                            SpaceMap::kind_colour(ostrel::FileKind::video)),
             0);
#endif
}

void WindowMapTest::the_shown_folder_outlives_records_moving_up() {
    // Records as a move leaves them: the first two gone, so that every later record moves up
    // two places under the tree made before.
    Window w;
    w.open(R"({"language": "en"})");
    ostrel::MainWindow& win = *w.win;
    const QString root = native_abs(QStringLiteral("/m"));
    auto record = [&](const char* name, std::int64_t size) {
        return ostrel::FileInfo{
            ostrel::from_qstring(root + QDir::separator() +
                                 QDir::toNativeSeparators(QString::fromLatin1(name))),
            size, 0.0};
    };
    std::vector<ostrel::FileInfo> records = {
        record("Videos/v1.mkv", 500), record("Videos/v2.mkv", 400), record("Pics/p.jpg", 300),
        record("Pics/q.jpg", 200), record("Docs/x.pdf", 100)};
    ui(win).show_results(records, {}, {ostrel::from_qstring(root)});
    show_folders(win);
    SpaceMap* map = map_of(win);
    const ostrel::path_text pics = ostrel::from_qstring(root + QDir::separator() + "Pics");
    QVERIFY(map->open_path(pics));
    map->select_tile(0);
    const QString selected = map->tile_path(0);
    records.erase(records.begin(), records.begin() + 2);
    ui(win).show_results(records, {});
    QCOMPARE(map->tree()->path(map->shown()), pics);
    QVERIFY(map->selected_tile());
    QCOMPARE(map->tile_path(*map->selected_tile()), selected);
}

void WindowMapTest::language_and_theme_changes_redraw_it() {
    QTemporaryDir dir;
    const fs::path d = make_tree(path_of(dir));
    Window w;
    QVERIFY(w.open_and_scan(d));
    ostrel::MainWindow& win = *w.win;
    show_folders(win);
    SpaceMap* map = map_of(win);
    QVERIFY(map->open_path(d.native()));
    // The ground between tiles follows the theme; the kinds keep their colours.
    const QColor dark_ground(QString::fromLatin1(ostrel::MAP_BAND_DARK.data()));
    const QColor light_ground(QString::fromLatin1(ostrel::MAP_BAND_LIGHT.data()));
    const bool dark = ui(win).settings.theme() == "dark";
    auto band_colour = [&] {
        // The frame of the first folder tile of the shown level.
        for (std::uint32_t t = 0; t < map->layout().top_count; ++t) {
            const MapTile& tile = map->layout().tiles[t];
            if (!map->tree()->is_file(tile.node) && (tile.flags & ostrel::TILE_REST) == 0) {
                // Inside its name band, before the name begins.
                return pixel(map, {tile.x + 2.5, tile.y + 3.5});
            }
        }
        return QColor();
    };
    QCOMPARE(band_colour(), dark ? dark_ground : light_ground);
    ui(win).theme->setCurrentIndex(dark ? 1 : 0);
    QApplication::processEvents();
    QCOMPARE(map_of(win), map);
    QCOMPARE(band_colour(), dark ? light_ground : dark_ground);

    // A new language builds the window anew: the map comes back on the results, its texts in
    // that language; Arabic mirrors it, the largest tile at the top right.
    ui(win).lang->setCurrentIndex(ui(win).lang->findData(QStringLiteral("fr")));
    QApplication::processEvents();
    show_folders(win);
    map = map_of(win);
    QVERIFY(map != nullptr);
    QCOMPARE(ui(win).map_panel->up_button()->text(), QString::fromUtf8("Niveau supérieur"));
    QVERIFY(ui(win).map_panel->legend()[0]->text().startsWith(QString::fromUtf8("Vidéos : ")));
    QCOMPARE(top_paths(map), QStringList{q(d)});
    ui(win).lang->setCurrentIndex(ui(win).lang->findData(QStringLiteral("ar")));
    QApplication::processEvents();
    show_folders(win);
    map = map_of(win);
    QVERIFY(map->open_path(d.native()));
    QCOMPARE(map->layoutDirection(), Qt::RightToLeft);
    const MapTile& largest = map->layout().tiles[0];
    QCOMPARE(qRound(largest.x + largest.w), map->width());
    QCOMPARE(largest.y, 0.0F);
    QCOMPARE(ui(win).map_panel->up_button()->text(), QString::fromUtf8("مستوى لفوق"));
}

void WindowMapTest::folder_rows_open_into_subfolders() {
    QTemporaryDir dir;
    const fs::path d = make_tree(path_of(dir));
    Window w;
    QVERIFY(w.open_and_scan(d));
    ostrel::MainWindow& win = *w.win;
    show_folders(win);
    QTableWidget* fold = ui(win).fold;
    const QStringList top = column(fold, 0);
    QCOMPARE(fold->rowCount(), 5); // the root's own files, Videos, Backup, Pics, Docs
    const int docs = static_cast<int>(top.indexOf(q(d / "Docs")));
    QVERIFY(docs >= 0);
    // Only folders with subfolders open; a top row's bar is its share of everything.
    QVERIFY(fold->item(docs, 0)->data(ostrel::KIDS_ROLE).toBool());
    QVERIFY(!fold->item(top.indexOf(q(d / "Pics")), 0)->data(ostrel::KIDS_ROLE).toBool());
    QCOMPARE(fold->item(docs, 3)->data(ostrel::SHARE_ROLE).toDouble(), 80000.0 / 865000.0);

    // Opened, Docs holds "old" (20 KB of its 80 KB) one level in, right below it.
    win.toggle_folder_row(docs);
    QCOMPARE(fold->rowCount(), 6);
    QCOMPARE(fold->item(docs + 1, 0)->text(), QStringLiteral("old"));
    QCOMPARE(fold->item(docs + 1, 0)->data(Qt::UserRole).toString(), q(d / "Docs" / "old"));
    QCOMPARE(fold->item(docs + 1, 0)->data(ostrel::LEVEL_ROLE).toInt(), 1);
    QCOMPARE(fold->item(docs + 1, 1)->text(), ostrel::H(20000));
    QCOMPARE(fold->item(docs + 1, 2)->text(), QStringLiteral("1"));
    QCOMPARE(fold->item(docs + 1, 3)->text(), QString(QChar(0x200E)) + QStringLiteral("25.0%"));
    QCOMPARE(fold->item(docs + 1, 3)->data(ostrel::SHARE_ROLE).toDouble(), 0.25);
    // A subfolder's row opens the map on it too.
    fold->selectRow(docs + 1);
    QCOMPARE(map_of(win)->tree()->path(map_of(win)->shown()),
             ostrel::path_text((d / "Docs" / "old").native()));
    // Closed again, and by the keyboard: the arrow that points the way the text reads opens.
    win.toggle_folder_row(docs);
    QCOMPARE(column(fold, 0), top);
    fold->setCurrentCell(docs, 0);
    fold->setFocus();
    QTest::keyClick(fold, Qt::Key_Right);
    QCOMPARE(fold->rowCount(), 6);
    QTest::keyClick(fold, Qt::Key_Left);
    QCOMPARE(fold->rowCount(), 5);
    // A click on the row's arrow opens it, a click beside the arrow does not.
    const QRect cell = fold->visualRect(fold->model()->index(docs, 0));
    QTest::mouseClick(fold->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(cell.left() + 3 * ostrel::FolderRowDelegate::STEP, cell.center().y()));
    QCOMPARE(fold->rowCount(), 5);
    QTest::mouseClick(fold->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(cell.left() + ostrel::FolderRowDelegate::STEP / 2, cell.center().y()));
    QCOMPARE(fold->rowCount(), 6);
    QTest::mouseClick(fold->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(cell.left() + ostrel::FolderRowDelegate::STEP / 2, cell.center().y()));
    QCOMPARE(fold->rowCount(), 5);
    // A double click on the arrow is two clicks on it; only one on the row's text opens the
    // folder in the file manager.
    launched.clear();
    QTest::mouseDClick(
        fold->viewport(), Qt::LeftButton, Qt::NoModifier,
        QPoint(cell.left() + ostrel::FolderRowDelegate::STEP / 2, cell.center().y()));
    QCOMPARE(launched, QStringList());
    QTest::mouseDClick(
        fold->viewport(), Qt::LeftButton, Qt::NoModifier,
        QPoint(cell.left() + 3 * ostrel::FolderRowDelegate::STEP, cell.center().y()));
    QCOMPARE(launched.size(), 1);
    QVERIFY(launched.front().endsWith(q(d / "Docs")));
    if (fold->rowCount() != 5) {
        win.toggle_folder_row(docs);
    }
    QCOMPARE(fold->rowCount(), 5);
    // A sort closes what is open, so that no subfolder row is sorted away from its folder.
    win.toggle_folder_row(docs);
    win.sort_table(fold, 1);
    QCOMPARE(fold->rowCount(), 5);
    // The rows at each depth stay as the fill wrote them.
    ui(win).depth->setValue(2);
    QCOMPARE(fold->item(0, 0)->data(ostrel::LEVEL_ROLE).toInt(), 0);
    const QStringList deeper = column(fold, 0);
    QVERIFY(deeper.contains(q(d / "Docs" / "old")));
}

QTEST_MAIN(WindowMapTest)
#include "window_map_test.moc"
