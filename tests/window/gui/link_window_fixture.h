#pragma once
// A shown main window pointed at a fake meter on loopback, with a record of every log line and
// caption it shows, and a teardown that stops whatever link is left and waits for its end.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gui_support.h"
#include "link/events.h"
#include "link/fake_meter.h"
#include "log/save_starter.h"
#include "platform/clock.h"
#include "window/gui/main_window.h"
#include "window/meter_view.h"
#include "window/options.h"

using namespace std::chrono_literals;

// A loopback port with nothing listening: connections to it are refused.
inline std::string RefusedPort() {
    TFakeTcpMeter probe;
    return probe.Port();
}

// Measurement registers (from 6) with values that make a reading that is not empty.
inline void SetLiveValues(TFakeMeter& Meter) {
    for (int k = 0; k < 35; ++k) Meter.SetInputFloat(uint16_t(6 + 2 * k), 230.0f + float(k));
}

// Answers with a frame whose protocol id is wrong: the link reports a bad reply at once.
inline void SpoilReply(TFakeReply& Reply) {
    if (Reply.Bytes.size() > 2) Reply.Bytes[2] = 1;
}

class LinkWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        InitSettings();
        ResetSaveLogForTest();
        CommErrCount = 0;
        // Saving opens 52 s after start; the tests start with that behind them.
        StartTime = Now() - 1.0;
        // A parameterised test's name holds a "/": the folder must be one level, or its parent
        // is left behind.
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        DataFolder = std::filesystem::temp_directory_path() /
                     ("zmtx-g7-" + std::to_string(getpid()) + "-" + name);
        ASSERT_EQ(DataFolder.parent_path(), std::filesystem::temp_directory_path());
        std::filesystem::remove_all(DataFolder);
        ResetMeterView(DataFolder.string() + "/");
        HostAddress = "127.0.0.1";
        HostPort = Meter.Port();
        Window = std::make_unique<TTarvZMTx>();
        Window->Logm.View.get_buffer()->signal_insert().connect(
            [this](const Gtk::TextBuffer::iterator&, const Glib::ustring& Text, int) {
                std::string line = Text.raw();
                if (!line.empty() && line.back() == '\n') line.pop_back();
                // Kept without the "ddd_hhnnss" stamp and the blank after it, which the
                // window's own texts begin with and the link's stamp ends with.
                if (line.size() > 11 && line[3] == '_' && line[10] == ' ') line = line.substr(11);
                Lines.push_back(line);
            });
        Window->property_title().signal_changed().connect(
            [this] { Captions.push_back(Window->Caption()); });
        Window->show();
        DrainEvents();
    }

    void TearDown() override {
        if (Window) {
            std::shared_ptr<TThreadControl> last = CurrentLink().Control;
            Window->DisconnectMNClick();
            if (last) EXPECT_TRUE(RunUntil([&] { return last->Finished.load(); }, 10s));
            // A recovery countdown still running would reconnect: stop it.
            CommErrCount = 0;
            DrainEvents();
            if (auto left = CurrentLink().Control) {
                left->Terminate();
                RunUntil([&] { return left->Finished.load(); }, 10s);
            }
            DrainEvents();
            Window.reset();
        }
        WaitForSaveLog();
        DrainEvents();
        ClntTcpTh.Release();
        SerialTh.Release();
        std::filesystem::remove_all(DataFolder);
        InitSettings();
    }

    THeldLinkThread& CurrentLink() { return RtuMode ? SerialTh : ClntTcpTh; }

    // The link's events arrive by themselves: wait for what they do to the window.
    bool WaitFor(const std::function<bool()>& Done, std::chrono::milliseconds Limit = 10s) {
        return RunUntil(Done, Limit);
    }
    bool Connected() { return !Window->ConnectMN.is_sensitive(); }

    int CountLines(const std::string& Text, size_t From = 0) const {
        int n = 0;
        for (size_t i = From; i < Lines.size(); ++i) n += Lines[i] == Text;
        return n;
    }
    int CountPrefix(const std::string& Prefix) const {
        int n = 0;
        for (const auto& l : Lines) n += l.rfind(Prefix, 0) == 0;
        return n;
    }
    bool HasLine(const std::string& Text) const { return CountLines(Text) > 0; }
    // Runs that started, less runs that ended: the link threads alive by their own account.
    int RunsAlive() const {
        return CountLines("TCP Start...") - CountLines("Ending ModbusTCP...") -
               CountPrefix("Connection error:") - CountPrefix("Initialization error:");
    }
    // Connections a run made to the meter: each run's first request carries transaction id 0.
    int MeterRuns() const {
        int n = 0;
        for (const auto& r : Meter.Requests()) n += r.TransId == 0;
        return n;
    }

    TFakeTcpMeter Meter;
    std::filesystem::path DataFolder;
    std::unique_ptr<TTarvZMTx> Window;
    std::vector<std::string> Lines;
    std::vector<std::string> Captions;
};
