#pragma once
#include <cstdint>
#include <span>

// Marker for four bytes that are no usable number; it travels on as an ordinary reading.
inline constexpr double UndecodableFloat = -1E-20;

// Modbus CRC-16 over the first Len bytes (Len <= 0 gives $FFFF).
uint16_t CalcCRC16(std::span<const uint8_t> Data, int32_t Len);

// Big-endian readers at a 1-based position P (byte P is index P - 1). Callers keep P in range.
double BytesToFloat(std::span<const uint8_t> Buf, int32_t P);
int32_t BytesToInt32(std::span<const uint8_t> Buf, int32_t P);
int32_t BytesToWord(std::span<const uint8_t> Buf, int32_t P);
