/*
 * Packs the two kinds of manual request into the shared command slot; they differ in dump logging
 * and in the function code.
 */
#include "window/manual_command.h"

#include "link/command_slot.h"

void WriteSendCommand(uint8_t DevAddr, uint8_t Function, uint16_t Register, uint16_t Data) {
    CmdSlot.Write({ckWithDump, DevAddr, Function, Register, Data});
}

void WriteRelayCommand(uint8_t DevAddr, uint16_t Coil, int32_t ButtonTag) {
    constexpr uint8_t WriteSingleCoil = 5;
    CmdSlot.Write({ckSilent, DevAddr, WriteSingleCoil, Coil, static_cast<uint16_t>(ButtonTag)});
}
