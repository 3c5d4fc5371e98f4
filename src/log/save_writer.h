#pragma once
// The measurement file: its format, and the writer thread that appends one hand-over of buffered
// rows to it so that the GUI thread never waits for the disk.
//
// Format: tab-separated, LF line ends, no BOM. A new file starts with two header lines (the unit
// and its modules, then the column names); every row gives one line of 26 fields: date-time,
// device address and 24 values with two decimals, always with "." as the decimal point.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/meas_record.h"
#include "link/shared_state.h"
#include "platform/thread.h"

// Rows whose Time is not above this (days) were never filled and give no line.
inline constexpr double MinRowTime = 10.0;

// "# Unit and modules" line and the column header line, each ended by LF.
std::string FormatMeasHeader(const TModuleTypes& Modules);
// One data line ended by LF, with the device address the row's reading was taken from.
std::string FormatMeasLine(const TMeasRecord& Row);

// DataDir + the date-time as "yyyy-mm-dd_hh-nn-ss" + ".txt".
std::string MeasFilePath(const std::string& Dir, double DateTime);

// One meter's part of a hand-over: its file, its header and its rows. Copied in the GUI thread
// before the writer starts; nothing in it is shared with another thread afterwards.
struct TSaveJob {
    std::string FileName;
    // A file of its own for this run: FileName (made by MeasFilePath from NameTime) is created,
    // never opened when it exists. When another run has the name (a second copy of the program
    // saving in the same second), the next second's name is tried, and so on. Otherwise the rows
    // are appended to FileName, which is created again, with its header, when it has gone.
    bool NewFile = false;
    double NameTime = 0;
    TModuleTypes Modules;
    // The meter's rows of the hand-over, in time order: those kept from a failed save first.
    std::vector<TMeasRecord> SaveLogRows;
};

struct TSaveOutcome {
    bool Ok = true;
    // The text of the error box when !Ok, without what becomes of the rows not written.
    std::string ErrorText;
    int32_t RowsToWrite = 0;  // the job's filled rows
    int32_t RowsWritten = 0;  // data lines that reached the file
    // The rows after the first RowsWritten surely did not reach the file: they may be written
    // again. False after a failed close, when all of them went to the system.
    bool RestUnwritten = false;
    // The file opened for the rows; empty when none could be, or when the file this save created
    // was removed again because its header did not reach it.
    std::string FileName;
};

// Appends Job's rows to its file, creating it (and its folder) with the header lines when it does
// not exist; an empty file gets the header lines too. A file created here whose header could not
// be written whole is removed again.
// Synchronous; the writer thread runs it, tests and benchmarks may call it directly.
TSaveOutcome WriteMeasFile(const TSaveJob& Job);

// Shows a writer's error text to the user. Runs in the GUI thread, and the writer waits until it
// returns (the GUI installs a modal message box). Without a reporter the text goes to stderr.
void SetSaveErrorReporter(std::function<void(const std::string&)> Reporter);

// What a writer leaves for the starter's next save, filled before SaveLogBusy falls and read by
// the GUI thread only once it has; the lock keeps the two threads apart all the same.
struct TSaveResults {
    std::mutex Lock;
    // Per job, in job order: the file the rows went to (TSaveOutcome::FileName), and the rows that
    // did not reach it and are to be written by the next save.
    std::vector<std::string> Files;
    std::vector<std::vector<TMeasRecord>> Unwritten;
};

class TSaveLogTH : public TThread {
  public:
    // Frees itself when Execute returns.
    explicit TSaveLogTH(bool CreateSuspended);

    // Filled by the starter before Start: one job per meter whose rows the hand-over holds,
    // usually one.
    std::vector<TSaveJob> Jobs;
    // Rows kept from failed saves that the starter had to drop to stay within the buffer's size;
    // the box tells the user.
    int32_t DroppedRows = 0;
    // The save of the program's end: rows it cannot write have no later save to go to.
    bool AtEnd = false;
    std::shared_ptr<TSaveResults> Results = std::make_shared<TSaveResults>();

  protected:
    // Writes the jobs, hands the rows that did not reach their file back, logs and reports the
    // failures through the GUI thread in one box, and clears SaveLogBusy last, on every path.
    void Execute() override;
};
