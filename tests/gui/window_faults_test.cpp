// A settings file cut off in the middle: the window starts on the defaults and the first save
// writes a whole file again. Faults that need POSIX obstacles (an immutable folder, a read-only
// mount, a full file system, links, permission bits) are in window_faults_posix_test.cpp.
#include "window_fixture.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>

using namespace fixture;

class WindowFaultsTest : public QObject {
    Q_OBJECT
    PrivateTrash sandbox;

private slots:
    void initTestCase() { sandbox.start(); }
    void cleanupTestCase() { QCOMPARE(sandbox.unexpected_boxes, 0); }

    void settings_file_cut_off_in_the_middle();
};

void WindowFaultsTest::settings_file_cut_off_in_the_middle() {
    const std::string full = ostrel::dump_settings(ostrel::json::parse(
        R"({"language": "en", "theme": "light", "roots": ["/a", "/b"], "min_mb": 5})"));
    // Every cut short of the closing brace, so none of them is still a complete document.
    const std::size_t last = full.rfind('}');
    int cuts = 0;
    for (std::size_t cut = 1; cut < last; cut += 3) {
        const QByteArray label = "cut at " + QByteArray::number(qulonglong(cut));
        Window w;
        w.open(full.substr(0, cut));
        auto& win = *w.win;
        QVERIFY2(ui(win).settings.map == ostrel::DEFAULTS(), label);
        QCOMPARE(ui(win).roots->count(), 0);
        QCOMPARE(ui(win).minmb->value(), 1.0);
        QCOMPARE(ui(win).theme->currentData().toString(), QString("dark"));
        QCOMPARE(app()->layoutDirection(), Qt::RightToLeft); // Arabic, the default
        QVERIFY2(read_all(w.settings_file()) == full.substr(0, cut), "loading rewrites nothing");

        // The first save replaces the cut file with a whole one.
        win.add_root("/c");
        const std::string saved = read_all(w.settings_file());
        QVERIFY2(whole(saved), label);
        const std::string c = QDir::toNativeSeparators("/c").toStdString();
        QCOMPARE(dumped(w.saved()),
                 QString(R"({"language":"ar","theme":"dark","roots":[%1],"min_mb":1.0})")
                     .arg(dumped(ostrel::json(c))));
        ++cuts;
    }
    qInfo("%d cut-off files", cuts);
}

QTEST_MAIN(WindowFaultsTest)
#include "window_faults_test.moc"
