#pragma once
#include <array>
#include <cstdint>
#include <span>

// Marker for four bytes that are no usable number; it travels on as an ordinary reading.
inline constexpr double UndecodableFloat = -1E-20;

// Modbus CRC-16 over the first Len bytes (Len <= 0 gives $FFFF).
uint16_t CalcCRC16(std::span<const uint8_t> Data, int32_t Len);

// What every request carries, behind the TCP header or before the RTU checksum: the unit or
// device address, the function code, then the register and the data (a count or a value), each
// big-endian. Addr 1, Func 4, Reg 6, Data 70 gives 01 04 00 06 00 46.
inline std::array<uint8_t, 6> RequestBody(uint8_t Addr, uint8_t Func, uint16_t Reg, uint16_t Data) {
    return {Addr, Func, uint8_t(Reg >> 8), uint8_t(Reg), uint8_t(Data >> 8), uint8_t(Data)};
}

// Big-endian readers at a 1-based position P (byte P is index P - 1). Callers keep P in range.
double BytesToFloat(std::span<const uint8_t> Buf, int32_t P);
int32_t BytesToInt32(std::span<const uint8_t> Buf, int32_t P);
int32_t BytesToWord(std::span<const uint8_t> Buf, int32_t P);
