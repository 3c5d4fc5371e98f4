#pragma once
// The requests and replies of one link run: the port of the run, the bytes of the last reply and
// the counters, with the readers that take fields out of that reply. The identification and the
// poll talk to the meter through it, as the link thread's commands do; a test drives it from its
// own thread, with a port and a log of its own and no link thread at all.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "link/link_port.h"
#include "settings/settings.h"

struct TThreadControl;
class TRunResults;

class TLinkExchange {
  public:
    // Takes one log line (without its time prefix) to the log memo. The link thread's goes
    // through the GUI thread, so the exchange waits until the line is written.
    using TLogLine = std::function<void(const std::string& Text)>;

    // Run tells whether the run is asked to stop; Results is where the run keeps what it finds
    // and in whose name it posts. An empty Log drops the lines. StartDevAddr is the device address
    // when the window started the run.
    TLinkExchange(std::unique_ptr<TLinkPort> Port, const TThreadControl& Run, TRunResults& Results,
                  TLogLine Log, uint8_t StartDevAddr = DevAddr.load());
    TLinkExchange(const TLinkExchange&) = delete;
    TLinkExchange& operator=(const TLinkExchange&) = delete;

    TLinkPort& Port() const { return *FPort; }
    TRunResults& Results() const { return FResults; }
    bool Stopping() const;

    // One request; posts evSendResult with LastErr, then, with LogIt, logs the request's bytes.
    void SendRequest(uint8_t Addr, uint8_t Func, uint16_t Reg, uint16_t Data, bool LogIt);
    // The reply to the request just sent into RecvBuf; posts evRecvResult with LastErr.
    void ReceiveReply();
    // The RTU receive before identification.
    void FlushLine();

    // Readers of RecvBuf at 1-based positions.
    std::string ReadZString(uint16_t P, uint16_t Count) const;
    std::string ReadFixedString(uint16_t P, uint16_t Len, bool Trim) const;
    std::string ModbusExceptionText() const;
    // The log lines after a manual command's receive: count, hex dump, text dump.
    void LogCommandReply();

    // Index of data byte 0 of a read reply in RecvBuf: 9 over TCP, 3 over RTU.
    int DataIndex() const { return FPort->DataIndex(); }
    // The address of the meter this run talks to: DevAddr as the window sets it, read anew at
    // each call while the run is the window's. A run that has been asked to stop keeps the last
    // address it read: the window may move DevAddr on to another device at once, and the
    // stopped run's last requests and readings still belong to the device it was polling.
    uint8_t DeviceAddress();
    // Unit id of identification and poll requests to the meter at Device: 1 over TCP, Device
    // over RTU.
    uint8_t PollUnit(uint8_t Device) const { return FPort->PollUnit(Device); }
    // The last receive stored a reply with data: one that answers its read request, not an
    // exception and not a failure.
    bool HasReadReply() const {
        const int D = DataIndex();
        return RecvLen > D && RecvBuf[D - 2] < 0x80;
    }

    // The last reply and the counters of the run. The identification and the poll read the reply
    // where a good one puts its fields.
    TLinkPort::TRecvBuf RecvBuf{};
    int32_t RecvLen = 0;
    int32_t LastErr = 0;
    uint16_t Counter = 0;  // TransId over TCP, ReqCount over RTU
    int32_t ReplyTimeout = 500;

  private:
    void Log(const std::string& Text);

    std::unique_ptr<TLinkPort> FPort;
    const TThreadControl& Run;
    TRunResults& FResults;
    TLogLine FLog;
    uint8_t FDevAddr;
};
