#include "log/save_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "link/events.h"
#include "log/save_starter.h"
#include "platform/clock.h"
#include "platform/fd_wait.h"
#include "platform/messages.h"
#include "platform/number_text.h"

namespace {

struct TColumn {
    std::string_view Header;
    int Value;
};

// Programs that read these files rely on this exact column set: "V02" stands twice, and the
// per-phase powers and power factors are left out.
constexpr std::array<TColumn, 24> Columns = {
    {{"V01", V01}, {"V02", V02}, {"V02", V02}, {"V03", V03}, {"V12", V12}, {"V23", V23},
     {"V31", V31}, {"VAN", VAN}, {"VAL", VAL}, {"I01", I01}, {"I02", I02}, {"I03", I03},
     {"I0N", I0N}, {"IAV", IAV}, {"PFT", PFT}, {"FRQ", FRQ}, {"P0T", P0T}, {"Q0T", Q0T},
     {"S0T", S0T}, {"IAE", IAE}, {"EAE", EAE}, {"IRE", IRE}, {"ERE", ERE}, {"AEN", AEN}}};

// "%.2f" in the C locale, whatever the process locale says.
void AppendValue(std::string& Out, double V) {
    // Room for the integral digits of the largest double, sign, point and two decimals.
    char Buf[400];
    auto [End, Ec] = std::to_chars(Buf, Buf + sizeof Buf, V, std::chars_format::fixed, 2);
    if (Ec == std::errc{})
        Out.append(Buf, End);
    else
        Out += FormatFixed(V, 0, 2);
}

// The system's English text: the box must read the same whatever language the desktop runs in.
std::string ErrnoText(int Err) {
    static const locale_t CLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return CLocale ? strerror_l(Err, CLocale) : "error " + FormatInt(Err);
}

std::string Report(std::string_view Operation, int Err, const std::string& FileName) {
    return "Error in file operation " + std::string(Operation) + ": " + ErrnoText(Err) + "\n" +
           FileName;
}

std::mutex ReporterMutex;
std::function<void(const std::string&)> ErrorReporter;

// Buffered line output that knows how many data lines reached the file, so a failure can say
// how many rows of the hand-over are missing.
class TLineWriter {
  public:
    explicit TLineWriter(int Fd) : Fd(Fd) { Buffer.reserve(Capacity + 1024); }

    // Each returns 0 or the errno of a failed flush.
    int AddHeader(std::string_view Text) {
        for (char C : Text)
            if (C == '\n') ++HeaderLinesBuffered;
        return Append(Text);
    }
    int AddRow(std::string_view Line) {
        ++RowsBuffered;
        return Append(Line);
    }

    int Flush() {
        int Err = 0;
        // The buffer holds at most one line past its capacity, far below the int range.
        const size_t Written = static_cast<size_t>(
            WriteAll(Fd, Buffer.data(), static_cast<int>(Buffer.size()), false, Err));
        if (Err == 0) {
            RowsWritten += RowsBuffered;
            WholeBytes += Buffer.size();  // the buffer holds whole lines only
        } else {
            // Only whole lines count; header lines come first in the buffer.
            int Lines = 0;
            size_t Whole = 0;
            for (size_t I = 0; I < Written; ++I)
                if (Buffer[I] == '\n') {
                    ++Lines;
                    Whole = I + 1;
                }
            RowsWritten += std::max(0, Lines - HeaderLinesBuffered);
            WholeBytes += Whole;
        }
        Buffer.clear();
        RowsBuffered = 0;
        HeaderLinesBuffered = 0;
        return Err;
    }

    int32_t RowsWritten = 0;
    // Bytes of this writer that reached the file up to the end of its last whole line.
    off_t WholeBytes = 0;

  private:
    static constexpr size_t Capacity = 64 * 1024;

    int Append(std::string_view Text) {
        Buffer.append(Text);
        return Buffer.size() >= Capacity ? Flush() : 0;
    }

    int Fd;
    std::string Buffer;
    int32_t RowsBuffered = 0;
    int HeaderLinesBuffered = 0;
};

// How many seconds' names a new file tries before it gives up: far more copies of the program
// than anyone runs against one meter.
constexpr int NameTries = 3600;

// The file a job's rows go to, open for writing; on failure Fd < 0, with the errno and the
// operation for the report.
struct TOpenFile {
    int Fd = -1;
    bool Created = false;  // made by this writer
    bool Empty = false;    // created, or emptied by the user: the header goes first
    std::string Name;
    std::string_view Operation;
    int Err = 0;
};

TOpenFile CreateNewFile(const TSaveJob& Job) {
    TOpenFile F;
    const std::string Dir = Job.FileName.substr(0, Job.FileName.rfind('/') + 1);
    const DateTimeParts P = DecodeDateTime(Job.NameTime);
    const double FirstSecond =
        EncodeDateTime(P.year, P.month, P.day, P.hour, P.minute, P.second, 0);
    for (int Step = 0; Step < NameTries; ++Step) {
        F.Name = Step == 0 ? Job.FileName : MeasFilePath(Dir, FirstSecond + Step / 86400.0);
        // Exclusive: a file that is there, whoever made it, is never written into.
        F.Fd = ::open(F.Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (F.Fd >= 0) {
            F.Created = F.Empty = true;
            return F;
        }
        if (errno != EEXIST) break;
    }
    F.Err = errno;
    F.Operation = "ReWrite";
    return F;
}

TOpenFile OpenToAppend(const TSaveJob& Job) {
    TOpenFile F;
    F.Name = Job.FileName;
    const char* Path = F.Name.c_str();
    // A second round only when the file appeared between the look and the creation.
    for (int Round = 0; Round < 2; ++Round) {
        struct stat St {};
        if (::stat(Path, &St) == 0) {
            // A folder of that name is no file to append to.
            if (S_ISDIR(St.st_mode)) {
                F.Err = EISDIR;
                F.Operation = "ReWrite";
                return F;
            }
            F.Fd = ::open(Path, O_WRONLY | O_APPEND | O_CLOEXEC);
            if (F.Fd < 0) {
                F.Err = errno;
                F.Operation = "APPEND";
                return F;
            }
            // Emptied since the last save: rows without the header lines above would be columns
            // nobody can name.
            struct stat Opened {};
            F.Empty = ::fstat(F.Fd, &Opened) == 0 && S_ISREG(Opened.st_mode) && Opened.st_size == 0;
            return F;
        }
        // Gone since the last save: made again, with the header.
        F.Fd = ::open(Path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (F.Fd >= 0) {
            F.Created = F.Empty = true;
            return F;
        }
        F.Err = errno;
        F.Operation = "ReWrite";
        if (F.Err != EEXIST) return F;
    }
    return F;
}

// Makes every missing level of the folder Dir. Returns 0, or the errno of the first level that
// could not be made, named in Failed: the open that follows can only say the folder is missing.
int MakeFolder(const std::string& Dir, std::string& Failed) {
    for (size_t End = Dir.find('/', 1); End != std::string::npos; End = Dir.find('/', End + 1)) {
        const std::string Level = Dir.substr(0, End);
        if (::mkdir(Level.c_str(), 0777) == 0) continue;
        const int Err = errno;
        // An existing level, even on a read-only file system, says EEXIST.
        if (Err == EEXIST) continue;
        Failed = Level;
        return Err;
    }
    return 0;
}

std::string RowCount(int32_t N) {
    return FormatInt(N) + (N == 1 ? " row" : " rows");
}

// Oldest first, as the sampler filled the buffer; stops at the first failed write.
int WriteRows(TLineWriter& Out, const TSaveJob& Job) {
    for (const TMeasRecord& Row : Job.SaveLogRows) {
        if (Row.Time <= MinRowTime) continue;
        if (const int Err = Out.AddRow(FormatMeasLine(Row)); Err != 0) return Err;
    }
    return 0;
}

}  // namespace

std::string MeasFilePath(const std::string& Dir, double DateTime) {
    return Dir + FormatDateTime("yyyy-mm-dd_hh-nn-ss", DateTime) + ".txt";
}

std::string FormatMeasHeader(const TModuleTypes& Modules) {
    std::string Out = "# Unit and modules\t";
    for (size_t I = 0; I < Modules.size(); ++I) {
        if (I > 0) Out += ' ';
        Out += Modules[I];
    }
    Out += "\n# date time\tDevice";
    for (const TColumn& C : Columns) {
        Out += '\t';
        Out += C.Header;
    }
    Out += '\n';
    return Out;
}

std::string FormatMeasLine(const TMeasRecord& Row) {
    std::string Out = FormatDateTime("c", Row.Time);
    Out += '\t';
    Out += FormatInt(Row.Device);
    for (const TColumn& C : Columns) {
        Out += '\t';
        AppendValue(Out, Row.Values[C.Value]);
    }
    Out += '\n';
    return Out;
}

TSaveOutcome WriteMeasFile(const TSaveJob& Job) {
    TSaveOutcome Result;
    for (const TMeasRecord& Row : Job.SaveLogRows)
        if (Row.Time > MinRowTime) ++Result.RowsToWrite;
    const int32_t RowsToWrite = Result.RowsToWrite;

    auto Fail = [&](std::string Text, int32_t Written, bool RestUnwritten) {
        Result.Ok = false;
        Result.ErrorText = std::move(Text);
        Result.RowsWritten = Written;
        Result.RestUnwritten = RestUnwritten;
        return Result;
    };

    std::string FailedFolder;
    const int FolderErr =
        MakeFolder(Job.FileName.substr(0, Job.FileName.rfind('/') + 1), FailedFolder);
    const TOpenFile File = Job.NewFile ? CreateNewFile(Job) : OpenToAppend(Job);
    if (File.Fd < 0) {
        // A folder that could not be made leaves the open nothing to say but that it is missing:
        // the user needs the reason the folder is not there.
        std::string Text = FolderErr != 0 && File.Err == ENOENT
                               ? Report("MkDir", FolderErr, FailedFolder)
                               : Report(File.Operation, File.Err, File.Name);
        if (RowsToWrite > 0)
            Text += "\n" + RowCount(RowsToWrite) + " of this save " +
                    (RowsToWrite == 1 ? "was" : "were") + " not written.";
        return Fail(std::move(Text), 0, true);
    }
    const int Fd = File.Fd;
    const std::string& FileName = File.Name;
    Result.FileName = FileName;

    // Where this writer's lines begin; O_APPEND puts them at the end whatever the offset says.
    const off_t Start = File.Created ? 0 : ::lseek(Fd, 0, SEEK_END);

    TLineWriter Out(Fd);
    const std::string Header = File.Empty ? FormatMeasHeader(Job.Modules) : std::string();
    int Err = Out.AddHeader(Header);
    if (Err == 0) Err = WriteRows(Out, Job);
    if (Err == 0) Err = Out.Flush();
    if (Err != 0) {
        const bool HeaderWhole = Out.WholeBytes >= static_cast<off_t>(Header.size());
        if (File.Created && !HeaderWhole) {
            // Later saves append and never write a header: a file created without its whole
            // header would leave its rows to a reader with no header. Without the file, the next
            // save creates it again, header first.
            ::unlink(FileName.c_str());
            Result.FileName.clear();
        } else if (Start >= 0) {
            // A write that failed amid a line leaves half of it in the file, and the next save
            // would glue its first row onto it: cut back to the last whole line, or to nothing
            // when the header of an emptied file did not get in whole, so that the next save
            // writes it again. Shrinking a file needs no space, so this works on a full disk and
            // past a size limit.
            (void)::ftruncate(Fd, Start + (HeaderWhole ? Out.WholeBytes : 0));
        }
        ::close(Fd);
        // Retrying into a failing file would only repeat the box: the rest waits for the next
        // save, and the user learns how much is missing.
        const int32_t Lost = RowsToWrite - Out.RowsWritten;
        return Fail(Report("Write", Err, FileName) + "\n" + FormatInt(Lost) + " of " +
                        FormatInt(RowsToWrite) + " rows of this save were not written.",
                    Out.RowsWritten, true);
    }
    if (::close(Fd) != 0) {
        const int CloseErr = errno;
        // Every row went to the system, but whether it reached the disk is unknown; written
        // again, the rows that did would stand twice.
        return Fail(Report("Close", CloseErr, FileName) + "\n" + FormatInt(RowsToWrite) +
                        " rows of this save may not have been written.",
                    Out.RowsWritten, false);
    }
    Result.RowsWritten = Out.RowsWritten;
    return Result;
}

void SetSaveErrorReporter(std::function<void(const std::string&)> Reporter) {
    std::lock_guard Lock(ReporterMutex);
    ErrorReporter = std::move(Reporter);
}

TSaveLogTH::TSaveLogTH(bool CreateSuspended) : TThread(CreateSuspended) {
    FreeOnTerminate = true;
}

void TSaveLogTH::Execute() {
    std::string Errors;
    try {
        int32_t NotWritten = 0;
        // A failing file stops only its own meter's rows.
        for (TSaveJob& Job : Jobs) {
            const TSaveOutcome Outcome = WriteMeasFile(Job);
            std::vector<TMeasRecord> Rest;
            if (!Outcome.Ok) {
                NotWritten += Outcome.RestUnwritten ? Outcome.RowsToWrite - Outcome.RowsWritten
                                                    : Outcome.RowsToWrite;
                if (Outcome.RestUnwritten) {
                    // The filled rows after those that reached the file, in their order.
                    int32_t Skip = Outcome.RowsWritten;
                    for (const TMeasRecord& Row : Job.SaveLogRows) {
                        if (Row.Time <= MinRowTime) continue;
                        if (Skip > 0)
                            --Skip;
                        else
                            Rest.push_back(Row);
                    }
                }
                if (!Errors.empty()) Errors += "\n\n";
                Errors += Outcome.ErrorText;
                if (!Rest.empty())
                    Errors += AtEnd ? " The program is ending: they are lost."
                                    : " They are kept for the next save.";
            }
            std::lock_guard Lock(Results->Lock);
            Results->Files.push_back(Outcome.FileName);
            Results->Unwritten.push_back(std::move(Rest));
        }
        if (DroppedRows > 0) {
            if (!Errors.empty()) Errors += "\n\n";
            Errors += RowCount(DroppedRows) + " kept from failed saves " +
                      (DroppedRows == 1 ? "was" : "were") + " dropped, the oldest: no more than " +
                      FormatInt(SaveBufferSize) + " rows are kept.";
        }
        // The log memo still says the rows were handed to the file.
        if (NotWritten > 0) PostLoggerEvent(evSaveFailed, NotWritten);
        if (!Errors.empty()) {
            // The writer waits here until the user has closed the box, so SaveLogBusy keeps
            // further saves away from a failing file meanwhile.
            RunInGuiThread([&Errors] {
                std::function<void(const std::string&)> Show;
                {
                    std::lock_guard Lock(ReporterMutex);
                    Show = ErrorReporter;
                }
                if (Show)
                    Show(Errors);
                else
                    std::fprintf(stderr, "%s\n", Errors.c_str());
            });
        }
    } catch (const TSyncAborted&) {
        // The program is ending and no box can be shown any more (the display may be gone): the
        // text goes where a terminal or the session's log still shows it.
        std::fprintf(stderr, "%s\n", Errors.c_str());
    } catch (...) {
        // Out of memory: the flag below must still fall, or the program end would wait for ever.
    }
    SaveLogBusy.store(false);
}
