/*
 * Checks the text the writer puts in a measurement file and what happens when a save fails, under
 * both locales. The format tests build a TMeasRecord and compare FormatMeasHeader and
 * FormatMeasLine with exact strings. The failure tests use the fixture's Save to run the writer to
 * completion. They then check the single error box, the evSaveFailed count and whether SaveLogBusy
 * is cleared, and confirm that the rows not written come first in the next save's file.
 * FileSizeLimit makes a write fail partway, so a save can be cut inside a line.
 */
#include "log/save_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "log/save_log_fixture.h"

namespace {

using SaveWriterFormat = SaveLogFileTest;

// The column line ends every header; V02 is expected twice.
constexpr const char* ColumnHeader =
    "# date time\tDevice\tV01\tV02\tV02\tV03\tV12\tV23\tV31\tVAN\tVAL\tI01\tI02\tI03\tI0N\tIAV\t"
    "PFT\tFRQ\tP0T\tQ0T\tS0T\tIAE\tEAE\tIRE\tERE\tAEN\n";

// Empty module names keep their space separator, so four separators always follow the unit: "ZMT3
// QX1  QX3 " has two spaces where QX2 is missing and a trailing one for the fifth module.
TEST_P(SaveWriterFormat, HeaderNamesUnitAndModulesWithFourBlanksAlways) {
    struct Case {
        TModuleTypes Modules;
        const char* Line1;
    } Cases[] = {
        {{"ZMT3", "QX1", "QX2", "QX3", "QX4"}, "# Unit and modules\tZMT3 QX1 QX2 QX3 QX4\n"},
        {{"ZMT3", "QX1", "", "QX3", ""}, "# Unit and modules\tZMT3 QX1  QX3 \n"},
        {{"Internal", "", "", "", ""}, "# Unit and modules\tInternal    \n"},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(FormatMeasHeader(C.Modules), std::string(C.Line1) + ColumnHeader);
}

// Values are set to index + 0.25, so the expected line shows the file's column order rather than
// index order, e.g. VAN is index 27. The device column is R.Device, 200, not DevAddr.
TEST_P(SaveWriterFormat, DataLineTakesTheColumnsInFileOrderAndTheRowsOwnAddress) {
    TMeasRecord R;
    R.Time = EncodeDateTime(2022, 6, 21, 14, 1, 44, 0);
    R.Device = 200;
    for (int I = 0; I < MeasValueCount; ++I) R.Values[I] = I + 0.25;
    EXPECT_EQ(FormatMeasLine(R),
              "21-6-22 14:01:44\t200\t0.25\t1.25\t1.25\t2.25\t3.25\t4.25\t5.25\t27.25\t28.25\t"
              "6.25\t7.25\t8.25\t9.25\t29.25\t25.25\t26.25\t13.25\t17.25\t21.25\t30.25\t31.25\t"
              "32.25\t33.25\t34.25\n");
}

// Only the midnight second drops the time, and milliseconds do not count: 00:00:00.400 prints
// "5-1-24", while 00:00:01 keeps its time. Day and month are unpadded, the year has two digits,
// and time fields are padded.
TEST_P(SaveWriterFormat, DateTimeColumnDropsTheTimeOnlyAtMidnight) {
    struct Case {
        int Y, Mo, D, H, Mi, S, Ms;
        const char* Text;
    } Cases[] = {
        {2022, 6, 21, 14, 1, 44, 0, "21-6-22 14:01:44"},
        {2024, 1, 5, 9, 3, 7, 0, "5-1-24 09:03:07"},
        {2005, 12, 31, 23, 59, 59, 0, "31-12-05 23:59:59"},
        {2024, 1, 5, 0, 0, 0, 400, "5-1-24"},
        {2024, 1, 5, 0, 0, 1, 0, "5-1-24 00:00:01"},
    };
    for (const Case& C : Cases) {
        TMeasRecord R;
        R.Time = EncodeDateTime(C.Y, C.Mo, C.D, C.H, C.Mi, C.S, C.Ms);
        const std::string Line = FormatMeasLine(R);
        // The date-time field is everything before the first tab.
        EXPECT_EQ(Line.substr(0, Line.find('\t')), C.Text);
    }
}

// Under the comma-decimal parameter the same expected strings show that the decimal separator
// ignores the locale.
TEST_P(SaveWriterFormat, ValuesHaveTwoDecimalsAPointAndNoPadding) {
    struct Case {
        double V;
        const char* Text;
    } Cases[] = {
        {230.1, "230.10"},
        {2048.5, "2048.50"},
        {-12.5, "-12.50"},
        {-1E-20, "-0.00"},  // the undecodable-register marker travels as an ordinary value
        {2.675, "2.67"},    // the double just below 2.675 rounds down, as printf does
        {1234567.891, "1234567.89"},
        {0.0, "0.00"},
    };
    for (const Case& C : Cases) {
        TMeasRecord R;
        R.Time = EncodeDateTime(2024, 1, 5, 12, 0, 0, 0);
        R.Values[V01] = C.V;
        const std::string Line = FormatMeasLine(R);
        // Fields: date-time, device, V01.
        const size_t Start = Line.find('\t', Line.find('\t') + 1) + 1;
        EXPECT_EQ(Line.substr(Start, Line.find('\t', Start) - Start), C.Text) << C.V;
    }
}

using SaveWriterFailure = SaveLogFileTest;

// The name the first save of a run takes with the fixture's clock at 09:03:07 on 5 January 2024.
std::string MeasFile(const std::string& Dir) {
    return Dir + "2024-01-05_09-03-07.txt";
}

// The whole save refused: its rows come first in the next save, each once, and the log says
// what did not reach the file.
TEST_P(SaveWriterFailure, PlainFileInPlaceOfTheFolderKeepsTheRowsForTheNextSave) {
    { std::ofstream(Root + "/data") << "in the way"; }
    // Root/data is a plain file, so the writer cannot create DataDir or open the file.
    Buffer(1, 3, FakeNow);
    EXPECT_EQ(Save(), slStarted);  // the starter does not look at the folder's outcome
    ASSERT_EQ(Boxes.size(), 1u);
    // "ReWrite" names the failing open. Without a partial write the box gives the plain count,
    // with no "of".
    EXPECT_EQ(Boxes[0], "Error in file operation ReWrite: Not a directory\n" + MeasFile(DataDir) +
                            "\n3 rows of this save were not written. They are kept for the next "
                            "save.");
    // evSaveFailed carries the number of rows not written.
    EXPECT_EQ(Events.back(), TEvent(evSaveFailed, 3));
    // The reporter ran while SaveLogBusy was still set, so the box appears before the save counts
    // as finished.
    EXPECT_TRUE(BusyWhileBoxShown);
    EXPECT_FALSE(SaveLogBusy);

    std::filesystem::remove(Root + "/data");
    Buffer(0, 3, FakeNow + 0.01);
    EXPECT_EQ(Save(), slStarted);
    EXPECT_EQ(Events.back(), TEvent(evSaveStarted, 5)) << "three kept rows and slots 0 to 2";
    EXPECT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(ReadFile(MeasFile(DataDir)),
              FormatMeasHeader(Modules) + LinesFor(1, 3, FakeNow) + LinesFor(0, 3, FakeNow + 0.01));
}

// A folder level that cannot be made: the box names it and why, not the missing folder the
// open then finds.
TEST_P(SaveWriterFailure, FolderThatCannotBeMadeIsNamedWithItsCause) {
    // sysfs makes no folders for anyone, root included.
    if (!std::filesystem::is_directory("/sys/kernel")) GTEST_SKIP() << "no /sys";
    // The symlink puts Root/data inside sysfs, so making ZMT3 under it fails with EPERM.
    std::filesystem::create_symlink("/sys/kernel", Root + "/data");
    Buffer(1, 2, FakeNow);
    EXPECT_EQ(Save(), slStarted);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].substr(0, Boxes[0].find('\n')),
              "Error in file operation MkDir: Operation not permitted");
    // The second line is the folder that could not be made, not the file path.
    EXPECT_EQ(Boxes[0].substr(Boxes[0].find('\n') + 1),
              Root +
                  "/data/ZMT3\n2 rows of this save were not written. They are kept for the "
                  "next save.");
}

TEST_P(SaveWriterFailure, FullDiskShowsOneBoxAndTheNextSaveWritesTheRowsFirst) {
    Buffer(1, 3, FakeNow);
    ASSERT_EQ(Save(), slStarted);
    std::filesystem::remove(MeasFile(DataDir));
    // /dev/full opens but fails every write with ENOSPC, so all three rows fail and the box uses
    // the "3 of 3" form.
    std::filesystem::create_symlink("/dev/full", MeasFile(DataDir));
    Buffer(0, 3, FakeNow + 0.01);
    EXPECT_EQ(Save(), slStarted);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], "Error in file operation Write: No space left on device\n" +
                            MeasFile(DataDir) +
                            "\n3 of 3 rows of this save were not written. They are kept for the "
                            "next save.");
    EXPECT_TRUE(BusyWhileBoxShown);
    EXPECT_FALSE(SaveLogBusy);

    std::filesystem::remove(MeasFile(DataDir));
    Buffer(0, 3, FakeNow + 0.02);
    EXPECT_EQ(Save(), slStarted);
    EXPECT_EQ(Boxes.size(), 1u);
    // The first save's lines left with the removed file; the three kept rows precede the three new
    // ones under a fresh header.
    EXPECT_EQ(ReadFile(MeasFile(DataDir)), FormatMeasHeader(Modules) +
                                               LinesFor(0, 3, FakeNow + 0.01) +
                                               LinesFor(0, 3, FakeNow + 0.02));
}

// Lets files grow to Limit bytes only; a write past that fails with EFBIG, as on a full disk.
class FileSizeLimit {
  public:
    // Ignoring SIGXFSZ turns a write past the limit into an EFBIG error instead of ending the
    // process; only the soft limit is changed.
    explicit FileSizeLimit(rlim_t Limit) {
        OldHandler = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &Old);
        rlimit New = Old;
        New.rlim_cur = Limit;
        setrlimit(RLIMIT_FSIZE, &New);
    }
    // Restores the limit before the signal handler, the reverse of the setup.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &Old);
        signal(SIGXFSZ, OldHandler);
    }

  private:
    rlimit Old{};
    sighandler_t OldHandler;
};

// Part of a save written: the rows after the last whole line come first in the next save.
TEST_P(SaveWriterFailure, DiskFillingAmidALineKeepsTheWholeLinesAndTheNextSaveWritesTheRest) {
    Buffer(1, 3, FakeNow);
    ASSERT_EQ(Save(), slStarted);
    const std::string Before = ReadFile(MeasFile(DataDir));

    // 200 rows are far more than the limit allows, so the write fails inside the sixth line.
    constexpr int Rows = 200;
    const double Second = FakeNow + 0.01;
    Buffer(0, Rows, Second);
    const std::string Lines = LinesFor(0, Rows, Second);
    // Room for five whole lines and the first ten bytes of the sixth.
    size_t Whole = 0;
    // After the loop Whole is the byte length of the first five lines, newlines included.
    for (int I = 0; I < 5; ++I) Whole = Lines.find('\n', Whole) + 1;
    {
        // The limit counts the whole file, so the bytes already there are added.
        FileSizeLimit Limit(Before.size() + Whole + 10);
        EXPECT_EQ(Save(), slStarted);
    }
    ASSERT_EQ(Boxes.size(), 1u);
    // The cut sixth line counts as not written: 195 of 200.
    EXPECT_EQ(Boxes[0], "Error in file operation Write: File too large\n" + MeasFile(DataDir) +
                            "\n" + std::to_string(Rows - 5) + " of " + std::to_string(Rows) +
                            " rows of this save were not written. They are kept for the next "
                            "save.");
    EXPECT_EQ(Events.back(), TEvent(evSaveFailed, Rows - 5));
    EXPECT_FALSE(SaveLogBusy);
    // The file must end at the last whole line, with the ten bytes of the sixth line gone.
    const std::string After = Before + Lines.substr(0, Whole);
    EXPECT_EQ(ReadFile(MeasFile(DataDir)), After);

    const double Third = FakeNow + 0.02;
    Buffer(0, 3, Third);
    EXPECT_EQ(Save(), slStarted);
    EXPECT_EQ(Boxes.size(), 1u);
    // The 195 kept rows go first, so Lines appears whole exactly once.
    EXPECT_EQ(ReadFile(MeasFile(DataDir)), Before + Lines + LinesFor(0, 3, Third));
}

TEST_P(SaveWriterFailure, NewFileThatCannotTakeItsHeaderIsRemovedAndTheNextSaveStartsWithIt) {
    const std::string Header = FormatMeasHeader(Modules);
    // Room for nothing, for part of the first header line, for the first line and part of the
    // second; two meters' files at once in the last case.
    const size_t Room[] = {0, 10, Header.find('\n') + 5, 0};
    for (size_t Case = 0; Case < std::size(Room); ++Case) {
        SCOPED_TRACE("room for " + std::to_string(Room[Case]) + " bytes, case " +
                     std::to_string(Case));
        ResetSaveLogForTest();
        Boxes.clear();
        std::filesystem::remove_all(Root + "/data");
        // The last case repeats room 0 with rows from two meters buffered.
        const bool TwoMeters = Case == 3;
        const std::string OtherDir = Root + "/data/ZMT1/";
        const TModuleTypes Zmt1 = {"ZMT1-3PH", "Internal", "", "", ""};
        std::string Kept, OtherKept;
        if (TwoMeters) {
            const TModuleTypes Zmt3 = Modules;
            Name(Zmt1, OtherDir);
            for (int I = 0; I < 2; ++I) {
                // ZMT1's rows are buffered before ZMT3 is named again. Row stamps Device 7 on both
                // meters' rows.
                ASSERT_TRUE(BufferSaveRow(Row(FakeNow - 0.01 + I / 1440.0)));
                OtherKept += FormatMeasLine(Row(FakeNow - 0.01 + I / 1440.0));
            }
            Name(Zmt3, DataDir);
            for (int I = 0; I < 3; ++I) {
                ASSERT_TRUE(BufferSaveRow(Row(FakeNow + I / 1440.0)));
                Kept += FormatMeasLine(Row(FakeNow + I / 1440.0));
            }
        } else {
            Buffer(1, 3, FakeNow);
            Kept = LinesFor(1, 3, FakeNow);
        }
        {
            // The limit is scoped so the next save runs without it.
            FileSizeLimit Limit(Room[Case]);
            EXPECT_EQ(Save(), slStarted);
        }
        EXPECT_EQ(Boxes.size(), 1u);
        // A new file that could not take its header is removed, so no headerless or half-headed
        // file remains.
        EXPECT_FALSE(std::filesystem::exists(MeasFile(DataDir)));
        // The other meter's folder may remain, but it must hold no file.
        EXPECT_FALSE(std::filesystem::exists(OtherDir) && !std::filesystem::is_empty(OtherDir));

        Buffer(0, 3, FakeNow + 0.01);
        EXPECT_EQ(Save(), slStarted);
        EXPECT_EQ(ReadFile(MeasFile(DataDir)), Header + Kept + LinesFor(0, 3, FakeNow + 0.01));
        // ZMT1's kept rows reach its own file in the same save, although ZMT3 is the meter named.
        if (TwoMeters) EXPECT_EQ(ReadFile(MeasFile(OtherDir)), FormatMeasHeader(Zmt1) + OtherKept);
    }
}

// A file the user emptied gets the header lines before the rows, as a new one.
TEST_P(SaveWriterFailure, EmptiedFileGetsTheHeaderLinesFirst) {
    Buffer(1, 3, FakeNow);
    ASSERT_EQ(Save(), slStarted);
    // Truncating to zero bytes leaves an existing but empty file, which must be treated like a new
    // one.
    std::ofstream(MeasFile(DataDir), std::ios::trunc).close();
    Buffer(0, 3, FakeNow + 0.01);
    EXPECT_EQ(Save(), slStarted);
    EXPECT_EQ(ReadFile(MeasFile(DataDir)),
              FormatMeasHeader(Modules) + LinesFor(0, 3, FakeNow + 0.01));
    EXPECT_TRUE(Boxes.empty());
}

// Each suite runs twice, false for the C locale and true for the comma-decimal one, with names
// from LocaleName.
INSTANTIATE_TEST_SUITE_P(Locales, SaveWriterFormat, ::testing::Bool(), LocaleName);
INSTANTIATE_TEST_SUITE_P(Locales, SaveWriterFailure, ::testing::Bool(), LocaleName);

}  // namespace
