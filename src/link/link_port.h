#pragma once
// How one kind of meter link frames requests and replies and moves their bytes: Modbus TCP over a
// socket or Modbus RTU on a serial line. The run (TLinkThread, with what its kind does differently
// in TLinkKind) and the exchange of requests and replies (TLinkExchange) are shared; a port holds
// the connection of one run and frees it with itself.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TSerialLine;
struct TThreadControl;

// Result codes of SendRequest / ReceiveReply (LastErr, the argument of evSendResult and
// evRecvResult). Positive values other than these are error numbers of the connection.
inline constexpr int32_t ecOk = 0;
inline constexpr int32_t ecTimedOut = 110;
inline constexpr int32_t ecRtuNotReadable = 1;
inline constexpr int32_t ecNotWritableBase = 1000000;  // -(counter + base)
inline constexpr int32_t ecNoReplyBase = 2000000;
inline constexpr int32_t ecBadReplyBase = 3000000;  // a reply that failed its frame check

// "Connection error:" code of a TCP port number outside 1 to 65535 (or an empty port text): the
// look-up would take it modulo 65536 and reach another service. A port that is a name is looked
// up as a service; one that is not found fails as a look-up. Apart from every errno value and from
// the look-up failures (TTCPBlockSocket::ResolveErrorBase and above).
inline constexpr int BadTcpPortError = 10000;

// One request frame as it goes on the wire: 12 bytes over TCP (MBAP header), 8 over RTU (CRC).
struct TLinkFrame {
    std::array<uint8_t, 12> Bytes{};
    int Len = 0;
};

class TLinkPort {
  public:
    using TRecvBuf = std::array<uint8_t, 516>;
    // A receive stores at most this many bytes; the last four of RecvBuf are never written.
    static constexpr int MaxStored = 512;

    virtual ~TLinkPort() = default;

    virtual bool IsSerial() const = 0;

    // Start of a run, in this order: Open right after evStarting (TCP: linger; RTU: open the
    // device), Configure before evDeviceType (RTU: line settings and the settle pause), Connect
    // after it (TCP only). LastError then tells whether the link is up.
    virtual void Open() = 0;
    virtual void Configure() = 0;
    virtual void Connect(const std::string& Host, const std::string& Port) = 0;
    virtual int LastError() const = 0;

    // How long a receive waits for its reply to begin, fixed at the start of a run.
    virtual int32_t ReplyTimeoutMs() const = 0;

    // Builds the request carrying Counter and remembers it as the request just sent.
    virtual TLinkFrame BuildFrame(uint8_t Addr, uint8_t Func, uint16_t Reg, uint16_t Data,
                                  uint16_t Counter) = 0;
    // Whether the request just built may go out now. Over RTU, after a failed exchange, this first
    // waits out one more reply wait (and the tail of a late reply), and a stop request meanwhile
    // answers false: that request then gets no reply wait of its own.
    virtual bool CanWrite(int TimeoutMs) = 0;
    // Sends the whole frame; LastError tells the outcome.
    virtual void Send(const TLinkFrame& Frame) = 0;
    // Waits for the reply to the request just sent and stores it from RecvBuf[0]; returns the
    // result code. On any failure RecvBuf keeps what it held. Counter is the value after the
    // request (for the codes that carry it).
    // How long a Receive can take, whatever the peer sends: over TCP, TimeoutMs; over RTU, the
    // wait for the first byte (TimeoutMs), then the gather until silence, cut at the reply wait
    // plus the time the most that is stored (MaxStored bytes) takes on the line, plus the pass
    // that was under way (about 100 ms).
    virtual int32_t Receive(TRecvBuf& RecvBuf, int32_t& RecvLen, uint16_t Counter,
                            int32_t TimeoutMs) = 0;
    // The bytes of the last Receive's reply when it was rejected (at most MaxStored), otherwise
    // none: RecvBuf keeps the last good reply, but a manual command shows what came.
    virtual const std::vector<uint8_t>& Rejected() const { return FRejected; }
    // RTU before identification: takes in whatever the line holds and stores it as it came,
    // checking nothing. Result codes as for Receive, never a bad reply.
    virtual int32_t Flush(TRecvBuf& RecvBuf, int32_t& RecvLen, uint16_t Counter,
                          int32_t TimeoutMs) = 0;
    // Takes in and drops stale input; about 50 ms when nothing is pending, never longer than the
    // reply wait.
    virtual void Drain() = 0;

    // Index of data byte 0 of a read reply: 9 behind the MBAP header, 3 behind address and
    // function code.
    virtual int DataIndex() const = 0;
    // Unit of identification and poll requests to the meter at DevAddr: 1 over TCP, where the
    // meter is the peer itself; DevAddr on an RTU line shared by several devices.
    virtual uint8_t PollUnit(uint8_t DevAddr) const = 0;
    // Bytes of a manual-command reply shown as text: RTU leaves the CRC out (may be negative).
    virtual int32_t TextDumpLen(int32_t RecvLen) const = 0;

  protected:
    void Reject(const uint8_t* Bytes, size_t Len) {
        FRejected.assign(Bytes, Bytes + std::min<size_t>(Len, MaxStored));
    }
    std::vector<uint8_t> FRejected;
};

// Run is the control of the link run that uses the port: an RTU gather and a TCP drain end when
// it is asked to stop. The serial port keeps Line for its whole run.
std::unique_ptr<TLinkPort> MakeTcpLinkPort(const TThreadControl& Run);
std::unique_ptr<TLinkPort> MakeSerialLinkPort(const TSerialLine& Line, const TThreadControl& Run);
