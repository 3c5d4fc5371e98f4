#include "log/save_starter.h"

#include <limits>
#include <vector>

#include "link/events.h"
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

// The meter the window named last: the rows buffered from now on are its rows.
TRowMeterPtr NamedMeter;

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
// What the last writer left (the files of its jobs, the rows it could not write), the meter of
// each of its jobs, and which job is MeasFileName's: a new file may have got another name than
// the one chosen.
std::shared_ptr<TSaveResults> WriterResults;
std::vector<TRowMeterPtr> WriterMeters;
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

// Before anything is named, rows go to no folder of a meter's own, as a fresh start has none.
const TRowMeterPtr& CurrentMeter() {
    if (!NamedMeter) NamedMeter = std::make_shared<const TRowMeter>();
    return NamedMeter;
}

struct TMeterRows {
    TRowMeterPtr Meter;
    std::vector<TMeasRecord> Rows;
};

// Rows that failed saves could not write, one part per meter, each in time order; the next save
// writes them before the rows buffered since.
std::vector<TMeterRows> Kept;

size_t KeptRowCount() {
    size_t N = 0;
    for (const TMeterRows& Part : Kept) N += Part.Rows.size();
    return N;
}

// GUI thread, once no writer runs: takes over the name under which the last writer created
// MeasFileName, and the rows it could not write.
void TakeWriterResults() {
    if (!WriterResults) return;
    std::lock_guard Lock(WriterResults->Lock);
    const std::vector<std::string>& Files = WriterResults->Files;
    if (WriterMeasFileJob < Files.size() && MeasFileNew) {
        const std::string& Created = Files[WriterMeasFileJob];
        if (!Created.empty()) {
            MeasFileName = Created;
            MeasFileNew = false;
        }
    }
    std::vector<std::vector<TMeasRecord>>& Unwritten = WriterResults->Unwritten;
    for (size_t Job = 0; Job < Unwritten.size() && Job < WriterMeters.size(); ++Job) {
        if (Unwritten[Job].empty()) continue;
        // Nothing else is kept while a writer runs: its hand-over took it.
        Kept.push_back({WriterMeters[Job], std::move(Unwritten[Job])});
    }
    WriterResults.reset();
    WriterMeters.clear();
}

// The kept rows go first, the oldest of them dropped so that no more than a buffer's worth of rows
// is handed over. Returns how many were dropped.
int32_t MergeKept(std::vector<TMeterRows>& Parts) {
    size_t Fresh = 0;
    for (const TMeterRows& Part : Parts) Fresh += Part.Rows.size();
    const size_t Limit = SaveBufferSize;
    size_t Excess = Fresh + KeptRowCount() > Limit ? Fresh + KeptRowCount() - Limit : 0;
    const int32_t Dropped = static_cast<int32_t>(Excess);
    // Oldest by time across the meters, from the front of each meter's kept rows.
    std::vector<size_t> From(Kept.size(), 0);
    for (; Excess > 0; --Excess) {
        size_t Oldest = Kept.size();
        for (size_t K = 0; K < Kept.size(); ++K)
            if (From[K] < Kept[K].Rows.size() &&
                (Oldest == Kept.size() ||
                 Kept[K].Rows[From[K]].Time < Kept[Oldest].Rows[From[Oldest]].Time))
                Oldest = K;
        if (Oldest == Kept.size()) break;
        ++From[Oldest];
    }
    for (size_t K = 0; K < Kept.size(); ++K) {
        std::vector<TMeasRecord>& Rows = Kept[K].Rows;
        Rows.erase(Rows.begin(), Rows.begin() + static_cast<ptrdiff_t>(From[K]));
        if (Rows.empty()) continue;
        size_t Part = 0;
        while (Part < Parts.size() && !(*Parts[Part].Meter == *Kept[K].Meter)) ++Part;
        if (Part == Parts.size()) {
            Parts.push_back({Kept[K].Meter, std::move(Rows)});
        } else {
            Rows.insert(Rows.end(), Parts[Part].Rows.begin(), Parts[Part].Rows.end());
            Parts[Part].Rows = std::move(Rows);
        }
    }
    Kept.clear();
    return Dropped;
}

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

namespace {

// Whether any filled row waits in SaveBuffer: slot 0 is empty before the first hand-over.
bool AnyRowBuffered() {
    return SaveRowCount >= 1 || (SaveRowCount == 0 && SaveBuffer[0].Time > MinRowTime);
}

int32_t StartSave(bool AtEnd);

}  // namespace

void NameSaveMeter(const std::string& Dir, const TModuleTypes& Modules) {
    // The same meter named again (a reconnect) stays the one noted, its rows one run.
    if (NamedMeter && NamedMeter->Dir == Dir && NamedMeter->Modules == Modules) return;
    NamedMeter = std::make_shared<const TRowMeter>(TRowMeter{Dir, Modules});
}

bool BufferSaveRow(const TMeasRecord& Row) {
    if (SaveRowCount >= SaveBufferSize - 1) return false;
    const TRowMeterPtr& Meter = CurrentMeter();
    SaveBuffer[++SaveRowCount] = Row;
    if (MeterRuns.empty() || MeterRuns.back().Meter != Meter)
        MeterRuns.push_back({SaveRowCount, Meter});
    return true;
}

int32_t StartSaveLog() {
    return StartSave(false);
}

int32_t StartFinalSaveLog() {
    return StartSave(true);
}

namespace {

int32_t StartSave(bool AtEnd) {
    if (SavePeriod < 0) return slDisabled;
    const double NowDt = CurrentDateTime();
    if (NowDt < StartTime + SaveStartDelay) return slTooEarly;
    // Rows that a failed save handed back count as buffered.
    if (!SaveLogBusy.load()) TakeWriterResults();
    // A save during the run waits for a few rows; at the end nothing comes after it.
    const bool Enough = AtEnd ? AnyRowBuffered() : SaveRowCount >= 2;
    if (!Enough && Kept.empty()) return slTooFewRows;
    if (SaveLogBusy.load()) {
        PostLoggerEvent(evSaveConflict, 1);
        return slBusy;
    }

    // The thread exists before any row leaves SaveBuffer: when the system refuses it, the
    // exception leaves the buffer, the kept rows, the file choice and SaveLogBusy as they were.
    std::unique_ptr<TSaveLogTH> Writer = CreateWriter();

    // The index the last row would have with the kept rows in front of the buffered ones.
    const int32_t SaveLogRowCount = SaveRowCount + static_cast<int32_t>(KeptRowCount());
    const TRowMeterPtr Current = CurrentMeter();
    size_t NewestPart = 0;
    std::vector<TMeterRows> Parts = SplitByMeter(SaveRowCount, Current, NewestPart);
    if (!Kept.empty()) {
        Writer->DroppedRows = MergeKept(Parts);
        // Kept rows alone start no empty file for the connected meter.
        std::erase_if(Parts, [](const TMeterRows& Part) { return Part.Rows.empty(); });
        if (Parts.empty()) Parts.push_back({Current, {}});
        NewestPart = 0;
        for (size_t I = 1; I < Parts.size(); ++I)
            if (Parts[I].Rows.back().Time >= Parts[NewestPart].Rows.back().Time) NewestPart = I;
    }
    Writer->AtEnd = AtEnd;

    const DateTimeParts P = DecodeDateTime(NowDt);
    const int32_t Date = P.year * 10000 + P.month * 100 + P.day;
    std::vector<TSaveJob> Jobs;
    for (size_t I = 0; I < Parts.size(); ++I) {
        TMeterRows& Part = Parts[I];
        // The writer makes the folder: the GUI thread never waits for the disk.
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
    WriterResults = Writer->Results;
    WriterMeters.clear();
    for (const TMeterRows& Part : Parts) WriterMeters.push_back(Part.Meter);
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

// No writer runs, and the last one's thread has really gone, not just cleared SaveLogBusy.
bool WriterGone() {
    return !SaveLogBusy.load() && !(LastWriter && !LastWriter->Finished.load());
}

void ForgetWriter() {
    LastWriter.reset();
    TakeWriterResults();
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
    WriterResults.reset();
    WriterMeters.clear();
    Kept.clear();
    MeterRuns.clear();
    LastWriter.reset();
}
