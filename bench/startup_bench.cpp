// The window's start and one save with a long folder list: a benchmark, not a test, so CI never
// runs it.
//
//   startup_bench [--roots N] [--marks protected|excluded|none] [--unlisted M] [--start-only 1]
//
// Writes a settings file with N listed folders, each marked as --marks says (default protected),
// plus M marks written by hand that name no listed folder (default 100), into a temporary data
// folder of its own. Then times, offscreen, reading the settings, building the window until it
// has been shown and its events have settled, one save of the folder list (as a mark change or
// a scan start saves it), adding one folder, removing one and dropping 1,000 real folders, and
// checks after each save that the file holds every folder and every mark in order. After the
// show and each change it also runs the event loop until the list has placed its last row, and
// says the longest wait an input event had meanwhile. Prints one line per step, in milliseconds;
// --start-only 1 stops after the first show (a build whose saves take hours can still be timed).
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DOSTREL_BENCH=ON
//   cmake --build build-bench --target startup_bench
//   build-bench/bench/startup_bench --roots 1000000
#include "common/atomic_file.h"
#include "common/settings.h"
#include "gui/main_window.h"
#include "gui/main_window_p.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string folder(long i) {
    char name[64];
    std::snprintf(name, sizeof name, "/srv/f%07ld", i);
    return name;
}

std::string unlisted(long i) {
    char name[64];
    std::snprintf(name, sizeof name, "/old/hand%05ld", i);
    return name;
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

double ms(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

struct Layout {
    double ms = 0;
    double longest_stall_ms = 0;
};

// Runs the event loop until the list has placed its last row, with a 1 ms timer beside it whose
// longest wait is the longest an input event would have waited.
Layout lay_out(const QListWidget& list) {
    Layout layout;
    if (list.count() == 0) {
        return layout;
    }
    const QModelIndex last = list.model()->index(list.count() - 1, 0);
    QElapsedTimer clock;
    clock.start();
    qint64 last_tick = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last_tick);
        last_tick = now;
    });
    ticker.start();
    while (!list.visualRect(last).isValid()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    layout.ms = ms(clock);
    layout.longest_stall_ms = static_cast<double>(longest) / 1e6;
    return layout;
}

// Whether the saved file lists `roots` in order and, under `key`, the hand-written entries first
// and then the marked folders in list order.
bool saved_right(const std::string& path, const std::vector<std::string>& roots, const char* key,
                 const std::vector<std::string>& marked) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ostrel::json saved = ostrel::parse_settings(bytes);
    if (!saved.is_object() || !saved.contains("roots")) {
        return false;
    }
    if (saved["roots"] != ostrel::json(roots)) {
        std::fprintf(stderr, "the saved roots differ\n");
        return false;
    }
    if (key != nullptr && (!saved.contains(key) || saved[key] != ostrel::json(marked))) {
        std::fprintf(stderr, "the saved \"%s\" differ\n", key);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    long count = 100'000;
    long hand_written = 100;
    std::string marks = "protected";
    bool start_only = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--roots") {
            count = std::atol(argv[i + 1]);
        } else if (option == "--marks") {
            marks = argv[i + 1];
        } else if (option == "--start-only") {
            start_only = std::atol(argv[i + 1]) != 0;
        } else if (option == "--unlisted") {
            hand_written = std::atol(argv[i + 1]);
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (marks != "protected" && marks != "excluded" && marks != "none") {
        std::fprintf(stderr, "--marks takes protected, excluded or none\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each step as it ends, for a run cut short
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir data;
    if (!data.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::string folder_path = data.path().toStdString();
    const char* key = marks == "none" ? nullptr : marks.c_str();

    std::vector<std::string> roots;
    roots.reserve(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
        roots.push_back(folder(i));
    }
    // Hand-written entries stay ahead of the listed folders' marks, as a save writes them.
    std::vector<std::string> marked;
    for (long i = 0; i < hand_written && key != nullptr; ++i) {
        marked.push_back(unlisted(i));
    }
    if (key != nullptr) {
        marked.insert(marked.end(), roots.begin(), roots.end());
    }
    {
        ostrel::json map = ostrel::DEFAULTS();
        map["language"] = "en";
        map["roots"] = roots;
        if (key != nullptr) {
            map[key] = marked;
        }
        const std::string text = ostrel::dump_settings(map);
        std::ofstream(folder_path + "/settings.json", std::ios::binary) << text;
        std::printf("settings file: %ld folders, %zu marks, %.1f MB\n", count, marked.size(),
                    static_cast<double>(text.size()) / 1e6);
    }

    QElapsedTimer clock;
    QElapsedTimer total;
    total.start();
    clock.start();
    ostrel::Settings settings(folder_path);
    std::printf("read settings:        %10.1f ms\n", ms(clock));

    clock.restart();
    ostrel::MainWindow win(&app, settings);
    std::printf("build window:         %10.1f ms\n", ms(clock));
    clock.restart();
    win.apply_look();
    win.show();
    settle();
    std::printf("show and settle:      %10.1f ms\n", ms(clock));
    std::printf("start to first show:  %10.1f ms\n", ms(total));
    // The list may measure its rows after the show; the longest wait an input event would have
    // had meanwhile is what the user feels of it.
    const Layout layout = lay_out(*ostrel::probe(win).roots);
    std::printf("rows laid out after:  %10.1f ms (longest stall %.1f ms)\n", layout.ms,
                layout.longest_stall_ms);
    if (ostrel::probe(win).roots->count() != count) {
        std::fprintf(stderr, "the list shows %d folders, not %ld\n",
                     ostrel::probe(win).roots->count(), count);
        return 1;
    }
    if (start_only) {
        return 0;
    }

    clock.restart();
    win.save_roots();
    std::printf("one save:             %10.1f ms\n", ms(clock));
    if (!saved_right(settings.path.string(), roots, key, marked)) {
        return 1;
    }

    clock.restart();
    win.add_root(QStringLiteral("/data/added"));
    settle();
    std::printf("add one folder:       %10.1f ms\n", ms(clock));
    std::printf("rows laid out after:  %10.1f ms\n", lay_out(*ostrel::probe(win).roots).ms);
    roots.push_back("/data/added");
    if (!saved_right(settings.path.string(), roots, key, marked)) {
        return 1;
    }

    if (count > 0) {
        clock.restart();
        ostrel::probe(win).roots->clearSelection();
        ostrel::probe(win).roots->item(0)->setSelected(true);
        win.remove_folder();
        settle();
        std::printf("remove one folder:    %10.1f ms\n", ms(clock));
        std::printf("rows laid out after:  %10.1f ms\n", lay_out(*ostrel::probe(win).roots).ms);
        roots.erase(roots.begin());
        if (key != nullptr) {
            marked.erase(marked.begin() + hand_written);
        }
        if (!saved_right(settings.path.string(), roots, key, marked)) {
            return 1;
        }
    }

    // A drop of many folders, as a file manager hands it over.
    QList<QUrl> urls;
    for (int i = 0; i < 1000; ++i) {
        const QString dropped = data.filePath(QStringLiteral("dropped/%1").arg(i));
        QDir().mkpath(dropped);
        urls << QUrl::fromLocalFile(dropped);
        roots.push_back(dropped.toStdString());
    }
    QMimeData dragged;
    dragged.setUrls(urls);
    clock.restart();
    // Qt hands a drop only to the widget that the drag entered.
    const QPointF at(win.rect().center());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&win, &enter);
    QDropEvent drop(at, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&win, &drop);
    settle();
    std::printf("drop 1,000 folders:   %10.1f ms\n", ms(clock));
    std::printf("rows laid out after:  %10.1f ms\n", lay_out(*ostrel::probe(win).roots).ms);
    if (!saved_right(settings.path.string(), roots, key, marked)) {
        return 1;
    }
    return 0;
}
