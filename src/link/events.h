#pragma once
// The events of WM_LOGGER_EVENT: what the link threads, the save starter and the window's own
// deferred steps ask the main window to do. The numbers are part of the message protocol.
#include <atomic>
#include <cstdint>

#include "platform/messages.h"

enum TLoggerEvent : int32_t {
    evValues = 1,
    evZMT3Block = 2,
    evZMT1Block = 3,
    evDeviceType = 20,
    evNetInfo = 30,
    evDO1Avail = 41,
    evDO2Avail = 42,
    evSaveConflict = 50,
    evSaveStarted = 51,
    evSaveFailed = 52,
    evDisconnected = 70,
    evRunning = 71,
    evStarting = 72,
    evShowValues = 73,
    evRecvResult = 77,
    evSendResult = 78,
    evConnect = 81,
    evDisconnect = 82,
    evCountdownCaption = 87,
    evMinimize = 91,
    evNoComm = 92,
};

// Arguments of evDeviceType.
enum TDeviceType : int32_t { dtUnknown = 0, dtZMT1 = 1, dtZMT3 = 3 };

// The main window's handle: 0 before it exists and after it closed. Written by the GUI thread,
// read by every thread that posts.
extern std::atomic<THandle> MainHandle;

// Posts WM_LOGGER_EVENT with the event code and its argument to MainHandle; never waits. A link
// run names itself as the Sender (its run number), so the window can tell its events from those
// of a run it has let go of; everyone else posts as 0.
inline void PostLoggerEvent(int32_t Code, int32_t Arg, uint64_t Sender = 0) {
    // A send or receive that went well asks nothing of the window: its result travels with the
    // next event instead of waking the GUI thread twice per request.
    if ((Code == evSendResult || Code == evRecvResult) && Arg == 0)
        PostMessageQuietly(MainHandle.load(), WM_LOGGER_EVENT, Code, Arg, Sender);
    else
        PostMessage(MainHandle.load(), WM_LOGGER_EVENT, Code, Arg, Sender);
}
