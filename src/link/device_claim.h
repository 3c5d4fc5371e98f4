#pragma once
// A serial device is opened for one run at a time (the port locks it), and a run that the window
// has let go of keeps it until its last exchange is over: a meter slow to answer holds it for up
// to a whole turn. The next run on that device waits for the previous one's end instead of
// failing to open it.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/thread.h"

struct TSerialLine;

// The longest a run on Line goes without looking at its stop: the identification, a flush and up
// to six requests, each the reply wait and the reply's time on the line. The hold on the line
// after a failed exchange adds nothing: a stop ends it, and no request goes out after it.
int64_t LongestSerialTurnMs(const TSerialLine& Line);

struct TDeviceHolder {
    std::shared_ptr<TThreadControl> Run;
    int64_t LongestTurnMs = 0;
};

// Any thread. Notes Run as the newest run on Device, which it lets go of within LongestTurnMs of
// its stop, and returns the run noted before (none when there was none).
TDeviceHolder ClaimSerialDevice(const std::string& Device, TDeviceHolder Run);
