// Protected folders listed through a link. The folder list holds "data" and "home/Photos", the
// second a link to data/photos: the walk takes that folder once, under data/photos, so the mark
// on home/Photos must follow it there, whether it was set before the scan or after.
#include "core/keep.h"
#include "core/types.h"
#include "gui/qpath.h"
#include "gui/tag_delegate.h"
#include "window_fixture_posix.h"

#include <QListWidget>
#include <QTreeView>

using namespace fixture;

class WindowLinkedMarksTest : public QObject {
    Q_OBJECT

private slots:
    void protected_mark_follows_the_path_the_walk_took();
};

void WindowLinkedMarksTest::protected_mark_follows_the_path_the_walk_took() {
    QTemporaryDir tmp;
    const fs::path top = path_of(tmp);
    const fs::path photo = top / "data" / "photos" / "img.jpg";
    const fs::path copy = top / "data" / "copies" / "img.jpg";
    write_file(photo, std::string(3000, 'p'));
    write_file(copy, std::string(3000, 'p'));
    // The copy is the older: "the oldest" would keep it and tick the photo were the photo not
    // known to be protected.
    QCOMPARE(set_mtime(copy, 1000.0), 0);
    QCOMPARE(set_mtime(photo, 2000.0), 0);
    fs::create_directories(top / "home");
    fs::create_directory_symlink(top / "data" / "photos", top / "home" / "Photos");

    for (const bool marked_first : {true, false}) {
        const char* when = marked_first ? "marked before the scan" : "marked after the scan";
        Window w;
        w.open(R"({"language": "en", "min_mb": 0})");
        auto& win = *w.win;
        win.add_root(q(top / "data"));
        win.add_root(q(top / "home" / "Photos"));
        if (marked_first) {
            win.set_mark(1, "protected");
        }
        w.click(ui(win).scan_btn);
        QVERIFY2(w.wait_done(), when);
        if (!marked_first) {
            win.set_mark(1, "protected");
        }
        QCOMPARE(ui(win).groups.size(), std::size_t{1});
        QCOMPARE(member_count(ui(win).tree, 0), 2);
        for (int j = 0; j < 2; ++j) {
            const QModelIndex row = member_row(ui(win).tree, 0, j, 1);
            const bool guarded = row_path(row) == q(photo);
            QVERIFY2(row.data(ostrel::TAG_ROLE).toString() == (guarded ? "protected" : ""), when);
        }

        win.auto_select(std::string("oldest"));
        QVERIFY2(ticked(ui(win).tree) == QStringList{q(copy)}, when);
        win.auto_select(std::nullopt);
        win.folder_action(native(photo.parent_path()), ostrel::FolderAction::tick_here);
        QVERIFY2(ticked(ui(win).tree).isEmpty(), when);
    }
}

QTEST_MAIN(WindowLinkedMarksTest)
#include "window_linked_marks_test.moc"
