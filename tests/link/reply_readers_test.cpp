#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/exchange.h"
#include "link/run_results.h"
#include "platform/thread.h"
#include "settings/settings.h"

namespace {

enum TFraming { OverTcp, OverRtu };

// An exchange over a port that is never opened, with Bytes in its receive buffer as a receive
// would have left them; its log lines go to Lines.
template <TFraming Framing>
struct Loaded {
    TThreadControl Run;
    TRunResults Results;
    std::vector<std::string> Lines;
    TLinkExchange Exchange;
    explicit Loaded(const std::vector<uint8_t>& Bytes, size_t At = 0)
        : Exchange(
              Framing == OverTcp ? MakeTcpLinkPort(Run) : MakeSerialLinkPort(TSerialLine{}, Run),
              Run, Results, [this](const std::string& Line) { Lines.push_back(Line); }) {
        std::copy(Bytes.begin(), Bytes.end(), Exchange.RecvBuf.begin() + At);
        Exchange.RecvLen = int32_t(Bytes.size());
    }
};

TEST(ReplyReaders, ZStringStopsAtZeroAndAtTheBound) {
    Loaded<OverTcp> L({0x41, 0x42, 0x00, 0x43});
    EXPECT_EQ(L.Exchange.ReadZString(1, 4), "AB");
    EXPECT_EQ(L.Exchange.ReadZString(1, 2), "AB");

    Loaded<OverTcp> NoZero({'a', 0x0A, 0xFF});
    EXPECT_EQ(NoZero.Exchange.ReadZString(1, 3), "a\n\xFF");

    // Position 511 + 1 byte stays inside the 512 bytes a receive can store; one more does not,
    // even though the buffer has bytes there.
    auto& B = L.Exchange.RecvBuf;
    B[510] = 'Z';
    B[511] = 'Y';
    EXPECT_EQ(L.Exchange.ReadZString(511, 1), "Z");
    EXPECT_EQ(L.Exchange.ReadZString(511, 2), "");
    EXPECT_EQ(L.Exchange.ReadZString(65535, 2), "");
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
        Loaded<OverTcp> L(C.Bytes, 20);
        EXPECT_EQ(L.Exchange.ReadFixedString(21, 16, C.Trim), C.Want);
    }
    Loaded<OverTcp> L({});
    EXPECT_EQ(L.Exchange.ReadFixedString(496, 16, false).size(), 16u);
    EXPECT_EQ(L.Exchange.ReadFixedString(497, 16, false), "");
}

// A manual command's reply in the log: its count, then hex and text dumps of RecvLen bytes; over
// RTU the text dump leaves the two CRC bytes out.
TEST(ReplyReaders, CommandReplyDumpsCoverRecvLenBytes) {
    using Lines = std::vector<std::string>;
    Loaded<OverTcp> L({0x00, 0x07, 0xFF});
    L.Exchange.LogCommandReply();
    EXPECT_EQ(L.Lines, (Lines{"Received 3  ", "00 07 FF ", "   "}));

    const std::vector<uint8_t> Mixed = {0x41, 0x42, 0x0D, 0x0A, 0x7F, 0x80, 0x31};
    Loaded<OverTcp> T(Mixed);
    T.Exchange.RecvLen = 6;
    T.Exchange.LogCommandReply();
    EXPECT_EQ(T.Lines, (Lines{"Received 6  ", "41 42 0D 0A 7F 80 ", "AB  \x7F "}));

    Loaded<OverRtu> R(Mixed);
    R.Exchange.LogCommandReply();
    EXPECT_EQ(R.Lines, (Lines{"Received 7  ", "41 42 0D 0A 7F 80 31 ", "AB  \x7F"}));

    for (int32_t Len : {0, -1, -2}) {
        SCOPED_TRACE(Len);
        Loaded<OverTcp> E(Mixed);
        E.Exchange.RecvLen = Len;
        E.Exchange.LogCommandReply();
        EXPECT_EQ(E.Lines, (Lines{"Received " + std::to_string(Len) + "  ", "", ""}));
    }
}

TEST(ReplyReaders, ExceptionTextFromWhereEachFramingPutsIt) {
    const std::vector<uint8_t> TcpHead = {0x00, 0x05, 0x00, 0x00, 0x00, 0x03, 0x01};
    auto Tcp = [&](uint8_t F, uint8_t C) {
        std::vector<uint8_t> B = TcpHead;
        B.push_back(F);
        B.push_back(C);
        return Loaded<OverTcp>(B).Exchange.ModbusExceptionText();
    };
    auto Rtu = [](uint8_t F, uint8_t C) {
        return Loaded<OverRtu>({0x01, F, C, 0x12, 0x34}).Exchange.ModbusExceptionText();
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
        Loaded<OverRtu> Old({0x01, 0x84, 0x02, 0x12, 0x34});
        Old.Exchange.RecvLen = Len;
        EXPECT_EQ(Old.Exchange.ModbusExceptionText(), "") << Len;
    }
    Loaded<OverTcp> OldTcp({0x00, 0x05, 0x00, 0x00, 0x00, 0x03, 0x01, 0x84, 0x02});
    OldTcp.Exchange.RecvLen = 8;
    EXPECT_EQ(OldTcp.Exchange.ModbusExceptionText(), "");
}

}  // namespace
