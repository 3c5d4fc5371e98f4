#include "window/gui/logger_main.h"

int main(int argc, char** argv) {
    return LoggerMain(argc, argv);
}
