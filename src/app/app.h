#pragma once

#include "core/types.h"

namespace ostrel {

// The window's start-up, handed in by the executable that has one: the window program passes the
// real window, the Windows console twin one that hands the command line to the window program.
// Returns the process's exit code.
using WindowEntry = int (*)(int argc, char** argv);

// Chooses between the command-line scan and the window.
int main(int argc, char** argv, WindowEntry run_window);

// Walks one folder, prints "files=N duplicate_groups=G wasted=W" and returns 0; 1, with the
// reason on standard error, when the line can't be written (a full disk, a closed output).
int cli_scan(const path_text& folder);

} // namespace ostrel
