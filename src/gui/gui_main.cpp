// The graphical start-up.
#include "gui/gui_main.h"

#include "common/format.h"
#include "common/i18n.h"
#include "common/settings.h"
#include "gui/main_window.h"
#include "gui/qpath.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace ostrel {

namespace {

// A scan's worker thread is never joined, so it may still be hashing when the event loop ends.
// Returning normally would run the window's and the application's destructors and then the
// static destructors (the catalogue among them) while that thread still uses them. Ending the
// process here, with nothing saved that is not already on disk, stops the worker with it.
[[noreturn]] void end_process(int code) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace

int run_gui(int argc, char** argv) {
    // Qt sees only the program's own path: its own command-line options stay without effect.
    static char fallback[] = "OstrelDiskCleaner";
    int qt_argc = 1;
    char* qt_argv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallback, nullptr};
    QApplication app(qt_argc, qt_argv);
    app.setWindowIcon(QIcon(to_qstring(resource({"assets", "icon.png"}).native())));

    Settings settings;
    set_lang(settings.language());
    MainWindow window(&app, settings);
    window.apply_look();
    window.show();
    end_process(app.exec());
}

} // namespace ostrel
