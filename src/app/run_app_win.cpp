// The window program on Windows: the entry with the real window, linked in. The command-line
// scan has a program of its own there without Qt, the console twin (console_twin_win.cpp).
#include "app/app.h"
#include "gui/gui_main.h"

int main(int argc, char** argv) {
    return ostrel::main(argc, argv, ostrel::run_gui);
}
