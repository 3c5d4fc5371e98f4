#pragma once
// Texts of the module pages and the relay buttons, as pure functions of the stored reply blocks
// and identification texts. The blocks are read only: the poll may be storing a newer one already.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/shared_state.h"

// Values of a Write Single Coil request.
inline constexpr uint16_t CoilOn = 0xFF00;
inline constexpr uint16_t CoilOff = 0x0000;

enum TModuleKind { mkTemperature, mkClockIO, mkNetwork };

// The kinds are independent: a type text may carry none, one or several of the markers.
bool HasModuleKind(std::string_view Type, TModuleKind Kind);

// Index in a stored reply of data byte D: the 9-byte TCP header (MBAP, function, byte count)
// shrinks to 3 bytes over RTU (address, function, byte count).
constexpr int32_t RawIndex(int32_t D, bool RtuMode) {
    return 9 + D - (RtuMode ? 6 : 0);
}

struct TRelayButton {
    std::string Caption;     // the present state, "&" before the accelerator digit
    uint16_t Tag = CoilOff;  // the coil value the next click writes: the opposite state
};

struct TRelayButtons {
    TRelayButton DO1, DO2;
};

// Bit 0 relay DO1 on, bit 1 relay DO2 on; other bits are ignored.
TRelayButtons RelayButtonStates(int32_t Bits);

struct TModulePage {
    std::string Caption;
    bool TabVisible = false;
    bool Enabled = false;
};

struct TModulePages {
    std::string MainCaption;           // muTS
    std::array<TModulePage, 4> Slots;  // mod1TS to mod4TS
};

// Model: 0 unknown, 1 ZMT1, 3 ZMT3.
TModulePages ModulePageStates(int32_t Model, const TModuleTypes& Types);

// M1Lab text of a ZMT1 main unit (also of an unidentified meter) from its stored block.
std::string MainUnitIOText(const TRawBlock& Block, bool RtuMode);

// Clock module text from the stored clock block.
std::string ClockModuleText(const TRawBlock& Block, bool RtuMode);

// Texts for M1Lab to M4Lab; an empty optional leaves a label as it is.
using TModuleLabelTexts = std::array<std::optional<std::string>, 4>;

// Temperature modules from the relay-and-module block, then clock modules from the clock block:
// a slot of both kinds ends with the clock text.
TModuleLabelTexts ModuleDataTexts(const TModuleTypes& Types, const TRawBlock& BlockA,
                                  const TRawBlock& BlockB, bool RtuMode);
// The same into the texts of the last block, whose buffers are reused: a poll allocates nothing
// once they have grown to their size.
void ModuleDataTexts(const TModuleTypes& Types, const TRawBlock& BlockA, const TRawBlock& BlockB,
                     bool RtuMode, TModuleLabelTexts& Texts);

std::string NetworkInfoText(const TNetInfo& Net);
// The same network text on every network-module slot, the other slots left as they are.
TModuleLabelTexts NetworkInfoTexts(const TModuleTypes& Types, const TNetInfo& Net);
