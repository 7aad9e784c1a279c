// Start-up state of the window, its widget tree, and switching language and theme.
#include "common/product.h"
#include "common/theme.h"
#include "gui/dialogs.h"
#include "gui/mnemonic.h"
#include "gui/path_delegate.h"
#include "gui/text.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeView>

using namespace fixture;
using ostrel::T;

namespace {

QString sheet(const char* theme) {
    return QString::fromStdString(ostrel::window_sheet(theme));
}

QStringList items(QComboBox* box, int role = Qt::DisplayRole) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) {
        out << box->itemData(i, role).toString();
    }
    return out;
}

QStringList headers(QTableWidget* table) {
    QStringList out;
    for (int i = 0; i < table->columnCount(); ++i) {
        out << table->horizontalHeaderItem(i)->text();
    }
    return out;
}

// `count` small files of a few distinct sizes, enough for the walk to report progress.
void many_files(const fs::path& folder, int count) {
    for (int i = 0; i < count; ++i) {
        write_file(folder / ("f" + std::to_string(i)), std::string(1 + i % 7, char('a' + i % 26)));
    }
}

// Starts a scan of a tree made in `root` and waits until the worker, held by `gate`, has shown
// its first report: a scan still running, for the test to act on. Five files are listed after
// that report, so a stop is seen before the walk ends.
bool start_held_scan(Window& w, Gate& gate, const fs::path& root) {
    many_files(root, 600);
    many_files(root / "later", 5);
    auto& win = *w.win;
    gate.attach(win);
    win.add_root(q(root));
    w.click(ui(win).scan_btn);
    return QTest::qWaitFor([&] { return !ui(win).status->text().isEmpty(); }, 10000);
}

// A button's text as read, without the mark of its Alt shortcut.
QString shown_text(const QAbstractButton* b) {
    QString text = b->text();
    text.remove(QLatin1Char('&'));
    return text;
}

// Why a text's Alt mark may not stay: empty when it has none, or has one on a letter whose
// underline leaves the word whole.
QString bad_mark(const QString& text) {
    const qsizetype at = text.indexOf(QLatin1Char('&'));
    if (at < 0) {
        return {};
    }
    if (text.count(QLatin1Char('&')) != 1) {
        return QStringLiteral("more than one mark: ") + text;
    }
    QString plain = text;
    plain.remove(at, 1);
    return ostrel::can_mark(plain, at) ? QString()
                                       : QStringLiteral("mark breaks the word: ") + text;
}

// Calls `inspect` on the next modal dialog of type D once it is open; `inspect` closes it.
template <class D, class F> void when_open(F inspect) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, inspect] {
        if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            inspect(dialog);
        }
    });
    poll->start(20);
}

const QString ar_title = QString::fromUtf8("منظف القرص من فيريلدا");

// Two equal files of 2 MiB, each in a folder of its own below `root`.
void two_copies(const fs::path& root) {
    write_file(root / "a" / "one.bin", std::string(2 * 1048576, 'x'));
    write_file(root / "b" / "two.bin", std::string(2 * 1048576, 'x'));
}

} // namespace

class WindowFrameTest : public QObject {
    Q_OBJECT
private slots:
    void first_run();
    void widget_tree();
    void saved_french();
    void unknown_language_and_theme();
    void language_switch_rebuilds_later();
    void language_change_after_scan();
    void language_change_during_scan();
    void theme_change_during_scan();
    void stop_after_a_language_change();
    void qt_texts_follow_the_language();
    void breaking_marks_dropped_data();
    void breaking_marks_dropped();
    void question_box_marks_keep_the_words();
    void folder_picker_marks_keep_the_words();
    void start_size_fits_the_screen();
    void result_views_read_in_arabic();
    void keyboard();
    void focus_frames();
    void screen_reader_names();
    void status_line_keeps_the_tabs_still();
    void folder_list_shows_whole_rows();
    void checked_box_shows_its_tick();
    void focused_primary_has_one_frame();
    void sheets_read_without_warnings();
};

void WindowFrameTest::first_run() {
    Window w;
    w.open();
    auto& win = *w.win;

    QCOMPARE(QString::fromStdString(ostrel::lang()), QStringLiteral("ar"));
    QCOMPARE(app()->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(app()->styleSheet(), sheet("dark"));
    // Selections are the theme's, alike in the tree and the tables, and the rest of the window
    // marks with the accent, not the style's blue.
    QCOMPARE(ui(win).tree->palette().color(QPalette::Highlight),
             ui(win).big->palette().color(QPalette::Highlight));
    QCOMPARE(ui(win).tree->palette().color(QPalette::Highlight), QColor(0x3a, 0x2a, 0x14));
    QCOMPARE(ui(win).minmb->palette().color(QPalette::Highlight), QColor(0xF5, 0x8A, 0x1F));
    QCOMPARE(ui(win).roots->palette().color(QPalette::Highlight), QColor(0xF5, 0x8A, 0x1F));
    QCOMPARE(win.windowTitle(), ar_title);
    QCOMPARE(shown_text(ui(win).scan_btn), QString::fromUtf8("ابدأ الفحص"));

    QCOMPARE(items(ui(win).lang),
             (QStringList{QString::fromUtf8("العربية"), "English", QString::fromUtf8("Français")}));
    QCOMPARE(items(ui(win).lang, Qt::UserRole), (QStringList{"ar", "en", "fr"}));
    QCOMPARE(ui(win).lang->currentIndex(), 0);
    QCOMPARE(items(ui(win).theme),
             (QStringList{QString::fromUtf8("داكن"), QString::fromUtf8("فاتح")}));
    QCOMPARE(items(ui(win).theme, Qt::UserRole), (QStringList{"dark", "light"}));
    QCOMPARE(ui(win).theme->currentIndex(), 0);

    QCOMPARE(ui(win).roots->count(), 0);
    QCOMPARE(ui(win).minmb->value(), 1.0);
    QCOMPARE(ui(win).minmb->text(), QStringLiteral("1.0"));
    QCOMPARE(group_rows(ui(win).tree), 0);
    QCOMPARE(ui(win).big->rowCount(), 0);
    QCOMPARE(ui(win).fold->rowCount(), 0);
    QCOMPARE(ui(win).status->text(), QString());
    QCOMPARE(ui(win).sel_lbl->text(), QString());
    QCOMPARE(controls(win), QStringLiteral("1/0/0"));
    QCOMPARE(ui(win).tabs->currentIndex(), 0);
    QCOMPARE(ui(win).depth->value(), 1);
    QVERIFY(ui(win).files.empty() && ui(win).groups.empty() && ui(win).scan_roots.empty());
    QVERIFY(!ui(win).stop_flag->load());

    // Nothing is written until the user changes something.
    QVERIFY(!fs::exists(w.settings_file()));
    QVERIFY(fs::is_directory(w.settings_file().parent_path()));
}

void WindowFrameTest::widget_tree() {
    Window w;
    w.open(R"({"language": "en", "roots": ["/x/", "/x/", "rel"], "min_mb": 2.24})");
    auto& win = *w.win;

    // 1050 x 780 unless the screen's free area, less a frame, is smaller.
    const QSize room = win.screen()->availableGeometry().size() - QSize(16, 48);
    QCOMPARE(win.size(), QSize(1050, 780).boundedTo(room));
    QVERIFY(win.acceptDrops());
    QVERIFY(win.menuWidget() == nullptr);
    QVERIFY(win.findChildren<QStatusBar*>().isEmpty());

    // Loaded entries are shown exactly as stored.
    QStringList listed;
    for (int i = 0; i < ui(win).roots->count(); ++i) {
        listed << ui(win).roots->item(i)->text();
    }
    QCOMPARE(listed, (QStringList{"/x/", "/x/", "rel"}));
    QCOMPARE(ui(win).minmb->minimum(), 0.0);
    QCOMPARE(ui(win).minmb->maximum(), 100000.0);
    QCOMPARE(ui(win).minmb->decimals(), 1);
    QCOMPARE(ui(win).minmb->minimumWidth(), 110);
    QCOMPARE(ui(win).minmb->text(), QStringLiteral("2.2"));

    const auto primary = win.findChildren<QPushButton*>("primary");
    QCOMPARE(primary.size(), 3);
    QVERIFY(primary.contains(ui(win).scan_btn.data()));
    QVERIFY(primary.contains(ui(win).rec_btn.data()));
    QCOMPARE(shown_text(ui(win).scan_btn), QStringLiteral("Scan"));
    QCOMPARE(ui(win).scan_btn->minimumWidth(), 140);
    QCOMPARE(ui(win).rec_btn->minimumHeight(), 38);
    QCOMPARE(shown_text(ui(win).rec_btn), QStringLiteral("Move selected to Recycle Bin"));
    for (QPushButton* b : primary) {
        if (b != ui(win).scan_btn && b != ui(win).rec_btn) {
            QCOMPARE(shown_text(b), QStringLiteral("Move selected to Recycle Bin"));
        }
    }
    auto* hint = win.findChild<QLabel*>("hint");
    QVERIFY(hint != nullptr);
    QCOMPARE(hint->text(), QStringLiteral("Add the folders to scan (or drop them here)"));

    // The publisher above the name and version, two plain lines whose colours the sheet gives.
    auto* publisher = win.findChild<QLabel*>("publisher");
    auto* version = win.findChild<QLabel*>("version");
    QCOMPARE(publisher->text(), QString::fromUtf8(ostrel::PUBLISHER_EN));
    QCOMPARE(version->text(),
             QString::fromUtf8("Ostrel Disk Cleaner \u00B7 Version ") + ostrel::VERSION);
    for (QLabel* line : {publisher, version}) {
        QCOMPARE(line->textFormat(), Qt::PlainText);
        QVERIFY(line->wordWrap());
    }
    QVERIFY(publisher->geometry().bottom() <= version->geometry().top());
    QVERIFY(publisher->font().bold());

    QVERIFY(ui(win).status->wordWrap());
    QCOMPARE(ui(win).tabs->count(), 4);
    QCOMPARE(ui(win).tabs->tabText(0), QStringLiteral("Duplicates"));
    QCOMPARE(ui(win).tabs->tabText(1), QStringLiteral("Largest files"));
    QCOMPARE(ui(win).tabs->tabText(2), QStringLiteral("Folder sizes"));
    QCOMPARE(ui(win).tabs->tabText(3), QStringLiteral("History"));
    // Nothing was moved yet: nothing to undo.
    QVERIFY(ui(win).undo_btn->isHidden());

    const QAbstractItemModel* rows = ui(win).tree->model();
    QStringList titles;
    for (int column = 0; column < rows->columnCount(); ++column) {
        titles << rows->headerData(column, Qt::Horizontal).toString();
    }
    QCOMPARE(titles, (QStringList{"Name", "Folder", "Size", "Modified"}));
    // The name and folder columns share the width the size and date leave, and lose their
    // middle.
    const QTreeView* tree = ui(win).tree;
    QCOMPARE(tree->header()->sectionResizeMode(0), QHeaderView::Stretch);
    QCOMPARE(tree->header()->sectionResizeMode(1), QHeaderView::Stretch);
    QCOMPARE(tree->columnWidth(0) + tree->columnWidth(1) + tree->columnWidth(2) +
                 tree->columnWidth(3),
             tree->viewport()->width());
    QVERIFY(tree->columnWidth(0) + tree->columnWidth(1) >
            tree->columnWidth(2) + tree->columnWidth(3));
    for (const QAbstractItemView* view : {static_cast<QAbstractItemView*>(ui(win).tree),
                                          static_cast<QAbstractItemView*>(ui(win).big),
                                          static_cast<QAbstractItemView*>(ui(win).fold)}) {
        QCOMPARE(view->textElideMode(), Qt::ElideMiddle);
        // Wrapped, a text is cut at its end whatever the elide mode.
        if (const auto* table = qobject_cast<const QTableView*>(view)) {
            QVERIFY(!table->wordWrap());
        }
    }

    QCOMPARE(headers(ui(win).big), (QStringList{"Name", "Folder", "Size", "Modified"}));
    QCOMPARE(ui(win).big->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(ui(win).big->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(ui(win).big->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(ui(win).big->verticalHeader()->isHidden());
    QCOMPARE(ui(win).big->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    QCOMPARE(ui(win).big->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);

    QCOMPARE(headers(ui(win).fold), (QStringList{"Folder", "Size", "Files", "Share"}));
    QCOMPARE(ui(win).fold->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(ui(win).fold->verticalHeader()->isHidden());
    QCOMPARE(ui(win).fold->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    QCOMPARE(ui(win).depth->minimum(), 1);
    QCOMPARE(ui(win).depth->maximum(), 4);

    QStringList keep;
    for (const char* name : {"keep_newest", "keep_oldest", "keep_shortest", "select_none"}) {
        auto* b = win.findChild<QPushButton*>(name);
        QVERIFY2(b != nullptr, name);
        keep << shown_text(b);
    }
    QCOMPARE(keep, (QStringList{"the newest", "the oldest", "the shortest path", "Select none"}));
}

void WindowFrameTest::saved_french() {
    Window w;
    w.open(R"({"language": "fr", "theme": "light"})");
    auto& win = *w.win;
    QCOMPARE(QString::fromStdString(ostrel::lang()), QStringLiteral("fr"));
    QCOMPARE(app()->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(app()->styleSheet(), sheet("light"));
    QCOMPARE(ui(win).lang->currentIndex(), 2);
    QCOMPARE(ui(win).theme->currentIndex(), 1);
    QCOMPARE(items(ui(win).theme), (QStringList{"Sombre", "Clair"}));
    QCOMPARE(shown_text(ui(win).scan_btn), QStringLiteral("Analyser"));
    QCOMPARE(ui(win).tabs->tabText(0), QStringLiteral("Doublons"));
    const QString header = win.findChild<QLabel*>("publisher")->text();
    QVERIFY(header.contains(QString::fromUtf8(ostrel::PUBLISHER_EN)));
    QVERIFY(!header.contains(QString::fromUtf8(ostrel::PUBLISHER)));
}

void WindowFrameTest::unknown_language_and_theme() {
    Window w;
    w.open(R"({"language": "EN", "theme": "purple"})");
    auto& win = *w.win;
    // Arabic texts but left to right; dark sheet although the chooser shows the light item.
    QCOMPARE(win.windowTitle(), ar_title);
    QCOMPARE(app()->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(ui(win).lang->currentIndex(), 0);
    QVERIFY(
        win.findChild<QLabel*>("publisher")->text().contains(QString::fromUtf8(ostrel::PUBLISHER)));
    QCOMPARE(app()->styleSheet(), sheet("dark"));
    QCOMPARE(ui(win).theme->currentIndex(), 1);

    // Picking dark stores it with no visible change; light can then be picked.
    QPointer<QComboBox> theme = ui(win).theme;
    theme->setCurrentIndex(0);
    QCOMPARE(dumped(w.saved()["theme"]), dumped(ostrel::json("dark")));
    QCOMPARE(app()->styleSheet(), sheet("dark"));
    theme->setCurrentIndex(1);
    QCOMPARE(dumped(w.saved()["theme"]), dumped(ostrel::json("light")));
    QCOMPARE(app()->styleSheet(), sheet("light"));
    QCOMPARE(ui(win).theme.data(), theme.data()); // restyled, not rebuilt

    // Re-picking the shown Arabic item does nothing; English then Arabic turns right to left.
    QPointer<QComboBox> first = ui(win).lang;
    ui(win).lang->setCurrentIndex(0);
    QCOMPARE(ui(win).lang.data(), first.data());
    QCOMPARE(dumped(w.saved()["language"]), dumped(ostrel::json("EN")));
    ui(win).lang->setCurrentIndex(1);
    QCOMPARE(app()->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(win.windowTitle(), QStringLiteral("Ostrel Disk Cleaner"));
    ui(win).lang->setCurrentIndex(0);
    QCOMPARE(app()->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(win.windowTitle(), ar_title);
    QCOMPARE(dumped(w.saved()["language"]), dumped(ostrel::json("ar")));
    // Settings keep their order and the untouched values.
    QCOMPARE(w.saved().dump(), R"({"language":"ar","theme":"light","roots":[],"min_mb":1})");
}

void WindowFrameTest::language_switch_rebuilds_later() {
    Window w;
    w.open();
    auto& win = *w.win;
    QPointer<QComboBox> old_lang = ui(win).lang;
    QPointer<QWidget> old_central = win.centralWidget();
    ui(win).minmb->setValue(7.5); // edited, not saved
    ui(win).tabs->setCurrentIndex(2);
    ui(win).depth->setValue(3);

    ui(win).lang->setCurrentIndex(1);
    // The old chooser is still alive while its own signal runs; it goes once control returns.
    QVERIFY(old_lang);
    QVERIFY(ui(win).lang.data() != old_lang.data());
    QCOMPARE(win.centralWidget()->parentWidget(), &win);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!old_lang);
    QVERIFY(!old_central);

    QCOMPARE(ui(win).lang->currentIndex(), 1);
    QCOMPARE(ui(win).minmb->value(), 1.0);
    QCOMPARE(ui(win).tabs->currentIndex(), 0);
    QCOMPARE(ui(win).depth->value(), 1);
    QCOMPARE(app()->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(dumped(w.saved()["language"]), dumped(ostrel::json("en")));
    QCOMPARE(dumped(w.saved()["min_mb"]),
             dumped(ostrel::json(1))); // a language change writes what the map holds
}

void WindowFrameTest::language_change_after_scan() {
    Window w;
    w.open();
    QTemporaryDir tree;
    const fs::path root = path_of(tree);
    two_copies(root);
    write_file(root / "three.bin", std::string(3 * 1048576, 'y'));
    QVERIFY(w.scan(root));
    auto& win = *w.win;
    QCOMPARE(ui(win).files.size(), std::size_t(3));
    QCOMPARE(ui(win).groups.size(), std::size_t(1));
    const int shown = group_rows(ui(win).tree);
    const int big_rows = ui(win).big->rowCount();
    QVERIFY(!ui(win).status->text().isEmpty());
    ui(win).tabs->setCurrentIndex(1);

    ui(win).lang->setCurrentIndex(1);
    QCOMPARE(win.windowTitle(), QStringLiteral("Ostrel Disk Cleaner"));
    QCOMPARE(ui(win).tabs->tabText(1), QStringLiteral("Largest files"));
    QCOMPARE(items(ui(win).theme), (QStringList{"Dark", "Light"}));
    QCOMPARE(ui(win).status->text(), QString());
    QCOMPARE(ui(win).tabs->currentIndex(), 0);
    QCOMPARE(ui(win).files.size(), std::size_t(3));
    QCOMPARE(ui(win).groups.size(), std::size_t(1));
    // The fresh views show the same results again.
    QCOMPARE(group_rows(ui(win).tree), shown);
    QCOMPARE(ui(win).big->rowCount(), big_rows);
}

void WindowFrameTest::language_change_during_scan() {
    Gate gate;
    Window w;
    w.open(R"({"min_mb": 0})");
    QTemporaryDir tree;
    const fs::path root = path_of(tree);
    many_files(root / "many", 1200);
    auto& win = *w.win;
    gate.attach(win);
    win.add_root(q(root));
    w.click(ui(win).scan_btn);
    QCOMPARE(controls(win), QStringLiteral("0/1/1"));

    // The worker reports from the walk in Arabic and waits there...
    QVERIFY(QTest::qWaitFor(
        [&] { return ui(win).status->text() == QString::fromUtf8("جاري الفحص... 500 ملف (many)"); },
        10000));
    QPointer<QLabel> old_status = ui(win).status;

    // ...the switch gives fresh controls that still show the running scan and its last
    // word, at once in the new language, with the keyboard back on the language chooser...
    ui(win).lang->setCurrentIndex(1);
    QCOMPARE(controls(win), QStringLiteral("0/1/1"));
    QCOMPARE(ui(win).bar->maximum(), 0);
    QCOMPARE(ui(win).status->text(), QStringLiteral("Scanning... 500 files (many)"));
    QCoreApplication::processEvents(); // nothing worded earlier comes after it
    QCOMPARE(ui(win).status->text(), QStringLiteral("Scanning... 500 files (many)"));
    ui(win).lang->setCurrentIndex(2);
    QCOMPARE(ui(win).status->text(), QString::fromUtf8("Analyse... 500 fichiers (many)"));
    ui(win).lang->setCurrentIndex(1);
    QVERIFY(ui(win).status.data() != old_status.data());
    QCOMPARE(win.focusWidget(), ui(win).lang.data());

    // ...its next report lands on the new status line, in English...
    gate.step();
    QVERIFY(QTest::qWaitFor(
        [&] { return ui(win).status->text() == QStringLiteral("Scanning... 1000 files (many)"); },
        10000));
    QCOMPARE(w.done, 0);

    // ...and its result is handled on the new controls.
    gate.release_all();
    QVERIFY(w.wait_done());
    QCOMPARE(controls(win), QStringLiteral("1/0/0"));
    QCOMPARE(ui(win).files.size(), std::size_t(1200));
    QVERIFY(ui(win).status->text().startsWith(QStringLiteral("Scanned 1200 files (")));
}

void WindowFrameTest::theme_change_during_scan() {
    Gate gate;
    Window w;
    w.open(R"({"min_mb": 0})");
    QTemporaryDir tree;
    QVERIFY(start_held_scan(w, gate, path_of(tree)));
    auto& win = *w.win;
    QPointer<QPushButton> scan_btn = ui(win).scan_btn;

    ui(win).theme->setCurrentIndex(1);
    QCOMPARE(app()->styleSheet(), sheet("light"));
    QCOMPARE(dumped(w.saved()["theme"]), dumped(ostrel::json("light")));
    QCOMPARE(ui(win).scan_btn.data(), scan_btn.data());
    QCOMPARE(controls(win), QStringLiteral("0/1/1"));

    w.click(ui(win).stop_btn);
    gate.release_all();
    QVERIFY(w.wait_done());
    QCOMPARE(controls(win), QStringLiteral("1/0/0"));
    QCOMPARE(ui(win).status->text(), QString::fromUtf8("تم إيقاف الفحص."));
}

// The running controls that a rebuild shows again really stop the scan.
void WindowFrameTest::stop_after_a_language_change() {
    Gate gate;
    Window w;
    w.open(R"({"min_mb": 0})");
    QTemporaryDir tree;
    QVERIFY(start_held_scan(w, gate, path_of(tree)));
    auto& win = *w.win;

    ui(win).lang->setCurrentIndex(2);
    QCOMPARE(controls(win), QStringLiteral("0/1/1"));
    w.click(ui(win).stop_btn);
    gate.release_all();
    QVERIFY(w.wait_done());
    QCOMPARE(controls(win), QStringLiteral("1/0/0"));
    QCOMPARE(ui(win).status->text(), QStringLiteral("Analyse arrêtée."));
    QVERIFY(ui(win).files.empty());

    // The next rebuild, with no scan running, shows the idle controls and an empty line.
    ui(win).lang->setCurrentIndex(1);
    QCOMPARE(controls(win), QStringLiteral("1/0/0"));
    QCOMPARE(ui(win).status->text(), QString());
}

// Qt's own buttons and dialogs speak the chosen language, and change with it.
void WindowFrameTest::qt_texts_follow_the_language() {
    auto yes_text = [] {
        QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No);
        return box.button(QDialogButtonBox::Yes)->text();
    };
    Window w;
    w.open(R"({"language": "fr"})");
    auto& win = *w.win;
    QCOMPARE(yes_text(), QStringLiteral("&Oui"));
    ui(win).lang->setCurrentIndex(1);
    QCOMPARE(yes_text(), QStringLiteral("&Yes"));
    ui(win).lang->setCurrentIndex(0);
    const QString arabic = yes_text();
    QVERIFY2(arabic != QStringLiteral("&Yes") && arabic != QStringLiteral("&Oui"),
             qPrintable(arabic));
    QVERIFY(arabic.contains(QString::fromUtf8("نعم")));
    // A theme change keeps the translator of the language.
    ui(win).theme->setCurrentIndex(1);
    QCOMPARE(yes_text(), arabic);
}

void WindowFrameTest::breaking_marks_dropped_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    const auto u = [](const char* t) { return QString::fromUtf8(t); };
    QTest::newRow("latin") << u("&Yes") << u("&Yes");
    QTest::newRow("inside a latin word") << u("Show &hidden") << u("Show &hidden");
    QTest::newRow("joining first letter") << u("&نعم") << u("نعم");
    QTest::newRow("lam of lam-alef") << u("&لا") << u("لا");
    QTest::newRow("after a joining alef") << u("ا&ختر") << u("اختر");
    QTest::newRow("word-initial alef") << u("&اختر") << u("&اختر");
    QTest::newRow("alef after a joining letter") << u("م&ا") << u("ما");
    QTest::newRow("second word") << u("مجلّد &جديد") << u("مجلّد جديد");
    QTest::newRow("literal ampersand") << u("R&&D") << u("R&&D");
    QTest::newRow("literal then mark") << u("&&&نعم") << u("&&نعم");
    QTest::newRow("trailing") << u("a&") << u("a&");
    QTest::newRow("none") << u("ألغِ") << u("ألغِ");
}

// A mark the shaping refuses goes; every other character stays as it was.
void WindowFrameTest::breaking_marks_dropped() {
    QFETCH(QString, text);
    QFETCH(QString, kept);
    QCOMPARE(ostrel::without_breaking_marks(text), kept);
}

// The question box's buttons come from Qt's translation; in Arabic its marks sat on joining
// letters ("&نعم", "&لا"). The words stay whole; English keeps its keys; the answer is the
// button pressed, and a box closed without one is a No.
void WindowFrameTest::question_box_marks_keep_the_words() {
    struct Case {
        const char* code;
        QMessageBox::StandardButton press;
        const char* yes;
        const char* no;
    };
    const Case cases[] = {
        {"ar", QMessageBox::Yes, "نعم", "لا"},
        {"ar", QMessageBox::NoButton, "نعم", "لا"},
        {"en", QMessageBox::No, "&Yes", "&No"},
    };
    for (const Case& c : cases) {
        Window w;
        w.open(QStringLiteral(R"({"language": "%1"})").arg(c.code).toStdString());
        QCoreApplication::processEvents(); // the language change the start-up posted
        QStringList texts;
        when_open<QMessageBox>([&](QMessageBox* box) {
            // No check returns early here: the box must close whatever it holds.
            for (const auto button : {QMessageBox::Yes, QMessageBox::No}) {
                texts << (box->button(button) != nullptr ? box->button(button)->text() : "none");
            }
            if (c.press == QMessageBox::NoButton || box->button(c.press) == nullptr) {
                box->reject();
            } else {
                box->button(c.press)->click();
            }
        });
        const auto answer = ostrel::dialogs::question(w.win.get(), "title", "text");
        QCOMPARE(answer, c.press == QMessageBox::NoButton ? QMessageBox::No : c.press);
        QCOMPARE(texts, (QStringList{QString::fromUtf8(c.yes), QString::fromUtf8(c.no)}));
        for (const QString& text : texts) {
            QVERIFY2(bad_mark(text).isEmpty(), qPrintable(bad_mark(text)));
        }
    }
}

// Qt's folder picker: its buttons, labels and the list's menu keep their words whole in
// Arabic, also after Qt rewrites the accept button as a path is typed; the folder chosen
// is returned.
void WindowFrameTest::folder_picker_marks_keep_the_words() {
    QTemporaryDir tmp;
    // Qt's picker keeps its history in the user's settings: here in the test's own folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, tmp.path() + "/config");
    const fs::path pick = fs::path(tmp.path().toStdString()) / "picked";
    fs::create_directories(pick);
    for (const char* code : {"ar", "en"}) {
        Window w;
        w.open(QStringLiteral(R"({"language": "%1"})").arg(code).toStdString());
        QCoreApplication::processEvents(); // the language change the start-up posted
        QStringList texts;
        QString accept_after;
        when_open<QFileDialog>([&](QFileDialog* dialog) {
            for (auto* button : dialog->findChildren<QAbstractButton*>()) {
                texts << button->text();
            }
            for (auto* label : dialog->findChildren<QLabel*>()) {
                texts << label->text();
            }
            for (auto* action : dialog->findChildren<QAction*>()) {
                texts << action->text();
            }
            // Typing a path makes Qt set the accept button's text again.
            // No check returns early here: the picker must close whatever it holds.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (name == nullptr) {
                dialog->reject();
                return;
            }
            dialog->setDirectory(tmp.path());
            name->setText("picked");
            accept_after = dialog->labelText(QFileDialog::Accept);
            static_cast<QDialog*>(dialog)->accept();
        });
        const QString chosen = ostrel::dialogs::get_existing_directory(w.win.get(), "caption");
        QCOMPARE(QDir(chosen).canonicalPath(), QDir(q(pick)).canonicalPath());
        texts << accept_after;
        QVERIFY(texts.size() > 5);
        for (const QString& text : texts) {
            QVERIFY2(bad_mark(text).isEmpty(), qPrintable(code + (": " + bad_mark(text))));
        }
        const QString want = QByteArray(code) == "ar" ? QString::fromUtf8("اختر") : "&Choose";
        QVERIFY2(texts.contains(want), qPrintable(texts.join('|')));
        QCOMPARE(accept_after, want);
    }
}

// The window starts inside the screen's free area, frame included, and can be made as narrow
// as that area in every language. The small-screen run of this test gives it a 1366 x 768
// screen; the plain run has the offscreen platform's default one.
void WindowFrameTest::start_size_fits_the_screen() {
    for (const char* code : {"ar", "en", "fr"}) {
        Window w;
        w.open(QStringLiteral(R"({"language": "%1"})").arg(code).toStdString());
        auto& win = *w.win;
        const QSize room = win.screen()->availableGeometry().size();
        QVERIFY2(win.width() + 16 <= room.width() && win.height() + 48 <= room.height(),
                 qPrintable(QStringLiteral("%1: %2x%3 on %4x%5")
                                .arg(code)
                                .arg(win.width())
                                .arg(win.height())
                                .arg(room.width())
                                .arg(room.height())));
        QVERIFY2(win.minimumSizeHint().width() + 16 <= room.width(),
                 qPrintable(QStringLiteral("%1: at least %2 wide")
                                .arg(code)
                                .arg(win.minimumSizeHint().width())));
        // From a laptop's screen up, every tab's title shows whole beside the filter and the
        // preview's button: a bar that scrolls hides the last tab behind arrows.
        const QTabBar* bar = ui(win).tabs->tabBar();
        QVERIFY2(room.width() < 1366 || bar->sizeHint().width() <= bar->width(),
                 qPrintable(QStringLiteral("%1: the tabs want %2 of %3")
                                .arg(code)
                                .arg(bar->sizeHint().width())
                                .arg(bar->width())));
        // Whatever fits, the Move button is inside the window.
        QVERIFY(ui(win).rec_btn->isVisibleTo(&win));
        const QRect move(ui(win).rec_btn->mapTo(&win, QPoint(0, 0)), ui(win).rec_btn->size());
        QVERIFY2(win.rect().contains(move), code);
    }
}

// In the right-to-left layout every shown path keeps its left-to-right order (the drawn text is
// embedded, the item text stays the exact path, group headers stay as they are), and the size
// and date columns are wide enough for their texts.
void WindowFrameTest::result_views_read_in_arabic() {
    Window w;
    w.open();
    QTemporaryDir tree;
    const fs::path root = path_of(tree);
    two_copies(root);
    QVERIFY(w.scan(root));
    auto& win = *w.win;
    QCOMPARE(QApplication::layoutDirection(), Qt::RightToLeft);

    auto shown = [](QAbstractItemView* view, const QModelIndex& index) {
        auto* delegate = dynamic_cast<ostrel::PathDelegate*>(view->itemDelegateForIndex(index));
        return delegate != nullptr ? delegate->shown_text(index) : QStringLiteral("no delegate");
    };

    const QModelIndex head = header_row(ui(win).tree, 0);
    QVERIFY(head.isValid());
    QCOMPARE(member_count(ui(win).tree, 0), 2);
    QCOMPARE(shown(ui(win).tree, head), head.data().toString());
    const QModelIndex member = member_row(ui(win).tree, 0, 0);
    const QString path = row_path(member);
    QVERIFY(QDir::isAbsolutePath(path));
    // The name as it is; its folder left to right.
    const fs::path native_path = ostrel::from_qstring(path);
    QCOMPARE(shown(ui(win).tree, member), q(native_path.filename()));
    QCOMPARE(shown(ui(win).tree, member.siblingAtColumn(1)),
             ostrel::ltr_path(q(native_path.parent_path())));
    QCOMPARE(shown(ui(win).big, ui(win).big->model()->index(0, 1)),
             ostrel::ltr_path(ui(win).big->item(0, 1)->text()));

    for (QTableWidget* table : {ui(win).big.data(), ui(win).fold.data()}) {
        QVERIFY(table->rowCount() > 0);
        const QString text = table->item(0, 0)->text();
        if (table == ui(win).fold) {
            QCOMPARE(text, table->item(0, 0)->data(Qt::UserRole).toString());
            QCOMPARE(shown(table, table->model()->index(0, 0)), ostrel::ltr_path(text));
        }
        const QAbstractItemView* view = table;
        // The sizes and the dates (and counts, shares) are never cut; a folder beside a name
        // shares their width and loses its middle.
        const int first_number = table == ui(win).big ? 2 : 1;
        for (int column = first_number; column < table->columnCount(); ++column) {
            const int needed = std::max(view->sizeHintForColumn(column),
                                        table->horizontalHeader()->sectionSizeHint(column));
            QVERIFY2(table->columnWidth(column) >= needed,
                     qPrintable(table->objectName() + QString::number(column)));
        }
    }
}

// Every main button has an Alt shortcut of its own in English and French, none shared with a
// button shown beside it. In Arabic the mark goes only on letters that join neither neighbour,
// since the underline would break the word's shaping; the buttons left without one are those
// whose every such letter is taken. Return presses the focused button, a disabled one stays
// unpressed, and an Alt shortcut presses its button.
void WindowFrameTest::keyboard() {
    const auto joins_forward = [](QChar c) {
        return c.joiningType() == QChar::Joining_Dual || c.joiningType() == QChar::Joining_Causing;
    };
    for (const char* code : {"ar", "en", "fr"}) {
        Window w;
        w.open(QStringLiteral(R"({"language": "%1"})").arg(code).toStdString());
        auto& win = *w.win;
        QList<QPushButton*> window_wide;
        for (const char* name : {"add_btn", "remove_btn", "about_btn", "stop_btn"}) {
            window_wide << win.findChild<QPushButton*>(name);
        }
        window_wide << ui(win).scan_btn.data();
        for (int page = 0; page < 2; ++page) {
            QList<QPushButton*> shown = window_wide;
            shown << ui(win).tabs->widget(page)->findChildren<QPushButton*>();
            QSet<QChar> keys;
            for (QPushButton* b : shown) {
                const QString text = b->text();
                const qsizetype at = text.indexOf(QLatin1Char('&'));
                QCOMPARE(text.count(QLatin1Char('&')), at < 0 ? 0 : 1);
                if (at < 0) {
                    QVERIFY2(QByteArray(code) == "ar", qPrintable(code + (": " + text)));
                    continue;
                }
                const QString plain = shown_text(b);
                const QChar c = plain[at];
                QVERIFY2(c.isLetterOrNumber() && !joins_forward(c) &&
                             (c.joiningType() == QChar::Joining_None || at == 0 ||
                              !joins_forward(plain[at - 1])),
                         qPrintable(code + (": " + text)));
                QVERIFY2(!keys.contains(c.toLower()), qPrintable(code + (": " + text)));
                keys.insert(c.toLower());
            }
        }
        // Scan, Stop and the Move buttons have one in every language.
        for (QPushButton* b :
             {ui(win).scan_btn.data(), ui(win).stop_btn.data(), ui(win).rec_btn.data()}) {
            QVERIFY2(b->text().contains(QLatin1Char('&')), qPrintable(code + (": " + b->text())));
        }
    }

    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    auto* none = win.findChild<QPushButton*>("select_none");
    QSignalSpy pressed(none, &QPushButton::clicked);
    none->setFocus();
    QTest::keyClick(none, Qt::Key_Return);
    QTest::keyClick(none, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(pressed.count(), 2);
    QSignalSpy stopped(ui(win).stop_btn.data(), &QPushButton::clicked);
    QTest::keyClick(ui(win).stop_btn, Qt::Key_Return); // disabled while no scan runs
    QCOMPARE(stopped.count(), 0);
    // An Alt shortcut presses its button.
    win.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&win));
    const QString add = win.findChild<QPushButton*>("add_btn")->text();
    const QChar letter = add[add.indexOf(QLatin1Char('&')) + 1];
    ostrel::dialogs::set_next_directory(QString()); // the picker, cancelled
    QSignalSpy added(win.findChild<QPushButton*>("add_btn"), &QPushButton::clicked);
    QTest::keyClick(none, Qt::Key(letter.toUpper().unicode()), Qt::AltModifier);
    QTRY_COMPARE(added.count(), 1); // a shortcut presses the button for a moment first
}

// The widget with the keyboard shows it with a frame in the accent colour, in both themes; the
// same widget without the keyboard has none.
void WindowFrameTest::focus_frames() {
    const struct {
        const char* theme;
        QColor frame;
    } looks[] = {{"dark", QColor(0xF5, 0x8A, 0x1F)}, {"light", QColor(0xa1, 0x4f, 0x00)}};
    for (const auto& look : looks) {
        Window w;
        w.open(
            QStringLiteral(R"({"language": "en", "theme": "%1"})").arg(look.theme).toStdString());
        auto& win = *w.win;
        win.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&win));
        const QList<QWidget*> widgets = {ui(win).tree, ui(win).roots,
                                         ui(win).lang, ui(win).minmb,
                                         ui(win).big,  win.findChild<QPushButton*>("add_btn")};
        for (QWidget* widget : widgets) {
            if (widget->isHidden() || !widget->isVisibleTo(&win)) {
                ui(win).tabs->setCurrentIndex(1);
            }
            // The left edge, half-way down, where a frame is drawn and nothing else.
            auto edge = [widget] {
                const QImage image = widget->grab().toImage();
                return image.pixelColor(0, image.height() / 2);
            };
            ui(win).scan_btn->setFocus();
            QCOMPARE(QApplication::focusWidget(), ui(win).scan_btn.data());
            QVERIFY2(edge() != look.frame, qPrintable(widget->objectName()));
            widget->setFocus();
            QCOMPARE(QApplication::focusWidget(), widget);
            QVERIFY2(edge() == look.frame,
                     qPrintable(look.theme + (" " + widget->objectName()) + " " + edge().name()));
            ui(win).tabs->setCurrentIndex(0);
        }
    }
}

// A screen reader announces each box, list and table by the text the window shows for it; an
// unnamed one is read out as a bare "spin button" or "table". The names follow the language.
void WindowFrameTest::screen_reader_names() {
    for (const char* lang : {"ar", "en", "fr"}) {
        Window w;
        w.open(QStringLiteral(R"({"language": "%1"})").arg(lang).toStdString());
        auto& win = *w.win;
        const struct {
            QWidget* widget;
            const char* key;
        } named[] = {{ui(win).minmb, "min_size"},  {ui(win).depth, "depth"},
                     {ui(win).roots, "drop_hint"}, {ui(win).tree, "tab_dups"},
                     {ui(win).big, "tab_big"},     {ui(win).fold, "tab_folders"}};
        for (const auto& [widget, key] : named) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(face != nullptr);
            QCOMPARE(face->text(QAccessible::Name), T(key));
        }
    }
}

// The busy bar sits in the options row, in the room it leaves, and the status line under it is
// two lines high whatever it says: nothing stands empty above the tabs but that line, and the
// tabs stay where they are whether the status has one or two lines and whether the bar shows.
// Measured also on a window built before the application has its sheet, as at start-up.
void WindowFrameTest::status_line_keeps_the_tabs_still() {
    for (const char* look : {"dark", "light"}) {
        for (const char* lang : {"en", "ar"}) {
            app()->setStyleSheet(QString());
            Window w;
            w.open(QStringLiteral(R"({"language": "%1", "theme": "%2"})")
                       .arg(lang, look)
                       .toStdString());
            auto& win = *w.win;
            const QString where = QStringLiteral("%1 %2").arg(look, lang);
            auto tabs_top = [&] {
                win.centralWidget()->layout()->activate();
                QCoreApplication::processEvents();
                return ui(win).tabs->mapTo(&win, QPoint(0, 0)).y();
            };
            auto box = [&](QWidget* widget) {
                return QRect(widget->mapTo(&win, QPoint(0, 0)), widget->size());
            };
            const int top = tabs_top();
            const QRect scan = box(ui(win).scan_btn);
            const int options_bottom = std::max(scan.bottom(), box(ui(win).minmb).bottom());
            const int two_lines = 2 * ui(win).status->fontMetrics().lineSpacing();
            QVERIFY2(
                top - options_bottom <= two_lines + 16,
                qPrintable(where +
                           QStringLiteral(": %1 px under the options").arg(top - options_bottom)));
            for (const QString& text :
                 {QStringLiteral("one line"), QStringLiteral("one\ntwo"), QString()}) {
                ui(win).status->setText(text);
                QCOMPARE(tabs_top(), top);
                QVERIFY(ui(win).status->height() >= two_lines);
            }
            ui(win).bar->setRange(0, 0);
            ui(win).bar->show();
            ui(win).status->setText(QStringLiteral("Scanning... 500 files (many)"));
            QCOMPARE(tabs_top(), top);
            const QRect bar = box(ui(win).bar);
            QVERIFY2(bar.top() >= scan.top() && bar.bottom() <= scan.bottom(), qPrintable(where));
            ui(win).bar->hide();
            QCOMPARE(tabs_top(), top);
            // Built again under the sheet, by a language change there and back: the same place.
            const int shown = ui(win).lang->currentIndex();
            ui(win).lang->setCurrentIndex(shown == 1 ? 0 : 1);
            ui(win).lang->setCurrentIndex(shown);
            QCOMPARE(tabs_top(), top);
        }
    }
}

// The folder list is as high as three whole rows in either theme, listed or empty, and keeps
// its height while a drag shows it as a drop target.
void WindowFrameTest::folder_list_shows_whole_rows() {
    for (const char* look : {"dark", "light"}) {
        Window w;
        w.open(QStringLiteral(R"({"language": "en", "theme": "%1"})").arg(look).toStdString());
        auto& win = *w.win;
        auto settle = [&] {
            win.centralWidget()->layout()->activate();
            QCoreApplication::processEvents();
        };
        settle();
        const int empty_height = ui(win).roots->height();
        for (const char* folder : {"/a", "/b", "/c", "/d", "/e"}) {
            ui(win).roots->addItem(native_abs(QString::fromLatin1(folder)));
        }
        settle();
        QCOMPARE(ui(win).roots->height(), empty_height);
        const int row = ui(win).roots->sizeHintForRow(0);
        const int room = ui(win).roots->viewport()->height();
        QVERIFY2(room >= 3 * row && room - 3 * row <= 2,
                 qPrintable(QStringLiteral("%1: rows of %2 in %3").arg(look).arg(row).arg(room)));
        const QRect third = ui(win).roots->visualRect(ui(win).roots->model()->index(2, 0));
        QVERIFY(third.bottom() < room);

        ui(win).roots->setProperty("dropping", true);
        ui(win).roots->style()->unpolish(ui(win).roots);
        ui(win).roots->style()->polish(ui(win).roots);
        settle();
        QCOMPARE(ui(win).roots->height(), empty_height);
    }
}

// A ticked "Apply to every group" shows a tick, dark on the accent, in both themes.
void WindowFrameTest::checked_box_shows_its_tick() {
    for (const char* look : {"dark", "light"}) {
        Window w;
        w.open(QStringLiteral(R"({"language": "en", "theme": "%1"})").arg(look).toStdString());
        auto& win = *w.win;
        QCheckBox* box = ui(win).apply_all;
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator =
            box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        QVERIFY(indicator.width() >= 12);
        auto count = [&](bool checked) {
            box->setChecked(checked);
            const QImage image = box->grab().toImage();
            int ink = 0;
            int accent = 0;
            const QRect inside = indicator.adjusted(3, 3, -3, -3);
            for (int y = inside.top(); y <= inside.bottom(); ++y) {
                for (int x = inside.left(); x <= inside.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    ink += c.lightness() < 90 ? 1 : 0;
                    accent += c == QColor(0xF5, 0x8A, 0x1F) ? 1 : 0;
                }
            }
            return std::pair{ink, accent};
        };
        const auto [ink, accent] = count(true);
        QVERIFY2(
            ink >= 6 && accent >= 6,
            qPrintable(QStringLiteral("%1: %2 ink, %3 accent").arg(look).arg(ink).arg(accent)));
        QCOMPARE(count(false).second, 0);
    }
}

// A focused primary button has one frame, its border: inside it, the accent up to the text.
void WindowFrameTest::focused_primary_has_one_frame() {
    const struct {
        const char* theme;
        QColor border;
    } looks[] = {{"dark", QColor(0xe8, 0xeb, 0xf0)}, {"light", QColor(0x1c, 0x22, 0x30)}};
    for (const auto& look : looks) {
        Window w;
        w.open(
            QStringLiteral(R"({"language": "en", "theme": "%1"})").arg(look.theme).toStdString());
        auto& win = *w.win;
        win.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&win));
        for (QPushButton* primary : {ui(win).scan_btn.data(), ui(win).rec_btn.data()}) {
            // As the keyboard moves it: the style draws its focus marks only then.
            primary->setFocus(Qt::TabFocusReason);
            QCOMPARE(QApplication::focusWidget(), primary);
            const QImage image = primary->grab().toImage();
            const int y = image.height() / 2;
            QString seen;
            for (int x = 0; x < 14; ++x) {
                seen += image.pixelColor(x, y).name() + QLatin1Char(' ');
            }
            for (int x = 0; x < 2; ++x) {
                QVERIFY2(image.pixelColor(x, y) == look.border, qPrintable(seen));
            }
            for (int x = 2; x < 14; ++x) {
                QVERIFY2(image.pixelColor(x, y) == QColor(0xF5, 0x8A, 0x1F),
                         qPrintable(look.theme + (": " + seen)));
            }
        }
    }
}

namespace {
QStringList sheet_warnings;
void keep_sheet_warning(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (message.contains(QStringLiteral("QCss")) || message.contains(QStringLiteral("parse"))) {
        sheet_warnings << message;
    }
}
} // namespace

// Qt reads every rule of both sheets: nothing is refused with a warning at start or when the
// theme changes.
void WindowFrameTest::sheets_read_without_warnings() {
    sheet_warnings.clear();
    const QtMessageHandler before = qInstallMessageHandler(keep_sheet_warning);
    {
        Window w;
        w.open(R"({"language": "en", "theme": "dark"})");
        auto& win = *w.win;
        win.grab();
        ui(win).theme->setCurrentIndex(1);
        win.grab();
        // A slider is the one widget whose rules the window itself does not use.
        QSlider slider(Qt::Horizontal);
        slider.show();
        slider.grab();
        ui(win).theme->setCurrentIndex(0);
        slider.grab();
    }
    qInstallMessageHandler(before);
    QVERIFY2(sheet_warnings.isEmpty(), qPrintable(sheet_warnings.join('\n')));
}

QTEST_MAIN(WindowFrameTest)
#include "window_frame_test.moc"
