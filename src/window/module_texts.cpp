#include "window/module_texts.h"

#include "formatting/format_helpers.h"
#include "link/codec.h"
#include "platform/number_text.h"

namespace {

constexpr std::array<std::string_view, 7> WeekdayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> MonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

constexpr std::string_view DegreesCelsius = " \u00B0C";

uint8_t DataByte(const TRawBlock& Block, int32_t D, bool RtuMode) {
    return Block[static_cast<size_t>(RawIndex(D, RtuMode))];
}

// The codec takes the 1-based position of the most significant byte.
int32_t Position(int32_t D, bool RtuMode) {
    return RawIndex(D, RtuMode) + 1;
}

std::string Two(int64_t V) {
    return FormatInt(V, 0, 2);
}

std::string TemperatureText(const TRawBlock& Block, int32_t Slot, bool RtuMode) {
    const int32_t first = 52 + 4 * (Slot - 1);
    // Whole degrees as the meter sends them: unsigned, unscaled.
    return FormatInt(BytesToWord(Block, Position(first, RtuMode))) + std::string(DegreesCelsius) +
           "\n" + FormatInt(BytesToWord(Block, Position(first + 2, RtuMode))) +
           std::string(DegreesCelsius);
}

std::string InputLine(int32_t Number, bool On, int32_t Pulses) {
    const std::string n = FormatInt(Number);
    return "DI " + n + " state:  " + (On ? "ON " : "off") + "        Pulses DI " + n + ": " +
           FormatInt(Pulses, 10) + "\n";
}

}  // namespace

bool HasModuleKind(std::string_view Type, TModuleKind Kind) {
    switch (Kind) {
        case mkTemperature:
            return Type.find("QX4") != std::string_view::npos;
        case mkClockIO:
            return Type.find("QX1.") != std::string_view::npos;
        case mkNetwork:
            return Type.find("QX12.") != std::string_view::npos;
    }
    return false;
}

TRelayButtons RelayButtonStates(int32_t Bits) {
    const auto button = [](bool On, char Digit) {
        return On ? TRelayButton{std::string("DO&") + Digit + " ON", CoilOff}
                  : TRelayButton{std::string("do&") + Digit + " off", CoilOn};
    };
    return {button((Bits & 1) != 0, '1'), button((Bits & 2) != 0, '2')};
}

TModulePages ModulePageStates(int32_t Model, const TModuleTypes& Types) {
    TModulePages pages;
    pages.MainCaption = Types[0];
    for (size_t k = 1; k <= 4; ++k) {
        TModulePage& page = pages.Slots[k - 1];
        page.Caption = Types[k];
        page.TabVisible = k == 1 ? Model >= 1 : Model == 3;
        page.Enabled = !Types[k].empty();
    }
    return pages;
}

std::string MainUnitIOText(const TRawBlock& Block, bool RtuMode) {
    const auto d = [&](int32_t D) { return DataByte(Block, D, RtuMode); };
    const uint8_t inputs = d(13);
    return "Time & Date: " + Two(d(7)) + ":" + Two(d(8)) + ":" + Two(d(9)) + "   " + Two(d(6)) +
           "." + Two(d(5)) + "." + Two(d(4) + 2000) + "\n\n" +
           InputLine(1, (inputs & 1) != 0, BytesToInt32(Block, Position(16, RtuMode))) +
           InputLine(2, (inputs & 2) != 0, BytesToInt32(Block, Position(20, RtuMode))) + "\n" +
           "Utilization: " + FormatFixed(BytesToFloat(Block, Position(0, RtuMode)), 0, 1) +
           " %\n\n";
}

std::string ClockModuleText(const TRawBlock& Block, bool RtuMode) {
    const auto d = [&](int32_t D) { return DataByte(Block, D, RtuMode); };
    std::string text = Two(d(3)) + ":" + Two(d(4)) + ":" + Two(d(5)) + "\n";
    // The meter counts weekdays from 0 = Sunday, so 6 is Saturday like any other day.
    const uint8_t weekday = d(6);
    text += weekday < WeekdayNames.size() ? std::string(WeekdayNames[weekday]) + " " : "--- ";
    text += FormatInt(d(2)) + ". ";
    const uint8_t month = d(1);
    text += month >= 1 && month <= 12 ? std::string(MonthNames[month - 1]) + " " : "--- ";
    text += FormatInt(d(0) + 2000) + " \n\n";
    for (int32_t b = 7; b <= 10; ++b) {
        if (b > 7) text += " ";
        text += Bin8(d(b));
    }
    return text;
}

TModuleLabelTexts ModuleDataTexts(const TModuleTypes& Types, const TRawBlock& BlockA,
                                  const TRawBlock& BlockB, bool RtuMode) {
    TModuleLabelTexts texts;
    for (int32_t k = 1; k <= 4; ++k)
        if (HasModuleKind(Types[k], mkTemperature))
            texts[k - 1] = TemperatureText(BlockA, k, RtuMode);
    std::optional<std::string> clock;
    for (int32_t k = 1; k <= 4; ++k) {
        if (!HasModuleKind(Types[k], mkClockIO)) continue;
        if (!clock) clock = ClockModuleText(BlockB, RtuMode);
        texts[k - 1] = *clock;
    }
    return texts;
}

std::string NetworkInfoText(const TNetInfo& Net) {
    return "IP Address:  " + Net.NetIp + ":" + Net.NetPort + "\nRemote IP:   " + Net.NetRemoteIp +
           "\nSubnet:      " + Net.NetSubnet + "\nGateway:     " + Net.NetGateway +
           "\nMAC Address: " + Net.NetMac + "\nSSID:        " + Net.NetSsid + "\n" +
           "\nFirmware:    " + Net.NetFirmware;
}

TModuleLabelTexts NetworkInfoTexts(const TModuleTypes& Types, const TNetInfo& Net) {
    TModuleLabelTexts texts;
    for (int32_t k = 1; k <= 4; ++k)
        if (HasModuleKind(Types[k], mkNetwork)) texts[k - 1] = NetworkInfoText(Net);
    return texts;
}
