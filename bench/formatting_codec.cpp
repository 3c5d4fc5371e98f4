#include <benchmark/benchmark.h>

#include <array>

#include "formatting/format_helpers.h"
#include "link/codec.h"

namespace {

// One poll shows 35 values through FormatSI; a spread across the prefix rows.
void BM_FormatSI(benchmark::State& State) {
    const long double Values[] = {0.0L, 230.5L, -0.25L, 1500.0L, 5E-7L, 1.5E9L, -1E-20L, 2E24L};
    for (auto _ : State)
        for (long double V : Values) benchmark::DoNotOptimize(FormatSI(V));
    State.SetItemsProcessed(State.iterations() * std::size(Values));
}
BENCHMARK(BM_FormatSI);

void BM_BytesToFloat(benchmark::State& State) {
    // 380.8, 0.03125, 100.0, NaN: the ordinary path, a tie, a whole number and the marker path.
    const std::array<uint8_t, 16> Buf = {0x43, 0xBE, 0x66, 0x66, 0x3D, 0x00, 0x00, 0x00,
                                         0x42, 0xC8, 0x00, 0x00, 0x7F, 0xC0, 0x00, 0x00};
    for (auto _ : State)
        for (int32_t P = 1; P <= 13; P += 4) benchmark::DoNotOptimize(BytesToFloat(Buf, P));
    State.SetItemsProcessed(State.iterations() * 4);
}
BENCHMARK(BM_BytesToFloat);

void BM_CalcCRC16Request(benchmark::State& State) {
    const std::array<uint8_t, 6> Req = {0x01, 0x04, 0x00, 0x06, 0x00, 0x46};
    for (auto _ : State) benchmark::DoNotOptimize(CalcCRC16(Req, 6));
}
BENCHMARK(BM_CalcCRC16Request);

}  // namespace

BENCHMARK_MAIN();
