// Placeholder start-up until the main window lands.
#include <QApplication>
#include <QLabel>

#include "app.h"

namespace ostrel {

int run_gui(int argc, char** argv) {
    int qt_argc = 1;
    char* qt_argv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    QApplication app(qt_argc, qt_argv);
    QLabel label("Ostrel Disk Cleaner");
    label.show();
    return app.exec();
}

} // namespace ostrel
