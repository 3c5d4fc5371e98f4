#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "link/events.h"
#include "link/poll.h"
#include "link/run_results.h"
#include "platform/messages.h"

namespace {

// A TCP measurement reply with 35 distinct readings, and a ZMT3 relay block behind it.
std::array<uint8_t, 516> MakeReply() {
    std::array<uint8_t, 516> Buf{};
    for (int k = 0; k < MeasValueCount; ++k) {
        const auto Bits = std::bit_cast<uint32_t>(230.5f + 0.37f * static_cast<float>(k));
        for (int b = 0; b < 4; ++b) Buf[9 + 4 * k + b] = static_cast<uint8_t>(Bits >> (24 - 8 * b));
    }
    return Buf;
}

// What one poll does between its replies: decode the 35 values, hand them and a 256-byte block
// over, and post the two events; the window side delivers them every 64 polls so the queue stays
// short, as it does while the GUI thread keeps up.
void BM_PollDecodeAndHandOver(benchmark::State& State) {
    int Delivered = 0;
    TRunResults Run;
    const THandle Window = RegisterMessageWindow([&](const TMessage& M) {
        if (M.WParam == evValues) Run.TakeReading();
        ++Delivered;
    });
    MainHandle.store(Window);
    const auto Reply = MakeReply();
    int64_t Polls = 0;
    for (auto _ : State) {
        Run.PostValues(DecodeMeasurements(Reply, 9), 1);
        TRawBlock A;
        std::copy_n(Reply.begin(), A.size(), A.begin());
        Run.PollRawA.Set(A);
        Run.Post(evZMT1Block, Reply[9 + 15]);
        if (++Polls % 64 == 0) ProcessMessages();
    }
    ProcessMessages();
    MainHandle.store(0);
    UnregisterMessageWindow(Window);
    benchmark::DoNotOptimize(Delivered);
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_PollDecodeAndHandOver);

void BM_DecodeMeasurements(benchmark::State& State) {
    const auto Reply = MakeReply();
    for (auto _ : State) benchmark::DoNotOptimize(DecodeMeasurements(Reply, 9));
}
BENCHMARK(BM_DecodeMeasurements);

}  // namespace

BENCHMARK_MAIN();
