#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/link_probe.h"

namespace {

template <class TLink>
struct Loaded {
    TLinkProbe<TLink> Probe;
    explicit Loaded(const std::vector<uint8_t>& Bytes, size_t At = 0) {
        Probe.MakePort();
        std::copy(Bytes.begin(), Bytes.end(), Probe.RecvBuf.begin() + At);
        Probe.RecvLen = int32_t(Bytes.size());
    }
};

TEST(ReplyReaders, ZStringStopsAtZeroAndAtTheBound) {
    Loaded<TClntTcpTh> L({0x41, 0x42, 0x00, 0x43});
    EXPECT_EQ(L.Probe.ReadZString(1, 4), "AB");
    EXPECT_EQ(L.Probe.ReadZString(1, 2), "AB");

    Loaded<TClntTcpTh> NoZero({'a', 0x0A, 0xFF});
    EXPECT_EQ(NoZero.Probe.ReadZString(1, 3), "a\n\xFF");

    // Position 511 + 1 byte stays inside the 512 bytes a receive can store; one more does not,
    // even though the buffer has bytes there.
    auto& B = L.Probe.RecvBuf;
    B[510] = 'Z';
    B[511] = 'Y';
    EXPECT_EQ(L.Probe.ReadZString(511, 1), "Z");
    EXPECT_EQ(L.Probe.ReadZString(511, 2), "");
    EXPECT_EQ(L.Probe.ReadZString(65535, 2), "");
}

TEST(ReplyReaders, FixedStringMarksControlBytesAndTrimsTheEnd) {
    struct Case {
        std::vector<uint8_t> Bytes;
        bool Trim;
        std::string Want;
    };
    const std::string Ones(12, '\x01');
    const Case Cases[] = {
        {{0x41, 0x42, 0x43, 0x44}, true, "ABCD"},
        {{0x20, 0x41, 0x20, 0x20}, true, " A"},
        {{0x41, 0x00, 0x42, 0x20, 0x20},
         true,
         "A\x01"
         "B"},
        {{}, true, ""},
        {{0x41, 0x42, 0x43, 0x44}, false, "ABCD" + Ones},
    };
    for (const Case& C : Cases) {
        Loaded<TClntTcpTh> L(C.Bytes, 20);
        EXPECT_EQ(L.Probe.ReadFixedString(21, 16, C.Trim), C.Want);
    }
    Loaded<TClntTcpTh> L({});
    EXPECT_EQ(L.Probe.ReadFixedString(496, 16, false).size(), 16u);
    EXPECT_EQ(L.Probe.ReadFixedString(497, 16, false), "");
}

TEST(ReplyReaders, DumpsCoverRecvLenBytes) {
    Loaded<TClntTcpTh> L({0x00, 0x07, 0xFF});
    EXPECT_EQ(L.Probe.ReplyToHex(), "00 07 FF ");

    Loaded<TClntTcpTh> T({0x41, 0x42, 0x0D, 0x0A, 0x7F, 0x80, 0x31});
    T.Probe.RecvLen = 6;
    EXPECT_EQ(T.Probe.ReplyToText(), "AB  \x7F ");

    for (int32_t Len : {0, -1, -2}) {
        T.Probe.RecvLen = Len;
        EXPECT_EQ(T.Probe.ReplyToHex(), "");
        EXPECT_EQ(T.Probe.ReplyToText(), "");
    }
}

TEST(ReplyReaders, ExceptionTextFromWhereEachFramingPutsIt) {
    const std::vector<uint8_t> TcpHead = {0x00, 0x05, 0x00, 0x00, 0x00, 0x03, 0x01};
    auto Tcp = [&](uint8_t F, uint8_t C) {
        std::vector<uint8_t> B = TcpHead;
        B.push_back(F);
        B.push_back(C);
        return Loaded<TClntTcpTh>(B).Probe.ModbusExceptionText();
    };
    auto Rtu = [](uint8_t F, uint8_t C) {
        return Loaded<TSerialTh>({0x01, F, C, 0x12, 0x34}).Probe.ModbusExceptionText();
    };
    struct Case {
        uint8_t Function, Code;
        const char* Want;
    };
    const Case Cases[] = {
        {0x84, 1, "Error: Illegal function"},
        {0x84, 2, "Error: Illegal data address"},
        {0x85, 3, "Error: Illegal data value"},
        {0x81, 4, "Error: Slave device failure"},
        {0x84, 5, "Error: Acknowledge"},
        {0x84, 6, "Error: Slave device busy"},
        {0x84, 8, "Error: Memory parity error"},
        {0xFF, 10, "Error: Gateway path unavailable"},
        {0x80, 11, "Error: Gateway target device failed to respond"},
        {0x84, 0, ""},
        {0x84, 7, ""},
        {0x84, 9, ""},
        {0x84, 12, ""},
        {0x84, 255, ""},
        {0x04, 2, ""},  // a read reply: the byte count is no exception code
        {0x7F, 2, ""},
    };
    for (const Case& C : Cases) {
        EXPECT_EQ(Tcp(C.Function, C.Code), C.Want) << int(C.Function) << " " << int(C.Code);
        EXPECT_EQ(Rtu(C.Function, C.Code), C.Want) << int(C.Function) << " " << int(C.Code);
    }

    // An earlier exception left in the buffer is not named again for a receive whose own bytes
    // end before the exception code.
    for (int32_t Len : {-1, 0, 2}) {
        Loaded<TSerialTh> Old({0x01, 0x84, 0x02, 0x12, 0x34});
        Old.Probe.RecvLen = Len;
        EXPECT_EQ(Old.Probe.ModbusExceptionText(), "") << Len;
    }
    Loaded<TClntTcpTh> OldTcp({0x00, 0x05, 0x00, 0x00, 0x00, 0x03, 0x01, 0x84, 0x02});
    OldTcp.Probe.RecvLen = 8;
    EXPECT_EQ(OldTcp.Probe.ModbusExceptionText(), "");
}

}  // namespace
