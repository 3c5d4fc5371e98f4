/*
 * Turns stored reply blocks into the texts of the main unit and module pages and into the relay
 * button states. Data bytes are located through RawIndex, so the same offset D reads the right
 * byte over TCP or RTU, and multi-byte values go through the codec at a 1-based position.
 * ModuleDataTexts fills temperature slots from one block and clock slots from another, reusing the
 * string buffers between polls. NetworkInfoTexts fills network slots from the identification texts
 * instead.
 */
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

// The texts go into the caller's string with assign and append, which keep the buffer it has.
void TemperatureText(const TRawBlock& Block, int32_t Slot, bool RtuMode, std::string& Text) {
    // Each slot takes four bytes starting at data byte 52: slot 1 reads words at 52 and 54, slot 4
    // at 64 and 66.
    const int32_t first = 52 + 4 * (Slot - 1);
    // Whole degrees as the meter sends them: unsigned, unscaled.
    Text.assign(FormatInt(BytesToWord(Block, Position(first, RtuMode)))).append(DegreesCelsius);
    Text.append("\n").append(FormatInt(BytesToWord(Block, Position(first + 2, RtuMode))));
    Text.append(DegreesCelsius);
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
            // Any type text containing QX4 counts, with or without a suffix after it.
            return Type.find("QX4") != std::string_view::npos;
        case mkClockIO:
            // The dot is needed so that a "QX12." type is not also taken as a clock module.
            return Type.find("QX1.") != std::string_view::npos;
        case mkNetwork:
            return Type.find("QX12.") != std::string_view::npos;
    }
    return false;
}

TRelayButtons RelayButtonStates(int32_t Bits) {
    // A button shows its present state and carries the opposite coil value: with bit 0 set, DO1
    // reads "DO&1 ON" with tag CoilOff, so the next click switches it off.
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
        // Slot 1's tab shows for any model of 1 or above, slots 2 to 4 only for model 3; a shown
        // tab is disabled while its type text is empty.
        page.TabVisible = k == 1 ? Model >= 1 : Model == 3;
        page.Enabled = !Types[k].empty();
    }
    return pages;
}

std::string MainUnitIOText(const TRawBlock& Block, bool RtuMode) {
    const auto d = [&](int32_t D) { return DataByte(Block, D, RtuMode); };
    // Bit 0 of byte 13 is DI 1's state and bit 1 is DI 2's.
    const uint8_t inputs = d(13);
    // The time comes from bytes 7 to 9, the date from byte 6, byte 5 and byte 4 plus 2000, so a
    // year byte of 24 prints as 2024; the pulse counters are 32-bit values at bytes 16 and 20.
    return "Time & Date: " + Two(d(7)) + ":" + Two(d(8)) + ":" + Two(d(9)) + "   " + Two(d(6)) +
           "." + Two(d(5)) + "." + Two(d(4) + 2000) + "\n\n" +
           InputLine(1, (inputs & 1) != 0, BytesToInt32(Block, Position(16, RtuMode))) +
           InputLine(2, (inputs & 2) != 0, BytesToInt32(Block, Position(20, RtuMode))) + "\n" +
           "Utilization: " + FormatFixed(BytesToFloat(Block, Position(0, RtuMode)), 0, 1) +
           " %\n\n";
}

void ClockModuleText(const TRawBlock& Block, bool RtuMode, std::string& Text) {
    const auto d = [&](int32_t D) { return DataByte(Block, D, RtuMode); };
    // In the clock block the time is in bytes 3 to 5, the weekday in 6, then byte 2, month byte 1
    // and year byte 0 plus 2000.
    Text.assign(Two(d(3))).append(":").append(Two(d(4))).append(":").append(Two(d(5)));
    Text.append("\n");
    // The meter counts weekdays from 0 = Sunday, so 6 is Saturday like any other day.
    const uint8_t weekday = d(6);
    // An out-of-range weekday or month prints "---" instead of indexing past the name tables.
    if (weekday < WeekdayNames.size())
        Text.append(WeekdayNames[weekday]).append(" ");
    else
        Text.append("--- ");
    Text.append(FormatInt(d(2))).append(". ");
    const uint8_t month = d(1);
    if (month >= 1 && month <= 12)
        Text.append(MonthNames[month - 1]).append(" ");
    else
        Text.append("--- ");
    Text.append(FormatInt(d(0) + 2000)).append(" \n\n");
    // Bytes 7 to 10 follow as four binary groups separated by single blanks.
    for (int32_t b = 7; b <= 10; ++b) {
        if (b > 7) Text.append(" ");
        Text.append(Bin8(d(b)));
    }
}

std::string ClockModuleText(const TRawBlock& Block, bool RtuMode) {
    std::string text;
    ClockModuleText(Block, RtuMode, text);
    return text;
}

void ModuleDataTexts(const TModuleTypes& Types, const TRawBlock& BlockA, const TRawBlock& BlockB,
                     bool RtuMode, TModuleLabelTexts& Texts) {
    // A slot's text is kept, not dropped, while it has none to give: its buffer serves again.
    std::array<bool, 4> given{};
    for (int32_t k = 1; k <= 4; ++k) {
        if (!HasModuleKind(Types[k], mkTemperature)) continue;
        // A slot gets a string only on first use; later polls overwrite that string in place.
        if (!Texts[k - 1]) Texts[k - 1].emplace();
        TemperatureText(BlockA, k, RtuMode, *Texts[k - 1]);
        given[k - 1] = true;
    }
    const std::string* clock = nullptr;
    for (int32_t k = 1; k <= 4; ++k) {
        if (!HasModuleKind(Types[k], mkClockIO)) continue;
        if (!Texts[k - 1]) Texts[k - 1].emplace();
        // Every clock module shows the same clock block, so the text is built once and copied into
        // each later clock slot.
        if (clock)
            Texts[k - 1]->assign(*clock);
        else
            ClockModuleText(BlockB, RtuMode, *Texts[k - 1]);
        // Points at the array element, which stays in place while the loop runs.
        clock = &*Texts[k - 1];
        given[k - 1] = true;
    }
    // A slot of neither kind ends empty, which leaves its label as it is.
    for (size_t k = 0; k < Texts.size(); ++k)
        if (!given[k]) Texts[k].reset();
}

TModuleLabelTexts ModuleDataTexts(const TModuleTypes& Types, const TRawBlock& BlockA,
                                  const TRawBlock& BlockB, bool RtuMode) {
    // Starts from four empty slots, so each call allocates its texts afresh.
    TModuleLabelTexts texts;
    ModuleDataTexts(Types, BlockA, BlockB, RtuMode, texts);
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
