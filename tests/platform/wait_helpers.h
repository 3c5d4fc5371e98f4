#pragma once
// The tests' waits: each ends as soon as its condition holds, or at its limit, and says which.
#include <chrono>
#include <functional>
#include <thread>

#include "platform/message_wait.h"

// In the thread that plays the GUI thread: serves events, synchronized calls and window events
// until Done holds or Limit passes; returns Done(). The fake meter and the X server change what
// Done may read without waking the main context, so Done is asked every few milliseconds as well.
inline bool PumpUntil(const std::function<bool()>& Done,
                      std::chrono::milliseconds Limit = std::chrono::seconds(10)) {
    return ProcessMessagesUntil(Done, std::chrono::steady_clock::now() + Limit, 5);
}

// Where nothing needs serving and nothing wakes the test when Done comes to hold (a thread's
// flag, a child process): asks Done every millisecond until it holds or Limit passes.
inline bool PollUntil(const std::function<bool()>& Done,
                      std::chrono::milliseconds Limit = std::chrono::seconds(10)) {
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    while (!Done()) {
        if (std::chrono::steady_clock::now() > Deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
