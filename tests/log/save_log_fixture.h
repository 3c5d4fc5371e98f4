#pragma once
// A measurement log in a private folder: HOME and the data folder point into a fresh temporary
// directory, the date-time is set by the test, the events posted to the main window and the
// writer's error boxes are recorded, and the test's thread plays the GUI thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "link/events.h"
#include "link/shared_state.h"
#include "log/save_starter.h"
#include "log/save_writer.h"
#include "platform/clock.h"
#include "platform/comma_locale.h"
#include "platform/messages.h"
#include "scoped_env.h"
#include "settings/settings.h"

using TEvent = std::pair<intptr_t, intptr_t>;  // code, argument
using TEvents = std::vector<TEvent>;

class SaveLogFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        Folder.emplace("zmtx-savelog-");
        Root = Folder->Path().string();
        Home.emplace(Root);
        DataDir = Root + "/data/ZMT3/";

        ResetSaveLogForTest();
        SaveLogBusy = false;
        SavePeriod = 10;
        DevAddr = 1;
        StartTime = EncodeDateTime(2024, 1, 5, 8, 0, 0, 0);
        FakeNow = EncodeDateTime(2024, 1, 5, 9, 3, 7, 0);
        SetSaveLogClock([this] { return FakeNow; });
        Name({"ZMT3", "QX1", "", "QX3", ""}, DataDir);

        Window = RegisterMessageWindow([this](const TMessage& M) {
            if (M.Msg == WM_LOGGER_EVENT) Events.emplace_back(M.WParam, M.LParam);
        });
        MainHandle = Window;
        SetSaveErrorReporter([this](const std::string& Text) {
            Boxes.push_back(Text);
            BusyWhileBoxShown = SaveLogBusy.load();
        });
    }

    void TearDown() override {
        if (!Folder) return;  // skipped before anything was set up
        WaitForSaveLog();
        ProcessMessages();
        SetSaveErrorReporter({});
        SetSaveWriterFactory({});
        SetSaveLogClock({});
        MainHandle = 0;
        UnregisterMessageWindow(Window);
        ResetSaveLogForTest();
        Home.reset();
        Folder.reset();
    }

    static TMeasRecord Row(double Time, double Base = 0.0) {
        TMeasRecord R;
        R.Time = Time;
        R.Device = 7;
        for (int I = 0; I < MeasValueCount; ++I) R.Values[I] = Base + I + 0.25;
        return R;
    }

    // Buffers rows at slots First, First + 1, ... one minute apart from Time.
    void Buffer(int First, int Count, double Time) {
        for (int I = 0; I < Count; ++I)
            SaveBuffer[First + I] = Row(Time + I / 1440.0, 100.0 * (First + I));
        SaveRowCount = First + Count - 1;
    }

    // Starts a save, lets the writer finish (serving its error box) and collects the events.
    int32_t Save() {
        const int32_t R = StartSaveLog();
        WaitForSaveLog();
        ProcessMessages();
        return R;
    }

    static std::string ReadFile(const std::string& Path) {
        std::ifstream In(Path, std::ios::binary);
        std::ostringstream S;
        S << In.rdbuf();
        return S.str();
    }

    std::string LinesFor(int First, int Count, double Time) const {
        std::string Out;
        for (int I = 0; I < Count; ++I)
            Out += FormatMeasLine(Row(Time + I / 1440.0, 100.0 * (First + I)));
        return Out;
    }

    // Names the meter whose rows are buffered from now on, as the window does.
    void Name(const TModuleTypes& Types, const std::string& Dir) {
        Modules = Types;
        NameSaveMeter(Dir, Types);
    }

    std::optional<TTempFolder> Folder;
    std::optional<TScopedHome> Home;
    std::string Root, DataDir;
    TModuleTypes Modules;
    double FakeNow = 0;
    THandle Window = 0;
    TEvents Events;
    std::vector<std::string> Boxes;
    bool BusyWhileBoxShown = false;
};

// The same file tests once in the C locale and once under a comma-decimal locale, which must not
// change a single byte of the files.
class SaveLogFileTest : public SaveLogFixture, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        if (GetParam()) {
            Locale.emplace();
            if (!Locale->Active) GTEST_SKIP() << "no comma-decimal locale installed";
        }
        SaveLogFixture::SetUp();
    }
    void TearDown() override {
        SaveLogFixture::TearDown();
        Locale.reset();
    }

  private:
    std::optional<CommaLocale> Locale;
};

inline std::string LocaleName(const ::testing::TestParamInfo<bool>& Info) {
    return Info.param ? "CommaLocale" : "CLocale";
}
