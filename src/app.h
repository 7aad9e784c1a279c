#pragma once

#include "core/types.h"

#include <vector>

namespace ostrel {

// Chooses between the command-line scan and the window.
int main(int argc, char** argv);

// Walks one folder, prints "files=N duplicate_groups=G wasted=W" and returns 0.
int cli_scan(const path_text& folder);

// The command-line words, the program's name first, in native text (app_posix.cpp: argv as
// given; app_win.cpp: the wide command line, since argv there is lossy).
std::vector<path_text> _command_words(int argc, char** argv);

// Makes standard output and error reach the console the program was started from, where the
// platform gives a window program none of its own.
void _attach_console();

// The window's start-up; returns the event loop's exit code. Defined with the window.
int run_gui(int argc, char** argv);

} // namespace ostrel
