#pragma once
// One fuzz input played against a real receive: the TCP link's Receive over a loopback
// connection, or the RTU link's gather on a pseudo-terminal, with the input as what the meter
// sends. Shared by the fuzzers and by the core tests that replay their corpora.
#include <cstdint>
#include <span>
#include <string>

// Both return what went wrong (a hang past the wait, a write past what a receive may store, a
// result that breaks the receive's promises), or an empty text.
//
// TCP input: byte 0 holds flags (bit 0: the peer stays connected and silent after its bytes,
// bit 1: it resets the connection instead of closing it), bytes 1-2 the transaction id of the
// request; the rest is the byte stream.
std::string PlayTcpReceive(std::span<const uint8_t> Input);
// RTU input: byte 0 holds flags (bit 0: the bytes come in two parts, split where byte 1 says and
// apart by byte 2 in tens of ms (0-70), bit 1: a stop request is pending, bit 2: the flush before
// identification instead of a receive); the rest goes on the line. The receive answers a request
// to device 1.
std::string PlayRtuReceive(std::span<const uint8_t> Input);
