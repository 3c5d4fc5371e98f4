#pragma once
// The window message queue of the logger. A message travels like this: a worker (or the GUI
// thread) posts it to a window handle; it joins the one queue, and the first post of a burst
// bumps an event counter; the GUI thread's GLib main loop watches that counter and, once it
// wakes, delivers what is queued one item at a time, in posting order, to the handle's handler.
// Synchronized calls from worker threads travel in the same queue, so a worker's log line and the
// events it posted before it arrive in the order it made them.
// A box runs a main loop of its own on the same context. The watch may be entered again from
// there, so a box opened by a delivered handler (a writer's error report) serves the queue, in
// order, until it is closed, as does a box opened from a click. No handler waits while serving:
// what must happen later is a timer of the main loop, so a box never holds a handler half done.
#include <cstdint>
#include <functional>
#include <vector>

using THandle = uintptr_t;

inline constexpr unsigned WM_USER = 1024;
inline constexpr unsigned WM_LOGGER_EVENT = WM_USER + 5;  // 1029

struct TMessage {
    unsigned Msg = 0;
    intptr_t WParam = 0;
    intptr_t LParam = 0;
    // Who posted it, for a window that must tell the workers' messages apart; 0 for none.
    uint64_t Sender = 0;
};

using TMessageHandler = std::function<void(const TMessage&)>;

// GUI thread: a new window handle (never 0) whose messages go to Handler.
THandle RegisterMessageWindow(TMessageHandler Handler);
// GUI thread: messages still queued for the handle, and later ones, are dropped.
void UnregisterMessageWindow(THandle Handle);

// Any thread; never blocks and never runs the handler itself. Handle 0 or an unknown handle drops
// the message at delivery. Returns false only when the handle is 0.
bool PostMessage(THandle Handle, unsigned Msg, intptr_t WParam, intptr_t LParam,
                 uint64_t Sender = 0);
// The same without waking the GUI thread for it: the message waits in its place in the queue and
// is delivered with the next message that does wake it, or by ProcessMessages. For messages whose
// handling changes nothing, so that they need not cost a wake-up of their own.
bool PostMessageQuietly(THandle Handle, unsigned Msg, intptr_t WParam, intptr_t LParam,
                        uint64_t Sender = 0);
// GUI thread only: runs the handler before it returns.
void SendMessage(THandle Handle, unsigned Msg, intptr_t WParam, intptr_t LParam);

// GUI thread, outside handlers (tests, benchmarks, the program end): one pass over everything
// pending: the posted messages and synchronized calls queued at the start of the pass, quiet
// ones included, then the GLib main context's pending sources (window-system events, timers).
void ProcessMessages();

// True in the thread that delivers messages (the thread that started the program).
bool IsGuiThread();

// Worker side of a synchronized call: queues Fn for the GUI thread and blocks until it ran there.
// An exception raised by Fn is raised again here. Called from the GUI thread, Fn runs at once.
// Throws TSyncAborted when the GUI thread has stopped serving calls (program end).
void RunInGuiThread(const std::function<void()>& Fn);

struct TSyncAborted : std::exception {
    const char* what() const noexcept override { return "GUI thread no longer serves calls"; }
};

// Program end: pending and later synchronized calls fail with TSyncAborted instead of waiting.
void StopServingSyncCalls();
// The GUI thread will never return to its loop (the display is gone, the process ends from inside
// a toolkit call): besides the pending and later calls, the calls it is running fail with
// TSyncAborted, so their workers no longer wait for it. The GUI thread must never return to what
// those workers handed it, as they may free it.
void AbandonSyncCalls();

// Number of queued items (messages and calls) not yet delivered; for tests and benchmarks.
size_t PendingMessageCount();
// The messages posted to Handle and not yet delivered, in delivery order; for tests.
std::vector<TMessage> PendingMessagesFor(THandle Handle);
