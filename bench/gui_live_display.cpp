// What one poll costs the GUI thread: the update of one measurement (the values event and the
// block event of a ZMT3, as the event hub runs them) with the values page shown and with the graph
// page shown, and a full graph drawing over a history of distinct records, each with the relayout
// and repaint it causes. Every value changes at every update, as on a meter under load. The
// counter "allocs" is the number of C++ heap allocations per update. Needs an X display (run
// under xvfb-run).
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "link/events.h"
#include "link/run_results.h"
#include "link/shared_state.h"
#include "platform/messages.h"
#include "window/gui/main_window.h"
#include "window/options.h"

namespace {
std::atomic<long> Allocations{0};
}  // namespace

void* operator new(std::size_t Size) {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(Size ? Size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* P) noexcept {
    std::free(P);
}
void operator delete(void* P, std::size_t) noexcept {
    std::free(P);
}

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
    ProcessMessages();  // the posted events first: they make the work to settle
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

// The clock-module block of the simulated meter's second Step, header included.
TRawBlock ClockBlock(int Step) {
    TRawBlock b{};
    const uint8_t data[] = {26, 12, 14,  20, uint8_t(Step / 60 % 60), uint8_t(Step % 60), 1,
                            1,  0,  128, 255};
    for (size_t i = 0; i < sizeof data; ++i) b[9 + i] = data[i];
    return b;
}

// The window holds a run, as while connected, whose results the events hand over.
TRunResults& HoldRun() {
    ClntTcpTh.Control = std::make_shared<TThreadControl>();
    ClntTcpTh.Run = std::make_shared<TRunResults>();
    return *ClntTcpTh.Run;
}

void UpdateOn(benchmark::State& State, TTabSheet& Page) {
    TRunResults& run = HoldRun();
    run.ModuleType.Set({"ZMT3-230V-5A", "QX4.1", "QX1.2", "QX12.1", ""});
    run.Post(evDeviceType, 3);
    Window->unitsPC.SetActivePage(Page);
    FillHistory();
    // Twice, so that every buffer has met texts of its size before the count.
    for (int i = 0; i < 2; ++i) {
        run.PostValues(Reading(i), 1);
        Settle();
    }
    int step = 2;
    long allocs = 0;
    for (auto _ : State) {
        run.PollRawB.Set(ClockBlock(step));
        const long before = Allocations.load();
        // Through the message queue, as the link hands them over.
        run.PostValues(Reading(step), 1);
        run.Post(evZMT3Block, 1);
        ++step;
        Settle();
        allocs += Allocations.load() - before;
    }
    State.counters["allocs"] =
        benchmark::Counter(double(allocs), benchmark::Counter::kAvgIterations);
}

void BM_Update_ValuesPage(benchmark::State& State) {
    UpdateOn(State, Window->muTS);
}
BENCHMARK(BM_Update_ValuesPage)->Unit(benchmark::kMicrosecond);

void BM_Update_GraphPage(benchmark::State& State) {
    UpdateOn(State, Window->grafTS);
}
BENCHMARK(BM_Update_GraphPage)->Unit(benchmark::kMicrosecond);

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
