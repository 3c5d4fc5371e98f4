// What the window tells accessibility tools (through ATK, as a screen reader hears it over
// AT-SPI): only the page on screen reports its widgets as showing, and a widget that reports
// showing tells its present text. Needs the toolkit's accessibility module: ctest runs this
// suite in a process of its own with GTK_MODULES=gail, as an accessible desktop starts programs.
#include <atk/atk.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui_support.h"
#include "held_run.h"
#include "link/events.h"
#include "log/save_starter.h"
#include "window/gui/main_window.h"
#include "window/meter_view.h"
#include "window/options.h"
#include "window/sampler.h"

namespace {

bool Showing(Gtk::Widget& Widget) {
    AtkStateSet* states = atk_object_ref_state_set(gtk_widget_get_accessible(Widget.gobj()));
    const bool showing = atk_state_set_contains_state(states, ATK_STATE_SHOWING);
    g_object_unref(states);
    return showing;
}

// Every widget below Root, Root left out.
void ForEachBelow(Gtk::Widget& Root, const std::function<void(Gtk::Widget&)>& Visit) {
    auto* container = dynamic_cast<Gtk::Container*>(&Root);
    if (!container) return;
    for (Gtk::Widget* child : container->get_children()) {
        Visit(*child);
        ForEachBelow(*child, Visit);
    }
}

std::vector<std::string> ShowingBelow(Gtk::Widget& Page) {
    std::vector<std::string> showing;
    ForEachBelow(Page, [&](Gtk::Widget& w) {
        if (!Showing(w)) return;
        auto* label = dynamic_cast<Gtk::Label*>(&w);
        showing.push_back(label ? "label \"" + label->get_text().raw() + "\"" : w.get_name().raw());
    });
    return showing;
}

// Notes the accessible name a label has at the moment it reports that it shows.
class TShowingNames {
  public:
    explicit TShowingNames(Gtk::Label& Label)
        : Object(gtk_widget_get_accessible(GTK_WIDGET(Label.gobj()))) {
        Handler = g_signal_connect(Object, "state-change::showing", G_CALLBACK(OnChange), this);
    }
    ~TShowingNames() { g_signal_handler_disconnect(Object, Handler); }
    std::vector<std::string> Names;

  private:
    static void OnChange(AtkObject* Object, const gchar*, gboolean On, gpointer Self) {
        if (On) static_cast<TShowingNames*>(Self)->Names.push_back(atk_object_get_name(Object));
    }
    AtkObject* Object;
    gulong Handler = 0;
};

class Accessibility : public testing::Test {
  protected:
    void SetUp() override {
        Gtk::Label probe;
        if (!g_str_has_prefix(
                G_OBJECT_TYPE_NAME(gtk_widget_get_accessible(GTK_WIDGET(probe.gobj()))), "Gail"))
            GTEST_SKIP() << "the accessibility module is not loaded (GTK_MODULES=gail)";
        InitSettings();
        ResetSaveLogForTest();
        NextSampleTick = NextSaveTick = 0;
        SavePeriod = -1;
        MeterView.ModuleType = {};
        MeterView.NetInfo = {};
        Window = std::make_unique<TTarvZMTx>();
        Run = &HoldTestRun();
        Window->show();
        DrainEvents();
    }
    void TearDown() override {
        ReleaseTestRun();
        Window.reset();
        DrainEvents();
    }
    // In the name of the held run.
    void Post(int32_t Code, int32_t Arg = 0) {
        Run->Post(Code, Arg);
        DrainEvents();
    }
    void ShowPage(TTabSheet& Page) {
        Window->unitsPC.SetActivePage(Page);
        DrainEvents();
    }

    std::unique_ptr<TTarvZMTx> Window;
    TRunResults* Run = nullptr;
};

TEST_F(Accessibility, OnlyThePageOnScreenShowsAndWhatShowsIsCurrent) {
    TTarvZMTx& w = *Window;
    ShowPage(w.muTS);
    ASSERT_TRUE(Showing(w.L_v01.Text));
    ShowPage(w.CommTS);
    EXPECT_TRUE(Showing(w.adre)) << "the page on screen shows";
    EXPECT_EQ(ShowingBelow(w.muTS), std::vector<std::string>{}) << "values page, hidden";
    EXPECT_EQ(ShowingBelow(w.grafTS), std::vector<std::string>{}) << "graph page, hidden";

    // New values and module texts arrive while the Comm page is on screen.
    MeasValues v{};
    v[V01] = 231;
    Run->PostValues(v, 1);
    DrainEvents();
    Run->ModuleType.Set({"ZMT3", "QX4T2", "", "", ""});
    Post(evDeviceType, dtZMT3);
    TRawBlock block{};
    block[9 + 53] = 25;  // slot 1's temperatures: 25 and 0
    Run->PollRawA.Set(block);
    Post(evZMT3Block, 0);
    EXPECT_EQ(ShowingBelow(w.muTS), std::vector<std::string>{});
    EXPECT_EQ(ShowingBelow(w.mod1TS), std::vector<std::string>{}) << "module page, hidden";

    // What comes on screen reports its present text by the time it reports that it shows.
    TShowingNames value(w.L_v01.Text);
    ShowPage(w.muTS);
    EXPECT_TRUE(Showing(w.L_v01.Text));
    EXPECT_EQ(value.Names, std::vector<std::string>{" 231.00 V"});
    EXPECT_EQ(ShowingBelow(w.CommTS), std::vector<std::string>{}) << "Comm page, now hidden";

    TShowingNames module(w.M1Lab.Text);
    ShowPage(w.mod1TS);
    EXPECT_TRUE(Showing(w.M1Lab.Text));
    EXPECT_EQ(module.Names, std::vector<std::string>{"25 °C\n0 °C"});
}

}  // namespace
