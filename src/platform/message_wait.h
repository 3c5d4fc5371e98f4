#pragma once
// A wait of the GUI thread that keeps it serving: posted messages, the workers' synchronized calls,
// window-system events and timers are handled while it lasts. Never inside a handler: what a
// handler must do later is a timer of the main loop. For the program end and for tests.
#include <chrono>
#include <cstdint>
#include <functional>

// GUI thread: processes the same way until Done() holds (true) or Deadline passes (false), and
// sleeps in the main context in between, so whatever arrives is handled at once and an idle wait
// costs nothing. Done is asked after every pass: what it reads must change together with
// something that wakes the main context (a posted message, a synchronized call, the end of a
// TThread). RecheckMs above 0 asks it that often as well, for a condition that changes without
// waking anything. Deadline time_point::max() waits without limit.
bool ProcessMessagesUntil(const std::function<bool()>& Done,
                          std::chrono::steady_clock::time_point Deadline, int RecheckMs = 0);
