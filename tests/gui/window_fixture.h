// Shared set-up for the window tests: a private data folder, a window built on it, and small
// trees of files to scan.
#pragma once

#include "common/i18n.h"
#include "common/settings.h"
#include "gui/main_window.h"
#include "gui/main_window_p.h"
#include "gui/qpath.h"
#include "gui/text.h"

#include <QApplication>
#include <QBrush>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

namespace fs = std::filesystem;

inline QApplication* app() {
    return static_cast<QApplication*>(QCoreApplication::instance());
}

inline void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The file's bytes; empty when it can't be read.
inline std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in `folder`, sorted.
inline std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The path as the window holds it; the native form, so nothing is lost on either system.
inline QString q(const fs::path& p) {
    return ostrel::to_qstring(p.native());
}

inline QString q(const ostrel::path_text& p) {
    return ostrel::to_qstring(p);
}
inline ostrel::path_text native(const fs::path& p) {
    return p.native();
}

// A temporary folder's path in the system's own form, as the folder walk writes its files.
inline fs::path path_of(const QTemporaryDir& dir) {
    return fs::path(ostrel::from_qstring(QDir::toNativeSeparators(dir.path())));
}

// A made-up absolute path, written POSIX style, in the system's own form: "/r/a" stays as it is
// on POSIX and is "C:\\r\\a" on Windows, so one test text serves both.
inline QString native_abs(const QString& posix) {
    return QDir::toNativeSeparators(QDir::rootPath() + posix.mid(1));
}
inline QStringList native_abs(const QStringList& posix) {
    QStringList out;
    for (const QString& s : posix) {
        out << native_abs(s);
    }
    return out;
}

// The window's widgets and results, read through its test interface.
inline ostrel::WindowProbe ui(ostrel::MainWindow& w) {
    return ostrel::WindowProbe(w);
}
inline ostrel::WindowProbe ui(const ostrel::MainWindow& w) {
    return ostrel::WindowProbe(const_cast<ostrel::MainWindow&>(w));
}

// The scan controls as "scan/stop/bar": each 1 when enabled (the bar: shown).
inline QString controls(const ostrel::MainWindow& w) {
    return QStringLiteral("%1/%2/%3")
        .arg(int(ui(w).scan_btn->isEnabled()))
        .arg(int(ui(w).stop_btn->isEnabled()))
        .arg(int(!ui(w).bar->isHidden()));
}

// The line under the duplicates tab for `n` ticked copies of `bytes` in all.
inline QString selected_line(long long n, std::int64_t bytes) {
    return ostrel::T("selected_info", {{"n", n}, {"size", ostrel::human(bytes)}});
}

// The rows of the duplicates tree: group header i, and copy j below it.
inline int group_rows(const QTreeView* tree) {
    return tree->model()->rowCount();
}
inline QModelIndex header_row(const QTreeView* tree, int i, int column = 0) {
    return tree->model()->index(i, column);
}
inline int member_count(const QTreeView* tree, int i) {
    return tree->model()->rowCount(header_row(tree, i));
}
inline QModelIndex member_row(const QTreeView* tree, int i, int j, int column = 0) {
    return tree->model()->index(j, column, header_row(tree, i));
}
inline QString row_path(const QModelIndex& row) {
    return row.siblingAtColumn(0).data(Qt::UserRole).toString();
}
inline bool is_ticked(const QModelIndex& row) {
    return row.siblingAtColumn(0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
}
// Whether a row is drawn on a tint of its own, and in italics.
inline bool tinted(const QModelIndex& row) {
    return row.data(Qt::BackgroundRole).value<QBrush>().style() != Qt::NoBrush;
}
inline bool italic(const QModelIndex& row) {
    return row.siblingAtColumn(0).data(Qt::FontRole).value<QFont>().italic();
}
// Ticks or unticks a copy's box as a click on it does.
inline void set_ticked(const QModelIndex& row, bool on) {
    const_cast<QAbstractItemModel*>(row.model())
        ->setData(row.siblingAtColumn(0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

// The paths of the ticked copies in the duplicates tree, sorted.
inline QStringList ticked(const QTreeView* tree) {
    QStringList out;
    for (int i = 0; i < group_rows(tree); ++i) {
        for (int j = 0; j < member_count(tree, i); ++j) {
            const QModelIndex row = member_row(tree, i, j);
            if (is_ticked(row)) {
                out << row_path(row);
            }
        }
    }
    out.sort();
    return out;
}

// The texts of a table's column, top to bottom.
inline QStringList column(const QTableWidget* table, int c) {
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row) {
        out << table->item(row, c)->text();
    }
    return out;
}

// A data home of the test's own, so that every move to the trash lands in `trash` here, and a
// watch that closes any modal box no answer was scripted for (a real one would wait for a click)
// and counts it as a fault. Start it before anything touches the trash.
struct PrivateTrash {
    QTemporaryDir home;
    fs::path trash;
    int unexpected_boxes = 0;
    QTimer guard;

    void start() {
        const fs::path data = path_of(home) / "xdg-data";
        fs::create_directories(data);
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.string()));
        trash = data / "Trash";
        QObject::connect(&guard, &QTimer::timeout, [this] {
            // A long move's progress window asks nothing; it closes itself.
            QWidget* box = QApplication::activeModalWidget();
            if (box != nullptr && qobject_cast<QProgressDialog*>(box) == nullptr) {
                ++unexpected_boxes;
                box->close();
            }
        });
        guard.start(50);
    }
};

// The settings file is whole: it parses and is exactly what a save of its contents writes.
inline bool whole(const std::string& text) {
    try {
        return ostrel::dump_settings(ostrel::json::parse(text)) == text;
    } catch (const std::exception&) {
        return false;
    }
}

// A JSON value as compact text, so tests can compare and print it.
inline QString dumped(const ostrel::json& value) {
    return QString::fromStdString(value.dump());
}

// Holds a scan's worker inside each progress report until the test lets it go on, so a test
// can act "during a scan" without depending on how fast the disk is. Attach it after the
// window is built: the window's own queued delivery of the text comes first, so the text shows
// while the worker waits. Open it and wait for the scan's end before the test returns.
struct Gate {
    QSemaphore permits;
    std::atomic<bool> open{false};

    void attach(ostrel::MainWindow& win) {
        QObject::connect(
            ui(win).bridge.get(), &ostrel::Bridge::progress, &win,
            [this] {
                if (!open) {
                    permits.tryAcquire(1, 20000);
                }
            },
            Qt::DirectConnection);
    }
    void step() { permits.release(1); }
    void release_all() {
        open = true;
        permits.release(1 << 20);
    }
};

// One window on a data folder of its own, as the start-up builds it.
struct Window {
    QTemporaryDir data;
    std::unique_ptr<ostrel::Settings> settings;
    std::unique_ptr<ostrel::MainWindow> win;
    int done = 0; // results delivered to the window so far

    fs::path settings_file() const { return path_of(data) / "settings.json"; }

    // `file`: the settings file's text, or nothing for a first run.
    void open(const std::optional<std::string>& file = std::nullopt) {
        if (file) {
            write_file(settings_file(), *file);
        }
        settings = std::make_unique<ostrel::Settings>(path_of(data));
        ostrel::set_lang(settings->language());
        win = std::make_unique<ostrel::MainWindow>(app(), *settings);
        win->apply_look();
        win->show();
        // Queued like the window's own connection and made after it, so a counted delivery
        // means _done has already run for it.
        QObject::connect(
            ui(*win).bridge.get(), &ostrel::Bridge::done, win.get(), [this] { ++done; },
            Qt::QueuedConnection);
    }

    // The settings file as it is on disk now; null when there is none.
    ostrel::json saved() const {
        std::ifstream in(settings_file(), std::ios::binary);
        if (!in) {
            return nullptr;
        }
        return ostrel::json::parse(in);
    }

    // Waits until `count` scans in all have delivered their result.
    bool wait_done(int count = 1, int timeout_ms = 30000) {
        return QTest::qWaitFor([&] { return done >= count; }, timeout_ms);
    }

    void click(QPushButton* button) const { QTest::mouseClick(button, Qt::LeftButton); }

    // Lists `folder` and runs one scan of the list to its end.
    bool scan(const fs::path& folder) {
        win->add_root(q(folder));
        const int before = done;
        click(ui(*win).scan_btn);
        return wait_done(before + 1);
    }

    // Opens an English window that lists files of every size and runs one scan of `folder`.
    bool open_and_scan(const fs::path& folder) {
        open(R"({"language": "en"})");
        ui(*win).minmb->setValue(0);
        return scan(folder);
    }
};

} // namespace fixture
