#include "platform/gui/application.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/gui/controls.h"

namespace {

// A status bar that is gone must no longer hear hint changes: windows come and go in one process
// (the tests make many), and a listener left behind would write into freed memory.
TEST(ApplicationHints, ListenersRemovedWithTheirStatusBarAreNotCalled) {
    int heard = 0;
    const int key = Application.AddHintListener([&](const std::string&) { ++heard; });
    {
        auto bar = std::make_unique<TStatusBar>();
        bar->AutoHint = true;
        Application.SetHint("while the bar lives");
        EXPECT_EQ(bar->SimpleText(), "while the bar lives");
    }
    Application.SetHint("after the bar is gone");
    EXPECT_EQ(heard, 2);
    Application.RemoveHintListener(key);
    Application.SetHint("after removal");
    EXPECT_EQ(heard, 2);
}

}  // namespace
