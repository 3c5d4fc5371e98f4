// What a save costs: the part the GUI thread pays (the hand-over) and the part the writer thread
// pays (formatting and writing a full buffer).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "log/save_starter.h"
#include "log/save_writer.h"
#include "platform/clock.h"
#include "settings/settings.h"

namespace {

std::string TempDir() {
    char Pattern[] = "/tmp/zmtx-bench-savelog-XXXXXX";
    return mkdtemp(Pattern) ? std::string(Pattern) + "/" : std::string("/tmp/");
}

void FillBuffer() {
    const double Start = EncodeDateTime(2024, 1, 5, 9, 0, 0, 0);
    for (int I = 0; I < SaveBufferSize; ++I) {
        TMeasRecord& R = SaveBuffer[I];
        R.Time = Start + I * 10.0 / 86400;
        R.Device = 1;
        for (int V = 0; V < MeasValueCount; ++V) R.Values[V] = 230.0 + V * 17.3 + I * 0.01;
    }
    SaveRowCount = SaveBufferSize - 1;
}

// Formatting and writing 3603 rows into a new file, as the writer thread does.
void BM_WriteFullHandOver(benchmark::State& State) {
    FillBuffer();
    const std::string Dir = TempDir();
    TSaveJob Job;
    Job.FileName = Dir + "bench.txt";
    Job.Modules = {"ZMT3", "QX1", "QX2", "", ""};
    Job.SaveLogRows.assign(SaveBuffer.begin(), SaveBuffer.end());
    int64_t Bytes = 0;
    for (auto _ : State) {
        State.PauseTiming();
        std::filesystem::remove(Job.FileName);
        State.ResumeTiming();
        const TSaveOutcome Out = WriteMeasFile(Job);
        if (!Out.Ok) State.SkipWithError(Out.ErrorText.c_str());
        State.PauseTiming();
        Bytes += static_cast<int64_t>(std::filesystem::file_size(Job.FileName));
        State.ResumeTiming();
    }
    State.SetBytesProcessed(Bytes);
    State.counters["rows"] = SaveBufferSize;
    std::filesystem::remove_all(Dir);
}
BENCHMARK(BM_WriteFullHandOver)->Unit(benchmark::kMillisecond);

// The copy of a full buffer alone.
void BM_HandOverCopy(benchmark::State& State) {
    FillBuffer();
    std::vector<TMeasRecord> Rows;
    for (auto _ : State) {
        Rows.assign(SaveBuffer.begin(), SaveBuffer.end());
        benchmark::DoNotOptimize(Rows.data());
        benchmark::ClobberMemory();
        State.PauseTiming();
        Rows = {};  // every hand-over gets a fresh writer with fresh storage
        State.ResumeTiming();
    }
}
BENCHMARK(BM_HandOverCopy)->Unit(benchmark::kMicrosecond);

// Everything StartSaveLog does in the GUI thread for a full buffer: the writer's creation, the
// copy, the folder and the start. The writer's own work is waited for outside the timing.
void BM_StartSaveLogGuiThread(benchmark::State& State) {
    const std::string Dir = TempDir();
    NameSaveMeter(Dir, {});
    SavePeriod = 10;
    StartTime = 0;
    for (auto _ : State) {
        State.PauseTiming();
        ResetSaveLogForTest();
        FillBuffer();
        State.ResumeTiming();
        if (StartSaveLog() != slStarted) State.SkipWithError("save refused");
        State.PauseTiming();
        WaitForSaveLog();
        State.ResumeTiming();
    }
    std::filesystem::remove_all(Dir);
}
BENCHMARK(BM_StartSaveLogGuiThread)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
