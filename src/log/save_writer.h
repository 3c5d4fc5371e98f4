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
    // The meter's rows of the hand-over, in time order.
    std::vector<TMeasRecord> SaveLogRows;
};

struct TSaveOutcome {
    bool Ok = true;
    std::string ErrorText;    // the text of the error box when !Ok
    int32_t RowsWritten = 0;  // data lines that reached the file
    // The file opened for the rows; empty when none could be, or when the file this save created
    // was removed again because its header did not reach it.
    std::string FileName;
};

// Appends Job's rows to its file, creating it with the header lines when it does not exist. A
// file created here whose header could not be written whole is removed again.
// Synchronous; the writer thread runs it, tests and benchmarks may call it directly.
TSaveOutcome WriteMeasFile(const TSaveJob& Job);

// Shows a writer's error text to the user. Runs in the GUI thread, and the writer waits until it
// returns (the GUI installs a modal message box). Without a reporter the text goes to stderr.
void SetSaveErrorReporter(std::function<void(const std::string&)> Reporter);

class TSaveLogTH : public TThread {
  public:
    // Frees itself when Execute returns.
    explicit TSaveLogTH(bool CreateSuspended);

    // Filled by the starter before Start: one job per meter whose rows the hand-over holds,
    // usually one.
    std::vector<TSaveJob> Jobs;
    // The file each job went to (TSaveOutcome::FileName), in job order, for the starter's next
    // save; filled before SaveLogBusy falls.
    std::shared_ptr<std::vector<std::string>> Files = std::make_shared<std::vector<std::string>>();

  protected:
    // Writes the jobs, reports the failures through the GUI thread in one box, and clears
    // SaveLogBusy last, on every path.
    void Execute() override;
};
