#pragma once
// Helpers of the widget tests: run the GUI thread's pending work with a deadline.
#include <gtkmm.h>

#include <chrono>
#include <functional>

#include "platform/messages.h"

// Delivers everything posted so far, and what that posts in turn, plus pending window events.
inline void DrainEvents() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        ProcessMessages();
        while (gtk_events_pending()) gtk_main_iteration_do(false);
    } while (PendingMessageCount() > 0 && std::chrono::steady_clock::now() < deadline);
}

// Runs the main loop until Done() holds or the deadline passes; returns Done().
inline bool RunUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit) {
    const auto deadline = std::chrono::steady_clock::now() + Limit;
    while (!Done() && std::chrono::steady_clock::now() < deadline) {
        ProcessMessages();
        gtk_main_iteration_do(false);
    }
    return Done();
}
