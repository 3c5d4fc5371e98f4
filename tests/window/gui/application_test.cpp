#include "platform/gui/application.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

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

// GTK is not thread-safe: a widget touched from a link or writer thread corrupts it without a
// word. The check stops the program at the call and names it, in the builds the tests run.
TEST(GuiThreadCheck, WidgetCallsFromAnotherThreadAbortNamingTheCall) {
    TLabel Label;
    TMemo Memo;
    TStatusBar Bar;
    TMenuItem Item;
    const std::pair<const char*, std::function<void()>> Calls[] = {
        {"TLabel::SetCaption", [&] { Label.SetCaption("x"); }},
        {"TLabel::SetColor", [&] { Label.SetColor(clNavy); }},
        {"THinted.*::SetHint", [&] { Label.SetHint("x"); }},
        {"TMemo::ScrollToEnd", [&] { Memo.ScrollToEnd(); }},
        {"TStatusBar::SetSimpleText", [&] { Bar.SetSimpleText("x"); }},
        {"TMenuItemOf.*::SetCaption", [&] { Item.SetCaption("&x"); }},
        {"TApplication::SetHint", [] { Application.SetHint("x"); }},
    };
    for (const auto& [Name, Call] : Calls) {
        SCOPED_TRACE(Name);
        EXPECT_DEATH(std::thread(Call).join(),
                     std::string(Name) + ".*widget touched outside the GUI thread");
        // The same call in the GUI thread goes through.
        Call();
    }
}

}  // namespace
