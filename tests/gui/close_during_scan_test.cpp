// Closing the window while a scan is inside a long hash ends the real start-up at once, with
// exit status 0. The test runs a copy of itself in a private folder as the program: the copy
// goes through the production start-up, with its settings in the copy's own data folder, and a
// start-up hook that presses Scan and then closes the window.
#include "common/settings.h"
#include "gui/gui_main.h"
#include "gui/main_window.h"
#include "gui/main_window_p.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace fs = std::filesystem;

namespace {

bool as_program = false;

void drive_window() {
    if (!as_program) {
        return;
    }
    auto* clock = new QElapsedTimer;
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [timer, clock] {
        ostrel::MainWindow* win = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<ostrel::MainWindow*>(w); found && found->isVisible()) {
                win = found;
            }
        }
        if (win == nullptr) {
            return;
        }
        if (!clock->isValid()) {
            ostrel::probe(*win).scan_btn->click();
            clock->start();
            return;
        }
        // By now the walk and the head hashes are long done: the worker is inside a full hash.
        if (clock->elapsed() >= 1000) {
            timer->stop();
            std::cout << "closing running=" << int(!ostrel::probe(*win).scan_btn->isEnabled())
                      << std::endl;
            win->close();
        }
    });
    timer->start(20);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(drive_window)

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--as-program") {
        as_program = true;
        return ostrel::run_gui(argc, argv);
    }

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const fs::path base = dir.path().toStdString();
    const fs::path self = QCoreApplication::applicationFilePath().toStdString();
    const fs::path program = base / self.filename();
    fs::copy_file(self, program);
    // Two equal files far too big to hash in the time the test allows.
    for (const char* name : {"a.bin", "b.bin"}) {
        fs::create_directories(base / "tree");
        std::ofstream(base / "tree" / name, std::ios::binary).flush();
        fs::resize_file(base / "tree" / name, 16ull << 30);
    }
    fs::create_directories(base / "data");
    std::ofstream(base / "data" / "settings.json", std::ios::binary)
        << R"({"roots": [)" << ostrel::json((base / "tree").string()).dump()
        << R"(], "min_mb": 0})";

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QString::fromStdString(program.string()), {"--as-program"});
    if (!child.waitForStarted(10000)) {
        std::cerr << "FAIL: the program did not start\n";
        return 1;
    }
    QByteArray out;
    QElapsedTimer since_start;
    QElapsedTimer since_close;
    since_start.start();
    while (child.state() != QProcess::NotRunning && since_start.elapsed() < 60000) {
        child.waitForReadyRead(20);
        out += child.readAllStandardOutput();
        if (!since_close.isValid() && out.contains("closing")) {
            since_close.start();
        }
        if (since_close.isValid() && since_close.elapsed() > 5000) {
            break;
        }
    }
    const bool ended = child.state() == QProcess::NotRunning || child.waitForFinished(100);
    out += child.readAllStandardOutput();
    const qint64 took = since_close.isValid() ? since_close.elapsed() : -1;
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    std::cout << "program said: " << out.toStdString() << "\n";
    std::cerr << child.readAllStandardError().toStdString();

    bool ok = true;
    auto check = [&ok](bool condition, const char* what) {
        if (!condition) {
            std::cerr << "FAIL: " << what << "\n";
            ok = false;
        }
    };
    check(out.contains("closing running=1"), "the window was closed while the scan ran");
    check(ended, "the program ended after the window closed");
    check(took >= 0 && took < 3000, "the program ended at once");
    check(child.exitStatus() == QProcess::NormalExit, "the program ended normally");
    check(child.exitCode() == 0, "exit status 0");
    std::cout << "ended " << took << " ms after the close\n";
    return ok ? 0 : 1;
}
