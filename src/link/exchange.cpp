#include "link/exchange.h"

#include "formatting/format_helpers.h"
#include "link/events.h"
#include "link/run_results.h"
#include "platform/number_text.h"
#include "platform/thread.h"
#include "settings/settings.h"

TLinkExchange::TLinkExchange(std::unique_ptr<TLinkPort> Port, const TThreadControl& Run,
                             TRunResults& Results, TLogLine Log, uint8_t StartDevAddr)
    : ReplyTimeout(Port->ReplyTimeoutMs()),
      FPort(std::move(Port)),
      Run(Run),
      FResults(Results),
      FLog(std::move(Log)),
      FDevAddr(StartDevAddr) {}

bool TLinkExchange::Stopping() const {
    return Run.TerminateRequested.load();
}

uint8_t TLinkExchange::DeviceAddress() {
    // The address is read before the stop test. The window asks the stop before it changes the
    // address, so an address that this read finds already changed is seen together with the stop
    // and is not taken.
    const uint8_t Current = DevAddr.load();
    if (!Stopping()) FDevAddr = Current;
    return FDevAddr;
}

void TLinkExchange::Log(const std::string& Text) {
    if (FLog) FLog(Text);
}

void TLinkExchange::SendRequest(uint8_t Addr, uint8_t Func, uint16_t Reg, uint16_t Data,
                                bool LogIt) {
    const TLinkFrame Frame = FPort->BuildFrame(Addr, Func, Reg, Data, Counter);
    if (FPort->CanWrite(10)) {
        FPort->Send(Frame);
        LastErr = FPort->LastError();
    } else {
        LastErr = -(Counter + ecNotWritableBase);
    }
    FResults.Post(evSendResult, LastErr);
    // 0 starts a run and is never used again, so a reply to the first request cannot be taken
    // for one to a request after the wrap.
    Counter = Counter == 65535 ? 1 : Counter + 1;
    if (LogIt) {
        std::string Text;
        for (int i = 0; i < Frame.Len; ++i) {
            if (i > 0) Text += ' ';
            Text += Hex2(Frame.Bytes[i]);
        }
        Log(Text);
    }
}

void TLinkExchange::ReceiveReply() {
    LastErr = FPort->Receive(RecvBuf, RecvLen, Counter, ReplyTimeout);
    FResults.Post(evRecvResult, LastErr);
}

// Whatever noise the line holds is set aside unchecked: it answers no request of this run.
void TLinkExchange::FlushLine() {
    LastErr = FPort->Flush(RecvBuf, RecvLen, Counter, ReplyTimeout);
    FResults.Post(evRecvResult, LastErr);
}

// The field readers take the bytes where a good reply puts them and check nothing else: the
// caller decides what a missing reply means.

std::string TLinkExchange::ReadZString(uint16_t P, uint16_t Count) const {
    if (int(P) + int(Count) > 512) return {};
    std::string Text;
    for (int i = P - 1; i < P - 1 + Count && RecvBuf[i] != 0; ++i) Text += char(RecvBuf[i]);
    return Text;
}

std::string TLinkExchange::ReadFixedString(uint16_t P, uint16_t Len, bool Trim) const {
    if (int(P) + int(Len) > 512) return {};
    std::string Text;
    for (int i = P - 1; i < P - 1 + Len; ++i) Text += RecvBuf[i] < 32 ? '\x01' : char(RecvBuf[i]);
    // Code 1 marks the control bytes, so trimming below 33 drops trailing padding of either kind.
    if (Trim)
        while (!Text.empty() && uint8_t(Text.back()) < 33) Text.pop_back();
    return Text;
}

namespace {

std::string HexDump(const uint8_t* Bytes, int32_t Len) {
    std::string Text;
    for (int i = 0; i < Len; ++i) Text += Hex2(Bytes[i]) + ' ';
    return Text;
}

std::string TextDump(const uint8_t* Bytes, int32_t Len) {
    std::string Text;
    for (int i = 0; i < Len; ++i) Text += Bytes[i] >= 32 && Bytes[i] <= 127 ? char(Bytes[i]) : ' ';
    return Text;
}

}  // namespace

void TLinkExchange::LogCommandReply() {
    // A rejected reply leaves RecvBuf to the last good one, yet a command sent by hand is where
    // the user looks at raw replies: the count and the dumps tell what came, the posted code says
    // why it failed.
    const std::vector<uint8_t>& Bad = FPort->Rejected();
    const uint8_t* Shown = Bad.empty() ? RecvBuf.data() : Bad.data();
    const int32_t ShownLen = Bad.empty() ? RecvLen : int32_t(Bad.size());
    Log("Received " + FormatInt(ShownLen) + "  " + ModbusExceptionText());
    Log(HexDump(Shown, ShownLen));
    RecvLen = FPort->TextDumpLen(RecvLen);
    Log(TextDump(Shown, FPort->TextDumpLen(ShownLen)));
}

std::string TLinkExchange::ModbusExceptionText() const {
    // Function code and exception code sit just before where the data of a read reply begins.
    // Only the last receive's own bytes count: a stale exception must not be named again.
    const int D = DataIndex();
    if (RecvLen < D || RecvBuf[D - 2] <= 0x7F) return {};
    switch (RecvBuf[D - 1]) {
        case 1:
            return "Error: Illegal function";
        case 2:
            return "Error: Illegal data address";
        case 3:
            return "Error: Illegal data value";
        case 4:
            return "Error: Slave device failure";
        case 5:
            return "Error: Acknowledge";
        case 6:
            return "Error: Slave device busy";
        case 8:
            return "Error: Memory parity error";
        case 10:
            return "Error: Gateway path unavailable";
        case 11:
            return "Error: Gateway target device failed to respond";
        default:
            return {};
    }
}
