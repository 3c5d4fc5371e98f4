#include <unistd.h>

#include <cstdio>

#include "window/gui/logger_main.h"

int main(int argc, char** argv) {
    const int code = LoggerMain(argc, argv);
    // A link thread that was still starting when the window closed runs on, detached; tearing
    // down the module state under it could crash the exit. Every writer has finished by now.
    std::fflush(nullptr);
    _exit(code);
}
