// One pass through the window on Windows paths under Wine: scan, auto-select, move. Wine has no
// shell file-operation interface, so the move to the Recycle Bin is refused; what matters is that
// the refusal loses nothing: every file stays where it was, whole, still listed, and the status
// line says that nothing moved and how many files failed.
#include "gui/dialogs.h"
#include "gui/text.h"
#include "window_fixture.h"

#include <QDoubleSpinBox>
#include <QTreeView>
#include <windows.h>

using namespace fixture;
using ostrel::path_text;
using ostrel::T;

namespace {

// Wine's ntdll names its version; Windows' own has no such export.
bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace

class WindowWinePassTest : public QObject {
    Q_OBJECT
    PrivateTrash sandbox; // here only its watch for unanswered boxes

private slots:
    void initTestCase() {
        if (!under_wine()) {
            QSKIP("on Windows itself the move would land in the user's Recycle Bin");
        }
        sandbox.start();
    }
    void cleanupTestCase() { QCOMPARE(sandbox.unexpected_boxes, 0); }

    void scan_select_and_a_refused_move();
};

void WindowWinePassTest::scan_select_and_a_refused_move() {
    QTemporaryDir tmp;
    // A name outside ASCII and a space, so the wide paths travel the whole way.
    const fs::path root = path_of(tmp) / L"Fotos \u00e9t\u00e9";
    const std::string copy(4000, 'c');
    const fs::path files[] = {root / "a" / "one.jpg", root / "b b" / "two.jpg", root / "three.jpg"};
    for (const fs::path& f : files) {
        write_file(f, copy);
    }
    write_file(root / "alone.txt", "alone");

    Window w;
    QVERIFY(w.open_and_scan(root));
    auto& win = *w.win;
    QCOMPARE(ui(win).files.size(), std::size_t{4});
    QCOMPARE(ui(win).groups.size(), std::size_t{1});
    QCOMPARE(ui(win).groups[0].size(), std::size_t{3});
    for (const auto& m : ui(win).groups[0]) {
        // Windows paths: a drive, backslashes, the walk's own native text.
        QVERIFY2(m.path.size() > 3 && m.path[1] == L':' && m.path[2] == L'\\',
                 qPrintable(q(m.path)));
        QVERIFY(m.path.find(L'/') == path_text::npos);
    }

    w.click(win.findChild<QPushButton*>("keep_shortest"));
    const std::vector<path_text> chosen = win.selected_paths();
    QCOMPARE(chosen.size(), std::size_t{2});
    QCOMPARE(ui(win).sel_lbl->text(), selected_line(2, 2 * 4000));

    ostrel::dialogs::set_next_answer(QMessageBox::Yes);
    w.click(ui(win).rec_btn);
    QCOMPARE(ostrel::dialogs::last_question(),
             T("confirm_msg", {{"n", 2LL}, {"size", ostrel::human(2 * 4000)}}));
    QCOMPARE(ui(win).status->text(), T("recycled", {{"n", 0LL}, {"size", ostrel::human(0)}}) +
                                         "\n" + T("failed_n", {{"n", 2LL}}));
    for (const fs::path& f : files) {
        QVERIFY2(read_all(f) == copy, qPrintable(q(f)));
    }
    QVERIFY(read_all(root / "alone.txt") == "alone");
    QCOMPARE(entries(root), (std::vector<std::string>{"a", "alone.txt", "b b", "three.jpg"}));
    // Still listed and still ticked, so the user can try again.
    QCOMPARE(ui(win).files.size(), std::size_t{4});
    QCOMPARE(ui(win).groups.size(), std::size_t{1});
    QCOMPARE(member_count(ui(win).tree, 0), 3);
}

QTEST_MAIN(WindowWinePassTest)
#include "window_wine_pass_test.moc"
