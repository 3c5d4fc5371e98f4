/*
 * Tests the functions that turn stored meter replies and type strings into window texts. These
 * include relay button captions, module kinds and tab states, and the clock, I/O, temperature and
 * network labels. TcpBlock builds a reply by placing data bytes behind a 9-byte header, and
 * RtuFromTcp moves the same bytes 6 places toward the start. Each reply is checked in both
 * layouts, and the rtu flag tells the text functions which offset to use. Both layouts must give
 * identical text.
 */
#include "window/module_texts.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace {

// A stored TCP reply with the given data bytes (d, value) behind its 9-byte header.
TRawBlock TcpBlock(std::initializer_list<std::pair<int, uint8_t>> Data) {
    // Zero-filled, so every data byte not given reads as 0.
    TRawBlock b{};
    b[7] = 4;  // function code: only the data bytes matter to the texts
    // Data index d lands at offset 9 + d. Nothing checks the bounds, so d must keep 9 + d inside
    // the block.
    for (const auto& [d, v] : Data) b[static_cast<size_t>(9 + d)] = v;
    return b;
}

// The same reply as RTU stores it: its header is 6 bytes shorter.
TRawBlock RtuFromTcp(const TRawBlock& Tcp) {
    TRawBlock b{};
    // Byte i + 6 moves to i until the source would pass the end. The last 6 bytes stay 0.
    for (size_t i = 0; i + 6 < b.size(); ++i) b[i] = Tcp[i + 6];
    return b;
}

TEST(ModuleTexts, RelayButtons) {
    struct Case {
        int32_t Bits;
        const char* Do1;
        uint16_t Tag1;
        const char* Do2;
        uint16_t Tag2;
    };
    // Only bits 0 and 1 count, bit 0 for DO1 and bit 1 for DO2. So 4 leaves both off and 0x102
    // turns on DO2 only. Each tag is the opposite of the shown state, which is the state a click
    // would write.
    constexpr Case cases[] = {
        {3, "DO&1 ON", CoilOff, "DO&2 ON", CoilOff},
        {0, "do&1 off", CoilOn, "do&2 off", CoilOn},
        {4, "do&1 off", CoilOn, "do&2 off", CoilOn},
        {1, "DO&1 ON", CoilOff, "do&2 off", CoilOn},
        {0x102, "do&1 off", CoilOn, "DO&2 ON", CoilOff},
    };
    for (const Case& c : cases) {
        const TRelayButtons r = RelayButtonStates(c.Bits);
        EXPECT_EQ(r.DO1.Caption, c.Do1) << c.Bits;
        EXPECT_EQ(r.DO1.Tag, c.Tag1) << c.Bits;
        EXPECT_EQ(r.DO2.Caption, c.Do2) << c.Bits;
        EXPECT_EQ(r.DO2.Tag, c.Tag2) << c.Bits;
    }
}

TEST(ModuleTexts, ModuleKinds) {
    struct Case {
        const char* Type;
        bool Temperature, Clock, Network;
    };
    // A kind is matched case-sensitively anywhere in the type, so a leading abc is harmless and
    // lower case fails. One type can hold two kinds. QX1 without a dot matches nothing, and QX12
    // counts as network but not as clock.
    constexpr Case cases[] = {
        {"QX4.0100", true, false, false}, {"abcQX4", true, false, false},
        {"QX1.0200", false, true, false}, {"QX12.0300", false, false, true},
        {"QX1", false, false, false},     {"qx4.0100", false, false, false},
        {"", false, false, false},        {"QX4 QX1.", true, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HasModuleKind(c.Type, mkTemperature), c.Temperature) << c.Type;
        EXPECT_EQ(HasModuleKind(c.Type, mkClockIO), c.Clock) << c.Type;
        EXPECT_EQ(HasModuleKind(c.Type, mkNetwork), c.Network) << c.Type;
    }
}

TEST(ModuleTexts, ModulePages) {
    // A count of 0 with empty types gives an empty main caption and hides every slot tab.
    const TModulePages unknown = ModulePageStates(0, TModuleTypes{});
    EXPECT_EQ(unknown.MainCaption, "");
    for (const TModulePage& p : unknown.Slots) EXPECT_FALSE(p.TabVisible);

    // With a count of 1 only the first slot tab shows, captioned with its type.
    const TModulePages zmt1 = ModulePageStates(1, {"ZMT1", "Internal", "", "", ""});
    EXPECT_EQ(zmt1.MainCaption, "ZMT1");
    EXPECT_EQ(zmt1.Slots[0].Caption, "Internal");
    EXPECT_TRUE(zmt1.Slots[0].TabVisible && zmt1.Slots[0].Enabled);
    for (size_t k = 1; k < 4; ++k) EXPECT_FALSE(zmt1.Slots[k].TabVisible) << k;

    const TModulePages zmt3 = ModulePageStates(3, {"ZMT3", "QX4.01", "QX1.02", "", "QX12.03"});
    for (const TModulePage& p : zmt3.Slots) EXPECT_TRUE(p.TabVisible);
    // With a count of 3 all four tabs show. A slot with an empty type keeps its tab but is
    // disabled and has an empty caption.
    EXPECT_FALSE(zmt3.Slots[2].Enabled);
    EXPECT_EQ(zmt3.Slots[2].Caption, "");
    EXPECT_TRUE(zmt3.Slots[3].Enabled);
    EXPECT_EQ(zmt3.Slots[3].Caption, "QX12.03");
}

TEST(ModuleTexts, MainUnitIOOverTcpAndRtu) {
    // 14:01:44 21.06.2022, DI 1 on, pulses 123 and -1, utilization 12.5 (41 48 00 00).
    const TRawBlock tcp = TcpBlock({{0, 0x41},
                                    {1, 0x48},
                                    {4, 22},
                                    {5, 6},
                                    {6, 21},
                                    {7, 14},
                                    {8, 1},
                                    {9, 44},
                                    {13, 1},
                                    {19, 123},
                                    {20, 0xFF},
                                    {21, 0xFF},
                                    {22, 0xFF},
                                    {23, 0xFF}});
    // The I/O text reads d0–d3 as a big-endian float and d4 as years since 2000. It then reads d5
    // month, d6 day, d7–d9 hours, minutes and seconds, d13 the DI bits, and d16–d19 and d20–d23 as
    // big-endian signed 32-bit pulse counts. Here that gives 123 and 0xFFFFFFFF = -1.
    const std::string expected =
        "Time & Date: 14:01:44   21.06.2022\n\n"
        "DI 1 state:  ON         Pulses DI 1:        123\n"
        "DI 2 state:  off        Pulses DI 2:         -1\n\n"
        "Utilization: 12.5 %\n\n";
    // The same bytes in RTU layout must give the identical text.
    EXPECT_EQ(MainUnitIOText(tcp, false), expected);
    EXPECT_EQ(MainUnitIOText(RtuFromTcp(tcp), true), expected);
}

TEST(ModuleTexts, MainUnitIOShowsBytesUnchecked) {
    // Values are printed without range checks: hour 99, month 0 and year 0 + 2000 appear as
    // stored. DI bits 2 turn on DI 2 alone.
    const TRawBlock b = TcpBlock({{5, 0}, {7, 99}, {13, 2}});
    EXPECT_EQ(MainUnitIOText(b, false),
              "Time & Date: 99:00:00   00.00.2000\n\n"
              "DI 1 state:  off        Pulses DI 1:          0\n"
              "DI 2 state:  ON         Pulses DI 2:          0\n\n"
              "Utilization: 0.0 %\n\n");
}

TEST(ModuleTexts, ClockTexts) {
    struct Case {
        uint8_t Weekday, Month;
        const char* Date;
    };
    // The meter's weekday 6 is Saturday; it must not be shown as another day.
    constexpr Case cases[] = {
        {2, 6, "Tuesday 21. June 2022 "},       {0, 1, "Sunday 21. January 2022 "},
        {6, 12, "Saturday 21. December 2022 "}, {7, 0, "--- 21. --- 2022 "},
        {255, 13, "--- 21. --- 2022 "},
    };
    for (const Case& c : cases) {
        // In the clock layout, d0 is years since 2000, d1 month, d2 day, d3–d5 the time and d6 the
        // weekday. d7–d10 are printed as four bytes in binary with the high bit first, so 128
        // gives 10000000.
        const TRawBlock tcp = TcpBlock({{0, 22},
                                        {1, c.Month},
                                        {2, 21},
                                        {3, 14},
                                        {4, 1},
                                        {5, 44},
                                        {6, c.Weekday},
                                        {7, 1},
                                        {8, 0},
                                        {9, 128},
                                        {10, 255}});
        const std::string expected =
            "14:01:44\n" + std::string(c.Date) + "\n\n00000001 00000000 10000000 11111111";
        EXPECT_EQ(ClockModuleText(tcp, false), expected);
        EXPECT_EQ(ClockModuleText(RtuFromTcp(tcp), true), expected);
    }
    // An all-zero block gives weekday 0 (Sunday), day 0 and month 0, and month 0 has no name.
    EXPECT_EQ(ClockModuleText(TRawBlock{}, false),
              "00:00:00\nSunday 0. --- 2000 \n\n00000000 00000000 00000000 00000000");
}

TEST(ModuleTexts, ModuleDataFillsOnlyItsKindsOverTcpAndRtu) {
    // The four slot types after the main type are temperature, clock, nothing and network, and
    // temperature plus clock.
    const TModuleTypes types = {"ZMT3", "QX4.01", "QX1.02", "QX12.03", "QX4 QX1."};
    // Slot 1 temperatures at d52 and d54, slot 4 at d64 and d66.
    const TRawBlock a = TcpBlock({{52, 0xFF}, {53, 0xFF}, {55, 25}, {65, 7}, {67, 8}});
    const TRawBlock b = TcpBlock({{0, 22}, {1, 6}, {2, 21}, {6, 6}});
    const std::string clock =
        "00:00:00\nSaturday 21. June 2022 \n\n"
        "00000000 00000000 00000000 00000000";
    for (bool rtu : {false, true}) {
        const TRawBlock blockA = rtu ? RtuFromTcp(a) : a;
        const TRawBlock blockB = rtu ? RtuFromTcp(b) : b;
        // Temperatures are read from block a as big-endian 16-bit words printed unsigned, so FF FF
        // shows as 65535. Clock texts come from block b. Slot 4 holds both kinds but ends with the
        // clock text, and the network slot gets no text at all.
        const TModuleLabelTexts t = ModuleDataTexts(types, blockA, blockB, rtu);
        EXPECT_EQ(t[0], "65535 \u00B0C\n25 \u00B0C") << rtu;
        EXPECT_EQ(t[1], clock) << rtu;
        EXPECT_FALSE(t[2]) << rtu;
        EXPECT_EQ(t[3], clock) << rtu;
    }
}

TEST(ModuleTexts, NetworkInfoOnNetworkSlotsOnly) {
    TNetInfo net;
    net.NetIp = "10.0.0.5";
    net.NetPort = "502";
    net.NetRemoteIp = "10.0.0.9";
    net.NetSubnet = "255.255.255.0";
    net.NetGateway = "10.0.0.1";
    net.NetMac = "00:1A:2B:3C:4D:5E";
    net.NetSsid = "meter";
    net.NetFirmware = "1.2";
    const std::string expected =
        "IP Address:  10.0.0.5:502\nRemote IP:   10.0.0.9\nSubnet:      255.255.255.0\n"
        "Gateway:     10.0.0.1\nMAC Address: 00:1A:2B:3C:4D:5E\nSSID:        meter\n\n"
        "Firmware:    1.2";
    // Only slots whose type contains QX12 get the text, even with a prefix before it. The port is
    // joined to the IP by a colon.
    const TModuleLabelTexts t = NetworkInfoTexts({"ZMT3", "QX12.03", "QX1.02", "", "xQX12.9"}, net);
    EXPECT_EQ(t[0], expected);
    EXPECT_FALSE(t[1]);
    EXPECT_FALSE(t[2]);
    EXPECT_EQ(t[3], expected);
}

}  // namespace
