// The preview pane beside the result views: pictures, texts and other files of the current row,
// read off the window's thread, and only for that row.
#include "common/format.h"
#include "common/why.h"
#include "gui/bidi.h"
#include "gui/preview.h"
#include "gui/preview_p.h"
#include "gui/qpath.h"
#include "gui/text.h"
#include "window_fixture.h"

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeView>
#include <array>
#include <mutex>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace fixture;
using ostrel::FileInfo;
using ostrel::H;
using ostrel::PreviewPane;
using ostrel::T;

namespace {

// Every path the preview opened, in order, from whichever thread opened it.
std::mutex opens_lock;
std::vector<QString> opens;

void count_open(const ostrel::path_text& path) {
    std::lock_guard<std::mutex> hold(opens_lock);
    opens.push_back(ostrel::to_qstring(path));
}

std::vector<QString> opened() {
    std::lock_guard<std::mutex> hold(opens_lock);
    return opens;
}

void forget_opens() {
    std::lock_guard<std::mutex> hold(opens_lock);
    opens.clear();
}

QLabel* label(PreviewPane* pane, const char* name) {
    return pane->findChild<QLabel*>(QString::fromLatin1(name));
}

QPlainTextEdit* text_view(PreviewPane* pane) {
    return pane->findChild<QPlainTextEdit*>(QStringLiteral("preview_text"));
}

// The page the pane's body shows: "picture", "text", "hint" (what the pane is for, with no row
// current) or "none".
QString body_page(PreviewPane* pane) {
    auto* body = pane->findChild<QStackedWidget*>(QStringLiteral("preview_body"));
    const QString name = body->currentWidget()->objectName();
    if (name == QLatin1String("hint")) {
        return QStringLiteral("hint");
    }
    if (name == QLatin1String("preview_picture")) {
        return QStringLiteral("picture");
    }
    if (name == QLatin1String("preview_text")) {
        return QStringLiteral("text");
    }
    return QStringLiteral("none");
}

FileInfo info(const fs::path& path) {
    FileInfo file;
    file.path = path.native();
    file.size = static_cast<std::int64_t>(fs::file_size(path));
    file.mtime = 1700000000.0;
    return file;
}

// The row of the largest-files table that shows `path`.
int big_row(const ostrel::MainWindow& win, const fs::path& path) {
    for (int row = 0; row < ui(win).big->rowCount(); ++row) {
        if (ui(win).big->item(row, 0)->data(Qt::UserRole).toString() == q(path)) {
            return row;
        }
    }
    return -1;
}

// A deflate stream writer: values go least significant bit first, Huffman codes most
// significant bit first.
struct Bits {
    QByteArray out;
    unsigned acc = 0;
    int used = 0;

    void put(unsigned value, int count) {
        for (int i = 0; i < count; ++i) {
            acc |= ((value >> i) & 1U) << used;
            if (++used == 8) {
                out.append(static_cast<char>(acc));
                acc = 0;
                used = 0;
            }
        }
    }
    void code(unsigned value, int length) {
        for (int i = length - 1; i >= 0; --i) {
            put((value >> i) & 1U, 1);
        }
    }
    void flush() {
        if (used > 0) {
            out.append(static_cast<char>(acc));
            acc = 0;
            used = 0;
        }
    }
};

quint32 crc32(const QByteArray& bytes) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFU;
    for (const char b : bytes) {
        c = table[(c ^ static_cast<quint8>(b)) & 0xFFU] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFU;
}

void put_u32(QByteArray& out, quint32 v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.append(static_cast<char>((v >> shift) & 0xFFU));
    }
}

void chunk(QByteArray& png, const char* type, const QByteArray& data) {
    put_u32(png, static_cast<quint32>(data.size()));
    const QByteArray body = QByteArray(type) + data;
    png += body;
    put_u32(png, crc32(body));
}

// A black RGB PNG of `width` x `height`, written without ever holding its pixels: every row is
// filter 0 and zero bytes, so the whole image data is one zero byte and then back-references of
// 258 bytes at distance 1, in one block of deflate's fixed codes. 20000 x 10000 takes some 4 MB.
QByteArray black_png(quint32 width, quint32 height) {
    const quint64 raw = static_cast<quint64>(height) * (1 + 3ULL * width);
    Bits bits;
    bits.put(1, 1);     // the last block
    bits.put(1, 2);     // fixed codes
    bits.code(0x30, 8); // the literal 0
    const quint64 matches = (raw - 1) / 258;
    for (quint64 i = 0; i < matches; ++i) {
        bits.code(0xC5, 8); // length 258
        bits.code(0, 5);    // distance 1
    }
    for (quint64 i = 1 + matches * 258; i < raw; ++i) {
        bits.code(0x30, 8);
    }
    bits.code(0, 7); // end of block
    bits.flush();
    QByteArray zlib("\x78\x01", 2);
    zlib += bits.out;
    put_u32(zlib, static_cast<quint32>((raw % 65521U) << 16) | 1U); // Adler-32 of zeros

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    put_u32(header, width);
    put_u32(header, height);
    header.append("\x08\x02\x00\x00\x00",
                  5); // 8 bits, RGB, deflate, no filter choice, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlib);
    chunk(png, "IEND", QByteArray());
    return png;
}

} // namespace

class WindowPreviewTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void picture();
    void picture_follows_the_room();
    void texts();
    void binary_file();
    void vanished_file();
    void quick_moves_show_the_last_row_only();
    void huge_picture_keeps_the_window_live();
    void superseded_answer_is_dropped();
    void pane_hides_and_shows();
    void only_the_current_row_is_opened();

private:
    // Opens an English window whose largest-files table lists `paths`, on that tab.
    void open_with(const std::vector<fs::path>& paths);
    // Makes the row of `path` current in the largest-files table and waits for its preview.
    bool show_big(const fs::path& path);

    std::unique_ptr<QTemporaryDir> tmp;
    fs::path dir;
    std::unique_ptr<Window> w;
};

void WindowPreviewTest::init() {
    tmp = std::make_unique<QTemporaryDir>();
    dir = path_of(*tmp);
    forget_opens();
    ostrel::preview_detail::set_open_hook(&count_open);
}

void WindowPreviewTest::cleanup() {
    // The pane waits for its readers as it goes, before their files go.
    w.reset();
    ostrel::preview_detail::set_open_hook(nullptr);
    tmp.reset();
}

void WindowPreviewTest::open_with(const std::vector<fs::path>& paths) {
    w = std::make_unique<Window>();
    w->open(R"({"language": "en"})");
    auto& win = *w->win;
    // Wide enough that the pane keeps room beside the views in every look, Wine's fonts too.
    win.resize(1400, 900);
    std::vector<ostrel::FileInfo> files;
    for (const fs::path& path : paths) {
        files.push_back(info(path));
    }
    ui(win).show_results(files, {});
    ui(win).tabs->setCurrentIndex(1);
    QVERIFY(QTest::qWaitFor([&] { return ui(win).preview->width() > 200; }, 2000));
}

bool WindowPreviewTest::show_big(const fs::path& path) {
    auto& win = *w->win;
    const int row = big_row(win, path);
    if (row < 0) {
        return false;
    }
    ui(win).big->setCurrentCell(row, 0);
    return QTest::qWaitFor([&] { return ui(win).preview->shown_path() == q(path); }, 20000);
}

void WindowPreviewTest::picture() {
    const fs::path file = dir / "photo.png";
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 40));
    QVERIFY(image.save(q(file), "PNG"));
    open_with({file});
    PreviewPane* pane = ui(*w->win).preview;
    // Before any row is current the pane says what it is for, and only then.
    QCOMPARE(body_page(pane), QStringLiteral("hint"));
    QVERIFY(show_big(file));
    QCOMPARE(body_page(pane), QStringLiteral("picture"));
    QVERIFY(!pane->picture().isNull());
    QCOMPARE(pane->shown().picture_size, QSize(300, 200));
    QCOMPARE(pane->picture().pixelColor(10, 10), QColor(200, 30, 40));
    QCOMPARE(pane->shown().mime, QStringLiteral("image/png"));
    QCOMPARE(label(pane, "preview_kind")->text(), pane->shown().kind);
    QVERIFY(!pane->shown().kind.isEmpty());
    QCOMPARE(label(pane, "preview_size")->text(),
             H(static_cast<std::int64_t>(fs::file_size(file))));
    QVERIFY(text_view(pane)->toPlainText().isEmpty());
}

// The room for a picture in the pane, in device pixels.
QSize room(PreviewPane* pane) {
    auto* body = pane->findChild<QStackedWidget*>(QStringLiteral("preview_body"));
    return body->contentsRect().size() * pane->devicePixelRatioF();
}

bool fits(const QImage& image, QSize area) {
    return image.width() <= area.width() && image.height() <= area.height();
}

void WindowPreviewTest::picture_follows_the_room() {
    // Taller than the pane: the height decides.
    const fs::path file = dir / "tall.png";
    QImage image(1200, 2400, QImage::Format_RGB32);
    image.fill(QColor(20, 120, 60));
    QVERIFY(image.save(q(file), "PNG"));
    open_with({file});
    auto& win = *w->win;
    PreviewPane* pane = ui(win).preview;
    QVERIFY(show_big(file));
    const QImage first = pane->picture();
    QVERIFY(fits(first, room(pane)));
    QVERIFY(first.height() >= room(pane).height() - 1);
    QCOMPARE(opened().size(), std::size_t{1});

    // Narrower and lower: the picture in hand is drawn smaller, nothing is read.
    win.resize(1400, 600);
    QTest::qWait(500);
    QCOMPARE(opened().size(), std::size_t{1});
    QCOMPARE(pane->picture().size(), first.size());

    // Higher again than at first: read once more, for the new room.
    win.resize(1400, 1100);
    QVERIFY(QTest::qWaitFor([&] { return pane->picture().height() > first.height(); }, 10000));
    QTest::qWait(400);
    QCOMPARE(opened(), (std::vector<QString>{q(file), q(file)}));
    QVERIFY(fits(pane->picture(), room(pane)));
    QCOMPARE(pane->shown_path(), q(file));
}

void WindowPreviewTest::texts() {
    const struct {
        const char* name;
        std::string bytes;
        QString shown; // empty: not text
    } cases[] = {
        {"utf8.txt", "h\xC3\xA9llo\nw\xC3\xB6rld\n", QString::fromUtf8("héllo\nwörld\n")},
        {"bom8.txt", "\xEF\xBB\xBFsal\xC3\xBCt", QString::fromUtf8("salüt")},
        {"le16.txt", std::string("\xFF\xFEh\0\xE9\0\n\0\x2C\x06", 10),
         QString::fromUtf8("hé\n") + QChar(0x062C)},
        {"be16.txt", std::string("\xFE\xFF\0h\x06\x2C", 6), QStringLiteral("h") + QChar(0x062C)},
        {"latin1.txt", "caf\xE9 cr\xE8me", QString::fromUtf8("café crème")},
        {"with_zero.txt", std::string("text\0more", 9), QString()},
    };
    std::vector<fs::path> paths;
    for (const auto& c : cases) {
        paths.push_back(dir / c.name);
        write_file(paths.back(), c.bytes);
    }
    open_with(paths);
    PreviewPane* pane = ui(*w->win).preview;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        QVERIFY2(show_big(paths[i]), cases[i].name);
        if (cases[i].shown.isEmpty()) {
            QVERIFY2(!pane->shown().is_text, cases[i].name);
            QCOMPARE(body_page(pane), QStringLiteral("none"));
        } else {
            QCOMPARE(body_page(pane), QStringLiteral("text"));
            QCOMPARE(text_view(pane)->toPlainText(), cases[i].shown);
            QVERIFY(text_view(pane)->isReadOnly());
        }
    }

    // A long text: no more than 64 KiB is read, and the cut line is left out.
    const fs::path longer = dir / "long.txt";
    std::string lines;
    while (lines.size() < 200 * 1024) {
        lines += "line " + std::to_string(lines.size()) + "\n";
    }
    write_file(longer, lines);
    std::vector<ostrel::FileInfo> files = ui(*w->win).files;
    files.push_back(info(longer));
    ui(*w->win).show_results(files, {});
    QVERIFY(show_big(longer));
    const QString shown = text_view(pane)->toPlainText();
    QVERIFY(shown.size() <= 64 * 1024);
    QVERIFY(shown.size() > 60 * 1024);
    QVERIFY(lines.compare(0, static_cast<std::size_t>(shown.size()) + 1,
                          shown.toStdString() + "\n") == 0);
}

void WindowPreviewTest::binary_file() {
    const fs::path file = dir / "data.bin";
    std::string bytes(5000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7);
    }
    write_file(file, bytes);
    std::error_code err;
    fs::create_hard_link(file, dir / "second name.bin", err);
    open_with({file});
    PreviewPane* pane = ui(*w->win).preview;
    QVERIFY(show_big(file));
    QCOMPARE(body_page(pane), QStringLiteral("none"));
    QVERIFY(!pane->shown().is_text);
    QVERIFY(text_view(pane)->toPlainText().isEmpty());
    QVERIFY(!label(pane, "preview_kind")->text().isEmpty());
    QCOMPARE(label(pane, "preview_size")->text(), H(5000));
    QCOMPARE(label(pane, "preview_modified")->text(),
             QString::fromStdString(ostrel::when(pane->shown().mtime)));
    QVERIFY(pane->shown().mtime > 0);
    // Drawn left to right whatever the layout, and selectable.
    QCOMPARE(label(pane, "preview_path")->text(), ostrel::ltr_path(q(file)));
    QVERIFY(label(pane, "preview_path")->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(label(pane, "preview_note")->isHidden());
#ifndef _WIN32
    QVERIFY(!err);
    QCOMPARE(label(pane, "preview_links")->text(), QStringLiteral("2"));
#else
    QVERIFY(!label(pane, "preview_links")->text().isEmpty());
#endif
}

void WindowPreviewTest::vanished_file() {
    const fs::path file = dir / "gone.txt";
    write_file(file, "soon gone");
    open_with({file});
    fs::remove(file);
    PreviewPane* pane = ui(*w->win).preview;
    QVERIFY(show_big(file));
    QCOMPARE(label(pane, "preview_path")->text(), ostrel::ltr_path(q(file)));
    QVERIFY(!label(pane, "preview_note")->isHidden());
    QString note = T("why_missing");
    note[0] = note[0].toUpper();
    QCOMPARE(label(pane, "preview_note")->text(), note);
    QCOMPARE(body_page(pane), QStringLiteral("none"));
    QVERIFY(label(pane, "preview_size")->text().isEmpty());
#ifndef _WIN32
    // A FIFO in a file's place: nothing waits for a writer, and the pane says the file is gone.
    QVERIFY(::mkfifo(file.c_str(), 0600) == 0);
    w->win->fill_big();
    forget_opens();
    ui(*w->win).big->setCurrentCell(-1, -1);
    QVERIFY(QTest::qWaitFor([&] { return pane->shown_path().isEmpty(); }, 2000));
    QVERIFY(show_big(file));
    QCOMPARE(label(pane, "preview_note")->text(), note);
    QCOMPARE(body_page(pane), QStringLiteral("none"));
#endif
}

void WindowPreviewTest::quick_moves_show_the_last_row_only() {
    std::vector<fs::path> paths;
    for (int i = 0; i < 6; ++i) {
        paths.push_back(dir / ("note" + std::to_string(i) + ".txt"));
        write_file(paths.back(), std::string(100 + static_cast<std::size_t>(i), 'a'));
    }
    open_with(paths);
    auto& win = *w->win;
    QSignalSpy spy(ui(win).preview.data(), &PreviewPane::shown_changed);
    // Down the list a row at a time, as fast as keys repeat, and a few times over.
    for (int round = 0; round < 3; ++round) {
        for (int row = 0; row < ui(win).big->rowCount(); ++row) {
            ui(win).big->setCurrentCell(row, 0);
            QTest::qWait(5);
        }
    }
    const QString last =
        ui(win).big->item(ui(win).big->rowCount() - 1, 0)->data(Qt::UserRole).toString();
    QVERIFY(QTest::qWaitFor([&] { return ui(win).preview->shown_path() == last; }, 10000));
    QTest::qWait(200);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toString(), last);
    QCOMPARE(opened(), std::vector<QString>{last});
}

void WindowPreviewTest::huge_picture_keeps_the_window_live() {
    const fs::path file = dir / "huge.png";
    const QByteArray png = black_png(20000, 10000);
    QVERIFY(png.size() < 8 * 1024 * 1024);
    write_file(file, png.toStdString());
    open_with({file});
    auto& win = *w->win;
    // The timer's ticks come while the picture is decoded; a blocked window would leave a gap.
    QElapsedTimer clock;
    clock.start();
    qint64 last_tick = 0;
    qint64 widest_gap = 0;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        widest_gap = std::max(widest_gap, now - last_tick);
        last_tick = now;
        ++ticks;
    });
    timer.start(10);
    QVERIFY(show_big(file));
    const qint64 took = clock.elapsed();
    timer.stop();
    qInfo("decoded in %lld ms, %d ticks, widest gap %lld ms", took, ticks, widest_gap);
    QVERIFY(widest_gap < 500);
    QVERIFY(ticks >= 2);
    PreviewPane* pane = ui(win).preview;
    QCOMPARE(pane->shown().picture_size, QSize(20000, 10000));
    const QImage& shown = pane->picture();
    QVERIFY(!shown.isNull());
    const QSize area = room(pane);
    QVERIFY2(fits(shown, area), qPrintable(QStringLiteral("%1x%2 in %3x%4")
                                               .arg(shown.width())
                                               .arg(shown.height())
                                               .arg(area.width())
                                               .arg(area.height())));
    QVERIFY(shown.width() >= area.width() - 1 || shown.height() >= area.height() - 1);
    QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::black));
}

void WindowPreviewTest::superseded_answer_is_dropped() {
    const fs::path huge = dir / "huge.png";
    write_file(huge, black_png(20000, 10000).toStdString());
    const fs::path note = dir / "note.txt";
    write_file(note, "the last row");
    open_with({huge, note});
    auto& win = *w->win;
    ui(win).big->setCurrentCell(big_row(win, huge), 0);
    QVERIFY(QTest::qWaitFor([&] { return !opened().empty(); }, 5000));
    // The picture is on its way; the text's row becomes current before it is done.
    QSignalSpy spy(ui(win).preview.data(), &PreviewPane::shown_changed);
    QVERIFY(show_big(note));
    ui(win).preview->wait_for_readers();
    QTest::qWait(100);
    QCOMPARE(ui(win).preview->shown_path(), q(note));
    QCOMPARE(body_page(ui(win).preview), QStringLiteral("text"));
    QCOMPARE(spy.count(), 1);
    QVERIFY(ui(win).preview->picture().isNull());
}

namespace {
bool corner_enabled(ostrel::MainWindow& win) {
    return ui(win).tabs->cornerWidget(Qt::TopRightCorner)->isEnabled();
}
} // namespace

void WindowPreviewTest::pane_hides_and_shows() {
    const fs::path a = dir / "a.txt";
    const fs::path b = dir / "b.txt";
    write_file(a, "first");
    write_file(b, "second!");
    open_with({a, b});
    auto& win = *w->win;
    // In the tabs' corner, beside the filter.
    QWidget* corner = ui(win).tabs->cornerWidget(Qt::TopRightCorner);
    QVERIFY(corner != nullptr);
    auto* toggle = corner->findChild<QToolButton*>("preview_btn");
    QVERIFY(toggle != nullptr);
    QVERIFY(corner->isAncestorOf(ui(win).filter.data()));
    QCOMPARE(toggle->text(), T("preview"));
    QVERIFY(toggle->isVisible());
    QVERIFY(toggle->isChecked());
    QVERIFY(ui(win).preview->isVisible());
    QVERIFY(show_big(a));

    const int views_width = ui(win).tabs->width();
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!ui(win).preview->isVisible());
    QVERIFY(QTest::qWaitFor([&] { return ui(win).tabs->width() > views_width; }, 2000));
    // Hidden, it reads nothing.
    forget_opens();
    ui(win).big->setCurrentCell(big_row(win, b), 0);
    QTest::qWait(300);
    QVERIFY(opened().empty());

    // The choice survives a rebuild (a change of language makes the window anew).
    win.build();
    toggle = ui(win).tabs->cornerWidget(Qt::TopRightCorner)->findChild<QToolButton*>("preview_btn");
    QVERIFY(toggle != nullptr);
    QCOMPARE(toggle->objectName(), QStringLiteral("preview_btn"));
    QVERIFY(QTest::qWaitFor([&] { return toggle->isVisible(); }, 2000));
    QVERIFY(!toggle->isChecked());
    QVERIFY(ui(win).preview->isHidden());

    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(ui(win).preview->isVisible());
    ui(win).tabs->setCurrentIndex(1);
    ui(win).big->setCurrentCell(big_row(win, b), 0);
    QVERIFY(QTest::qWaitFor([&] { return ui(win).preview->shown_path() == q(b); }, 10000));
    QCOMPARE(text_view(ui(win).preview)->toPlainText(), QStringLiteral("second!"));

    // The folder sizes have no file row: the pane gives them its width and the corner its
    // controls, and both come back with a file view, as the user left them.
    ui(win).tabs->setCurrentIndex(2);
    QVERIFY(ui(win).preview->isHidden());
    QVERIFY(!corner_enabled(win));
    ui(win).tabs->setCurrentIndex(0);
    QVERIFY(ui(win).preview->isVisible());
    QVERIFY(corner_enabled(win));
    QTest::mouseClick(
        ui(win).tabs->cornerWidget(Qt::TopRightCorner)->findChild<QToolButton*>("preview_btn"),
        Qt::LeftButton);
    ui(win).tabs->setCurrentIndex(2);
    ui(win).tabs->setCurrentIndex(1);
    QVERIFY(ui(win).preview->isHidden());
}

void WindowPreviewTest::only_the_current_row_is_opened() {
    std::vector<fs::path> paths;
    for (const char* name : {"x1.txt", "x2.txt", "y1.txt", "y2.txt"}) {
        paths.push_back(dir / name);
        write_file(paths.back(), std::string(name) + " same");
    }
    w = std::make_unique<Window>();
    w->open(R"({"language": "en"})");
    auto& win = *w->win;
    std::vector<ostrel::FileInfo> files;
    for (const fs::path& path : paths) {
        files.push_back(info(path));
    }
    ui(win).show_results(files,
                         {{info(paths[0]), info(paths[1])}, {info(paths[2]), info(paths[3])}});
    QTest::qWait(300);
    // Filling the views opens nothing.
    QVERIFY(opened().empty());

    // A group's header has no file: nothing is read, and the pane shows no facts.
    const QModelIndex header = header_row(ui(win).tree, 1);
    ui(win).tree->setCurrentIndex(header);
    QTest::qWait(300);
    QVERIFY(opened().empty());
    QVERIFY(ui(win).preview->shown_path().isEmpty());

    const QModelIndex member = member_row(ui(win).tree, 1, 1);
    const QString path = row_path(member);
    ui(win).tree->setCurrentIndex(member);
    QVERIFY(QTest::qWaitFor([&] { return ui(win).preview->shown_path() == path; }, 10000));
    QCOMPARE(opened(), std::vector<QString>{path});
    QCOMPARE(text_view(ui(win).preview)->toPlainText(), QString::fromLatin1("y2.txt same"));

    // Ticking the row changes its data, not the file: nothing is read again.
    set_ticked(member, true);
    QTest::qWait(300);
    QCOMPARE(opened().size(), std::size_t{1});

    // The folder sizes have no preview: the pane lets the file go, back to its hint.
    ui(win).tabs->setCurrentIndex(2);
    QVERIFY(QTest::qWaitFor([&] { return ui(win).preview->shown_path().isEmpty(); }, 2000));
    QCOMPARE(opened().size(), std::size_t{1});
    QCOMPARE(body_page(ui(win).preview), QStringLiteral("hint"));
}

QTEST_MAIN(WindowPreviewTest)
#include "window_preview_test.moc"
