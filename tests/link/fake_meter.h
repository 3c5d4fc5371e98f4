#pragma once
// A meter for link tests: a Modbus TCP server on 127.0.0.1 (ephemeral port) or a Modbus RTU
// responder on the master side of a pseudo-terminal, each serving from its own thread. Both answer
// from a register image (input registers for function 4, coils for function 5), keep a log of the
// requests they got, and let a hook reshape each answer: late, in pieces, an exception, a broken
// frame, another transaction id or device address, a trickle of bytes after it, or none at all.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using TFakeClock = std::chrono::steady_clock;

struct TFakeRequest {
    int Index = 0;  // 0-based, in order of arrival over all connections
    TFakeClock::time_point At;
    std::vector<uint8_t> Frame;  // as received: 12 bytes over TCP, 8 over RTU
    uint16_t TransId = 0;        // TCP only
    uint8_t Unit = 0;
    uint8_t Function = 0;
    uint16_t Register = 0;
    uint16_t Data = 0;
    bool CrcOk = true;  // RTU only; a request with a wrong CRC is logged and not answered
};

// One answer as it goes on the wire. The meter fills it from its image; a hook may change it.
struct TFakeReply {
    std::vector<uint8_t> Bytes;          // empty: no answer
    std::chrono::milliseconds Delay{0};  // before the first byte
    std::vector<size_t> Pieces;          // sizes of the leading pieces; the rest goes as one
    std::chrono::milliseconds Gap{0};    // before each piece after the first
    bool Close = false;                  // TCP: close the connection after the bytes
    bool Reset = false;                  // TCP: with Close, reset the connection instead
    // TCP: after the bytes, frames under transaction ids the link never sent, without a pause,
    // for this long; requests that come meanwhile are answered after it.
    std::chrono::milliseconds Flood{0};
    // TCP: after the bytes, one byte (never a CR LF) every TrickleEvery, for this long; requests
    // that come meanwhile are answered after it.
    std::chrono::milliseconds Trickle{0};
    std::chrono::milliseconds TrickleEvery{40};
};

using TReplyHook = std::function<void(const TFakeRequest&, TFakeReply&)>;

// Whole frames around a PDU (function code and data).
// A frame under another transaction id than TransId, as the flood sends it.
std::vector<uint8_t> ForeignTcpFrame(uint16_t TransId);
std::vector<uint8_t> TcpFrame(uint16_t TransId, uint8_t Unit, const std::vector<uint8_t>& Pdu);
std::vector<uint8_t> RtuFrame(uint8_t Unit, const std::vector<uint8_t>& Pdu);
std::vector<uint8_t> ExceptionPdu(uint8_t Function, uint8_t Code);

class TFakeMeter {
  public:
    virtual ~TFakeMeter();

    void SetInputRegister(uint16_t Address, uint16_t Value);
    // Bytes into consecutive input registers from First, high byte first; an odd tail is
    // padded with a zero byte.
    void SetInputBytes(uint16_t First, std::span<const uint8_t> Bytes);
    void SetInputText(uint16_t First, std::string_view Text);
    // A big-endian IEEE single in two registers.
    void SetInputFloat(uint16_t First, float Value);
    bool Coil(uint16_t Address) const;

    // Runs in the meter's thread for every request that is answered. Set it before the link
    // starts, or when no request is on its way.
    void SetHook(TReplyHook Hook);

    std::vector<TFakeRequest> Requests() const;
    size_t RequestCount() const;
    // Answers whose last byte has been written, late ones included.
    size_t DeliveredCount() const { return Delivered.load(); }

  protected:
    enum class TFraming { Tcp, Rtu };
    // The serving threads start inside the derived constructors, so the framing is a value
    // fixed here rather than a virtual call that could meet a half-built or half-gone object.
    explicit TFakeMeter(TFraming Framing);
    // Logs the request and returns its answer; no bytes when none is due.
    TFakeReply Serve(TFakeRequest Request);
    // Sleeps up to Ms; true when the meter is being stopped.
    bool StopWait(std::chrono::milliseconds Ms) const;
    // Sends an answer through Write, honouring its delay and pieces; false when stopped or the
    // write failed.
    bool Deliver(const TFakeReply& Reply, const std::function<bool(const uint8_t*, size_t)>& Write);
    void Stop();
    // Runs Fn in a thread of the meter; false once the meter is stopping.
    bool Spawn(std::function<void()> Fn);

    int StopPipe[2] = {-1, -1};

  private:
    std::vector<uint8_t> DefaultPdu(const TFakeRequest& R);

    const TFraming Framing;
    mutable std::mutex Mutex;
    std::map<uint16_t, uint16_t> InputRegisters;
    std::map<uint16_t, bool> Coils;
    TReplyHook Hook;
    std::vector<TFakeRequest> Log;
    std::vector<std::thread> Threads;
    bool Stopped = false;
    std::atomic<size_t> Delivered{0};
};

class TFakeTcpMeter : public TFakeMeter {
  public:
    TFakeTcpMeter();  // listening on 127.0.0.1 at once
    ~TFakeTcpMeter() override;
    std::string Host() const { return "127.0.0.1"; }
    std::string Port() const { return std::to_string(FPort); }

  private:
    void AcceptLoop();
    void ServeConnection(int Fd);
    // Sends foreign frames on Fd until For has passed; false when stopped or the peer went.
    bool Flood(int Fd, uint16_t TransId, std::chrono::milliseconds For);
    // Sends one byte every Every until For has passed; false when stopped or the peer went.
    bool Trickle(int Fd, std::chrono::milliseconds Every, std::chrono::milliseconds For);
    int Listener = -1;
    int FPort = 0;
};

class TFakeRtuMeter : public TFakeMeter {
  public:
    TFakeRtuMeter();  // the pseudo-terminal pair is open at once
    ~TFakeRtuMeter() override;
    // The device name the link opens.
    const std::string& Device() const { return SlaveName; }
    // Puts bytes on the line unasked (noise, a late answer).
    void Write(std::span<const uint8_t> Bytes);

  private:
    void ReadLoop();
    int Master = -1;
    int Slave = -1;  // held open so that the master never sees a hang-up between link runs
    std::string SlaveName;
};
