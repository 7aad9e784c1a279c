// Faults on purpose under the window: settings saves that the disk refuses, a trash that refuses
// one file of a list, and links where the window writes. None may lose what was there or report
// as done what was not done.
//
// The obstacles are real ones that hold for root too (an immutable folder, a read-only mount, a
// full file system, an immutable file); where the machine can't make one, the case is skipped
// with the reason.
#include "core/types.h"
#include "gui/bidi.h"
#include "gui/dialogs.h"
#include "gui/qpath.h"
#include "gui/text.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace fixture;
using ostrel::FileInfo;
using ostrel::path_text;
using ostrel::T;

namespace {

// Sets or clears the immutable attribute, which stops even root from renaming, replacing or
// creating entries. The error text when the file system or our privileges don't allow it.
std::optional<std::string> set_immutable(const fs::path& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    int flags = 0;
    std::optional<std::string> error;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        error = std::strerror(errno);
    } else {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
            error = std::strerror(errno);
        }
    }
    ::close(fd);
    return error;
}

// One way to make a folder refuse writes, put in place and taken away again.
struct Obstacle {
    const char* name;
    std::function<std::optional<std::string>(const fs::path&)> raise;
    std::function<void(const fs::path&)> lower;
};

const Obstacle OBSTACLES[] = {
    {"immutable folder", [](const fs::path& dir) { return set_immutable(dir, true); },
     [](const fs::path& dir) { set_immutable(dir, false); }},
    {"read-only mount",
     [](const fs::path& dir) -> std::optional<std::string> {
         if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
             return std::strerror(errno);
         }
         if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
             0) {
             const std::string error = std::strerror(errno);
             ::umount2(dir.c_str(), MNT_DETACH);
             return error;
         }
         return std::nullopt;
     },
     [](const fs::path& dir) { ::umount2(dir.c_str(), MNT_DETACH); }},
};

} // namespace

class WindowFaultsPosixTest : public QObject {
    Q_OBJECT
    PrivateTrash sandbox;

private slots:
    void initTestCase() { sandbox.start(); }
    void cleanupTestCase() { QCOMPARE(sandbox.unexpected_boxes, 0); }

    void save_onto_a_read_only_folder_keeps_the_former_file();
    void save_onto_a_full_disk_keeps_the_former_file();
    void trash_refuses_one_file_in_the_middle();
    void links_and_private_files_where_the_window_writes();
};

void WindowFaultsPosixTest::save_onto_a_read_only_folder_keeps_the_former_file() {
    int raised = 0;
    QStringList skipped;
    for (const Obstacle& obstacle : OBSTACLES) {
        Window w;
        w.open(R"({"language": "en", "theme": "dark", "roots": ["/first"], "min_mb": 2})");
        auto& win = *w.win;
        const fs::path dir = w.settings_file().parent_path();
        const std::string before = read_all(w.settings_file());
        if (auto error = obstacle.raise(dir)) {
            skipped << QString("%1: %2").arg(obstacle.name, QString::fromStdString(*error));
            continue;
        }
        ++raised;
        // Each change the user makes tries a save; none may touch the file or stop the window.
        win.add_root("/second");
        ui(win).theme->setCurrentIndex(ui(win).theme->findData("light"));
        ui(win).minmb->setValue(3);
        win.remove_folder();
        const std::string during = read_all(w.settings_file());
        const std::vector<std::string> left = entries(dir);
        obstacle.lower(dir);
        QVERIFY2(during == before, obstacle.name);
        QCOMPARE(left, std::vector<std::string>{"settings.json"});
        QCOMPARE(ui(win).roots->count(), 2);
        QCOMPARE(dumped(ui(win).settings.map["theme"]), QString(R"("light")"));

        // Once the folder takes writes again, the next save writes the whole current state.
        win.add_root("/third");
        const std::string after = read_all(w.settings_file());
        QVERIFY(whole(after));
        QCOMPARE(dumped(w.saved()["roots"]), QString(R"(["/first","/second","/third"])"));
        QCOMPARE(dumped(w.saved()["theme"]), QString(R"("light")"));
        QCOMPARE(dumped(w.saved()["min_mb"]), QString("3.0"));
    }
    if (raised == 0) {
        QSKIP(qPrintable("no read-only obstacle here: " + skipped.join("; ")));
    }
    for (const QString& s : skipped) {
        qInfo("skipped %s", qPrintable(s));
    }
}

void WindowFaultsPosixTest::save_onto_a_full_disk_keeps_the_former_file() {
    Window w;
    const fs::path dir = w.settings_file().parent_path();
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
        QSKIP(qPrintable(QString("no small tmpfs to fill: ") + std::strerror(errno)));
    }
    struct Unmount {
        fs::path dir;
        ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
    } unmount{dir};

    w.open(R"({"language": "en", "theme": "dark", "roots": ["/first"], "min_mb": 2})");
    auto& win = *w.win;
    const std::string before = read_all(w.settings_file());
    // Fill every block that is left.
    {
        const int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        QCOMPARE(errno, ENOSPC);
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }

    win.add_root(q(fs::path("/second") / std::string(3000, 'n')));
    ui(win).theme->setCurrentIndex(ui(win).theme->findData("light"));
    QVERIFY(read_all(w.settings_file()) == before);
    QCOMPARE(entries(dir), (std::vector<std::string>{"filler", "settings.json"}));
    QCOMPARE(ui(win).roots->count(), 2);

    fs::remove(dir / "filler");
    win.add_root("/third");
    QVERIFY(whole(read_all(w.settings_file())));
    QCOMPARE(w.saved()["roots"].size(), std::size_t{3});
    QCOMPARE(dumped(w.saved()["theme"]), QString(R"("light")"));
}

void WindowFaultsPosixTest::trash_refuses_one_file_in_the_middle() {
    QTemporaryDir tmp;
    const fs::path root = fs::path(tmp.path().toStdString()) / "scan";
    const std::string copy(5000, 'x');
    for (const char* name : {"a/one", "b/two", "c/three", "keep"}) {
        write_file(root / name, copy);
    }
    write_file(root / "big", std::string(9000, 'z'));
    Window w;
    QVERIFY(w.open_and_scan(root));
    auto& win = *w.win;
    QCOMPARE(ui(win).groups.size(), std::size_t{1});

    win.auto_select(std::string("shortest")); // keeps "keep"
    const std::vector<path_text> paths = win.selected_paths();
    QCOMPARE(paths.size(), std::size_t{3});
    const path_text refused = paths[1];
    if (auto error = set_immutable(refused, true)) {
        QSKIP(qPrintable(QString("can't make a file immutable here: ") + error->c_str()));
    }
    struct Lift {
        path_text path;
        ~Lift() { set_immutable(path, false); }
    } lift{refused};

    ostrel::dialogs::set_next_answer(QMessageBox::Yes);
    w.click(ui(win).rec_btn);
    // Only the two moved files are counted; a second line counts the failure.
    QCOMPARE(ui(win).status->text(), T("recycled", {{"n", 2LL}, {"size", ostrel::human(10000)}}) +
                                         "\n" + T("failed_n", {{"n", 1LL}}));
    QVERIFY(fs::exists(refused));
    QVERIFY(read_all(refused) == copy);
    for (const path_text& p : {paths[0], paths[2]}) {
        QVERIFY(!fs::exists(p));
        QVERIFY(read_all(sandbox.trash / "files" / fs::path(p).filename()) == copy);
    }
    // The row says why in the window's language, not in the system's English.
    QString tip;
    for (int j = 0; j < member_count(ui(win).tree, 0); ++j) {
        const QModelIndex row = member_row(ui(win).tree, 0, j);
        if (row_path(row) == ostrel::to_qstring(refused)) {
            tip = row.data(Qt::ToolTipRole).toString();
        }
    }
    QCOMPARE(tip, T("not_moved", {{"r", std::string("no permission")}}));
    // Nothing of the refused file reached the trash, not even a copy or a note.
    QCOMPARE(entries(sandbox.trash / "files"),
             (std::vector<std::string>{fs::path(paths[0]).filename().string(),
                                       fs::path(paths[2]).filename().string()}));
    QCOMPARE(entries(sandbox.trash / "info").size(), std::size_t{2});
    // Still listed, in its group and in the largest files, so it can be tried again.
    QCOMPARE(ui(win).groups.size(), std::size_t{1});
    QCOMPARE(ui(win).groups[0].size(), std::size_t{2});
    QCOMPARE(group_rows(ui(win).tree), 1);
    QCOMPARE(ui(win).big->rowCount(), 3);
    bool listed = false;
    for (int row = 0; row < ui(win).big->rowCount(); ++row) {
        listed |=
            ui(win).big->item(row, 0)->data(Qt::UserRole).toString() == ostrel::to_qstring(refused);
    }
    QVERIFY(listed);

    // Tried again from the largest-files tab, alone: every move failed.
    for (int row = 0; row < ui(win).big->rowCount(); ++row) {
        if (ui(win).big->item(row, 0)->data(Qt::UserRole).toString() ==
            ostrel::to_qstring(refused)) {
            ui(win).big->selectionModel()->select(ui(win).big->model()->index(row, 0),
                                                  QItemSelectionModel::Select |
                                                      QItemSelectionModel::Rows);
        }
    }
    ostrel::dialogs::set_next_answer(QMessageBox::Yes);
    win.recycle_big();
    QCOMPARE(ui(win).status->text(), T("recycled", {{"n", 0LL}, {"size", ostrel::human(0)}}) +
                                         "\n" + T("failed_n", {{"n", 1LL}}));
    QVERIFY(read_all(refused) == copy);
    QCOMPARE(ui(win).big->rowCount(), 3);
    QCOMPARE(ui(win).files.size(), std::size_t{3});
}

// A settings file or a chosen export name that is a link is left as it is, with its target, and
// the status line says why nothing was saved; a private export file stays private.
void WindowFaultsPosixTest::links_and_private_files_where_the_window_writes() {
    QTemporaryDir tmp;
    const fs::path dir = fs::path(tmp.path().toStdString());
    write_file(dir / "target.json", R"({"language": "en", "theme": "light"})");
    Window w;
    fs::create_directories(w.settings_file().parent_path());
    fs::create_symlink(dir / "target.json", w.settings_file());
    w.open();
    auto& win = *w.win;
    QCOMPARE(dumped(ui(win).settings.map["theme"]), QString(R"("dark")")); // not read through
    ui(win).theme->setCurrentIndex(ui(win).theme->findData("light"));
    const QString link_text = ostrel::ltr_path(ostrel::to_qstring(w.settings_file().native()));
    QCOMPARE(ui(win).status->text(), T("link_refused", {{"p", link_text.toStdString()}}));
    win.add_root("/added");
    QCOMPARE(ui(win).status->text(), T("link_refused", {{"p", link_text.toStdString()}}));
    QVERIFY(fs::is_symlink(w.settings_file()));
    QCOMPARE(read_all(dir / "target.json"), std::string(R"({"language": "en", "theme": "light"})"));

    ui(win).show_groups(
        {{{ostrel::from_qstring("/d/a"), 7, 0.0}, {ostrel::from_qstring("/d/b"), 7, 0.0}}});
    const fs::path link = dir / "link.csv";
    fs::create_symlink(dir / "target.json", link);
    const QString chosen = QString::fromStdString(link.string());
    ostrel::dialogs::set_next_file_name(chosen);
    win.export_csv();
    QCOMPARE(ui(win).status->text(),
             T("link_refused", {{"p", ostrel::ltr_path(chosen).toStdString()}}));
    QVERIFY(fs::is_symlink(link));
    QCOMPARE(read_all(dir / "target.json"), std::string(R"({"language": "en", "theme": "light"})"));

    const fs::path private_csv = dir / "private.csv";
    write_file(private_csv, "earlier");
    QCOMPARE(::chmod(private_csv.c_str(), 0600), 0);
    const QString chosen_private = QString::fromStdString(private_csv.string());
    ostrel::dialogs::set_next_file_name(chosen_private);
    win.export_csv();
    QCOMPARE(ui(win).status->text(),
             T("exported", {{"p", ostrel::ltr_path(chosen_private).toStdString()}}));
    QVERIFY(read_all(private_csv).rfind("\xEF\xBB\xBFgroup,", 0) == 0);
    QCOMPARE(fs::status(private_csv).permissions() & fs::perms::all,
             fs::perms::owner_read | fs::perms::owner_write);
}

QTEST_MAIN(WindowFaultsPosixTest)
#include "window_faults_posix_test.moc"
