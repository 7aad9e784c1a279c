// The folder list (drops, picker, removal), the settings it saves, and scans run from the window.
#include "core/duplicates.h"
#include "gui/bidi.h"
#include "gui/compare_progress.h"
#include "gui/dialogs.h"
#include "gui/status_line.h"
#include "gui/tag_delegate.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTreeView>
#include <QUrl>
#include <numeric>
#include <thread>

using namespace fixture;

namespace {

QStringList listed(const ostrel::MainWindow& w) {
    QStringList out;
    for (int i = 0; i < ui(w).roots->count(); ++i) {
        out << ui(w).roots->item(i)->text();
    }
    return out;
}

// Delivers a drop of these local paths to the window, as a file manager would.
void drop(ostrel::MainWindow& w, const std::vector<fs::path>& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const fs::path& p : paths) {
        urls << QUrl::fromLocalFile(q(p));
    }
    data.setUrls(urls);
    const QPoint at = w.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &enter);
    QVERIFY(enter.isAccepted());
    // While the drag is over the window, the folder list shows it can take it.
    QCOMPARE(ui(w).roots->property("dropping").toBool(), true);
    QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
    QCOMPARE(ui(w).roots->property("dropping").toBool(), false);
}

ostrel::json roots_of(const Window& w) {
    return w.saved()["roots"];
}

// Replaces the settings file with a marker, so a later save shows up.
void mark(const Window& w) {
    write_file(w.settings_file(), R"({"marker": true})");
}

// Writes two equal files into `root` and scans it, so the window holds one group.
bool scan_two_copies(Window& w, const fs::path& root) {
    write_file(root / "a.bin", std::string(5000, 'a'));
    write_file(root / "b.bin", std::string(5000, 'a'));
    return w.scan(root);
}

} // namespace

class WindowScanTest : public QObject {
    Q_OBJECT
private slots:
    void drag_without_urls_is_refused();
    void drops();
    void add_root_normalises_the_text_data();
    void add_root_normalises_the_text();
    void add_root_compares_exact_texts();
    void folder_picker();
    void remove_folder();
    void long_marked_list();
    void scan_with_empty_list();
    void scan_summary();
    void scan_progress_names_the_folder();
    void scan_that_finds_nothing();
    void unread_folders_are_counted();
    void unread_folders_are_named_in_the_tip();
    void stop_during_walk();
    void failures_and_cancellation();
    void compare_words();
    void time_left_from_a_smoothed_pace();
    void compare_of_large_files_by_bytes();
    void cache_box_keeps_or_deletes_the_cache();
};

void WindowScanTest::drag_without_urls_is_refused() {
    Window w;
    w.open();
    QMimeData data;
    data.setText("/tmp");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(w.win.get(), &enter);
    QVERIFY(!enter.isAccepted());
    QCOMPARE(ui(*w.win).roots->property("dropping").toBool(), false);

    // A drag that could land and then leaves: the list looks as before.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp"))});
    QDragEnterEvent over(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.win.get(), &over);
    QCOMPARE(ui(*w.win).roots->property("dropping").toBool(), true);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(w.win.get(), &leave);
    QCOMPARE(ui(*w.win).roots->property("dropping").toBool(), false);
}

void WindowScanTest::drops() {
    Window w;
    w.open();
    auto& win = *w.win;
    QTemporaryDir tree;
    const fs::path root = path_of(tree);
    fs::create_directories(root / "one");
    fs::create_directories(root / "two");
    write_file(root / "file.txt", "x");
    // Under Wine a program can't make a folder link; the link's part is then left out.
    std::error_code no_link;
    fs::create_directory_symlink(root / "two", root / "link", no_link);

    // Folders in drop order; the file and a missing path are skipped.
    drop(win, {root / "one", root / "file.txt", root / "gone", root / "two"});
    QCOMPARE(listed(win), (QStringList{q(root / "one"), q(root / "two")}));
    QCOMPARE(dumped(roots_of(w)),
             dumped(ostrel::json{q(root / "one").toStdString(), q(root / "two").toStdString()}));
    QCOMPARE(w.saved()["min_mb"].dump(), std::string("1.0"));

    // A save after each addition: with the file replaced in between, the second one shows.
    int count = 2;
    if (!no_link) {
        mark(w);
        drop(win, {root / "link"});
        QCOMPARE(listed(win).size(), ++count);
        QCOMPARE(roots_of(w).size(), std::size_t(count));
    } else {
        qInfo("no folder link here: %s", no_link.message().c_str());
    }

    // An already listed folder: no second entry and no save.
    mark(w);
    drop(win, {root / "one"});
    QCOMPARE(listed(win).size(), count);
    QCOMPARE(dumped(w.saved()), dumped(ostrel::json{{"marker", true}}));

    // Nothing droppable at all.
    drop(win, {root / "file.txt"});
    QCOMPARE(listed(win).size(), count);
    QCOMPARE(dumped(w.saved()), dumped(ostrel::json{{"marker", true}}));
}

void WindowScanTest::add_root_normalises_the_text_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("listed");
    QTest::newRow("trailing separator") << "/srv/data/"
                                        << "/srv/data";
    QTest::newRow("runs and dots") << "/srv//data/./x/../y"
                                   << "/srv/data/y";
    QTest::newRow("no climbing above root") << "/../../srv"
                                            << "/srv";
    QTest::newRow("root") << "/"
                          << "/";
    QTest::newRow("root with runs") << "///"
                                    << "/";
    QTest::newRow("letter case kept") << "/Srv/Data"
                                      << "/Srv/Data";
    QTest::newRow("not looked up") << "/no/such/folder/.."
                                   << "/no/such";
}

void WindowScanTest::add_root_normalises_the_text() {
    QFETCH(QString, given);
    QFETCH(QString, listed);
    Window w;
    w.open();
    w.win->add_root(given);
    // Written POSIX style; Windows lists the same path with its own separators.
    listed = QDir::toNativeSeparators(listed);
    QCOMPARE(::listed(*w.win), QStringList{listed});
    QCOMPARE(dumped(roots_of(w)), dumped(ostrel::json{listed.toStdString()}));
}

void WindowScanTest::add_root_compares_exact_texts() {
    Window w;
    w.open(R"({"roots": ["/srv/data/"]})");
    auto& win = *w.win;
    win.add_root("/srv/data"); // differs from the stored, unnormalised form
    win.add_root("/srv/DATA");
    win.add_root("/srv/data/.");
    const QString data = QDir::toNativeSeparators("/srv/data");
    const QString upper = QDir::toNativeSeparators("/srv/DATA");
    QCOMPARE(listed(win), (QStringList{"/srv/data/", data, upper}));
    QCOMPARE(dumped(roots_of(w)),
             dumped(ostrel::json{"/srv/data/", data.toStdString(), upper.toStdString()}));
}

void WindowScanTest::folder_picker() {
    Window w;
    w.open();
    auto& win = *w.win;
    auto* add = win.findChild<QPushButton*>("add_btn");
    ostrel::dialogs::set_next_directory(QString()); // cancelled
    w.click(add);
    QCOMPARE(ui(win).roots->count(), 0);
    QVERIFY(!fs::exists(w.settings_file()));

    ostrel::dialogs::set_next_directory("/srv/picked/");
    w.click(add);
    const QString picked = QDir::toNativeSeparators("/srv/picked");
    QCOMPARE(listed(win), QStringList{picked});
    QCOMPARE(dumped(roots_of(w)), dumped(ostrel::json{picked.toStdString()}));
}

void WindowScanTest::remove_folder() {
    Window w;
    w.open(R"({"roots": ["/a", "/b", "/c"]})");
    auto& win = *w.win;
    auto* remove = win.findChild<QPushButton*>("remove_btn");

    // Nothing selected: the list stays, but the settings are saved with the spin box value.
    mark(w);
    ui(win).minmb->setValue(2.5);
    QCOMPARE(dumped(w.saved()),
             dumped(ostrel::json{{"marker", true}})); // the spin box alone saves nothing
    w.click(remove);
    QCOMPARE(listed(win), (QStringList{"/a", "/b", "/c"}));
    QCOMPARE(dumped(w.saved()["min_mb"]), dumped(ostrel::json(2.5)));
    QCOMPARE(dumped(roots_of(w)), dumped(ostrel::json{"/a", "/b", "/c"}));

    ui(win).roots->setCurrentRow(1);
    w.click(remove);
    QCOMPARE(listed(win), (QStringList{"/a", "/c"}));
    QCOMPARE(dumped(roots_of(w)), dumped(ostrel::json{"/a", "/c"}));
}

// 20,000 listed folders with marks, the way a long list is read, shown, saved, cut and added
// to. Marks written by hand that name no listed folder stay ahead of the listed ones, in the
// file's order; a listed folder's marks follow the list's order, whatever the file's was; a
// folder marked both ways shows (and keeps) excluded alone.
void WindowScanTest::long_marked_list() {
    constexpr int COUNT = 20000;
    auto folder = [](int i) {
        return native_abs(QStringLiteral("/srv/f%1").arg(i, 5, 10, QLatin1Char('0')));
    };
    auto mark_of = [](int i) {
        return i % 5 == 0   ? QStringLiteral("excluded")
               : i % 3 == 0 ? QStringLiteral("protected")
                            : QString();
    };
    const QString long_path = native_abs("/srv/long/" + QString(300, 'n'));
    QStringList roots;
    for (int i = 0; i < COUNT; ++i) {
        roots << (i == COUNT / 2 ? long_path : folder(i));
    }
    const std::vector<std::string> by_hand{native_abs("/old/b").toStdString(),
                                           native_abs("/old/a").toStdString()};
    ostrel::json file = {{"language", "en"}, {"roots", ostrel::json::array()}, {"min_mb", 1}};
    ostrel::json guarded = by_hand;
    ostrel::json skipped = ostrel::json::array({by_hand[1]});
    for (int i = 0; i < COUNT; ++i) {
        file["roots"].push_back(roots[i].toStdString());
    }
    // In the file's order, the reverse of the list's, with a repeat.
    for (int i = COUNT - 1; i >= 0; --i) {
        if (i % 3 == 0) {
            guarded.push_back(roots[i].toStdString());
        }
        if (i % 5 == 0) {
            skipped.push_back(roots[i].toStdString());
        }
    }
    guarded.push_back(roots[3].toStdString());
    file["protected"] = guarded;
    file["excluded"] = skipped;

    Window w;
    w.open(ostrel::dump_settings(file));
    auto& win = *w.win;
    QCOMPARE(listed(win), roots);
    auto shown_marks = [&] {
        QStringList out;
        for (int i = 0; i < ui(win).roots->count(); ++i) {
            out << ui(win).roots->item(i)->data(ostrel::MARK_ROLE).toString();
        }
        return out;
    };
    QStringList marks;
    for (int i = 0; i < COUNT; ++i) {
        marks << mark_of(i);
    }
    QCOMPARE(shown_marks(), marks);
    // Every row is measured, so a long path far down the list still widens it.
    const QModelIndex last = ui(win).roots->model()->index(COUNT - 1, 0);
    QTRY_VERIFY_WITH_TIMEOUT(ui(win).roots->visualRect(last).isValid(), 20000);
    QVERIFY(ui(win).roots->horizontalScrollBar()->maximum() > 0);

    // What the file should say of the list `rows`, each row i with mark_of(i), followed by the
    // unmarked folders `added`.
    auto expect_saved = [&](const std::vector<int>& rows, const QStringList& added) {
        const ostrel::json saved = w.saved();
        ostrel::json want_roots = ostrel::json::array();
        ostrel::json want_guarded = by_hand;
        ostrel::json want_skipped = ostrel::json::array({by_hand[1]});
        for (int i : rows) {
            want_roots.push_back(roots[i].toStdString());
            if (mark_of(i) == "protected") {
                want_guarded.push_back(roots[i].toStdString());
            } else if (mark_of(i) == "excluded") {
                want_skipped.push_back(roots[i].toStdString());
            }
        }
        for (const QString& text : added) {
            want_roots.push_back(text.toStdString());
        }
        QVERIFY(saved["roots"] == want_roots);
        QVERIFY(saved["protected"] == want_guarded);
        QVERIFY(saved["excluded"] == want_skipped);
    };
    std::vector<int> rows(COUNT);
    std::iota(rows.begin(), rows.end(), 0);
    win.save_roots();
    expect_saved(rows, {});

    // A protected and an excluded folder removed, one at a time as the list selects them: their
    // marks go, the hand-written ones stay.
    for (const int gone : {COUNT - 3, COUNT - 5}) {
        ui(win).roots->setCurrentRow(gone);
        win.remove_folder();
        std::erase(rows, gone);
    }
    expect_saved(rows, {});
    marks.clear();
    for (int i : rows) {
        marks << mark_of(i);
    }
    QCOMPARE(shown_marks(), marks);

    // A drop of many folders lands after them in drop order, without a folder already listed
    // or one dropped twice, and with no mark.
    QTemporaryDir tree;
    const fs::path base = path_of(tree);
    std::vector<fs::path> dropped;
    QStringList added;
    for (int i = 0; i < 200; ++i) {
        dropped.push_back(base / ("d" + std::to_string(i)));
        fs::create_directories(dropped.back());
        if (i != 5) {
            added << q(dropped.back());
        }
    }
    win.add_root(q(dropped[5]));
    added.prepend(q(dropped[5]));
    dropped.push_back(dropped[7]);
    drop(win, dropped);
    expect_saved(rows, added);
    for (qsizetype k = 0; k < added.size(); ++k) {
        marks << QString();
    }
    QCOMPARE(shown_marks(), marks);
}

void WindowScanTest::scan_with_empty_list() {
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    mark(w);
    ui(win).minmb->setValue(3.0);
    w.click(ui(win).scan_btn);
    QCOMPARE(ui(win).status->text(), QStringLiteral("Add a folder first."));
    QCOMPARE(controls(win), QStringLiteral("1/0/0"));
    QCOMPARE(dumped(w.saved()), dumped(ostrel::json{{"marker", true}}));
    QTest::qWait(50);
    QCOMPARE(w.done, 0);
}

void WindowScanTest::scan_summary() {
    Window w;
    w.open();
    auto& win = *w.win;
    QTemporaryDir tree;
    const fs::path root = path_of(tree);
    write_file(root / "a.bin", std::string(200000, 'a'));
    write_file(root / "sub" / "b.bin", std::string(200000, 'a'));
    write_file(root / "at_min.bin", std::string(104857, 'c')); // 0.1 MB cut to whole bytes
    write_file(root / "below.bin", std::string(104856, 'd'));
    ui(win).minmb->setValue(0.1);
    win.add_root(q(root));
    ui(win).status->setText("previous");

    w.click(ui(win).scan_btn);
    QCOMPARE(controls(win), QStringLiteral("0/1/1"));
    QCOMPARE(ui(win).bar->minimum(), 0);
    QCOMPARE(ui(win).bar->maximum(), 0);
    QCOMPARE(dumped(w.saved()["min_mb"]), dumped(ostrel::json(0.1)));
    QVERIFY(w.wait_done());

    QCOMPARE(controls(win), QStringLiteral("1/0/0"));
    QCOMPARE(ui(win).status->text(),
             QString::fromUtf8("تم فحص 3 ملف (\u200E493.0 KB). 1 مجموعة مكررة، المساحة المهدرة "
                               "\u200E195.3 KB."));
    QCOMPARE(ui(win).files.size(), std::size_t(3));
    QCOMPARE(ui(win).groups.size(), std::size_t(1));
    QCOMPARE(ui(win).scan_roots, std::vector<ostrel::path_text>{root.native()});

    // The same scan in English.
    ui(win).lang->setCurrentIndex(1);
    w.click(ui(win).scan_btn);
    QVERIFY(w.wait_done(2));
    QCOMPARE(ui(win).status->text(),
             QString::fromUtf8("Scanned 3 files (\u200E493.0 KB). 1 duplicate groups, "
                               "\u200E195.3 KB wasted."));
}

void WindowScanTest::scan_progress_names_the_folder() {
    Window w;
    w.open(R"({"language": "en", "min_mb": 0})");
    auto& win = *w.win;
    QTemporaryDir tree;
    const fs::path root = path_of(tree);
    for (int i = 0; i < 600; ++i) {
        write_file(root / "many" / ("f" + std::to_string(i)), std::to_string(i % 300));
    }
    win.add_root(q(root));
    QSignalSpy progress(ui(win).bridge.get(), &ostrel::Bridge::progress);
    w.click(ui(win).scan_btn);
    QVERIFY(w.wait_done());
    QVERIFY(progress.count() > 1);
    QCOMPARE(progress.first().first().toString(), QStringLiteral("Scanning... 500 files (many)"));
    // The comparison's last word: every file settled, every byte read.
    QCOMPARE(progress.last().first().toString(),
             QString::fromUtf8("Comparing content... 600 of 600\n\u200E100.0%"));
    QVERIFY(ui(win).status->text().startsWith("Scanned 600 files"));
}

void WindowScanTest::scan_that_finds_nothing() {
    Window w;
    w.open(R"({"language": "en", "min_mb": 0})");
    auto& win = *w.win;
    QTemporaryDir tree;
    const fs::path root = path_of(tree);
    QVERIFY(ui(win).no_dups->isHidden()); // no scan yet
    QVERIFY(scan_two_copies(w, root));
    QCOMPARE(ui(win).groups.size(), std::size_t(1));
    QCOMPARE(ui(win).big->rowCount(), 2);
    QVERIFY(ui(win).no_dups->isHidden());

    // Fewer than 500 small files: no progress text replaces the previous line before the summary.
    ui(win).minmb->setValue(1.0);
    ui(win).status->setText("previous");
    QSignalSpy progress(ui(win).bridge.get(), &ostrel::Bridge::progress);
    w.click(ui(win).scan_btn);
    QCOMPARE(ui(win).status->text(), QStringLiteral("previous"));
    QVERIFY(w.wait_done(2));
    QCOMPARE(progress.count(), 0);
    QCOMPARE(
        ui(win).status->text(),
        QString::fromUtf8("Scanned 0 files (\u200E0 B). 0 duplicate groups, \u200E0 B wasted."));
    QVERIFY(ui(win).files.empty());
    QVERIFY(ui(win).groups.empty());
    QCOMPARE(group_rows(ui(win).tree), 0);
    QCOMPARE(ui(win).big->rowCount(), 0);
    // The empty duplicates view says so, centred in the view, also after a rebuild.
    QVERIFY(!ui(win).no_dups->isHidden());
    QCOMPARE(ui(win).no_dups->text(), QStringLiteral("No duplicate files found."));
    QCOMPARE(ui(win).no_dups->parentWidget(), ui(win).tree->viewport());
    QCOMPARE(ui(win).no_dups->alignment(), Qt::AlignCenter);
    ui(win).lang->setCurrentIndex(2);
    QVERIFY(!ui(win).no_dups->isHidden());
    QCOMPARE(ui(win).no_dups->text(), QStringLiteral("Aucun doublon trouvé."));
}

// Folders the walk could not open are counted on a line of their own after the summary. The
// folder goes while the worker waits in its first report, before the walk reaches it.
void WindowScanTest::unread_folders_are_counted() {
    Gate gate;
    Window w;
    w.open(R"({"language": "en", "min_mb": 0})");
    auto& win = *w.win;
    gate.attach(win);
    QTemporaryDir tree;
    const fs::path root = path_of(tree);
    const fs::path doomed = root / "doomed";
    fs::create_directories(doomed);
    for (int i = 0; i < 600; ++i) {
        write_file(root / "many" / ("f" + std::to_string(i)), std::to_string(i));
    }
    // The last listed root is walked first.
    win.add_root(q(doomed));
    win.add_root(q(root / "many"));
    w.click(ui(win).scan_btn);
    QVERIFY(QTest::qWaitFor([&] { return !ui(win).status->text().isEmpty(); }, 10000));
    fs::remove(doomed);
    gate.release_all();
    QVERIFY(w.wait_done());
    const QStringList lines = ui(win).status->text().split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].startsWith(QStringLiteral("Scanned 600 files")));
    QCOMPARE(lines[1], QStringLiteral("1 folder(s) could not be read and were skipped."));
    // Its tool tip names the folder.
    auto* line = dynamic_cast<ostrel::StatusLine*>(ui(win).status.data());
    QVERIFY(line != nullptr);
    QCOMPARE(line->tip(), QStringLiteral("<p style='white-space:pre'>") +
                              ostrel::ltr_path(q(doomed)).toHtmlEscaped() + "</p>");

    // Nothing unread: the summary alone, and no tip.
    ui(win).roots->clear();
    win.add_root(q(root / "many"));
    w.click(ui(win).scan_btn);
    gate.release_all();
    QVERIFY(w.wait_done(2));
    QVERIFY(!ui(win).status->text().contains('\n'));
    QCOMPARE(line->tip(), QString());
    QCOMPARE(ui(win).status->toolTip(), QString());
}

// The tip lists the first 100 folders that could not be read, one a line, then an ellipsis; a
// name with "&" in it shows as it is. It belongs to the summary: the next text has none.
void WindowScanTest::unread_folders_are_named_in_the_tip() {
    Gate gate;
    Window w;
    w.open(R"({"language": "en", "min_mb": 0})");
    auto& win = *w.win;
    gate.attach(win);
    QTemporaryDir tree;
    const fs::path root = path_of(tree);
    for (int i = 0; i < 600; ++i) {
        write_file(root / "many" / ("f" + std::to_string(i)), std::to_string(i));
    }
    std::vector<fs::path> doomed;
    for (int i = 0; i < 103; ++i) {
        doomed.push_back(root / ("R&D gone " + std::to_string(i)));
        fs::create_directories(doomed.back());
        win.add_root(q(doomed.back()));
    }
    win.add_root(q(root / "many")); // walked first
    w.click(ui(win).scan_btn);
    QVERIFY(QTest::qWaitFor([&] { return !ui(win).status->text().isEmpty(); }, 10000));
    for (const fs::path& folder : doomed) {
        fs::remove(folder);
    }
    gate.release_all();
    QVERIFY(w.wait_done());
    QVERIFY(ui(win).status->text().endsWith(
        QStringLiteral("103 folder(s) could not be read and were skipped.")));
    auto* line = dynamic_cast<ostrel::StatusLine*>(ui(win).status.data());
    QVERIFY(line != nullptr);
    QString tip = line->tip();
    QVERIFY2(tip.startsWith(QStringLiteral("<p style='white-space:pre'>")) &&
                 tip.endsWith(QStringLiteral("</p>")),
             qPrintable(tip));
    tip = tip.mid(27, tip.size() - 27 - 4);
    const QStringList names = tip.split(QStringLiteral("<br>"));
    QCOMPARE(names.size(), 101);
    QCOMPARE(names.last(), QString::fromUtf8("\u2026"));
    QSet<QString> listed;
    for (const fs::path& folder : doomed) {
        listed.insert(ostrel::ltr_path(q(folder)).toHtmlEscaped());
    }
    for (int i = 0; i < 100; ++i) {
        QVERIFY2(listed.remove(names[i]), qPrintable(names[i]));
    }
    QCOMPARE(listed.size(), 3);

    ui(win).status->setText(QStringLiteral("something else"));
    QCOMPARE(line->tip(), QString());
    QHelpEvent hover(QEvent::ToolTip, QPoint(1, 1), ui(win).status->mapToGlobal(QPoint(1, 1)));
    QCoreApplication::sendEvent(ui(win).status, &hover);
    QCOMPARE(ui(win).status->toolTip(), QString());
}

void WindowScanTest::stop_during_walk() {
    Window w;
    w.open(R"({"language": "en", "min_mb": 0})");
    auto& win = *w.win;
    QTemporaryDir tree;
    const fs::path root = path_of(tree);
    QVERIFY(scan_two_copies(w, root));
    const auto files = ui(win).files;
    const int shown = group_rows(ui(win).tree);

    // The walk reports at 500 files in the root and waits; Stop is seen before the next folder.
    for (int i = 0; i < 600; ++i) {
        write_file(root / ("f" + std::to_string(i)), std::string(1 + i % 5, 'x'));
    }
    write_file(root / "later" / "c.bin", "c");
    Gate gate;
    gate.attach(win);
    w.click(ui(win).scan_btn);
    QVERIFY(QTest::qWaitFor([&] { return ui(win).status->text().startsWith("Scanning... 500"); },
                            10000));
    QCOMPARE(controls(win), QStringLiteral("0/1/1"));
    w.click(ui(win).stop_btn);
    QCOMPARE(controls(win), QStringLiteral("0/1/1")); // nothing changes until the worker ends
    gate.release_all();
    QVERIFY(w.wait_done(2));
    QCOMPARE(ui(win).status->text(), QStringLiteral("Scan stopped."));
    QCOMPARE(controls(win), QStringLiteral("1/0/0"));
    QCOMPARE(ui(win).files, files);
    QCOMPARE(group_rows(ui(win).tree), shown);

    // The next scan clears the request and completes.
    w.click(ui(win).scan_btn);
    QVERIFY(w.wait_done(3));
    QVERIFY(ui(win).status->text().startsWith("Scanned 603 files"));
}

void WindowScanTest::failures_and_cancellation() {
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    ui(win).show_results({{fs::path("/kept").native(), 1, 0.0}}, {});
    struct Case {
        ostrel::ScanError error;
        QString shown;
    };
    const Case cases[] = {
        {{ostrel::ScanError::failure, "listing broke off: /srv/x"}, "listing broke off: /srv/x"},
        // A failure is shown as itself even when its words look like a cancellation.
        {{ostrel::ScanError::failure, "cancelled"}, "cancelled"},
        {{ostrel::ScanError::cancelled, {}}, "Scan stopped."},
    };
    for (const Case& c : cases) {
        ui(win).status->setText("previous");
        ui(win).scan_btn->setEnabled(false);
        ui(win).stop_btn->setEnabled(true);
        ui(win).bar->show();
        emit ui(win).bridge->done(nullptr, c.error);
        QCOMPARE(ui(win).status->text(), QStringLiteral("previous")); // queued, not yet delivered
        QVERIFY(QTest::qWaitFor([&] { return ui(win).status->text() == c.shown; }, 2000));
        QCOMPARE(controls(win), QStringLiteral("1/0/0"));
        QCOMPARE(ui(win).files.size(), std::size_t(1));
    }
}

// The share read, rounded down and with more decimals where a tenth of a percent is a long
// read, and the durations, in each language.
void WindowScanTest::compare_words() {
    const std::int64_t GiB = std::int64_t{1} << 30;
    struct Share {
        std::int64_t read, expected;
        const char* shown;
    };
    const Share shares[] = {
        {0, 1000, "0.0%"},
        {999, 1000, "99.9%"}, // not 100% before the end
        {1000, 1000, "100.0%"},
        {1, 3, "33.3%"},
        {GiB, 4 * GiB, "25.0%"},
        {GiB / 3, 4 * GiB, "8.3%"},       // a tenth of a percent is 4.3 MB
        {GiB / 3, 40 * GiB, "0.83%"},     // 43 MB: one more decimal
        {GiB / 3, 40000 * GiB, "0.000%"}, // never more than three
        {7, 0, ""},
    };
    for (const Share& c : shares) {
        const QString expected = *c.shown ? QString::fromUtf8("\u200E") + c.shown : QString();
        QCOMPARE(ostrel::read_share(c.read, c.expected), expected);
    }
    QCOMPARE(ostrel::bar_parts(GiB, 4 * GiB), ostrel::CompareProgress::BAR_PARTS / 4);
    QCOMPARE(ostrel::bar_parts(7, 0), 0);
    QCOMPARE(ostrel::bar_parts(9 * GiB, 8 * GiB), ostrel::CompareProgress::BAR_PARTS);

    struct Duration {
        std::int64_t seconds;
        const char *ar, *en;
    };
    const Duration durations[] = {
        {0, "0 ث", "0 s"},
        {59, "59 ث", "59 s"},
        {60, "1 د 0 ث", "1 min 0 s"},
        {3599, "59 د 59 ث", "59 min 59 s"},
        {3600, "1 س 0 د", "1 h 0 min"},
        {3601, "1 س 1 د", "1 h 1 min"}, // rounded up
        {90000, "25 س 0 د", "25 h 0 min"},
    };
    for (const Duration& c : durations) {
        ostrel::set_lang("ar");
        QCOMPARE(ostrel::duration_text(c.seconds), QString::fromUtf8(c.ar));
        ostrel::set_lang("en");
        QCOMPARE(ostrel::duration_text(c.seconds), QString::fromUtf8(c.en));
    }
    ostrel::set_lang("fr");
    QCOMPARE(ostrel::duration_text(125), QStringLiteral("2 min 5 s"));
    ostrel::set_lang("ar");
}

// The time left waits for a second of reading, then follows the pace smoothly: a burst moves it
// only part of the way. The count never passes the files there are.
void WindowScanTest::time_left_from_a_smoothed_pace() {
    ostrel::set_lang("en");
    const std::int64_t MB = 1000000;
    auto report = [](std::int64_t read, std::int64_t expected, std::int64_t settled) {
        ostrel::ReadProgress p;
        p.read = read;
        p.expected = expected;
        p.settled = settled;
        p.files = 4;
        return p;
    };
    ostrel::CompareProgress c;
    c.add(10.0, report(0, 1000 * MB, 0));
    QCOMPARE(c.text(), QString::fromUtf8("Comparing content... 0 of 4\n\u200E0.0%"));
    c.add(10.5, report(50 * MB, 1000 * MB, 0)); // half a second: no time left yet
    QVERIFY(!c.seconds_left());
    QCOMPARE(c.text(), QString::fromUtf8("Comparing content... 0 of 4\n\u200E5.0%"));
    c.add(11.0, report(100 * MB, 1000 * MB, 1)); // 100 MB/s over the first second
    QCOMPARE(c.seconds_left(), std::optional<std::int64_t>(9));
    QCOMPARE(c.text(),
             QString::fromUtf8("Comparing content... 1 of 4\n\u200E10.0%, about 9 s left"));
    // Ten times the pace for a tenth of a second: the rate rises, by far not tenfold.
    c.add(11.1, report(200 * MB, 1000 * MB, 1));
    const std::int64_t after_burst = c.seconds_left().value();
    QVERIFY2(after_burst >= 5 && after_burst < 8, qPrintable(QString::number(after_burst)));
    // A stage that drops files shrinks what is left, and with it the time.
    c.add(11.2, report(210 * MB, 300 * MB, 3));
    QVERIFY(c.seconds_left().value() <= 1);
    // A count above the files is never shown; nor a time once all is read.
    c.add(11.3, report(300 * MB, 300 * MB, 9));
    QVERIFY(!c.seconds_left());
    QCOMPARE(c.text(), QString::fromUtf8("Comparing content... 4 of 4\n\u200E100.0%"));
    // Before the first report of a search with no bytes to read: the count alone.
    ostrel::CompareProgress empty;
    empty.add(1.0, report(0, 0, 0));
    QCOMPARE(empty.text(), QStringLiteral("Comparing content... 0 of 4"));
    ostrel::set_lang("ar");
}

// Two large files compared byte by byte: the bar goes by bytes (more of them than an int holds),
// the status line gives the share and, once a second of reading has shown the pace, the time
// left, and its count never passes the two files. The first blocks wait a little each, so that
// more than a second of reading passes however fast the files read. The files are sparse,
// 2.5 GiB each: a pair of 4 GiB takes some 6 seconds to read here, this about 2.
void WindowScanTest::compare_of_large_files_by_bytes() {
    Window w;
    w.open(R"({"language": "en", "min_mb": 0})");
    auto& win = *w.win;
    QTemporaryDir tree;
    const fs::path root = path_of(tree);
    const std::int64_t size = std::int64_t{5} << 29;
    for (const char* name : {"a.img", "b.img"}) {
        write_file(root / name, "");
        fs::resize_file(root / name, static_cast<std::uintmax_t>(size));
    }
    std::atomic<int> blocks{0};
    ui(win).compare_block_hook = [&blocks] {
        if (blocks.fetch_add(1) < 40) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    };
    win.add_root(q(root));
    QSignalSpy progress(ui(win).bridge.get(), &ostrel::Bridge::progress);
    QSignalSpy bytes(ui(win).bridge.get(), &ostrel::Bridge::bytes);
    w.click(ui(win).scan_btn);
    bool determinate = false;
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (ui(win).bar->maximum() > 0) {
                determinate = true;
                if (ui(win).bar->value() < 0 || ui(win).bar->value() > ui(win).bar->maximum()) {
                    qWarning("bar at %d of %d", ui(win).bar->value(), ui(win).bar->maximum());
                    determinate = false;
                }
            }
            return w.done >= 1;
        },
        120000));
    QVERIFY(determinate);
    QVERIFY(ui(win).bar->isHidden());

    const QRegularExpression count("^Comparing content\\.\\.\\. (\\d+) of (\\d+)\\n");
    const QRegularExpression eta(QString::fromUtf8(
        "\\n\u200E\\d+\\.\\d%, about (\\d+ s|\\d+ min \\d+ s|\\d+ h \\d+ min) left$"));
    int compares = 0, with_eta = 0;
    QSet<QString> shares;
    for (const QList<QVariant>& call : progress) {
        const QString text = call.first().toString();
        const QRegularExpressionMatch m = count.match(text);
        if (!m.hasMatch()) {
            continue;
        }
        ++compares;
        QVERIFY2(m.captured(1).toInt() <= m.captured(2).toInt(), qPrintable(text));
        QCOMPARE(m.captured(2).toInt(), 2);
        with_eta += eta.match(text).hasMatch();
        if (m.captured(1).toInt() == 0) {
            shares.insert(text.section('\n', 1).section(',', 0, 0));
        }
    }
    QVERIFY2(with_eta > 0, qPrintable(progress.last().first().toString()));
    // The share moves while the pair is read, before either file is settled.
    QVERIFY2(shares.size() >= 3, qPrintable(QStringList(shares.values()).join(' ')));
    QCOMPARE(progress.last().first().toString(),
             QString::fromUtf8("Comparing content... 2 of 2\n\u200E100.0%"));

    QVERIFY(bytes.count() >= 2);
    qint64 before = 0;
    for (const QList<QVariant>& call : bytes) {
        const qint64 read = call.at(0).toLongLong(), expected = call.at(1).toLongLong();
        QVERIFY(read >= before && read <= expected);
        QVERIFY(expected > std::numeric_limits<int>::max());
        before = read;
    }
    // Both heads and the byte past each, then both files from their first byte.
    const qint64 heads = 2 * (static_cast<qint64>(ostrel::HEAD) + 1);
    QCOMPARE(bytes.last().at(0).toLongLong(), heads + 2 * size);
    QCOMPARE(bytes.last().at(1).toLongLong(), heads + 2 * size);
    QCOMPARE(ui(win).groups.size(), std::size_t(1));
    QVERIFY(ui(win).status->text().startsWith("Scanned 2 files"));
}

// The box is on for a first run: a scan leaves its cache beside the settings, and the results are
// those of a scan without one. Turning it off deletes the file, saves the choice,
// and a scan then writes no cache; a window opened on that file shows the box off.
void WindowScanTest::cache_box_keeps_or_deletes_the_cache() {
    QTemporaryDir tree;
    const fs::path root = path_of(tree);
    write_file(root / "a.bin", std::string(5000, 'q'));
    write_file(root / "b.bin", std::string(5000, 'q'));
    Window w;
    QVERIFY(w.open_and_scan(root));
    auto& win = *w.win;
    const fs::path cache = path_of(w.data) / "cache.sqlite";
    QVERIFY(ui(win).use_cache->isChecked());
    QVERIFY(fs::exists(cache));
    QCOMPARE(ui(win).groups.size(), std::size_t{1});

    ui(win).use_cache->setChecked(false);
    QVERIFY(!fs::exists(cache));
    const ostrel::json saved = w.saved();
    QVERIFY(saved.contains("cache"));
    QCOMPARE(saved["cache"].get<bool>(), false);

    const int before = w.done;
    w.click(ui(win).scan_btn);
    QVERIFY(w.wait_done(before + 1));
    QCOMPARE(ui(win).groups.size(), std::size_t{1});
    QVERIFY(!fs::exists(cache));

    Window again;
    again.open(ostrel::dump_settings(saved));
    QVERIFY(!ui(*again.win).use_cache->isChecked());
}

QTEST_MAIN(WindowScanTest)
#include "window_scan_test.moc"
