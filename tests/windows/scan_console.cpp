// A console build of the program's entry without the window, so that the command-line scan can
// be checked where no Qt for Windows is at hand (under Wine in CI). It runs the same main() and
// cli_scan() as the real executable.
#include "app.h"

#include <cstdio>

namespace ostrel {

int run_gui(int, char**) {
    std::fputs("no window in this build\n", stderr);
    return 2;
}

} // namespace ostrel

int main(int argc, char** argv) {
    return ostrel::main(argc, argv);
}
