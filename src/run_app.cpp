#include "app.h"

int main(int argc, char** argv) {
    return ostrel::main(argc, argv);
}
