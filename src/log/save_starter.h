#pragma once
// The one entry into the measurement log. The sampler buffers rows in SaveBuffer; StartSaveLog
// hands them to a new writer thread and picks the file they go to. Everything here except
// SaveLogBusy lives in the GUI thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "link/meas_record.h"
#include "link/shared_state.h"
#include "platform/thread.h"

class TSaveLogTH;

inline constexpr int32_t SaveBufferSize = 3603;

// Results of StartSaveLog; there is no 0. The refusals are tested in the order -2, -3, -4, -1.
enum TSaveLogResult : int32_t {
    slStarted = 1,
    slBusy = -1,       // a writer still runs; the rows stay buffered
    slDisabled = -2,   // SavePeriod < 0
    slTooEarly = -3,   // less than 0.0006 day (51.84 s) after StartTime
    slTooFewRows = -4  // SaveRowCount < 2 (at the end: no row at all), and none kept
};

// Rows waiting for the file. Slots 0 to SaveRowCount hold the rows buffered since the last
// hand-over; SaveRowCount is 0 at start (slot 0 stays empty) and -1 right after a hand-over.
extern std::array<TMeasRecord, SaveBufferSize> SaveBuffer;
extern int32_t SaveRowCount;

// True from the start of a writer until it has finished, failures included. The writer clears
// it from its own thread, hence atomic.
extern std::atomic<bool> SaveLogBusy;

// Full path of the current measurement file; empty before the first started save. A new file
// whose name another run had by then carries the name it got once its writer has finished (at
// the next StartSaveLog or WaitForSaveLog).
extern std::string MeasFileName;

// GUI thread. The meter whose rows BufferSaveRow buffers from now on: the folder of its files and
// the module texts of their header, as the window names it. Nothing is copied when the same meter
// is named again, so buffering a row costs no allocation.
void NameSaveMeter(const std::string& Dir, const TModuleTypes& Modules);

// GUI thread. Buffers Row in the next slot of SaveBuffer and notes the meter it was measured from
// (the one named last): whatever meter is connected when the
// rows are saved, each goes to its own meter's file under its own header. Returns false, and
// drops the row, when the buffer is full.
bool BufferSaveRow(const TMeasRecord& Row);

// GUI thread. Decides whether a save may start now and, if so, hands the buffered rows to a new
// writer and posts evSaveStarted (or evSaveConflict when refused as busy). Throws EThreadError
// when the system cannot create the writer; the rows then stay buffered and nothing changes.
// Rows that a save could not write (the disk refused them) are kept, at most SaveBufferSize of
// them with the buffered ones, and go first into the next save, each to its own meter's file.
int32_t StartSaveLog();
// The same for the saves of the program's end, which nothing comes after: any buffered row is
// enough to start one.
int32_t StartFinalSaveLog();

// GUI thread, at the program's end: returns once no writer runs any more, serving the writer's
// synchronized calls (its error box) while it waits.
void WaitForSaveLog();
// The same at an end where the GUI thread can serve nothing any more (the display is gone): the
// writers' synchronized calls must fail by then (AbandonSyncCalls), or a writer with an error to
// report would be waited for in vain.
void WaitForSaveLogUnserved();

// Replaceable parts, for tests and benchmarks: the date-time source (default Now) and the
// creation of the parked writer (default: a new TSaveLogTH). Empty restores the default.
void SetSaveLogClock(std::function<double()> NowFn);
void SetSaveWriterFactory(std::function<std::unique_ptr<TSaveLogTH>()> Factory);
// Forgets the buffered rows and the current file, as at program start; the meter named last
// stays named. No writer may run.
void ResetSaveLogForTest();
