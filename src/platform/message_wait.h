#pragma once
// Waits of the GUI thread that keep it serving: posted messages, the workers' synchronized calls
// and window-system events are handled while the wait lasts, so handlers may run nested in it.
#include <chrono>
#include <cstdint>
#include <functional>

// Waits Ms milliseconds (0 counts as 1) in the GUI thread while processing pending events,
// posted messages and synchronized calls; at least one pass always runs.
void DelayProcessing(uint32_t Ms);

// GUI thread: processes the same way until Done() holds (true) or Deadline passes (false), and
// sleeps in the main context in between, so whatever arrives is handled at once and an idle wait
// costs nothing. Done is asked after every pass: what it reads must change together with
// something that wakes the main context (a posted message, a synchronized call, the end of a
// TThread). RecheckMs above 0 asks it that often as well, for a condition that changes without
// waking anything. Deadline time_point::max() waits without limit.
bool ProcessMessagesUntil(const std::function<bool()>& Done,
                          std::chrono::steady_clock::time_point Deadline, int RecheckMs = 0);
