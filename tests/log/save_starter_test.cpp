#include "log/save_starter.h"

#include <gtest/gtest.h>

#include "log/save_log_fixture.h"

namespace {

using SaveStarter = SaveLogFileTest;

const double Jan5 = EncodeDateTime(2024, 1, 5, 9, 3, 7, 0);

TEST_P(SaveStarter, FirstSaveOfARunCreatesTheFileWithHeadersAndSkipsSlotZero) {
    DevAddr = 42;  // the rows' own address (7) is what the file shows
    SaveBuffer[1] = Row(EncodeDateTime(2022, 6, 21, 14, 1, 44, 0));
    SaveBuffer[2] = Row(EncodeDateTime(2024, 1, 5, 0, 0, 0, 400));
    SaveBuffer[2].Values[V01] = -12.5;
    SaveBuffer[2].Values[AEN] = -1E-20;
    SaveRowCount = 2;

    EXPECT_EQ(Save(), slStarted);
    EXPECT_EQ(SaveRowCount, -1);
    EXPECT_EQ(MeasFileName, DataDir + "2024-01-05_09-03-07.txt");
    EXPECT_EQ(ReadFile(MeasFileName),
              "# Unit and modules\tZMT3 QX1  QX3 \n"
              "# date time\tDevice\tV01\tV02\tV02\tV03\tV12\tV23\tV31\tVAN\tVAL\tI01\tI02\tI03\t"
              "I0N\tIAV\tPFT\tFRQ\tP0T\tQ0T\tS0T\tIAE\tEAE\tIRE\tERE\tAEN\n"
              "21-6-22 14:01:44\t7\t0.25\t1.25\t1.25\t2.25\t3.25\t4.25\t5.25\t27.25\t28.25\t"
              "6.25\t7.25\t8.25\t9.25\t29.25\t25.25\t26.25\t13.25\t17.25\t21.25\t30.25\t31.25\t"
              "32.25\t33.25\t34.25\n"
              "5-1-24\t7\t-12.50\t1.25\t1.25\t2.25\t3.25\t4.25\t5.25\t27.25\t28.25\t"
              "6.25\t7.25\t8.25\t9.25\t29.25\t25.25\t26.25\t13.25\t17.25\t21.25\t30.25\t31.25\t"
              "32.25\t33.25\t-0.00\n");
    // The first hand-over of a run reports the number of rows: slot 0 was never filled.
    EXPECT_EQ(Events, (TEvents{{evSaveStarted, 2}}));
    EXPECT_TRUE(Boxes.empty());
}

TEST_P(SaveStarter, LaterSavesOnTheSameDateAppendWithoutHeaders) {
    Buffer(1, 3, Jan5);
    ASSERT_EQ(Save(), slStarted);
    const std::string First = ReadFile(MeasFileName);

    FakeNow = Jan5 + 0.3;  // 16:15 the same day
    DevAddr = 9;           // moved since: each row keeps the address its reading was taken from
    Buffer(0, 4, Jan5 + 0.29);
    EXPECT_EQ(Save(), slStarted);
    EXPECT_EQ(MeasFileName, DataDir + "2024-01-05_09-03-07.txt");
    EXPECT_EQ(ReadFile(MeasFileName), First + LinesFor(0, 4, Jan5 + 0.29));
    // Later hand-overs report the last index: one less than the rows, slot 0 being used.
    EXPECT_EQ(Events.back(), TEvent(evSaveStarted, 3));
}

TEST_P(SaveStarter, DeletedFileIsCreatedAgainWithHeaders) {
    Buffer(1, 3, Jan5);
    ASSERT_EQ(Save(), slStarted);
    std::filesystem::remove(MeasFileName);

    FakeNow = Jan5 + 0.1;
    Buffer(0, 3, Jan5 + 0.09);
    EXPECT_EQ(Save(), slStarted);
    EXPECT_EQ(ReadFile(MeasFileName), FormatMeasHeader(Modules) + LinesFor(0, 3, Jan5 + 0.09));
}

// Another run has the name the first save of a run chooses (a second copy of the program with
// the same home saving in the same second): the run never writes into that file, but takes the
// next free second's name, and its later saves continue the file it got.
TEST_P(SaveStarter, ANameTakenByAnotherRunGivesTheNextFreeSecondsName) {
    struct Case {
        double Time;
        std::vector<std::string> Files, Folders;  // taken names
        const char* Name;
    } Cases[] = {
        {Jan5,
         {"2024-01-05_09-03-07.txt", "2024-01-05_09-03-08.txt"},
         {"2024-01-05_09-03-09.txt"},
         "2024-01-05_09-03-10.txt"},
        {EncodeDateTime(2024, 1, 5, 23, 59, 59, 0) + 0.9 / 86400,
         {"2024-01-05_23-59-59.txt"},
         {},
         "2024-01-06_00-00-00.txt"},
    };
    const std::string Foreign = "another run's rows\n";
    for (const Case& C : Cases) {
        ResetSaveLogForTest();  // a new program run
        std::filesystem::remove_all(DataDir);
        std::filesystem::create_directories(DataDir);
        for (const std::string& F : C.Files) std::ofstream(DataDir + F) << Foreign;
        for (const std::string& F : C.Folders) std::filesystem::create_directory(DataDir + F);
        FakeNow = C.Time;
        Buffer(1, 3, C.Time - 0.001);
        ASSERT_EQ(Save(), slStarted);
        EXPECT_EQ(MeasFileName, DataDir + C.Name);

        Buffer(0, 3, C.Time);
        ASSERT_EQ(Save(), slStarted);
        EXPECT_EQ(MeasFileName, DataDir + C.Name);
        EXPECT_EQ(
            ReadFile(DataDir + C.Name),
            FormatMeasHeader(Modules) + LinesFor(1, 3, C.Time - 0.001) + LinesFor(0, 3, C.Time));
        for (const std::string& F : C.Files) EXPECT_EQ(ReadFile(DataDir + F), Foreign) << F;
    }
    EXPECT_TRUE(Boxes.empty());
}

TEST_P(SaveStarter, ANewCalendarDateStartsANewFile) {
    struct Case {
        double Second;
        const char* Name;
    } Cases[] = {
        {EncodeDateTime(2024, 1, 5, 23, 59, 59, 0), "2024-01-05_09-03-07.txt"},
        {EncodeDateTime(2024, 1, 6, 0, 0, 3, 0), "2024-01-06_00-00-03.txt"},
        // Same day of the month after a month's pause: still another date.
        {EncodeDateTime(2024, 2, 5, 10, 0, 0, 0), "2024-02-05_10-00-00.txt"},
        {EncodeDateTime(2025, 1, 5, 10, 0, 0, 0), "2025-01-05_10-00-00.txt"},
    };
    for (const Case& C : Cases) {
        ResetSaveLogForTest();  // a new program run: its first save starts a file
        FakeNow = Jan5;
        Buffer(1, 3, Jan5);
        ASSERT_EQ(Save(), slStarted);

        FakeNow = C.Second;
        Buffer(0, 3, C.Second - 0.001);
        ASSERT_EQ(Save(), slStarted);
        EXPECT_EQ(MeasFileName, DataDir + C.Name);
        const bool NewFile = MeasFileName != DataDir + "2024-01-05_09-03-07.txt";
        EXPECT_EQ(ReadFile(MeasFileName), FormatMeasHeader(Modules) +
                                              (NewFile ? "" : LinesFor(1, 3, Jan5)) +
                                              LinesFor(0, 3, C.Second - 0.001))
            << C.Name;
        std::filesystem::remove_all(DataDir);
    }
}

TEST_P(SaveStarter, AnotherMetersFolderStartsANewFileTheSameDay) {
    Buffer(1, 3, Jan5);
    ASSERT_EQ(Save(), slStarted);
    const std::string FirstFile = MeasFileName;
    const std::string First = ReadFile(FirstFile);

    // The user connects to a ZMT1 elsewhere: identification moves the data folder.
    const std::string OtherDir = Root + "/data/ZMT1/";
    Name({"Internal", "", "", "", ""}, OtherDir);
    DevAddr = 3;
    FakeNow = EncodeDateTime(2024, 1, 5, 11, 27, 7, 0);
    Buffer(0, 3, Jan5 + 0.09);
    ASSERT_EQ(Save(), slStarted);
    EXPECT_EQ(MeasFileName, OtherDir + "2024-01-05_11-27-07.txt");
    // The ZMT1's own header, not the ZMT3's.
    EXPECT_EQ(ReadFile(MeasFileName), FormatMeasHeader(Modules) + LinesFor(0, 3, Jan5 + 0.09));
    EXPECT_EQ(ReadFile(FirstFile), First);

    // Further saves for that meter append to its file.
    FakeNow = Jan5 + 0.2;
    Buffer(0, 3, Jan5 + 0.19);
    ASSERT_EQ(Save(), slStarted);
    EXPECT_EQ(MeasFileName, OtherDir + "2024-01-05_11-27-07.txt");
    EXPECT_EQ(ReadFile(MeasFileName), FormatMeasHeader(Modules) + LinesFor(0, 3, Jan5 + 0.09) +
                                          LinesFor(0, 3, Jan5 + 0.19));
    EXPECT_EQ(ReadFile(FirstFile), First);
}

// Rows wait in the buffer while the link names other meters (saves refused at the disconnects):
// each meter's rows go to that meter's file under its header, in their order, every row with the
// address its reading was taken from.
TEST_P(SaveStarter, BufferedRowsGoToTheFileOfTheMeterTheyWereMeasuredFrom) {
    const TModuleTypes Zmt3 = Modules;
    const TModuleTypes Zmt1 = {"ZMT1-3PH", "Internal", "", "", ""};
    const std::string Zmt1Dir = Root + "/data/ZMT1/";
    // Buffers Count rows as the sampler does, one minute apart from Time, stamped with DevAddr.
    auto Sample = [&](int Count, double Time, double Base) {
        std::vector<TMeasRecord> Rows;
        for (int I = 0; I < Count; ++I) {
            TMeasRecord R = Row(Time + I / 1440.0, Base + I);
            R.Device = DevAddr;
            EXPECT_TRUE(BufferSaveRow(R));
            Rows.push_back(R);
        }
        return Rows;
    };
    auto Lines = [](const std::vector<TMeasRecord>& Rows) {
        std::string Out;
        for (const TMeasRecord& R : Rows) Out += FormatMeasLine(R);
        return Out;
    };

    const auto First = Sample(2, Jan5 - 0.01, 0);
    ASSERT_EQ(Save(), slStarted);
    const std::string Zmt3File = MeasFileName;

    FakeNow = Jan5 + 0.1;
    const auto Zmt3Before = Sample(2, Jan5 + 0.01, 10);
    Name(Zmt1, Zmt1Dir);
    DevAddr = 3;
    const auto Zmt1Rows = Sample(3, Jan5 + 0.02, 20);
    Name(Zmt3, DataDir);  // connected to the ZMT3 again, at another address
    DevAddr = 5;
    const auto Zmt3After = Sample(1, Jan5 + 0.03, 30);
    ASSERT_EQ(Save(), slStarted);
    EXPECT_EQ(Events.back(), TEvent(evSaveStarted, 5));

    EXPECT_EQ(MeasFileName, Zmt3File) << "the ZMT3's rows still continue its file";
    EXPECT_EQ(ReadFile(Zmt3File),
              FormatMeasHeader(Zmt3) + Lines(First) + Lines(Zmt3Before) + Lines(Zmt3After));
    EXPECT_EQ(ReadFile(Zmt1Dir + "2024-01-05_11-27-07.txt"),
              FormatMeasHeader(Zmt1) + Lines(Zmt1Rows));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Zmt1Dir), {}), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(DataDir), {}), 1);
    EXPECT_TRUE(Boxes.empty());
}

// The failing meter's rows are kept and reach its file, under its header, once the folder can be
// made; the other meter's file gets each of its rows once.
TEST_P(SaveStarter, AMeterWhoseFileFailsCostsTheOtherMetersRowsNothingAndKeepsItsOwn) {
    const std::string Blocked = Root + "/blocked";
    { std::ofstream(Blocked) << "a file where the folder should be"; }
    const TModuleTypes Zmt3 = Modules;
    const TModuleTypes Zmt1 = {"ZMT1-3PH", "Internal", "", "", ""};
    for (int I = 0; I < 2; ++I)
        ASSERT_TRUE(BufferSaveRow(Row(Jan5 - 0.01 + I / 1440.0, 100.0 * (1 + I))));
    Name(Zmt1, Blocked + "/ZMT1/");
    DevAddr = 3;
    std::string Zmt1Lines;
    for (int I = 0; I < 2; ++I) {
        ASSERT_TRUE(BufferSaveRow(Row(Jan5 + I / 1440.0)));
        Zmt1Lines += FormatMeasLine(Row(Jan5 + I / 1440.0));
    }
    ASSERT_EQ(Save(), slStarted);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], "Error in file operation ReWrite: Not a directory\n" + Blocked +
                            "/ZMT1/2024-01-05_09-03-07.txt\n2 rows of this save were not "
                            "written. They are kept for the next save.");
    // The ZMT3 is gone: its rows keep the address they were measured at.
    const std::string Zmt3File = DataDir + "2024-01-05_09-03-07.txt";
    const std::string Zmt3Part = FormatMeasHeader(Zmt3) + LinesFor(1, 2, Jan5 - 0.01);
    EXPECT_EQ(ReadFile(Zmt3File), Zmt3Part);

    // One more ZMT1 row: the kept two come before it; the ZMT3's file gets nothing again.
    std::filesystem::remove(Blocked);
    FakeNow = Jan5 + 0.01;
    ASSERT_TRUE(BufferSaveRow(Row(Jan5 + 0.005)));
    ASSERT_TRUE(BufferSaveRow(Row(Jan5 + 0.006)));
    ASSERT_EQ(Save(), slStarted);
    EXPECT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(ReadFile(Zmt3File), Zmt3Part);
    EXPECT_EQ(ReadFile(MeasFileName), FormatMeasHeader(Zmt1) + Zmt1Lines +
                                          FormatMeasLine(Row(Jan5 + 0.005)) +
                                          FormatMeasLine(Row(Jan5 + 0.006)));
    EXPECT_EQ(MeasFileName.rfind(Blocked + "/ZMT1/", 0), 0u);
}

// Kept rows and the rows buffered since are held to one buffer's worth: the oldest kept rows go,
// and the box says how many.
TEST_P(SaveStarter, KeptRowsPastTheBufferSizeLoseTheOldestAndTheBoxSaysHowMany) {
    { std::ofstream(Root + "/data") << "in the way"; }
    Buffer(1, 100, Jan5 - 0.2);
    ASSERT_EQ(Save(), slStarted);
    ASSERT_EQ(Boxes.size(), 1u);
    std::filesystem::remove(Root + "/data");

    constexpr int Fresh = 3550;
    constexpr int Dropped = 100 + Fresh - SaveBufferSize;  // 47
    Buffer(0, Fresh, Jan5 - 0.1);
    FakeNow = Jan5 + 0.01;
    ASSERT_EQ(Save(), slStarted);
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[1],
              "47 rows kept from failed saves were dropped, the oldest: no more than "
              "3603 rows are kept.");
    EXPECT_EQ(ReadFile(MeasFileName),
              FormatMeasHeader(Modules) +
                  LinesFor(1 + Dropped, 100 - Dropped, Jan5 - 0.2 + Dropped / 1440.0) +
                  LinesFor(0, Fresh, Jan5 - 0.1));
}

// The saves of the end write whatever is buffered, but still never within the first 52 s.
TEST_P(SaveStarter, FinalSaveWritesEvenOneRowButNotTooEarly) {
    struct Case {
        int First, Count;
        bool Early;
        int32_t Code;
    } Cases[] = {
        {1, 1, false, slStarted},     // one row before the first hand-over
        {0, 1, false, slStarted},     // one row after a hand-over
        {1, 0, false, slTooFewRows},  // nothing at all
        {1, 5, true, slTooEarly},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::to_string(C.First) + "+" + std::to_string(C.Count));
        ResetSaveLogForTest();
        std::filesystem::remove_all(Root + "/data");
        FakeNow = C.Early ? StartTime + 51.0 / 86400 : Jan5;
        Buffer(C.First, C.Count, Jan5 - 0.01);
        if (C.Count == 0) SaveRowCount = 0;
        EXPECT_EQ(StartFinalSaveLog(), C.Code);
        WaitForSaveLog();
        if (C.Code == slStarted)
            EXPECT_EQ(ReadFile(MeasFileName),
                      FormatMeasHeader(Modules) + LinesFor(C.First, C.Count, Jan5 - 0.01));
        else
            EXPECT_FALSE(std::filesystem::exists(Root + "/data"));
    }
    EXPECT_TRUE(Boxes.empty());
}

TEST_P(SaveStarter, RefusalsComeInTheirOrderAndChangeNothingButTheConflictEvent) {
    struct Case {
        bool Disabled, Early, FewRows, Busy;
        int32_t Code;
    } Cases[] = {
        {true, true, true, true, slDisabled},
        {false, true, true, true, slTooEarly},
        {false, false, true, true, slTooFewRows},
        {false, false, false, true, slBusy},
    };
    for (const Case& C : Cases) {
        SavePeriod = C.Disabled ? -1 : 10;
        FakeNow = C.Early ? StartTime + 51.0 / 86400 : StartTime + 52.0 / 86400;
        Buffer(0, C.FewRows ? 2 : 5, FakeNow);  // index 1: two rows after a hand-over
        SaveLogBusy = C.Busy;
        Events.clear();

        EXPECT_EQ(StartSaveLog(), C.Code);
        ProcessMessages();
        EXPECT_EQ(SaveRowCount, C.FewRows ? 1 : 4);
        EXPECT_TRUE(MeasFileName.empty());
        if (C.Code == slBusy)
            EXPECT_EQ(Events, (TEvents{{evSaveConflict, 1}}));
        else
            EXPECT_TRUE(Events.empty()) << C.Code;
    }
    SaveLogBusy = false;
    EXPECT_FALSE(std::filesystem::exists(DataDir));
    EXPECT_EQ(Save(), slStarted);  // 52 s after the start, five rows, no writer
}

TEST_P(SaveStarter, WriterThatCannotBeCreatedTakesNoRows) {
    Buffer(1, 3, Jan5);
    SetSaveWriterFactory([]() -> std::unique_ptr<TSaveLogTH> {
        throw EThreadError("Cannot create thread: Resource temporarily unavailable");
    });
    EXPECT_THROW(StartSaveLog(), EThreadError);
    EXPECT_EQ(SaveRowCount, 3);
    EXPECT_FALSE(SaveLogBusy);
    EXPECT_TRUE(MeasFileName.empty());
    ProcessMessages();
    EXPECT_TRUE(Events.empty());

    SetSaveWriterFactory({});
    FakeNow = Jan5 + 0.01;
    EXPECT_EQ(Save(), slStarted);
    EXPECT_EQ(ReadFile(MeasFileName), FormatMeasHeader(Modules) + LinesFor(1, 3, Jan5));
}

INSTANTIATE_TEST_SUITE_P(Locales, SaveStarter, ::testing::Bool(), LocaleName);

}  // namespace
