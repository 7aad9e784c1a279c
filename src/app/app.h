#pragma once

#include "core/types.h"

#include <vector>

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

// The command-line words, the program's name first, in native text (app_posix.cpp: argv as
// given; app_win.cpp: the wide command line, since argv there is lossy).
std::vector<path_text> _command_words(int argc, char** argv);

// Makes standard output and error reach the console the program was started from, where the
// platform gives a window program none of its own. One that is closed stays unusable, so that no
// file the scan opens takes its place and receives the summary.
void _attach_console();

// The folder word as the user meant it. On Windows `--scan "D:\"` arrives as `D:"`, since the
// command-line rules read `\"` as a literal quotation mark; no Windows name ends in one.
path_text _folder_argument(const path_text& word);

// Windows only (app_win.cpp): the word as it must stand in a command line for the Windows rules
// (CommandLineToArgvW, the C runtime) to give it back unchanged.
path_text _quoted_word(const path_text& word);

} // namespace ostrel
