#include "link/codec.h"

#include <algorithm>
#include <bit>
#include <cmath>

// Worked check: over the ASCII digits "123456789" the register ends at $4B37; the poll request
// 01 04 00 06 00 46 gives $F991, sent low byte first as 91 F9.
uint16_t CalcCRC16(std::span<const uint8_t> Data, int32_t Len) {
    uint16_t Crc = 0xFFFF;
    for (int32_t I = 0; I < Len; ++I) {
        Crc ^= Data[I];
        for (int Bit = 0; Bit < 8; ++Bit) Crc = (Crc & 1) ? (Crc >> 1) ^ 0xA001 : Crc >> 1;
    }
    return Crc;
}

int32_t ImpliedPduLength(const TSentRequest& Sent, std::span<const uint8_t> Pdu) {
    if (Pdu.empty()) return -1;
    if (Pdu[0] != Sent.Func) {
        const bool Exception = Sent.Func < 0x80 && Pdu[0] == (Sent.Func | 0x80);
        return Exception && Pdu.size() >= 2 ? 2 : -1;
    }
    switch (Sent.Func) {
        case 3:
        case 4: {
            // A count the byte count field cannot carry has no normal reply, only an exception.
            const uint32_t Bytes = 2u * Sent.Data;
            if (Pdu.size() < 2 || Bytes > 255 || Pdu[1] != Bytes) return -1;
            return int32_t(2 + Bytes);
        }
        case 5:
        case 6: {
            const uint8_t Echo[4] = {uint8_t(Sent.Reg >> 8), uint8_t(Sent.Reg),
                                     uint8_t(Sent.Data >> 8), uint8_t(Sent.Data)};
            if (Pdu.size() < 5 || !std::equal(Echo, Echo + 4, Pdu.begin() + 1)) return -1;
            return 5;
        }
        default:
            return 0;
    }
}

namespace {

uint32_t BigEndian32(std::span<const uint8_t> Buf, int32_t P) {
    return uint32_t{Buf[P - 1]} << 24 | uint32_t{Buf[P]} << 16 | uint32_t{Buf[P + 1]} << 8 |
           uint32_t{Buf[P + 2]};
}

// Round half to even without relying on the FPU rounding mode. A is a magnitude of at most
// 2^63; A - floor(A) is exact for every double A >= 0, so the tie test is exact too.
uint64_t RoundHalfEven(double A) {
    const double Floor = std::floor(A);
    const double Frac = A - Floor;
    const uint64_t N = static_cast<uint64_t>(Floor);
    if (Frac > 0.5 || (Frac == 0.5 && (N & 1))) return N + 1;
    return N;
}

}  // namespace

// The meter sends singles that are not decimal-exact (380.8 arrives as 380.79998779296875); the
// reading is cut back to four decimals so that displays and log files show what the meter means.
// Four decimals of the largest usable single still fit a signed 64-bit count of ten-thousandths:
// 58 51 B7 17 is the last pattern that does; beyond it, and for NaN/infinity, the marker goes out.
double BytesToFloat(std::span<const uint8_t> Buf, int32_t P) {
    const float F = std::bit_cast<float>(BigEndian32(Buf, P));
    if (!std::isfinite(F)) return UndecodableFloat;
    const double Product = static_cast<double>(F) * 10000.0;  // exact: 24 + 14 bits < 53
    constexpr double Two63 = 9223372036854775808.0;
    if (Product < -Two63 || Product >= Two63) return UndecodableFloat;
    const uint64_t Mag = RoundHalfEven(std::fabs(Product));
    // Unsigned negation keeps -2^63 representable; the result is always in int64 range.
    const int64_t N = Product < 0 ? static_cast<int64_t>(0 - Mag) : static_cast<int64_t>(Mag);
    // Scaled in extended precision, then rounded once more to double: 0.0001 is not exact, and
    // the wider product makes 380.8 come out as the double nearest 380.8.
    const long double Scaled = static_cast<long double>(static_cast<double>(N)) * 0.0001L;
    return static_cast<double>(Scaled);
}

int32_t BytesToInt32(std::span<const uint8_t> Buf, int32_t P) {
    return static_cast<int32_t>(BigEndian32(Buf, P));
}

int32_t BytesToWord(std::span<const uint8_t> Buf, int32_t P) {
    return int32_t{Buf[P - 1]} * 256 + int32_t{Buf[P]};
}
