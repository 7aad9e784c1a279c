#pragma once

// The window as a module of its own (POSIX): the window, its Qt libraries and everything only
// they use live in a shared library beside the executable, which the executable loads when the
// window is wanted and never for the command-line scan.

extern "C" {

// The window's start-up (gui/gui_main.h) under a name that dlsym() can find.
int ostrel_window_main(int argc, char** argv);

} // extern "C"

namespace ostrel {

inline constexpr const char* _window_entry_name = "ostrel_window_main";

} // namespace ostrel
