// The real start-up with a hand on the mouse, for screenshots: with "--scan-after MS" it presses
// Scan that many milliseconds after start and, once the scan is done, "keep the newest", so the
// views show ticks. It prints "progress" at the first progress text and "done" at the result.
// With "--steps FILE" after that, every line added to FILE after "done" moves on to the next view
// and prints its name once it is painted: "big" (largest files), "folders" (folder sizes), "about"
// (the About dialog open over the window), then "end" with the dialog closed again. With
// "--menu" it opens, once the scan is done, the row menu of the first copy in the tree and
// prints "menu" when it shows. Not a test;
// scripts/screenshots.sh runs it from a private folder so its data folder is its own.
#include "app.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

int scan_after = -1;
QString steps_file;
bool open_menu = false;

// The row menu of the first copy of the first group, left open over the window.
void show_row_menu(ostrel::MainWindow* win) {
    QTreeWidgetItem* header = win->tree->topLevelItem(0);
    if (header == nullptr || header->childCount() == 0) {
        return;
    }
    QTreeWidgetItem* row = header->child(0);
    win->tree->setCurrentItem(row);
    const QModelIndex index = win->tree->currentIndex();
    QMenu* menu = win->row_menu(win->tree, index);
    if (menu == nullptr) {
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QRect cell = win->tree->visualRect(index);
    menu->popup(win->tree->viewport()->mapToGlobal(cell.center()));
}

// Says the word once the event loop had a moment to paint what the last step changed.
void say_soon(const char* word) {
    QTimer::singleShot(400, [word] { std::cout << word << std::endl; });
}

void next_step(ostrel::MainWindow* win, int step) {
    switch (step) {
    case 0:
        win->tabs->setCurrentIndex(1);
        say_soon("big");
        break;
    case 1:
        win->tabs->setCurrentIndex(2);
        say_soon("folders");
        break;
    case 2:
        win->tabs->setCurrentIndex(0);
        say_soon("about");
        // Modal: the steps go on inside the dialog's own event loop.
        QTimer::singleShot(0, win, [win] { win->about(); });
        break;
    case 3:
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialog->reject();
        }
        say_soon("end");
        break;
    default:
        break;
    }
}

// The script asks for the next step by adding a line to the steps file; polling a file keeps
// this free of platform calls.
void follow_steps(ostrel::MainWindow* win) {
    if (steps_file.isEmpty()) {
        return;
    }
    auto* timer = new QTimer(win);
    auto done = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, win, [win, done] {
        QFile file(steps_file);
        if (!file.open(QIODevice::ReadOnly)) {
            return;
        }
        const int asked = static_cast<int>(file.readAll().count('\n'));
        while (*done < asked) {
            next_step(win, (*done)++);
        }
    });
    timer->start(100);
}

void press_scan() {
    if (scan_after < 0) {
        return;
    }
    QTimer::singleShot(scan_after, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* win = qobject_cast<ostrel::MainWindow*>(w);
            if (win == nullptr) {
                continue;
            }
            auto said = std::make_shared<bool>(false);
            QObject::connect(
                win->bridge.get(), &ostrel::Bridge::progress, win,
                [said] {
                    if (!*said) {
                        *said = true;
                        std::cout << "progress" << std::endl;
                    }
                },
                Qt::QueuedConnection);
            QObject::connect(
                win->bridge.get(), &ostrel::Bridge::done, win,
                [win] {
                    if (auto* keep = win->findChild<QPushButton*>("keep_newest")) {
                        keep->click();
                    }
                    std::cout << "done" << std::endl;
                    if (open_menu) {
                        QTimer::singleShot(600, win, [win] {
                            show_row_menu(win);
                            say_soon("menu");
                        });
                    }
                    follow_steps(win);
                },
                Qt::QueuedConnection);
            win->scan_btn->click();
        }
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(press_scan)

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--menu") {
            open_menu = true;
        } else if (option == "--scan-after" && i + 1 < argc) {
            scan_after = std::atoi(argv[++i]);
        } else if (option == "--steps" && i + 1 < argc) {
            steps_file = QString::fromLocal8Bit(argv[++i]);
        }
    }
    return ostrel::run_gui(argc, argv);
}
