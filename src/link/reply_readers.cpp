#include "formatting/format_helpers.h"
#include "link/link_port.h"
#include "link/link_thread.h"
#include "platform/number_text.h"

// The field readers take the bytes where a good reply puts them and check nothing else: the
// caller decides what a missing reply means.

std::string TLinkThread::ReadZString(uint16_t P, uint16_t Count) const {
    if (int(P) + int(Count) > 512) return {};
    std::string Text;
    for (int i = P - 1; i < P - 1 + Count && RecvBuf[i] != 0; ++i) Text += char(RecvBuf[i]);
    return Text;
}

std::string TLinkThread::ReadFixedString(uint16_t P, uint16_t Len, bool Trim) const {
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

std::string TLinkThread::ReplyToHex() const {
    return HexDump(RecvBuf.data(), RecvLen);
}

std::string TLinkThread::ReplyToText() const {
    return TextDump(RecvBuf.data(), RecvLen);
}

void TLinkThread::LogCommandReply() {
    Log("Received " + FormatInt(RecvLen) + "  " + ModbusExceptionText());
    // A rejected reply leaves RecvBuf to the last good one, yet a command sent by hand is where
    // the user looks at raw replies: the dumps show what came, the posted code says why it failed.
    const std::vector<uint8_t>& Bad = Port->Rejected();
    const uint8_t* Shown = Bad.empty() ? RecvBuf.data() : Bad.data();
    const int32_t ShownLen = Bad.empty() ? RecvLen : int32_t(Bad.size());
    Log(HexDump(Shown, ShownLen));
    RecvLen = Port->TextDumpLen(RecvLen);
    Log(TextDump(Shown, Port->TextDumpLen(ShownLen)));
}

std::string TLinkThread::ModbusExceptionText() const {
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
