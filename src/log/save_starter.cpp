#include "log/save_starter.h"

#include <filesystem>
#include <system_error>
#include <thread>

#include "link/events.h"
#include "link/shared_state.h"
#include "log/save_writer.h"
#include "platform/clock.h"
#include "platform/message_wait.h"
#include "platform/messages.h"
#include "settings/settings.h"

std::array<TMeasRecord, SaveBufferSize> SaveBuffer{};
int32_t SaveRowCount = 0;
std::atomic<bool> SaveLogBusy{false};
std::string MeasFileName;

namespace {

// Saving waits this long (days, 51.84 s) after start-up, so a quick start-and-quit leaves no
// file with a handful of rows.
constexpr double SaveStartDelay = 0.0006;

// The calendar date (yyyymmdd) on which MeasFileName was chosen; 0 before the first save. The
// whole date, not the day of the month alone: after an idle gap of whole months the same day
// number must still start a new file.
int32_t MeasFileDate = 0;
// The data folder MeasFileName lies in. A connection to another meter changes the folder during
// the day; its rows must not land in the first meter's file under that meter's header.
std::string MeasFileDir;

// The last writer's control, so the program end can wait until its thread has really gone, not
// just until it cleared SaveLogBusy.
std::shared_ptr<TThreadControl> LastWriter;

std::function<double()> NowSource;
std::function<std::unique_ptr<TSaveLogTH>()> WriterFactory;

double CurrentDateTime() {
    return NowSource ? NowSource() : Now();
}

std::unique_ptr<TSaveLogTH> CreateWriter() {
    if (WriterFactory) return WriterFactory();
    return std::make_unique<TSaveLogTH>(true);
}

}  // namespace

int32_t StartSaveLog() {
    if (SavePeriod < 0) return slDisabled;
    const double NowDt = CurrentDateTime();
    if (NowDt < StartTime + SaveStartDelay) return slTooEarly;
    if (SaveRowCount < 2) return slTooFewRows;
    if (SaveLogBusy.load()) {
        PostLoggerEvent(evSaveConflict, 1);
        return slBusy;
    }

    // The thread exists before any row leaves SaveBuffer: when the system refuses it, the
    // exception leaves the buffer, the file choice and SaveLogBusy as they were.
    std::unique_ptr<TSaveLogTH> Writer = CreateWriter();

    // Only the used slots are copied: the writer never looks past the last index.
    const int32_t SaveLogRowCount = SaveRowCount;
    Writer->Job.SaveLogRows.assign(SaveBuffer.begin(), SaveBuffer.begin() + SaveLogRowCount + 1);
    SaveRowCount = -1;

    const std::string Dir = GetDataDir();
    // A folder that cannot be made shows up as the writer's open failure.
    std::error_code Ignored;
    std::filesystem::create_directories(Dir, Ignored);

    const DateTimeParts P = DecodeDateTime(NowDt);
    const int32_t Date = P.year * 10000 + P.month * 100 + P.day;
    if (Date != MeasFileDate || Dir != MeasFileDir) {
        MeasFileName = Dir + FormatDateTime("yyyy-mm-dd_hh-nn-ss", NowDt) + ".txt";
        MeasFileDate = Date;
        MeasFileDir = Dir;
    }

    Writer->Job.FileName = MeasFileName;
    Writer->Job.Modules = ModuleType.Get();
    Writer->Job.DevAddr = DevAddr.load();

    // Set before the start, so a writer that ends at once leaves it False.
    SaveLogBusy.store(true);
    LastWriter = Writer->GetControl();
    Writer.release()->Start();  // frees itself when it ends

    PostLoggerEvent(evSaveStarted, SaveLogRowCount);
    return slStarted;
}

void WaitForSaveLog() {
    // The writer's error box comes as a synchronized call and its end wakes the main context, so
    // the wait sleeps until one of them.
    ProcessMessagesUntil(
        [] { return !SaveLogBusy.load() && !(LastWriter && !LastWriter->Finished.load()); },
        std::chrono::steady_clock::time_point::max());
    LastWriter.reset();
}

void WaitForSaveLogUnserved() {
    while (SaveLogBusy.load() || (LastWriter && !LastWriter->Finished.load()))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    LastWriter.reset();
}

void SetSaveLogClock(std::function<double()> NowFn) {
    NowSource = std::move(NowFn);
}

void SetSaveWriterFactory(std::function<std::unique_ptr<TSaveLogTH>()> Factory) {
    WriterFactory = std::move(Factory);
}

void ResetSaveLogForTest() {
    SaveBuffer.fill(TMeasRecord{});
    SaveRowCount = 0;
    MeasFileName.clear();
    MeasFileDate = 0;
    MeasFileDir.clear();
    LastWriter.reset();
}
