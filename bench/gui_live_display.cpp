// What one poll costs the GUI thread: a value update with the graph page hidden and shown, and a
// full graph drawing over a history of distinct records, each with the repaint it causes. Needs
// an X display (run under xvfb-run).
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "link/shared_state.h"
#include "platform/messages.h"
#include "window/gui/main_window.h"
#include "window/settings.h"

namespace {

TTarvZMTx* Window = nullptr;

MeasValues Reading(int Step) {
    MeasValues v{};
    for (int k = 0; k < MeasValueCount; ++k) v[k] = 100.0 + k + 0.01 * (Step % 97);
    const double t = Step / 40.0;
    v[FRQ] = 49.98;
    v[P0T] = 7000 + 700 * std::sin(t);
    v[S0T] = 7400 + 500 * std::sin(t + 1);
    v[VAN] = 230 + 2 * std::sin(t / 2);
    v[IAE] = 1.5e6;
    return v;
}

// Runs what the update left for the main loop: relayout and the repaint of what changed.
void Settle() {
    if (auto window = Window->get_window()) window->process_updates(true);
    while (gtk_events_pending()) gtk_main_iteration_do(false);
    gdk_flush();
}

void FillHistory() {
    for (int i = 0; i < GraphHistorySize; ++i) {
        TMeasRecord r;
        r.Time = 44000 + i / 86400.0;
        r.Device = 1;
        r.Values = Reading(i);
        GraphHistory.Shift(r);
    }
}

void ShowMeasurementsOn(benchmark::State& State, TTabSheet& Page) {
    Window->unitsPC.SetActivePage(Page);
    FillHistory();
    Settle();
    int step = 0;
    for (auto _ : State) {
        SharedMeasured.Set(Reading(step++));
        Window->ShowMeasurements();
        Settle();
    }
}

void BM_ShowMeasurements_GraphHidden(benchmark::State& State) {
    ShowMeasurementsOn(State, Window->muTS);
}
BENCHMARK(BM_ShowMeasurements_GraphHidden)->Unit(benchmark::kMicrosecond);

void BM_ShowMeasurements_GraphShown(benchmark::State& State) {
    ShowMeasurementsOn(State, Window->grafTS);
}
BENCHMARK(BM_ShowMeasurements_GraphShown)->Unit(benchmark::kMicrosecond);

// Every record of the full history differs, so the limits scan and both curves do all their work.
void BM_DrawGraph_FullHistory(benchmark::State& State) {
    Window->unitsPC.SetActivePage(Window->grafTS);
    FillHistory();
    Settle();
    for (auto _ : State) {
        Window->DrawGraph();
        Settle();
    }
}
BENCHMARK(BM_DrawGraph_FullHistory)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    gtk_disable_setlocale();
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no X display: run under xvfb-run\n");
        return 77;
    }
    Gtk::Main::init_gtkmm_internals();
    InitSettings();
    SavePeriod = -1;  // the measurement file stays out of it
    benchmark::Initialize(&argc, argv);
    auto window = std::make_unique<TTarvZMTx>();
    Window = window.get();
    window->show();
    Settle();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    window.reset();
    ProcessMessages();
    return 0;
}
