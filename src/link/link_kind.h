#pragma once
// What a Modbus TCP run and a Modbus RTU run do differently beyond their ports, which only frame
// and move bytes: the run's log texts, its poll period and its start-up step, one table per kind.
#include <functional>
#include <string>

struct TSerialLine;

struct TLinkKind {
    std::string StartText;
    // The log line once the link is up, formed as it is logged: over RTU it names the device
    // address in use at that moment.
    std::function<std::string()> ConnectText;
    std::string EndText;
    // From the end of one poll's drain to the next poll.
    int PollPeriodMs = 0;
    // RTU sets aside whatever the line holds before the first request.
    bool FlushBeforeIdentify = false;
};

// Host and Port as the user typed them.
TLinkKind TcpLinkKind(const std::string& Host, const std::string& Port);
// Line as the run's port uses it.
TLinkKind SerialLinkKind(const TSerialLine& Line);
