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

// The part of a request that tells what its reply must look like.
struct TSentRequest {
    uint8_t Func = 0;
    uint16_t Reg = 0;
    uint16_t Data = 0;
};

// The length of the reply's PDU (its function code and what follows, without address or CRC) that
// Sent implies, judged from the PDU's first bytes: 2 for the exception form of Sent's function,
// 2 + 2 x registers for a read (function 3 or 4) whose byte count says so, 5 for a single write
// (function 5 or 6) that echoes the request. -1 when the bytes cannot answer Sent: another
// function code, another byte count, an echo that differs, or too few bytes to tell. 0 when the
// function gives no length (one the link never asks for itself, sent by hand): any PDU under
// Sent's function code is taken.
int32_t ImpliedPduLength(const TSentRequest& Sent, std::span<const uint8_t> Pdu);

// Big-endian readers at a 1-based position P (byte P is index P - 1). Callers keep P in range.
double BytesToFloat(std::span<const uint8_t> Buf, int32_t P);
int32_t BytesToInt32(std::span<const uint8_t> Buf, int32_t P);
int32_t BytesToWord(std::span<const uint8_t> Buf, int32_t P);
