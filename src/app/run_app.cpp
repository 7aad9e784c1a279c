// The window program: the entry with the real window.
#include "app/app.h"
#include "gui/gui_main.h"

int main(int argc, char** argv) {
    return ostrel::main(argc, argv, ostrel::run_gui);
}
