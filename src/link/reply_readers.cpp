#include "formatting/format_helpers.h"
#include "link/link_port.h"
#include "link/link_thread.h"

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

std::string TLinkThread::ReplyToHex() const {
    std::string Text;
    for (int i = 0; i < RecvLen; ++i) Text += Hex2(RecvBuf[i]) + ' ';
    return Text;
}

std::string TLinkThread::ReplyToText() const {
    std::string Text;
    for (int i = 0; i < RecvLen; ++i) {
        const uint8_t B = RecvBuf[i];
        Text += B >= 32 && B <= 127 ? char(B) : ' ';
    }
    return Text;
}

std::string TLinkThread::ModbusExceptionText() const {
    // Function code and exception code sit just before where the data of a read reply begins.
    const int D = DataIndex();
    if (RecvBuf[D - 2] <= 0x7F) return {};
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
