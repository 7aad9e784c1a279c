#pragma once

// What the entry's platform files (app_posix.cpp, app_win.cpp) give its portable part and the
// Windows console twin.

#include "core/types.h"

#include <vector>

namespace ostrel::platform {

// The command-line words, the program's name first, in native text (app_posix.cpp: argv as
// given; app_win.cpp: the wide command line, since argv there is lossy).
std::vector<path_text> command_words(int argc, char** argv);

// Makes standard output and error reach the console the program was started from, where the
// platform gives a window program none of its own. One that is closed stays unusable, so that no
// file the scan opens takes its place and receives the summary; a pipe whose reader is gone
// fails the write (POSIX: SIGPIPE is ignored) instead of ending the process.
void attach_console();

// The folder word as the user meant it. On Windows `--scan "D:\"` arrives as `D:"`, since the
// command-line rules read `\"` as a literal quotation mark; no Windows name ends in one.
path_text folder_argument(const path_text& word);

// Windows only (app_win.cpp): the word as it must stand in a command line for the Windows rules
// (CommandLineToArgvW, the C runtime) to give it back unchanged.
path_text quoted_word(const path_text& word);

} // namespace ostrel::platform
