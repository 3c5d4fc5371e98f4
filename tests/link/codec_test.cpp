#include "link/codec.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> L) {
    return L;
}

TEST(CalcCRC16, KnownFrames) {
    struct Case {
        std::vector<uint8_t> Data;
        int32_t Len;
        uint16_t Expected;
    };
    const std::vector<uint8_t> Digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const Case Cases[] = {
        {{}, 0, 0xFFFF},
        {Digits, 0, 0xFFFF},
        {Digits, -1, 0xFFFF},
        {Digits, 9, 0x4B37},  // the published CRC-16/MODBUS check value
        {Bytes({0x01, 0x04, 0x00, 0x06, 0x00, 0x46}), 6, 0xF991},
        {Bytes({0x01, 0x05, 0x00, 0x00, 0xFF, 0x00}), 6, 0x3A8C},
        // Only the first Len bytes count: the trailing checksum bytes are not covered.
        {Bytes({0x01, 0x04, 0x00, 0x06, 0x00, 0x46, 0x91, 0xF9}), 6, 0xF991},
    };
    for (const auto& C : Cases) EXPECT_EQ(CalcCRC16(C.Data, C.Len), C.Expected) << "Len=" << C.Len;
}

// A frame followed by its checksum, low byte first, checks to zero: the receiver's test.
TEST(CalcCRC16, FrameWithItsChecksumGivesZero) {
    for (auto Frame :
         {Bytes({0x01, 0x04, 0x00, 0x06, 0x00, 0x46}), Bytes({0x01, 0x05, 0x00, 0x00, 0xFF, 0x00}),
          Bytes({0xF7, 0x03, 0x13, 0x89, 0x00, 0x0A})}) {
        const uint16_t Crc = CalcCRC16(Frame, static_cast<int32_t>(Frame.size()));
        Frame.push_back(static_cast<uint8_t>(Crc & 0xFF));
        Frame.push_back(static_cast<uint8_t>(Crc >> 8));
        EXPECT_EQ(CalcCRC16(Frame, static_cast<int32_t>(Frame.size())), 0);
    }
}

// The value sits at position 3 behind two bytes that would spoil it if the 1-based position
// were taken as an index, and before one that would spoil it if a byte too many were read.
std::array<uint8_t, 7> AtPositionThree(std::array<uint8_t, 4> B) {
    return {0xAA, 0x55, B[0], B[1], B[2], B[3], 0x77};
}

TEST(BytesToFloat, KeepsFourDecimalsHalfToEven) {
    struct Case {
        std::array<uint8_t, 4> B;
        double Expected;
    };
    const Case Cases[] = {
        {{0x42, 0xC8, 0x00, 0x00}, 100.0},
        {{0x3F, 0x9E, 0x04, 0x19}, 1.2345},
        {{0x43, 0xBE, 0x66, 0x66}, 380.8},   // sent as 380.79998779296875
        {{0x3D, 0x00, 0x00, 0x00}, 0.0312},  // 0.03125: tie, to even
        {{0xBD, 0x00, 0x00, 0x00}, -0.0312},
        {{0x3D, 0xC0, 0x00, 0x00}, 0.0938},  // 0.09375: tie, to even
        {{0xBD, 0xC0, 0x00, 0x00}, -0.0938},
        {{0x3F, 0x80, 0x00, 0x00}, 1.0},
        {{0x00, 0x00, 0x00, 0x00}, 0.0},
        {{0x80, 0x00, 0x00, 0x00}, 0.0},  // negative zero comes out plain
        {{0x00, 0x00, 0x00, 0x01}, 0.0},  // smallest subnormal
        {{0xB7, 0x27, 0xC5, 0xAC}, 0.0},  // -0.00001 rounds to zero, without a sign
        {{0x58, 0x51, 0xB7, 0x17}, 922337180385280.0},
    };
    for (const auto& C : Cases) {
        const auto Buf = AtPositionThree(C.B);
        const double R = BytesToFloat(Buf, 3);
        EXPECT_EQ(std::bit_cast<uint64_t>(R), std::bit_cast<uint64_t>(C.Expected))
            << std::hex << int(C.B[0]) << " " << int(C.B[1]) << " " << int(C.B[2]) << " "
            << int(C.B[3]) << ": got " << R << ", want " << C.Expected;
    }
}

TEST(BytesToFloat, UnusablePatternsGiveTheMarker) {
    const std::array<uint8_t, 4> Patterns[] = {
        {0x7F, 0xC0, 0x00, 0x00},  // quiet NaN
        {0xFF, 0xFF, 0xFF, 0xFF},  // NaN with the sign set
        {0x7F, 0x80, 0x00, 0x01},  // signalling NaN
        {0x7F, 0x80, 0x00, 0x00},  // +infinity
        {0xFF, 0x80, 0x00, 0x00},  // -infinity
        {0x58, 0x51, 0xB7, 0x18},  // ten-thousandfold reaches 2^63
        {0xD8, 0x51, 0xB7, 0x18},  // and below -2^63
        {0x7F, 0x7F, 0xFF, 0xFF},  // largest single
    };
    for (const auto& B : Patterns) {
        const auto Buf = AtPositionThree(B);
        EXPECT_EQ(BytesToFloat(Buf, 3), UndecodableFloat)
            << std::hex << int(B[0]) << " " << int(B[1]) << " " << int(B[2]) << " " << int(B[3]);
    }
    EXPECT_EQ(UndecodableFloat, -1E-20);
}

TEST(BytesToInt32AndWord, BigEndianAtOneBasedPosition) {
    struct Case {
        std::array<uint8_t, 4> B;
        int32_t Int32;
        int32_t Word;  // of the first two bytes
    };
    const Case Cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFE}, -2, 65535},       {{0x80, 0x00, 0x00, 0x00}, INT32_MIN, 0x8000},
        {{0x00, 0x00, 0x01, 0x00}, 256, 0},          {{0x7F, 0xFF, 0xFF, 0xFF}, INT32_MAX, 0x7FFF},
        {{0x01, 0xF6, 0x00, 0x00}, 0x01F60000, 502}, {{0x12, 0x34, 0x56, 0x78}, 0x12345678, 0x1234},
    };
    for (const auto& C : Cases) {
        const auto Buf = AtPositionThree(C.B);
        EXPECT_EQ(BytesToInt32(Buf, 3), C.Int32);
        EXPECT_EQ(BytesToWord(Buf, 3), C.Word);
    }
    // The last word of a buffer is readable without touching anything behind it.
    const std::array<uint8_t, 3> Tail = {0x00, 0xFF, 0xFF};
    EXPECT_EQ(BytesToWord(Tail, 2), 65535);
}

}  // namespace
