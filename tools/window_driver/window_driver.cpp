// The real start-up with a hand on the mouse, for screenshots: with "--scan-after MS" it presses
// Scan that many milliseconds after start and, once the scan is done, "keep the newest", so the
// views show ticks. It prints "progress" at the first progress text and "done" at the result.
// With "--steps FILE" after that, every line added to FILE names the next thing to do; once it
// is painted the driver prints the same word:
//   big, folders, dups   show that tab
//   about, close         open the About dialog over the window, close it again
//   picker               open the folder picker (closed by "close")
//   hover                the pointer moved onto the Move button
//   pressed, disabled, normal
//                        the primary buttons in that state, the pointer off the window
//   longpath, arabic     the tree scrolled to the row whose path holds "Summer holiday" or
//                        an Arabic folder name, that row selected
//   move                 answers Yes and moves the ticked copies; while the progress window is
//                        up it prints "move" and waits for the next line before going on, then
//                        prints "moved" with the result shown and the first failure's tip open
//   empty PATH           scans PATH alone (a folder without copies) and prints "empty"
//   map PATH             the folder-sizes tab with the map opened on PATH, its largest tile
//                        selected and the keyboard on the map
// With "--menu" it opens, once the scan is done, the row menu of the first copy in the tree and
// prints "menu" when it shows.
// Not a test; scripts/screenshots.sh runs it from a private folder so its data folder is its own.
#include "gui/dialogs.h"
#include "gui/gui_main.h"
#include "gui/main_window.h"
#include "gui/main_window_p.h"
#include "gui/qpath.h"
#include "gui/space_map.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolTip>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

int scan_after = -1;
QString steps_file;
int steps_done = 0;
bool open_menu = false;

// Every member row of the tree, group by group, top to bottom.
QList<QModelIndex> member_rows(ostrel::DuplicatesTree* tree) {
    QList<QModelIndex> out;
    const QAbstractItemModel* model = tree->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex header = model->index(i, 0);
        for (int j = 0; j < model->rowCount(header); ++j) {
            out << model->index(j, 0, header);
        }
    }
    return out;
}

// The row menu of the first copy of the first group, left open over the window.
void show_row_menu(ostrel::MainWindow* win) {
    ostrel::DuplicatesTree* tree = ostrel::probe(*win).tree;
    const QModelIndex first = tree->model()->index(0, 0, tree->model()->index(0, 0));
    if (!first.isValid()) {
        return;
    }
    tree->setCurrentIndex(first);
    const QModelIndex index = tree->currentIndex();
    QMenu* menu = win->row_menu(ostrel::probe(*win).tree, index);
    if (menu == nullptr) {
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QRect cell = ostrel::probe(*win).tree->visualRect(index);
    menu->popup(ostrel::probe(*win).tree->viewport()->mapToGlobal(cell.center()));
}

// The lines of the steps file so far.
QStringList asked_steps() {
    QFile file(steps_file);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    lines.removeLast(); // the part after the last line break
    return lines;
}

// Says the word once the event loop had a moment to paint what the last step changed.
void say_soon(const QString& word) {
    QTimer::singleShot(400, [word] { std::cout << word.toStdString() << std::endl; });
}

QList<QPushButton*> primaries(ostrel::MainWindow* win) {
    QList<QPushButton*> out;
    for (QPushButton* b : win->findChildren<QPushButton*>("primary")) {
        out << b;
    }
    return out;
}

void show_row(ostrel::MainWindow* win, const QString& part) {
    ostrel::probe(*win).tabs->setCurrentIndex(0);
    ostrel::DuplicatesTree* tree = ostrel::probe(*win).tree;
    for (const QModelIndex& row : member_rows(tree)) {
        if (row.data(Qt::UserRole).toString().contains(part)) {
            tree->setCurrentIndex(row);
            tree->scrollTo(row, QAbstractItemView::PositionAtCenter);
            tree->setFocus();
            return;
        }
    }
}

// The first tinted row's reason, shown as its tool tip would be.
void show_first_failure(ostrel::MainWindow* win) {
    ostrel::DuplicatesTree* tree = ostrel::probe(*win).tree;
    for (const QModelIndex& row : member_rows(tree)) {
        if (row.data(ostrel::DuplicatesModel::ReasonRole).isValid() &&
            !row.data(ostrel::DuplicatesModel::KeptRole).toBool()) {
            tree->scrollTo(row);
            // Once the refilled tree is laid out, where the pointer would rest on the row.
            const QPersistentModelIndex kept(row);
            QTimer::singleShot(200, win, [tree, kept] {
                const QRect at = tree->visualRect(kept);
                QToolTip::showText(tree->viewport()->mapToGlobal(at.center()),
                                   kept.data(Qt::ToolTipRole).toString(), tree->viewport(), at,
                                   60000);
            });
            return;
        }
    }
}

// Holds the GUI thread, painted, until the script asks for the next step.
void hold_until_next_step() {
    const int waiting_for = steps_done + 1;
    while (asked_steps().size() < waiting_for) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void run_step(ostrel::MainWindow* win, const QString& line) {
    QToolTip::hideText(); // a tip opened by an earlier step
    const QString word = line.section(' ', 0, 0);
    const QString rest = line.section(' ', 1);
    if (word == "big" || word == "folders" || word == "dups") {
        ostrel::probe(*win).tabs->setCurrentIndex(word == "big" ? 1 : word == "folders" ? 2 : 0);
    } else if (word == "about") {
        // Modal: the steps go on inside the dialog's own event loop.
        QTimer::singleShot(0, win, [win] { win->about(); });
    } else if (word == "picker") {
        QTimer::singleShot(0, win, [win] { win->add_folder(); });
    } else if (word == "close") {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialog->reject();
        }
    } else if (word == "hover" || word == "pressed" || word == "disabled" || word == "normal") {
        // A hover is the pointer's own, moved onto the Move button: the style sheet's hover
        // rules follow the enter and leave events the display sends, which no flag set by hand
        // stands for. For every other state the pointer rests off the window.
        const QPoint away = win->mapToGlobal(QPoint(win->width() + 20, win->height() + 20));
        QCursor::setPos(word == "hover" ? ostrel::probe(*win).rec_btn->mapToGlobal(
                                              ostrel::probe(*win).rec_btn->rect().center())
                                        : away);
        for (QPushButton* b : primaries(win)) {
            b->setDown(word == "pressed");
            b->setEnabled(word != "disabled");
            b->update();
        }
    } else if (word == "longpath") {
        show_row(win, QStringLiteral("Summer holiday"));
    } else if (word == "arabic") {
        show_row(win, QString::fromUtf8("مجلد عربي"));
    } else if (word == "move") {
        ostrel::probe(*win).tabs->setCurrentIndex(0);
        auto* watch = new QTimer(win);
        QObject::connect(watch, &QTimer::timeout, win, [win, watch] {
            auto* dialog = win->findChild<QProgressDialog*>("move_progress");
            if (dialog == nullptr || !dialog->isVisible() || dialog->value() < 20) {
                return;
            }
            watch->stop();
            watch->deleteLater();
            dialog->repaint();
            win->repaint();
            std::cout << "move" << std::endl;
            hold_until_next_step();
        });
        watch->start(0);
        QTimer::singleShot(0, win, [win] {
            ostrel::dialogs::set_next_answer(QMessageBox::Yes);
            ostrel::probe(*win).rec_btn->click();
            show_first_failure(win);
            say_soon(QStringLiteral("moved"));
        });
        return;
    } else if (word == "map") {
        ostrel::probe(*win).tabs->setCurrentIndex(2);
        ostrel::SpaceMap* map = ostrel::probe(*win).map_panel->map();
        map->open_path(ostrel::from_qstring(rest));
        if (map->layout().top_count > 0) {
            map->select_tile(0);
        }
        map->setFocus(Qt::OtherFocusReason);
    } else if (word == "empty") {
        ostrel::probe(*win).roots->clear();
        win->add_root(rest);
        QObject::connect(
            ostrel::probe(*win).bridge.get(), &ostrel::Bridge::done, win,
            [] { say_soon(QStringLiteral("empty")); }, Qt::QueuedConnection);
        ostrel::probe(*win).scan_btn->click();
        return;
    }
    say_soon(word);
}

// The script asks for the next step by adding a line to the steps file; polling a file keeps
// this free of platform calls.
void follow_steps(ostrel::MainWindow* win) {
    if (steps_file.isEmpty()) {
        return;
    }
    auto* timer = new QTimer(win);
    QObject::connect(timer, &QTimer::timeout, win, [win] {
        const QStringList asked = asked_steps();
        while (steps_done < asked.size()) {
            run_step(win, asked[steps_done++]);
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
                ostrel::probe(*win).bridge.get(), &ostrel::Bridge::progress, win,
                [said] {
                    if (!*said) {
                        *said = true;
                        std::cout << "progress" << std::endl;
                    }
                },
                Qt::QueuedConnection);
            auto first = std::make_shared<bool>(true);
            QObject::connect(
                ostrel::probe(*win).bridge.get(), &ostrel::Bridge::done, win,
                [win, first] {
                    if (!*first) {
                        return;
                    }
                    *first = false;
                    if (auto* keep = win->findChild<QPushButton*>("keep_newest")) {
                        keep->click();
                    }
                    // Without a window manager nothing gives the window the keyboard; focus
                    // frames show only in an active window.
                    win->activateWindow();
                    std::cout << "done" << std::endl;
                    if (open_menu) {
                        QTimer::singleShot(600, win, [win] {
                            show_row_menu(win);
                            say_soon(QStringLiteral("menu"));
                        });
                    }
                    follow_steps(win);
                },
                Qt::QueuedConnection);
            ostrel::probe(*win).scan_btn->click();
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
