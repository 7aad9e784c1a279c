// The window module's one export. Everything else in the module stays hidden (see the module's
// link options), so its copies of the core and common code never bind to the executable's.
#include "app/window_module.h"

#include "gui/gui_main.h"

extern "C" __attribute__((visibility("default"))) int ostrel_window_main(int argc, char** argv) {
    return ostrel::run_gui(argc, argv);
}
