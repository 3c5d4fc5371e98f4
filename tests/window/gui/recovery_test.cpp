// Counting of communication failures, the loss of the link at the tenth, the countdown and the
// reconnect, driven by the real event loop against a fake meter that fails on cue.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "link/link_thread.h"
#include "link/run_results.h"
#include "link_window_fixture.h"
#include "window/sampler.h"

namespace {

// Faults the meter plays on cue. An armed fault starts at the next measurement request, so the
// requests of one poll fail together and the count of failures is exact.
struct TMeterFaults {
    std::atomic<int> SpoilArmed{0};       // replies to spoil, from the next measurement request on
    std::atomic<bool> CloseArmed{false};  // then drop the connection instead of answering
    std::atomic<int> SpoilLeft{0};
    std::atomic<bool> CloseNext{false};
    std::atomic<int> Readings{0};  // measurement replies answered; each carries its number in V01
    // For this many ms from the next measurement request on, the meter floods its connection with
    // frames under foreign transaction ids instead of answering.
    std::atomic<int> FloodArmedMs{0};

    void Apply(const TFakeRequest& Request, TFakeReply& Reply) {
        if (Request.Register == 6 && FloodArmedMs.load() > 0) {
            Reply.Bytes = ForeignTcpFrame(Request.TransId);
            Reply.Flood = std::chrono::milliseconds(FloodArmedMs.exchange(0));
            return;
        }
        if (Request.Register == 6 && SpoilArmed.load() > 0) {
            SpoilLeft = SpoilArmed.exchange(0);
            CloseNext = CloseArmed.exchange(false);
        }
        if (SpoilLeft.load() > 0) {
            --SpoilLeft;
            // A header that announces no function code: a bad reply at once, nothing left over.
            Reply.Bytes.resize(7);
            Reply.Bytes[4] = 0;
            Reply.Bytes[5] = 1;
            return;
        }
        if (CloseNext.exchange(false)) {
            Reply.Bytes.clear();
            Reply.Close = true;
            return;
        }
        if (Request.Register == 6 && Reply.Bytes.size() >= 13) {
            const uint32_t bits = std::bit_cast<uint32_t>(float(++Readings));
            for (int i = 0; i < 4; ++i) Reply.Bytes[9 + i] = uint8_t(bits >> (24 - 8 * i));
        }
    }
};

// A loopback port in front of the meter that can be shut: while shut, connections to it are
// refused and the ones it carried are cut.
class TMeterGate {
  public:
    explicit TMeterGate(std::string TargetPort) : Target(std::stoi(TargetPort)) { Open(); }
    ~TMeterGate() { Shut(); }
    std::string Port() const { return std::to_string(FPort); }

    void Open() {
        Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(Listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a = Loopback(FPort);
        socklen_t len = sizeof a;
        ASSERT_EQ(bind(Listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(listen(Listener, 8), 0);
        getsockname(Listener, reinterpret_cast<sockaddr*>(&a), &len);
        FPort = ntohs(a.sin_port);
        ASSERT_EQ(pipe2(StopPipe, O_CLOEXEC), 0);
        Worker = std::thread([this] { Serve(); });
    }

    void Shut() {
        if (Listener < 0) return;
        (void)!write(StopPipe[1], "x", 1);
        Worker.join();
        close(Listener);
        close(StopPipe[0]);
        close(StopPipe[1]);
        Listener = -1;
    }

  private:
    static sockaddr_in Loopback(int Port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(Port));
        return a;
    }

    void Serve() {
        std::vector<std::pair<int, int>> links;  // client side, meter side
        for (;;) {
            std::vector<pollfd> p = {{StopPipe[0], POLLIN, 0}, {Listener, POLLIN, 0}};
            for (auto [c, m] : links) {
                p.push_back({c, POLLIN, 0});
                p.push_back({m, POLLIN, 0});
            }
            if (poll(p.data(), p.size(), -1) < 0) continue;
            if (p[0].revents) break;
            const size_t polled = links.size();
            if (p[1].revents & POLLIN) {
                const int c = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
                const int m = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in a = Loopback(Target);
                if (c >= 0 && connect(m, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
                    links.push_back({c, m});
                } else {
                    if (c >= 0) close(c);
                    close(m);
                }
            }
            std::vector<std::pair<int, int>> alive;
            for (size_t i = 0; i < links.size(); ++i) {
                auto [c, m] = links[i];
                const bool ok =
                    i >= polled || (Forward(p[2 + 2 * i], c, m) && Forward(p[3 + 2 * i], m, c));
                if (ok) {
                    alive.push_back(links[i]);
                } else {
                    close(c);
                    close(m);
                }
            }
            links.swap(alive);
        }
        for (auto [c, m] : links) {
            close(c);
            close(m);
        }
    }

    static bool Forward(const pollfd& From, int In, int Out) {
        if (!From.revents) return true;
        uint8_t buf[4096];
        const ssize_t n = read(In, buf, sizeof buf);
        return n > 0 && send(Out, buf, size_t(n), MSG_NOSIGNAL) == n;
    }

    const int Target;
    int FPort = 0;
    int Listener = -1;
    int StopPipe[2] = {-1, -1};
    std::thread Worker;
};

class RecoveryTest : public LinkWindowTest {
  protected:
    void SetUp() override {
        NextSampleTick = 0;
        NextSaveTick = 0;
        SetLiveValues(Meter);
        Meter.SetHook([this](const TFakeRequest& R, TFakeReply& A) { Faults.Apply(R, A); });
        LinkWindowTest::SetUp();
    }

    // Connects and waits for a good reading.
    void ConnectAndPoll() {
        Window->ConnectMNClick();
        ASSERT_TRUE(WaitFor([&] { return Connected() && Faults.Readings.load() >= 2; }));
        DrainEvents();
    }

    // Index of the first line at or after From that matches Pattern; -1 when none.
    int FindLine(const std::string& Pattern, int From = 0) const {
        const std::regex re(Pattern);
        for (int i = From; i < int(Lines.size()); ++i)
            if (std::regex_match(Lines[i], re)) return i;
        return -1;
    }
    // Index of Text in the recorded captions at or after From; -1 when none.
    int FindCaption(const std::string& Text, int From = 0) const {
        for (int i = From; i < int(Captions.size()); ++i)
            if (Captions[i] == Text) return i;
        return -1;
    }
    // The countdown's captions 6 down to 1, in order, from From on; returns the index of the last.
    int ExpectCountdownCaptions(int From) {
        int at = From;
        for (int n = 6; n >= 1; --n) {
            const int next =
                FindCaption("Wait to restore communication ... " + std::to_string(n), at);
            EXPECT_GE(next, 0) << "caption " << n;
            if (next < 0) return at;
            at = next;
        }
        return at;
    }

    TMeterFaults Faults;
};

TEST_F(RecoveryTest, FailuresAreCountedLoggedFromTheThirdAndLostAtTheTenth) {
    // No link held: the tenth failure's disconnect finds nothing to stop, the rest still runs.
    struct Step {
        int32_t Code, Err;
        const char* Line;  // expected new log line, or nullptr
        int32_t CountAfter;
    };
    const Step steps[] = {
        {evRecvResult, 104, nullptr, 1},
        {evSendResult, ecOk, nullptr, 1},
        {evRecvResult, ecTimedOut, nullptr, 1},
        {evSendResult, 32, nullptr, 2},
        {evRecvResult, 104, "Recv Err: 104 ... 2", 3},
        {evSendResult, -1000007, "Send Err: -1000007 ... 3", 4},
        {evRecvResult, -(ecBadReplyBase + 12), "Recv Err: -3000012 ... 4", 5},
        {evRecvResult, ecTimedOut, nullptr, 5},
        {79, 5, nullptr, 6},  // counted and shown, but no line: neither a send nor a receive
        {evRecvResult, ecRtuNotReadable, "Recv Err: 1 ... 6", 7},
        {evRecvResult, -2000003, "Recv Err: -2000003 ... 7", 8},
        {evRecvResult, 111, "Recv Err: 111 ... 8", 9},
    };
    for (const Step& s : steps) {
        const size_t before = Lines.size();
        Window->HandleCommError(s.Code, s.Err);
        EXPECT_EQ(CommErrCount, s.CountAfter) << s.Err;
        if (s.Line) {
            ASSERT_EQ(Lines.size(), before + 1) << s.Line;
            EXPECT_EQ(Lines.back(), s.Line);
        } else {
            EXPECT_EQ(Lines.size(), before) << s.Err;
        }
    }
    const std::string status = Window->zmtxstb.SimpleText();
    EXPECT_TRUE(std::regex_match(
        status, std::regex(" (Sun|Mon|Tues|Wednes|Thurs|Fri|Satur)day \\d\\d:\\d\\d:\\d\\d "
                           "Communication Error: 111")))
        << status;
    EXPECT_EQ(PendingMessageCount(), 0u);

    Window->HandleCommError(evSendResult, 32);
    EXPECT_EQ(Lines[Lines.size() - 2], "Send Err: 32 ... 9");
    EXPECT_EQ(Lines.back(), "Try to restore communication...");
    EXPECT_EQ(CommErrCount, 10);
    EXPECT_EQ(Application.Title, "Communication lost!");
    EXPECT_EQ(Window->Caption(), "Communication lost!");
    EXPECT_EQ(PendingMessageCount(), 0u) << "no evDisconnected: no link was held";
    CommErrCount = 0;  // the countdown stops at its first step
    DrainEvents();
    EXPECT_FALSE(HasLine("Re Connecting."));
    EXPECT_FALSE(ClntTcpTh.Held());
}

TEST_F(RecoveryTest, NineFailuresThenGoodValuesKeepTheLink) {
    ConnectAndPoll();
    auto link = ClntTcpTh.Control;
    const size_t from = Lines.size();
    Faults.SpoilArmed = 9;
    ASSERT_TRUE(WaitFor([&] { return HasLine("Communication restored"); }));
    int at = int(from);
    for (int n = 2; n <= 8; ++n) {
        at = FindLine("Recv Err: -30\\d{5} \\.\\.\\. " + std::to_string(n), at);
        ASSERT_GE(at, 0) << "count " << n;
    }
    EXPECT_EQ(FindLine(".* \\.\\.\\. 9", int(from)), -1);
    EXPECT_LT(at, FindLine("Communication restored", int(from)));
    EXPECT_EQ(CommErrCount, 0);
    EXPECT_FALSE(HasLine("Try to restore communication..."));
    EXPECT_EQ(ClntTcpTh.Control, link);
    EXPECT_FALSE(link->TerminateRequested.load());
}

TEST_F(RecoveryTest, TenFailuresCountDownAndReconnectOnce) {
    ConnectAndPoll();
    auto first = ClntTcpTh.Control;
    const size_t captionsBefore = Captions.size();
    Faults.SpoilArmed = 10;
    ASSERT_TRUE(WaitFor([&] { return HasLine("Re Connecting."); }));
    const int lost = FindLine("Try to restore communication...");
    ASSERT_GT(lost, 0);
    EXPECT_TRUE(std::regex_match(Lines[lost - 1], std::regex("Recv Err: -30\\d{5} \\.\\.\\. 9")));
    EXPECT_EQ(CountLines("Try to restore communication..."), 1);
    EXPECT_TRUE(first->TerminateRequested.load());

    const int lostCaption = FindCaption("Communication lost!", int(captionsBefore));
    const int disconnected = FindCaption("Disconnected...", lostCaption);
    ASSERT_GE(lostCaption, 0);
    ASSERT_GT(disconnected, lostCaption) << "the queued evDisconnected comes first";
    ExpectCountdownCaptions(disconnected);

    // The new link runs, and it is the only one.
    ASSERT_TRUE(WaitFor([&] { return Connected() && CountLines("Running...") == 2; }));
    EXPECT_TRUE(first->Finished.load());
    EXPECT_NE(ClntTcpTh.Control, first);
    EXPECT_EQ(RunsAlive(), 1);
    EXPECT_EQ(MeterRuns(), 2);
    const int readings = Faults.Readings.load();
    EXPECT_TRUE(WaitFor([&] { return Faults.Readings.load() > readings + 1; }));
}

TEST_F(RecoveryTest, SendFailureAsTenthEndsTheLinkAndItsReceiveIsNotCounted) {
    ConnectAndPoll();
    // Seven bad replies, then the meter drops the connection at the poll's block request. The
    // next poll's first send still goes out and meets a reset; from then on each send fails and
    // so does the receive after it. The receive after the tenth failure is the stopped link's:
    // the window has let go of it, so it counts for nothing.
    Faults.CloseArmed = true;
    Faults.SpoilArmed = 7;
    ASSERT_TRUE(WaitFor([&] { return HasLine("Re Connecting."); }));
    const int tenth = FindLine("Send Err: \\d+ \\.\\.\\. 9");
    ASSERT_GE(tenth, 0);
    EXPECT_EQ(Lines[tenth + 1], "Try to restore communication...");
    EXPECT_EQ(FindLine("Recv Err: \\d+ \\.\\.\\. 10"), -1);
    EXPECT_EQ(CountLines("Try to restore communication..."), 1);

    ASSERT_TRUE(WaitFor([&] { return Connected() && CountLines("Running...") == 2; }));
    DrainEvents();
    EXPECT_EQ(RunsAlive(), 1);
    EXPECT_EQ(MeterRuns(), 2);
}

// A reading that the lost link still posts while the countdown runs is no sign that the meter is
// back: the window let go of that link, so the countdown goes on and reconnects.
TEST_F(RecoveryTest, LateGoodValuesOfTheLostLinkDoNotStopTheCountdown) {
    ConnectAndPoll();
    const std::shared_ptr<TRunResults> lost = ClntTcpTh.Run;
    // The countdown runs inside the event loop's own dispatch, so the reading is posted from
    // there, as the stopping link's last reading would arrive.
    Window->property_title().signal_changed().connect([&] {
        if (Window->Caption() != "Wait to restore communication ... 5") return;
        MeasValues good{};
        good.fill(231.0);
        lost->PostValues(good, 1);
    });
    Faults.SpoilArmed = 10;
    ASSERT_TRUE(WaitFor([&] { return HasLine("Re Connecting."); }));
    EXPECT_FALSE(HasLine("Communication restored"));
    EXPECT_NE(GraphHistory[0].Values[V01], 231.0) << "neither shown nor graphed";
    ASSERT_TRUE(WaitFor([&] { return Connected() && CountLines("Running...") == 2; }));
    EXPECT_EQ(RunsAlive(), 1);
}

TEST_F(RecoveryTest, ConnectByHandDuringTheCountdownLeavesOneLink) {
    ConnectAndPoll();
    std::shared_ptr<TThreadControl> byHand;
    Window->property_title().signal_changed().connect([&] {
        if (Window->Caption() != "Wait to restore communication ... 5" || byHand) return;
        Window->ConnectMNClick();
        byHand = ClntTcpTh.Control;
    });
    Faults.SpoilArmed = 10;
    // Its good values end the countdown, or the countdown's Connect finds it held.
    ASSERT_TRUE(WaitFor([&] { return CountLines("Running...") == 2 && CommErrCount == 0; }));
    ASSERT_TRUE(WaitFor([&] { return PendingMessageCount() == 0; }));
    DrainEvents();
    ASSERT_TRUE(byHand);
    EXPECT_EQ(ClntTcpTh.Control, byHand);
    EXPECT_FALSE(byHand->Finished.load());
    EXPECT_EQ(RunsAlive(), 1);
    EXPECT_EQ(MeterRuns(), 2);
}

// A box the user opens during the countdown (the about box) runs its loop with no step of the
// countdown half done beneath it: the countdown goes on under the box and connects again. The
// box is opened from a timer, which the main loop runs whenever it is due, as it would handle a
// click.
TEST_F(RecoveryTest, ABoxOpenedDuringTheCountdownHoldsNothing) {
    ConnectAndPoll();
    bool reconnectedUnderTheBox = false;
    bool opened = false, closed = false;
    auto openBox = [&] {
        // Answered once the new link runs, or given up after a while.
        const auto openedAt = std::chrono::steady_clock::now();
        sigc::connection answer = Glib::signal_timeout().connect(
            [&, openedAt] {
                reconnectedUnderTheBox = HasLine("Re Connecting.") && Connected();
                if (!reconnectedUnderTheBox && std::chrono::steady_clock::now() - openedAt < 10s)
                    return true;
                Application.CloseMessageBoxes();
                return false;
            },
            10);
        Application.MessageBox("About", "", TMessageButtons::Ok);
        answer.disconnect();
        closed = true;
        return false;
    };
    Window->property_title().signal_changed().connect([&] {
        if (Window->Caption() != "Wait to restore communication ... 5" || opened) return;
        opened = true;
        Glib::signal_timeout().connect(openBox, 1);
    });
    Faults.SpoilArmed = 10;
    ASSERT_TRUE(WaitFor([&] { return closed; }, 20s));
    EXPECT_TRUE(reconnectedUnderTheBox);
    ASSERT_TRUE(WaitFor([&] { return Connected() && CountLines("Running...") == 2; }));
    EXPECT_EQ(RunsAlive(), 1);
}

// Yes to the close question, asked while connected, with the link lost beneath it and the
// countdown in its last second: the countdown ends and no link starts after Yes.
TEST_F(RecoveryTest, YesToTheCloseQuestionEndsTheCountdown) {
    ConnectAndPoll();
    Faults.SpoilArmed = 10;
    int runsAtYes = -1;
    // Answers Yes once the countdown shows its last caption.
    sigc::connection answer = Glib::signal_timeout().connect(
        [&] {
            if (Window->Caption() != "Wait to restore communication ... 1") return true;
            for (Gtk::Window* window : Gtk::Window::list_toplevels())
                if (auto* box = dynamic_cast<Gtk::MessageDialog*>(window);
                    box && box->get_visible()) {
                    runsAtYes = MeterRuns();
                    box->response(Gtk::RESPONSE_YES);
                    return false;
                }
            return true;
        },
        1);
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(Window->get_window()->gobj()));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
    answer.disconnect();
    ASSERT_EQ(runsAtYes, 1) << "Yes came during the countdown";
    ASSERT_TRUE(WaitFor([&] { return !Window->get_visible(); }, 5s));
    // Past the time the countdown would have connected.
    const auto closedAt = std::chrono::steady_clock::now();
    WaitFor([&] { return std::chrono::steady_clock::now() - closedAt > 1s; }, 2s);
    EXPECT_FALSE(HasLine("Re Connecting."));
    EXPECT_FALSE(ClntTcpTh.Held());
    EXPECT_EQ(MeterRuns(), 1);
    EXPECT_EQ(CommErrCount, 0);
}

// The session manager's last word: the program is to end, so the countdown under way must not
// connect again.
TEST_F(RecoveryTest, TheSessionsEndEndsTheCountdown) {
    ConnectAndPoll();
    Faults.SpoilArmed = 10;
    ASSERT_TRUE(WaitFor(
        [&] { return Window->Caption().rfind("Wait to restore communication ... ", 0) == 0; },
        15s));
    Window->VlastnostiAplikacieEndSession();
    // Past the time the countdown would have connected.
    const auto endedAt = std::chrono::steady_clock::now();
    WaitFor([&] { return std::chrono::steady_clock::now() - endedAt > 4s; }, 5s);
    EXPECT_FALSE(HasLine("Re Connecting."));
    EXPECT_FALSE(ClntTcpTh.Held());
    EXPECT_EQ(MeterRuns(), 1);
}

TEST_F(RecoveryTest, MeterDownForTwentySecondsIsFoundAgain) {
    TMeterGate gate(Meter.Port());
    Window->prte.set_text(gate.Port());
    ConnectAndPoll();
    gate.Shut();
    const auto downAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return std::chrono::steady_clock::now() - downAt > 20s; }, 25s));
    EXPECT_GE(CountLines("Try to restore communication..."), 3);
    EXPECT_GE(CountPrefix("Connection error:"), 2);
    EXPECT_FALSE(Connected());
    const int runsBefore = CountLines("Running...");

    gate.Open();
    const size_t requests = Meter.RequestCount();
    ASSERT_TRUE(WaitFor([&] { return CountLines("Running...") > runsBefore && Connected(); }, 15s));
    const int readings = Faults.Readings.load();
    ASSERT_TRUE(WaitFor([&] { return Faults.Readings.load() > readings + 1; }));
    EXPECT_EQ(CommErrCount, 0);
    EXPECT_EQ(RunsAlive(), 1);
    bool identified = false;
    for (const auto& r : Meter.Requests())
        if (size_t(r.Index) >= requests && r.Register == 1888) identified = true;
    EXPECT_TRUE(identified) << "the meter is identified again before polling";
}

// The V01 numbers in the measurement files: one per buffered reading.
std::vector<int> WrittenReadings(const std::filesystem::path& Folder, int& Files) {
    std::vector<int> numbers;
    Files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
        ++Files;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> fields;
            size_t start = 0;
            for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
                fields.push_back(line.substr(start, tab - start));
            fields.push_back(line.substr(start));
            if (fields.size() > 2) numbers.push_back(int(std::stod(fields[2])));
        }
    }
    return numbers;
}

TEST_F(RecoveryTest, RowsContinueInTheSameFileAcrossAReconnect) {
    SavePeriod = 0;  // every reading is buffered
    ConnectAndPoll();
    ASSERT_TRUE(WaitFor([&] { return Faults.Readings.load() >= 4; }));
    Faults.SpoilArmed = 10;
    ASSERT_TRUE(WaitFor([&] { return HasLine("Re Connecting."); }));
    const std::string file = MeasFileName;
    ASSERT_FALSE(file.empty()) << "the loss's disconnect saved the rows";
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    const int readings = Faults.Readings.load();
    ASSERT_TRUE(WaitFor([&] { return Faults.Readings.load() >= readings + 4; }));

    auto link = ClntTcpTh.Control;
    Window->DisconnectMNClick();
    ASSERT_TRUE(WaitFor([&] { return link->Finished.load(); }));
    DrainEvents();
    WaitForSaveLog();
    const int last = Faults.Readings.load();
    // What the last run turn still brought is in the buffer; a close would save it.
    if (SaveRowCount >= 2) ASSERT_EQ(StartSaveLog(), slStarted);
    WaitForSaveLog();
    EXPECT_EQ(MeasFileName, file);

    int files = 0;
    const std::vector<int> written = WrittenReadings(DataFolder, files);
    EXPECT_EQ(files, 1);
    // Every reading the meter answered is in the file once, in order; at most the last one or
    // two (fewer than a save takes) wait in the buffer.
    ASSERT_FALSE(written.empty());
    for (size_t i = 0; i < written.size(); ++i) ASSERT_EQ(written[i], int(i) + 1) << i;
    EXPECT_GE(int(written.size()), last - 2);
}

// A meter that floods its connection with frames under foreign ids for a few seconds: each receive
// still gives up within its wait, so the window counts the failures, gives the link up at the
// tenth and connects again, and the file holds only the readings the meter answered.
TEST_F(RecoveryTest, FloodOfForeignRepliesIsCountedLostAndReconnected) {
    SavePeriod = 0;  // every reading is buffered
    ConnectAndPoll();
    ASSERT_TRUE(WaitFor([&] { return Faults.Readings.load() >= 3; }));
    Faults.FloodArmedMs = 8000;
    // Ten receives of 500 ms each.
    ASSERT_TRUE(WaitFor([&] { return HasLine("Try to restore communication..."); }, 15s));
    // No reply within the wait, or a bad one where the drain before a poll left the stream in the
    // middle of a frame.
    const int lost = FindLine("Try to restore communication...");
    EXPECT_TRUE(std::regex_match(Lines[lost - 1], std::regex("Recv Err: -[23]0\\d{5} \\.\\.\\. 9")))
        << Lines[lost - 1];
    ASSERT_TRUE(WaitFor([&] { return Connected() && CountLines("Running...") == 2; }, 20s));
    const int readings = Faults.Readings.load();
    ASSERT_TRUE(WaitFor([&] { return Faults.Readings.load() >= readings + 3; }));
    EXPECT_EQ(RunsAlive(), 1);

    auto link = ClntTcpTh.Control;
    Window->DisconnectMNClick();
    ASSERT_TRUE(WaitFor([&] { return link->Finished.load(); }));
    DrainEvents();
    WaitForSaveLog();
    // Whatever the disconnect's save left buffered, as the program's end writes it: the readings
    // missing are then only those still on their way when Disconnect came.
    StartFinalSaveLog();
    WaitForSaveLog();

    int files = 0;
    const std::vector<int> written = WrittenReadings(DataFolder, files);
    ASSERT_FALSE(written.empty());
    for (size_t i = 0; i < written.size(); ++i) ASSERT_EQ(written[i], int(i) + 1) << i;
    EXPECT_GE(int(written.size()), Faults.Readings.load() - 2);
}

}  // namespace
