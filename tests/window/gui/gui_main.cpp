// Widget tests need an X display; without one they are skipped (exit code 77).
#include <gtest/gtest.h>
#include <gtkmm.h>

#include "window/options.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display: the build lists them for CTest.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    // As the program does: texts never follow the user's locale.
    gtk_disable_setlocale();
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "no X display: widget tests skipped\n");
        return 77;
    }
    Gtk::Main::init_gtkmm_internals();
    InitSettings();
    return RUN_ALL_TESTS();
}
