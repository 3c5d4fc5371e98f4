// Modbus RTU side of the link: CRC-closed requests on a serial line, replies gathered until the
// line falls silent.
#include <algorithm>
#include <chrono>

#include "link/codec.h"
#include "link/link_port.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "platform/thread.h"
#include "settings/settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// A line that never falls silent (a device that talks on and on) must not hold the run forever;
// no Modbus RTU frame comes near this.
constexpr size_t MaxGather = 4096;
// Device address, function code and CRC: the least that can carry a checksum over anything.
constexpr size_t MinReply = 4;
// The longest frame Modbus RTU allows.
constexpr int64_t MaxFrame = 256;

// How long Bytes take on the line at Baud, at 11 bits a character.
int32_t LineMs(int64_t Bytes, int32_t Baud) {
    return int32_t(Bytes * 11 * 1000 / std::max(Baud, 1));
}

class TSerialLinkPort final : public TLinkPort {
  public:
    TSerialLinkPort(const TSerialLine& Line, const TThreadControl& Run)
        : Run(Run),
          Line(Line),
          ReplyTimeout(Line.Baud > 9000 ? 500 : 2000),
          LongestFrameMs(LineMs(MaxFrame, Line.Baud)),
          StoredBytesMs(LineMs(MaxStored, Line.Baud)) {}

    bool IsSerial() const override { return true; }

    void Open() override { Ser.Connect(Line.Port); }
    void Configure() override {
        Ser.Config(Line.Baud, Line.DataBits, Line.Parity, Line.StopBits, false, false);
        TThread::Sleep(200);
    }
    void Connect(const std::string&, const std::string&) override {}
    int LastError() const override { return Ser.LastError(); }

    int32_t ReplyTimeoutMs() const override { return ReplyTimeout; }

    TLinkFrame BuildFrame(uint8_t Addr, uint8_t Func, uint16_t Reg, uint16_t Data,
                          uint16_t) override {
        Withheld = false;
        SentAddr = Addr;
        Sent = {Func, Reg, Data};
        TLinkFrame F;
        const auto Body = RequestBody(Addr, Func, Reg, Data);
        std::copy(Body.begin(), Body.end(), F.Bytes.begin());
        const uint16_t Crc = CalcCRC16(F.Bytes, 6);
        F.Bytes[6] = uint8_t(Crc);
        F.Bytes[7] = uint8_t(Crc >> 8);
        F.Len = 8;
        return F;
    }
    // A request after a failed exchange waits for the line to be clear of the failed request's
    // late reply; a run stopped meanwhile sends it no more.
    bool CanWrite(int TimeoutMs) override {
        if (!SitOutHold()) {
            Withheld = true;
            return false;
        }
        return Ser.CanWrite(TimeoutMs);
    }
    // RTU has no transaction id: a reply that came after its request gave up waiting, or noise,
    // would be gathered as the start of this request's reply. What waits now answers no request
    // still open, so it goes before the request does.
    void Send(const TLinkFrame& Frame) override {
        if (Ser.WaitingData() > 0) Ser.RecvPacket(0);
        Ser.SendBuffer(Frame.Bytes.data(), Frame.Len);
    }

    int32_t Receive(TRecvBuf& RecvBuf, int32_t& RecvLen, uint16_t Counter,
                    int32_t TimeoutMs) override {
        // A request that never went out has no reply to wait for.
        if (Withheld) {
            FRejected.clear();
            RecvLen = 0;
            return -(Counter + ecNoReplyBase);
        }
        const int32_t Result = Take(RecvBuf, RecvLen, Counter, TimeoutMs, true);
        // RTU has no transaction id: a reply of the same shape as the next request's (the
        // measurement read and the ZMT3 block read both bring 140 bytes) would pass every check
        // of that request. After a failure the line is held for one more reply wait, and what
        // comes meanwhile is dropped: it can only be the failed request's late reply.
        if (RecvLen == 0) HoldUntil = GetTickCount64() + TimeoutMs;
        return Result;
    }
    int32_t Flush(TRecvBuf& RecvBuf, int32_t& RecvLen, uint16_t Counter,
                  int32_t TimeoutMs) override {
        return Take(RecvBuf, RecvLen, Counter, TimeoutMs, false);
    }

    // What waits now, or the first bytes within 50 ms.
    void Drain() override { Ser.RecvPacket(50); }

    int DataIndex() const override { return 3; }
    uint8_t PollUnit(uint8_t DevAddr) const override { return DevAddr; }
    int32_t TextDumpLen(int32_t RecvLen) const override { return RecvLen - 2; }

  private:
    // Waits out the hold after a failed exchange, dropping what comes; a late reply still coming
    // in as the hold ends goes too. False when a stop request came first: the stop ends the hold
    // at once, and the request must not go out on a line that may still carry a late reply.
    bool SitOutHold();
    bool Gather(std::string& Gathered, int32_t TimeoutMs);
    // A gather stored as it came, or (Check) only when it holds a frame whose CRC is right, that
    // comes from the device asked and that answers the request just sent.
    int32_t Take(TRecvBuf& RecvBuf, int32_t& RecvLen, uint16_t Counter, int32_t TimeoutMs,
                 bool Check);

    const TThreadControl& Run;
    const TSerialLine Line;
    const int32_t ReplyTimeout;
    // How long the longest frame, and the most that is stored, take on the line.
    const int32_t LongestFrameMs;
    const int32_t StoredBytesMs;
    TBlockSerial Ser;
    // Device address of the request just sent; 0, a broadcast, expects no reply from anyone.
    uint8_t SentAddr = 0;
    TSentRequest Sent;
    // Tick until which the line is held after a failed exchange; 0 when it is not.
    int64_t HoldUntil = 0;
    // The request just built was not sent: the hold was ended by a stop request.
    bool Withheld = false;
};

bool TSerialLinkPort::SitOutHold() {
    if (HoldUntil == 0) return true;
    WaitUntilWoken(HoldUntil, [this] { return Run.TerminateRequested.load(); });
    if (Run.TerminateRequested.load()) return false;
    // The line counts as clear once 50 ms pass without a byte. A line that never falls silent
    // is left after the longest frame; the gather of the next reply copes with it.
    const auto Limit = Clock::now() + std::chrono::milliseconds(LongestFrameMs);
    while (Ser.WaitingData() > 0 && Clock::now() < Limit) {
        Ser.RecvPacket(0);
        Ser.CanRead(50);
        if (Run.TerminateRequested.load()) return false;
    }
    HoldUntil = 0;
    return true;
}

// RTU has no length field on the wire: a reply is complete when the line stays silent for 50 ms
// after its last bytes. A line that never falls silent is cut after MaxGather bytes, or once the
// reply wait and the time of the most that is stored have passed, whichever comes first. A stop
// request cuts the gather only once it has run longer than the reply wait and the longest frame
// at the line's speed: a reply in flight is taken whole, as the stopped turn finishes its
// requests. False when nothing became readable within TimeoutMs.
bool TSerialLinkPort::Gather(std::string& Gathered, int32_t TimeoutMs) {
    if (!Ser.CanRead(TimeoutMs)) return false;
    const auto PastWait = Clock::now() + std::chrono::milliseconds(TimeoutMs);
    const auto StopFrom = PastWait + std::chrono::milliseconds(LongestFrameMs);
    const auto Limit = PastWait + std::chrono::milliseconds(StoredBytesMs);
    // At least one pass, so that a stop request does not lose a reply that has already come.
    while (Ser.WaitingData() > 0) {
        Gathered += Ser.RecvPacket(50);
        TThread::Sleep(50);
        const auto Now = Clock::now();
        if (Gathered.size() >= MaxGather || Now >= Limit) break;
        if (Run.TerminateRequested.load() && Now >= StopFrom) break;
    }
    return true;
}

int32_t TSerialLinkPort::Take(TRecvBuf& RecvBuf, int32_t& RecvLen, uint16_t Counter,
                              int32_t TimeoutMs, bool Check) {
    FRejected.clear();
    std::string Gathered;
    if (!Gather(Gathered, TimeoutMs)) {
        RecvLen = 0;
        return ecRtuNotReadable;
    }
    const int32_t Err = Ser.LastError();
    if (Gathered.empty()) {
        RecvLen = 0;
        return -(Counter + ecNoReplyBase);
    }
    const size_t N = Gathered.size();
    const auto* Bytes = reinterpret_cast<const uint8_t*>(Gathered.data());
    size_t Len = N;
    if (Check) {
        // The frame's length follows from the request it answers; bytes after it are no part of
        // it. A function whose length the request does not give takes the whole gather.
        const int32_t Pdu = N < MinReply ? -1 : ImpliedPduLength(Sent, {Bytes + 1, N - 1});
        const size_t Implied = Pdu < 0 ? 0 : Pdu == 0 ? N : 3 + size_t(Pdu);
        const auto CrcHolds = [&] {
            const uint16_t Crc = CalcCRC16({Bytes, Implied}, int32_t(Implied - 2));
            return Bytes[Implied - 2] == uint8_t(Crc) && Bytes[Implied - 1] == uint8_t(Crc >> 8);
        };
        // Another device's reply passes its own checksum, but its values are not this meter's.
        const bool OtherDevice = SentAddr != 0 && Bytes[0] != SentAddr;
        if (Implied < MinReply || N < Implied || OtherDevice || !CrcHolds()) {
            Reject(Bytes, N);
            RecvLen = 0;
            return -(Counter + ecBadReplyBase);
        }
        Len = Implied;
    }
    RecvLen = int32_t(std::min<size_t>(Len, MaxStored));
    std::copy_n(Bytes, RecvLen, RecvBuf.begin());
    return Err;
}

}  // namespace

std::unique_ptr<TLinkPort> MakeSerialLinkPort(const TSerialLine& Line, const TThreadControl& Run) {
    return std::make_unique<TSerialLinkPort>(Line, Run);
}
