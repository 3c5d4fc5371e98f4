// Modbus RTU side of the link: CRC-closed requests on a serial line, replies gathered until the
// line falls silent.
#include <algorithm>

#include "link/codec.h"
#include "link/link_port.h"
#include "link/link_thread.h"
#include "platform/number_text.h"
#include "platform/serial_port.h"
#include "platform/thread.h"
#include "settings/settings.h"

namespace {

// A line that never falls silent (a device that talks on and on) must not hold the run forever;
// no Modbus RTU frame comes near this.
constexpr size_t MaxGather = 4096;
// Device address, function code and CRC: the least that can carry a checksum over anything.
constexpr size_t MinReply = 4;

std::string StopBitsText(int32_t StopBits) {
    switch (StopBits) {
        case 0:
            return "1";
        case 1:
            return "1.5";
        case 2:
            return "2";
        default:
            return FormatInt(StopBits);
    }
}

class TSerialLinkPort final : public TLinkPort {
  public:
    explicit TSerialLinkPort(const TThread& Owner)
        : Owner(Owner),
          ReplyTimeout(SerialBaud > 9000 ? 500 : 2000),
          StopText(StopBitsText(SerialStopBits)) {}

    bool IsSerial() const override { return true; }

    void Open() override { Ser.Connect(SerialPort); }
    void Configure() override {
        Ser.Config(SerialBaud, SerialDataBits, SerialParity, SerialStopBits, false, false);
        TThread::Sleep(200);
    }
    void Connect(const std::string&, const std::string&) override {}
    int LastError() const override { return Ser.LastError(); }

    std::string StartText() const override { return "RTU Start..."; }
    std::string ConnectText(const std::string&, const std::string&) const override {
        return "Connected... " + Ser.Device() + " " + FormatInt(SerialBaud) + " " +
               FormatInt(SerialDataBits) + SerialParity + StopText + " Dev " +
               FormatInt(DevAddr.load());
    }
    std::string EndText() const override { return "Ending ModbusRTU..."; }

    int32_t ReplyTimeoutMs() const override { return ReplyTimeout; }
    bool FlushBeforeIdentify() const override { return true; }

    TLinkFrame BuildFrame(uint8_t Addr, uint8_t Func, uint16_t Reg, uint16_t Data,
                          uint16_t) override {
        TLinkFrame F;
        F.Bytes = {Addr, Func, uint8_t(Reg >> 8), uint8_t(Reg), uint8_t(Data >> 8), uint8_t(Data)};
        const uint16_t Crc = CalcCRC16(F.Bytes, 6);
        F.Bytes[6] = uint8_t(Crc);
        F.Bytes[7] = uint8_t(Crc >> 8);
        F.Len = 8;
        return F;
    }
    bool CanWrite(int TimeoutMs) override { return Ser.CanWrite(TimeoutMs); }
    void Send(const TLinkFrame& Frame) override { Ser.SendBuffer(Frame.Bytes.data(), Frame.Len); }

    int32_t Receive(TRecvBuf& RecvBuf, int32_t& RecvLen, uint16_t Counter,
                    int32_t TimeoutMs) override;

    // What waits now, or the first bytes within 50 ms.
    void Drain() override { Ser.RecvPacket(50); }

    int DataIndex() const override { return 3; }
    uint8_t PollUnit() const override { return DevAddr.load(); }
    int PollPeriodMs() const override { return 600; }
    int32_t TextDumpLen(int32_t RecvLen) const override { return RecvLen - 2; }

  private:
    const TThread& Owner;
    const int32_t ReplyTimeout;
    const std::string StopText;
    TBlockSerial Ser;
};

// RTU has no length field: a reply is complete when the line stays silent for 50 ms after its
// last bytes. Only a reply whose CRC holds is stored.
int32_t TSerialLinkPort::Receive(TRecvBuf& RecvBuf, int32_t& RecvLen, uint16_t Counter,
                                 int32_t TimeoutMs) {
    if (!Ser.CanRead(TimeoutMs)) {
        RecvLen = 0;
        return ecRtuNotReadable;
    }
    std::string Gathered;
    // At least one pass, so that a stop request does not lose a reply that has already come.
    while (Ser.WaitingData() > 0) {
        Gathered += Ser.RecvPacket(50);
        TThread::Sleep(50);
        if (Gathered.size() >= MaxGather || Owner.Terminated()) break;
    }
    const int32_t Err = Ser.LastError();
    if (Gathered.empty()) {
        RecvLen = 0;
        return -(Counter + ecNoReplyBase);
    }
    const size_t N = Gathered.size();
    const auto* Bytes = reinterpret_cast<const uint8_t*>(Gathered.data());
    const auto CrcHolds = [&] {
        const uint16_t Crc = CalcCRC16({Bytes, N}, int32_t(N - 2));
        return Bytes[N - 2] == uint8_t(Crc) && Bytes[N - 1] == uint8_t(Crc >> 8);
    };
    if (N < MinReply || !CrcHolds()) {
        RecvLen = 0;
        return -(Counter + ecBadReplyBase);
    }
    RecvLen = int32_t(std::min<size_t>(N, MaxStored));
    std::copy_n(Bytes, RecvLen, RecvBuf.begin());
    return Err;
}

}  // namespace

std::unique_ptr<TLinkPort> MakeSerialLinkPort(const TThread& Owner) {
    return std::make_unique<TSerialLinkPort>(Owner);
}
