#pragma once
// The test's main thread plays the GUI thread: it collects what a link run posts and logs, in
// the order the window would see it, and pumps the message queue while it waits.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/events.h"
#include "link/log_sink.h"
#include "link/run_results.h"
#include "platform/message_wait.h"
#include "platform/messages.h"
#include "platform/thread.h"
#include "platform/wait_helpers.h"

struct TLinkEvent {
    int Code;
    int Arg;
};

// One entry per event ("ev 72 0") or log line ("TCP Start...", without the time prefix), in
// arrival order. Events and synchronized calls share one queue, so this is the run's own order.
// OnEvent, when given, sees each event as it is delivered, as the window's handler would.
class TLinkRecorder {
  public:
    explicit TLinkRecorder(std::function<void(const TMessage&)> OnEvent = {}) {
        Handle = RegisterMessageWindow([this, OnEvent = std::move(OnEvent)](const TMessage& M) {
            if (M.Msg != WM_LOGGER_EVENT) return;
            Events.push_back({int(M.WParam), int(M.LParam)});
            Timeline.push_back("ev " + std::to_string(M.WParam) + " " + std::to_string(M.LParam));
            if (OnEvent) OnEvent(M);
        });
        MainHandle = Handle;
        SetLogSink([this](const std::string& Line) {
            RawLines.push_back(Line);
            // "ddd_hhnnss " is 11 characters.
            Lines.push_back(Line.size() >= 11 ? Line.substr(11) : Line);
            Timeline.push_back(Lines.back());
        });
    }
    ~TLinkRecorder() {
        SetLogSink({});
        MainHandle = 0;
        UnregisterMessageWindow(Handle);
    }
    TLinkRecorder(const TLinkRecorder&) = delete;
    TLinkRecorder& operator=(const TLinkRecorder&) = delete;

    bool HasLine(const std::string& Text) const {
        for (const auto& L : Lines)
            if (L == Text) return true;
        return false;
    }
    // Index of the first timeline entry equal to Text at or after From; -1 when none.
    int Find(const std::string& Text, int From = 0) const {
        for (int i = From; i < int(Timeline.size()); ++i)
            if (Timeline[i] == Text) return i;
        return -1;
    }
    int Count(const std::string& Text) const {
        int n = 0;
        for (const auto& T : Timeline) n += T == Text;
        return n;
    }

    THandle Handle = 0;
    std::vector<TLinkEvent> Events;
    std::vector<std::string> Lines;
    std::vector<std::string> RawLines;
    std::vector<std::string> Timeline;
};

// Creates a link thread parked, keeps its control (and, when asked, its run's results) and
// starts it: the thread frees itself, so the test holds only those from here on, like the window
// does.
template <class TLink>
std::shared_ptr<TThreadControl> StartLink(const std::string& Host, const std::string& Port,
                                          std::shared_ptr<TRunResults>* Results = nullptr) {
    auto* Link = new TLink(true, Host, Port);
    auto Control = Link->GetControl();
    if (Results) *Results = Link->Results();
    Link->Start();
    return Control;
}

inline bool WaitFinished(const std::shared_ptr<TThreadControl>& C,
                         std::chrono::milliseconds Limit = std::chrono::seconds(10)) {
    return PumpUntil([&] { return C->Finished.load(); }, Limit);
}
