#include "log/save_starter.h"

#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "link/events.h"
#include "link/shared_state.h"
#include "log/save_writer.h"
#include "platform/clock.h"
#include "platform/message_wait.h"
#include "platform/messages.h"
#include "platform/thread.h"
#include "settings/settings.h"

std::array<TMeasRecord, SaveBufferSize> SaveBuffer{};
int32_t SaveRowCount = 0;
std::atomic<bool> SaveLogBusy{false};
std::string MeasFileName;

namespace {

// Saving waits this long (days, 51.84 s) after start-up, so a quick start-and-quit leaves no
// file with a handful of rows.
constexpr double SaveStartDelay = 0.0006;

// A meter as its files know it: the folder they lie in (model and connection) and the unit and
// modules their header names.
struct TRowMeter {
    std::string Dir;
    TModuleTypes Modules;
    bool operator==(const TRowMeter&) const = default;
};
using TRowMeterPtr = std::shared_ptr<const TRowMeter>;

// The meter the link named last, noted at the DataDir version it was read at.
TRowMeterPtr NamedMeter;
uint32_t NamedMeterVersion = 0;

// Where the rows of each meter begin in SaveBuffer, oldest first. A meter's rows may wait there
// while another meter is connected: a save refused at a disconnect keeps them.
struct TMeterRun {
    int32_t FirstSlot;
    TRowMeterPtr Meter;
};
std::vector<TMeterRun> MeterRuns;

// The calendar date (yyyymmdd) on which MeasFileName was chosen; 0 before the first save. The
// whole date, not the day of the month alone: after an idle gap of whole months the same day
// number must still start a new file.
int32_t MeasFileDate = 0;
// The meter whose file MeasFileName is: rows of another meter never go into it.
TRowMeterPtr MeasFileMeter;
// MeasFileName is still to be created, as a file of this run's own, from the name of the
// date-time MeasFileTime; it stays so until a writer has managed to.
bool MeasFileNew = false;
double MeasFileTime = 0;
// The files of the last writer's jobs and which of them is MeasFileName's: a new file may have
// got another name than the one chosen.
std::shared_ptr<std::vector<std::string>> WriterFiles;
size_t WriterMeasFileJob = 0;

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

// Copies the texts only when the window has named a meter (from an identification it took)
// since the last look, so buffering a row costs no allocation.
const TRowMeterPtr& CurrentMeter() {
    const uint32_t Version = DataDirVersion();
    if (!NamedMeter || Version != NamedMeterVersion) {
        auto Named = std::make_shared<const TRowMeter>(TRowMeter{GetDataDir(), ModuleType.Get()});
        // The same meter named again (a reconnect) stays the one noted, its rows one run.
        if (!NamedMeter || !(*Named == *NamedMeter)) NamedMeter = std::move(Named);
        NamedMeterVersion = Version;
    }
    return NamedMeter;
}

// GUI thread, once no writer runs: takes over the name under which the last writer created
// MeasFileName.
void TakeWriterFiles() {
    if (!WriterFiles) return;
    if (WriterMeasFileJob < WriterFiles->size() && MeasFileNew) {
        const std::string& Created = (*WriterFiles)[WriterMeasFileJob];
        if (!Created.empty()) {
            MeasFileName = Created;
            MeasFileNew = false;
        }
    }
    WriterFiles.reset();
}

struct TMeterRows {
    TRowMeterPtr Meter;
    std::vector<TMeasRecord> Rows;
};

// The rows of slots 0 to Last, one part per meter, in the order the meters first appear; never-
// filled slots are left out. Rows before the first noted run (put there other than through
// BufferSaveRow) count as the current meter's. NewestPart is the part of the newest row.
std::vector<TMeterRows> SplitByMeter(int32_t Last, const TRowMeterPtr& Current,
                                     size_t& NewestPart) {
    std::vector<TMeterRows> Parts;
    NewestPart = 0;
    size_t Run = 0;
    TRowMeterPtr Meter = Current;
    for (int32_t Slot = 0; Slot <= Last; ++Slot) {
        while (Run < MeterRuns.size() && MeterRuns[Run].FirstSlot <= Slot)
            Meter = MeterRuns[Run++].Meter;
        const TMeasRecord& Row = SaveBuffer[Slot];
        if (Row.Time <= MinRowTime) continue;
        size_t Part = 0;
        while (Part < Parts.size() && !(*Parts[Part].Meter == *Meter)) ++Part;
        if (Part == Parts.size()) {
            Parts.push_back({Meter, {}});
            if (Part == 0) Parts[0].Rows.reserve(Last + 1);
        }
        Parts[Part].Rows.push_back(Row);
        NewestPart = Part;
    }
    // Nothing but empty slots: the current meter's file is started all the same, as it always
    // was for a hand-over.
    if (Parts.empty()) Parts.push_back({Current, {}});
    return Parts;
}

}  // namespace

bool BufferSaveRow(const TMeasRecord& Row) {
    if (SaveRowCount >= SaveBufferSize - 1) return false;
    const TRowMeterPtr& Meter = CurrentMeter();
    SaveBuffer[++SaveRowCount] = Row;
    if (MeterRuns.empty() || MeterRuns.back().Meter != Meter)
        MeterRuns.push_back({SaveRowCount, Meter});
    return true;
}

int32_t StartSaveLog() {
    if (SavePeriod < 0) return slDisabled;
    const double NowDt = CurrentDateTime();
    if (NowDt < StartTime + SaveStartDelay) return slTooEarly;
    if (SaveRowCount < 2) return slTooFewRows;
    if (SaveLogBusy.load()) {
        PostLoggerEvent(evSaveConflict, 1);
        return slBusy;
    }

    TakeWriterFiles();
    // The thread exists before any row leaves SaveBuffer: when the system refuses it, the
    // exception leaves the buffer, the file choice and SaveLogBusy as they were.
    std::unique_ptr<TSaveLogTH> Writer = CreateWriter();

    const int32_t SaveLogRowCount = SaveRowCount;
    const TRowMeterPtr Current = CurrentMeter();
    size_t NewestPart = 0;
    std::vector<TMeterRows> Parts = SplitByMeter(SaveLogRowCount, Current, NewestPart);

    const DateTimeParts P = DecodeDateTime(NowDt);
    const int32_t Date = P.year * 10000 + P.month * 100 + P.day;
    const uint8_t Address = DevAddr.load();
    std::vector<TSaveJob> Jobs;
    for (size_t I = 0; I < Parts.size(); ++I) {
        TMeterRows& Part = Parts[I];
        // A folder that cannot be made shows up as the writer's open failure.
        std::error_code Ignored;
        std::filesystem::create_directories(Part.Meter->Dir, Ignored);

        TSaveJob Job;
        const bool SameFile = !MeasFileName.empty() && Date == MeasFileDate && MeasFileMeter &&
                              *MeasFileMeter == *Part.Meter;
        if (SameFile) {
            Job.FileName = MeasFileName;
            Job.NewFile = MeasFileNew;
            Job.NameTime = MeasFileTime;
        } else {
            Job.FileName = MeasFilePath(Part.Meter->Dir, NowDt);
            Job.NewFile = true;
            Job.NameTime = NowDt;
        }
        Job.Modules = Part.Meter->Modules;
        // The address at the hand-over is the connected meter's; a meter that is gone keeps the
        // one its rows were measured at.
        Job.DevAddr = *Part.Meter == *Current || Part.Rows.empty()
                          ? Address
                          : static_cast<uint8_t>(Part.Rows.back().Device);
        Job.SaveLogRows = std::move(Part.Rows);
        Jobs.push_back(std::move(Job));
    }
    // Later saves continue the file of the meter measured last.
    MeasFileName = Jobs[NewestPart].FileName;
    MeasFileNew = Jobs[NewestPart].NewFile;
    MeasFileTime = Jobs[NewestPart].NameTime;
    MeasFileMeter = Parts[NewestPart].Meter;
    MeasFileDate = Date;
    Writer->Jobs = std::move(Jobs);
    WriterFiles = Writer->Files;
    WriterMeasFileJob = NewestPart;
    SaveRowCount = -1;
    MeterRuns.clear();

    // Set before the start, so a writer that ends at once leaves it False.
    SaveLogBusy.store(true);
    LastWriter = Writer->GetControl();
    Writer.release()->Start();  // frees itself when it ends

    PostLoggerEvent(evSaveStarted, SaveLogRowCount);
    return slStarted;
}

namespace {

// No writer runs, and the last one's thread has really gone, not just cleared SaveLogBusy.
bool WriterGone() {
    return !SaveLogBusy.load() && !(LastWriter && !LastWriter->Finished.load());
}

void ForgetWriter() {
    LastWriter.reset();
    TakeWriterFiles();
}

}  // namespace

void WaitForSaveLog() {
    // The writer's error box comes as a synchronized call and its end wakes the main context, so
    // the wait sleeps until one of them.
    ProcessMessagesUntil(WriterGone, std::chrono::steady_clock::time_point::max());
    ForgetWriter();
}

void WaitForSaveLogUnserved() {
    // The end of the writer's run wakes this wait.
    WaitUntilWoken(std::numeric_limits<int64_t>::max(), WriterGone);
    ForgetWriter();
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
    MeasFileMeter.reset();
    MeasFileNew = false;
    MeasFileTime = 0;
    WriterFiles.reset();
    MeterRuns.clear();
    NamedMeter.reset();
    LastWriter.reset();
}
