#pragma once
// The link threads: one run (connect, identify, loop, end) shared by the Modbus TCP client and
// the Modbus RTU master. What differs between the two sits behind TLinkPort.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "link/command_slot.h"
#include "platform/thread.h"

// Result codes of SendRequest / ReceiveReply (LastErr, the argument of evSendResult and
// evRecvResult). Positive values other than these are error numbers of the connection.
inline constexpr int32_t ecOk = 0;
inline constexpr int32_t ecTimedOut = 110;
inline constexpr int32_t ecRtuNotReadable = 1;
inline constexpr int32_t ecNotWritableBase = 1000000;  // -(counter + base)
inline constexpr int32_t ecNoReplyBase = 2000000;
inline constexpr int32_t ecBadReplyBase = 3000000;  // a reply that failed its frame check

class TLinkPort;

class TLinkThread : public TThread {
public:
    TLinkThread(bool CreateSuspended, std::string HostText, std::string PortText);
    ~TLinkThread() override;

    // GUI thread, through Synchronize: the log line, and the take-over of a pending command.
    void SyncLog();
    void SyncTakeCommand();

    std::string FStatus;
    int32_t FCmdKind = ckNone;
    uint8_t FCmdDevAddr = 0;
    uint8_t FCmdFunction = 0;
    uint16_t FCmdRegister = 0;
    uint16_t FCmdData = 0;
    const std::string FHostText;
    const std::string FPortText;

protected:
    void Execute() final;
    // The kind of link: creates the port of one run.
    virtual std::unique_ptr<TLinkPort> CreatePort() = 0;

    // Run state of one Execute.
    std::unique_ptr<TLinkPort> Port;
    std::array<uint8_t, 516> RecvBuf{};
    int32_t RecvLen = 0;
    int32_t LastErr = 0;
    int64_t NextPoll = 0;
    uint16_t Counter = 0;  // TransId over TCP, ReqCount over RTU
    int32_t ReplyTimeout = 500;
    bool IsZMT3 = false;
    std::string DevType;
    bool InitOk = false;

    // Sets FStatus and writes it to the log memo through the GUI thread.
    void Log(const std::string& Text);
    // Posts evDisconnected, counted on the control as a report of this run's end.
    void PostDisconnected();

    void SendRequest(uint8_t Addr, uint8_t Func, uint16_t Reg, uint16_t Data, bool LogIt);
    void ReceiveReply();
    // The RTU receive before identification.
    void FlushLine();

    // Readers of RecvBuf at 1-based positions.
    std::string ReadZString(uint16_t P, uint16_t Count) const;
    std::string ReadFixedString(uint16_t P, uint16_t Len, bool Trim) const;
    std::string ReplyToHex() const;
    std::string ReplyToText() const;
    std::string ModbusExceptionText() const;
    // The log lines after a manual command's receive: count, hex dump, text dump.
    void LogCommandReply();

    // Index of data byte 0 of a read reply in RecvBuf: 9 over TCP, 3 over RTU.
    int DataIndex() const;
    // Unit id of identification and poll requests: 1 over TCP, DevAddr (read anew) over RTU.
    uint8_t PollUnit() const;

    void IdentifyMeter();
    void PollMeasurements();

private:
    // One loop turn: the command take-over, then the command, or the poll once it is due.
    void RunTurn();
};

class TClntTcpTh : public TLinkThread {
public:
    TClntTcpTh(bool CreateSuspended, std::string HostText, std::string PortText);

protected:
    std::unique_ptr<TLinkPort> CreatePort() override;
};

class TSerialTh : public TLinkThread {
public:
    TSerialTh(bool CreateSuspended, std::string HostText, std::string PortText);

protected:
    std::unique_ptr<TLinkPort> CreatePort() override;
};
