// The file-manager actions through the launcher seam, the CSV export and the About dialog.
#include "common/product.h"
#include "core/types.h"
#include "gui/bidi.h"
#include "gui/dialogs.h"
#include "gui/qpath.h"
#include "gui/shell.h"
#include "gui/text.h"
#include "platform_env.h"
#include "window_fixture.h"

#include <QDialog>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <ctime>

using namespace fixture;
using ostrel::FileInfo;
using ostrel::Group;
using ostrel::path_text;
using ostrel::T;

namespace {

path_text p(const char* utf8) {
    return ostrel::from_qstring(QString::fromUtf8(utf8));
}

// A path text that has no UTF-8 form: a stray byte here, an unpaired surrogate on Windows.
path_text no_utf8() {
    return ostrel::testenv::path_without_utf8("", "");
}

} // namespace

class WindowShellTest : public QObject {
    Q_OBJECT
    QStringList launched;
    // What the launcher answers: started, or why nothing took the path.
    ostrel::shell::Launch answer = ostrel::shell::Launch::started;

private slots:
    void initTestCase() {
        qputenv("TZ", "UTC0");
        tzset();
        ostrel::shell::set_launcher([this](const QString& action, const QString& path) {
            launched << action + ":" + path;
            return answer;
        });
    }
    void init() {
        launched.clear();
        answer = ostrel::shell::Launch::started;
    }

    void open_folder_cases();
    void open_folder_callers();
    void refused_launch_says_why();
    void export_byte_for_byte();
    void export_failure_and_cancel();
    void about_dialog_data();
    void about_dialog();
};

void WindowShellTest::open_folder_cases() {
    QTemporaryDir tmp;
    const fs::path dir = path_of(tmp);
    write_file(dir / "sub" / "f.txt", "x");
    const QString d = q(dir);
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;

    struct Case {
        QString path;
        bool select;
        QString expect; // empty: nothing launched
    };
    const Case cases[] = {
        {d + "/sub/f.txt", true, "show:" + d + "/sub/f.txt"},
        // The path goes out in normal form.
        {d + "//sub/./x/../f.txt", true, "show:" + d + "/sub/f.txt"},
        {d + "/sub/f.txt", false, "open:" + d + "/sub"},
        {d + "/sub", true, "open:" + d + "/sub"},
        {d + "/sub/", false, "open:" + d + "/sub"},
        {d + "/sub/gone.txt", true, "open:" + d + "/sub"},
        {d + "/gone/deeper/gone.txt", true,
         ostrel::testenv::shell_takes_missing_folders() ? "open:" + d + "/gone/deeper" : QString()},
        {QString(), true, QString()},
    };
    for (const Case& c : cases) {
        launched.clear();
        win.open_folder(c.path, c.select);
        const QStringList expected =
            c.expect.isEmpty() ? QStringList() : QStringList{QDir::toNativeSeparators(c.expect)};
        QVERIFY2(launched == expected, qPrintable(c.path + ": " + launched.join(", ")));
        if (!c.expect.isEmpty()) {
            QCOMPARE(ui(win).status->text(), QString()); // a launch says nothing
        }
        ui(win).status->clear();
    }
    // No file manager takes the path: the status line says so, naming the path.
    QCOMPARE(ui(win).status->text(), QString());
    answer = ostrel::shell::Launch::failed;
    const QString file = d + "/sub/f.txt";
    win.open_folder(file, true);
    QCOMPARE(ui(win).status->text(),
             T("open_failed", {{"p", ostrel::ltr_path(file).toStdString()}}));
    ui(win).status->clear();
    win.open_folder(d + "/sub", true);
    QCOMPARE(ui(win).status->text(),
             T("open_failed", {{"p", ostrel::ltr_path(d + "/sub").toStdString()}}));
}

void WindowShellTest::open_folder_callers() {
    QTemporaryDir tmp;
    const fs::path dir = path_of(tmp);
    const QString d = q(dir);
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    Group g = {{(dir / "a" / "one").native(), 9, 1.0}, {(dir / "b" / "two").native(), 9, 2.0}};
    for (const auto& m : g) {
        write_file(fs::path(m.path), "same");
    }
    ui(win).show_results(g, {g}, {dir.native()});

    // A group header holds no path: nothing opens.
    emit ui(win).tree->doubleClicked(header_row(ui(win).tree, 0));
    QCOMPARE(launched, QStringList());
    emit ui(win).tree->doubleClicked(member_row(ui(win).tree, 0, 1, 2));
    QCOMPARE(launched, QStringList{"show:" + q(dir / "b" / "two")});

    // Largest files: the row's file; the button takes the first selected row only.
    launched.clear();
    auto* open_btn = win.findChild<QPushButton*>("open_btn");
    QVERIFY(open_btn);
    w.click(open_btn);
    QCOMPARE(launched, QStringList());
    emit ui(win).big->doubleClicked(ui(win).big->model()->index(1, 2));
    QCOMPARE(launched, QStringList{"show:" + ui(win).big->item(1, 0)->text()});
    launched.clear();
    ui(win).big->selectAll();
    w.click(open_btn);
    QCOMPARE(launched.size(), 1);

    // Folder rows open the folder itself.
    launched.clear();
    emit ui(win).fold->doubleClicked(ui(win).fold->model()->index(0, 3));
    QCOMPARE(launched, QStringList{"open:" + ui(win).fold->item(0, 0)->text()});
}

// A path the file manager can't be given is said so in the status line, naming the item asked
// for; a launch that went ahead leaves the status line alone.
void WindowShellTest::refused_launch_says_why() {
    QTemporaryDir tmp;
    const fs::path dir = fs::path(tmp.path().toStdString());
    write_file(dir / "sub" / "f.txt", "x");
    auto shown = [](const fs::path& p) {
        return QDir::toNativeSeparators(QString::fromStdString(p.string()));
    };
    const QString file = shown(dir / "sub" / "f.txt");
    const QString folder = shown(dir / "sub");
    const QString gone = shown(dir / "sub" / "gone.txt");
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    using ostrel::shell::Launch;
    auto line = [](const char* key, const QString& p) {
        return T(key, {{"p", ostrel::ltr_path(p).toStdString()}});
    };
    struct Case {
        QString path;
        bool select;
        Launch answer;
        QString launched; // what went to the file manager
        QString status;
    };
    const Case cases[] = {
        {file, true, Launch::too_long, "show:" + file, line("shell_too_long", file)},
        {file, true, Launch::other_name, "show:" + file, line("shell_other_name", file)},
        {folder, true, Launch::failed, "open:" + folder, line("open_failed", folder)},
        {file, false, Launch::too_long, "open:" + folder, line("shell_too_long", file)},
        {gone, true, Launch::other_name, "open:" + folder, line("shell_other_name", gone)},
        {file, true, Launch::started, "show:" + file, "untouched"},
    };
    for (const Case& c : cases) {
        ui(win).status->setText("untouched");
        answer = c.answer;
        launched.clear();
        win.open_folder(c.path, c.select);
        QCOMPARE(launched, QStringList{c.launched});
        QCOMPARE(ui(win).status->text(), c.status);
    }
}

void WindowShellTest::export_byte_for_byte() {
    QTemporaryDir tmp;
    const fs::path dir = path_of(tmp);
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    // Members in group order, which is not the tree's time order; more groups than the tree shows.
    std::vector<Group> groups = {{{p("/d/a,b"), 7, 1700000000.9}, {p("/d/q\"t"), 7, 0.0}},
                                 {{p("/d/line\nfeed"), 3, 86399.5}, {p("/d/sp ace"), 3, 60.0}}};
    for (int i = 0; i < 2001; ++i) {
        groups.push_back({{p("/m/x"), 1, 0.0}, {p("/m/y"), 1, 0.0}});
    }
    ui(win).show_groups(std::move(groups));
    QCOMPARE(group_rows(ui(win).tree), 2000);

    // An earlier file under the chosen name is replaced whole.
    const fs::path target = dir / "out.csv";
    write_file(target, std::string(100000, '#'));
    const QString chosen = q(target);
    ostrel::dialogs::set_next_file_name(chosen);
    w.click(win.findChild<QPushButton*>("export_btn"));

    std::string expected = "\xEF\xBB\xBFgroup,path,size,modified\r\n"
                           "1,\"/d/a,b\",7,2023-11-14 22:13:20\r\n"
                           "1,\"/d/q\"\"t\",7,1970-01-01 00:00:00\r\n"
                           "2,\"/d/line\nfeed\",3,1970-01-01 23:59:59\r\n"
                           "2,/d/sp ace,3,1970-01-01 00:01:00\r\n";
    for (int i = 3; i <= 2003; ++i) {
        expected += std::to_string(i) + ",/m/x,1,1970-01-01 00:00:00\r\n";
        expected += std::to_string(i) + ",/m/y,1,1970-01-01 00:00:00\r\n";
    }
    QCOMPARE(read_all(target), expected);
    QCOMPARE(entries(dir).size(), std::size_t{1});
    QCOMPARE(ui(win).status->text(),
             T("exported", {{"p", ostrel::ltr_path(chosen).toStdString()}}));

    // No groups: the mark and the header alone.
    ui(win).show_groups({});
    ostrel::dialogs::set_next_file_name(chosen);
    win.export_csv();
    QCOMPARE(read_all(target), std::string("\xEF\xBB\xBFgroup,path,size,modified\r\n"));
}

void WindowShellTest::export_failure_and_cancel() {
    QTemporaryDir tmp;
    const fs::path dir = path_of(tmp);
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    ui(win).show_groups({{{p("/d/a"), 7, 0.0}, {p("/d/b"), 7, 0.0}}});

    const QString missing = q(dir / "no-such" / "x.csv");
    ostrel::dialogs::set_next_file_name(missing);
    win.export_csv();
    // The system's reason follows, in the user's language.
    QCOMPARE(ui(win).status->text(),
             T("export_failed", {{"p", ostrel::ltr_path(missing).toStdString()}}) + "\n" +
                 T("why_missing"));
    QCOMPARE(entries(dir).size(), std::size_t{0});

    // A path with no UTF-8 form fails before anything is written; an earlier file survives.
    const fs::path target = dir / "keep.csv";
    write_file(target, "earlier");
    ui(win).show_groups({{{no_utf8(), 7, 0.0}, {p("/d/b"), 7, 0.0}}});
    const QString chosen = q(target);
    ostrel::dialogs::set_next_file_name(chosen);
    win.export_csv();
    QCOMPARE(ui(win).status->text(),
             T("export_failed", {{"p", ostrel::ltr_path(chosen).toStdString()}}));
    QCOMPARE(read_all(target), std::string("earlier"));
    QCOMPARE(entries(dir).size(), std::size_t{1});

    // Cancelled: nothing written, the status line unchanged.
    ui(win).status->setText("before");
    ostrel::dialogs::set_next_file_name(QString());
    win.export_csv();
    QCOMPARE(ui(win).status->text(), QStringLiteral("before"));
    QCOMPARE(read_all(target), std::string("earlier"));
}

void WindowShellTest::about_dialog_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("publisher");
    QTest::addColumn<QString>("heading");
    // The light theme's heading takes the accent's darker form, which reads on its background.
    QTest::newRow("ar") << "ar"
                        << "dark" << QString::fromUtf8(ostrel::PUBLISHER) << "#F58A1F";
    QTest::newRow("en") << "en"
                        << "dark" << QString::fromUtf8(ostrel::PUBLISHER_EN) << "#F58A1F";
    QTest::newRow("fr") << "fr"
                        << "dark" << QString::fromUtf8(ostrel::PUBLISHER_EN) << "#F58A1F";
    QTest::newRow("en light") << "en"
                              << "light" << QString::fromUtf8(ostrel::PUBLISHER_EN) << "#a14f00";
    QTest::newRow("ar light") << "ar"
                              << "light" << QString::fromUtf8(ostrel::PUBLISHER) << "#a14f00";
}

void WindowShellTest::about_dialog() {
    QFETCH(QString, language);
    QFETCH(QString, theme);
    QFETCH(QString, publisher);
    QFETCH(QString, heading);
    Window w;
    w.open("{\"language\": \"" + language.toStdString() + "\", \"theme\": \"" +
           theme.toStdString() + "\"}");
    auto& win = *w.win;

    QStringList texts;
    QString title;
    int min_width = 0;
    int logo_width = -1;
    bool links_external = true;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            return;
        }
        seen = true;
        title = dialog->windowTitle();
        min_width = dialog->minimumWidth();
        const auto labels = dialog->findChildren<QLabel*>();
        if (!labels.isEmpty()) {
            QPixmap logo = labels.first()->pixmap();
            logo_width = logo.isNull() ? 0 : logo.width();
        }
        for (int i = 1; i < labels.size(); ++i) {
            texts << labels[i]->text();
            links_external = links_external && labels[i]->openExternalLinks() &&
                             labels[i]->wordWrap() && labels[i]->alignment() == Qt::AlignCenter;
        }
        QVERIFY(dialog->findChildren<QPushButton*>().isEmpty());
        dialog->close();
    });
    w.click(win.findChild<QPushButton*>("about_btn"));
    QVERIFY(seen);
    QCOMPARE(title, T("about"));
    QCOMPARE(min_width, 440);
    const QString sep = QString::fromUtf8(" &nbsp;\u00B7&nbsp; ");
    const QStringList expected = {
        "<h2 style='color:" + heading + "'>" + publisher + "</h2>",
        T("dev_free"),
        "<b>" + T("title") + "</b> &nbsp; " +
            T("dev_version", {{"v", std::string(ostrel::VERSION)}}),
        T("about_text"),
        "<a href=\"" OSTREL_SITE_URL "\">" + T("dev_site") + "</a>" + sep +
            "<a href=\"" OSTREL_APPS_URL "\">" + T("dev_apps") + "</a>" + sep +
            "<a href=\"" OSTREL_FACEBOOK_URL "\">" + T("dev_fb") + "</a>",
    };
    QCOMPARE(texts, expected);
    QVERIFY(links_external);
    // The logo ships beside the test program; it is shown 280 pixels wide.
    QCOMPARE(logo_width, 280);
}

QTEST_MAIN(WindowShellTest)
#include "window_shell_test.moc"
