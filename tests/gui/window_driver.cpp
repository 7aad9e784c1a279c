// The real start-up with a hand on the mouse, for screenshots: with "--scan-after MS" it presses
// Scan that many milliseconds after start and, once the scan is done, "keep the newest", so the
// views show ticks. It prints "progress" at the first progress text and "done" at the result.
// Not a test; scripts/screenshots.sh runs it from a private folder so its data folder is its own.
#include "app.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

int scan_after = -1;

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
                },
                Qt::QueuedConnection);
            win->scan_btn->click();
        }
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(press_scan)

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--scan-after") {
        scan_after = std::atoi(argv[2]);
    }
    return ostrel::run_gui(argc, argv);
}
