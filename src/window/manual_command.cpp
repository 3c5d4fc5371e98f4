#include "window/manual_command.h"

#include "link/link_thread.h"

namespace {

// The kind goes in last: the take-over treats the slot as filled once the kind is set.
void WriteCommand(uint8_t DevAddr, uint8_t Function, uint16_t Register, uint16_t Data,
                  TCmdKind Kind) {
    CmdDevAddr = DevAddr;
    CmdFunction = Function;
    CmdRegister = Register;
    CmdData = Data;
    CmdKind = Kind;
}

}  // namespace

void WriteSendCommand(uint8_t DevAddr, uint8_t Function, uint16_t Register, uint16_t Data) {
    WriteCommand(DevAddr, Function, Register, Data, ckWithDump);
}

void WriteRelayCommand(uint8_t DevAddr, uint16_t Coil, int32_t ButtonTag) {
    constexpr uint8_t WriteSingleCoil = 5;
    WriteCommand(DevAddr, WriteSingleCoil, Coil, static_cast<uint16_t>(ButtonTag), ckSilent);
}
