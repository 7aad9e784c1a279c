#pragma once

namespace ostrel {

// The window's start-up: opens the main window and runs the event loop; never returns to a
// caller that would run the window's destructors beside a scan still working (see gui_main.cpp).
int run_gui(int argc, char** argv);

} // namespace ostrel
