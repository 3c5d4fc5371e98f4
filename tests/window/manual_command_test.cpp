#include "window/manual_command.h"

#include <gtest/gtest.h>

#include "link/command_slot.h"
#include "window/module_texts.h"

// Beside TCommand, where the test's failure messages look for it.
static void PrintTo(const TCommand& C, std::ostream* Os) {
    *Os << "kind " << C.CmdKind << " dev " << int(C.CmdDevAddr) << " func " << int(C.CmdFunction)
        << " reg " << C.CmdRegister << " data " << C.CmdData;
}

namespace {

class ManualCommand : public ::testing::Test {
  protected:
    void SetUp() override { Saved = CmdSlot.Peek(); }
    void TearDown() override { CmdSlot.Write(Saved); }
    TCommand Saved;
};

TEST_F(ManualCommand, SendWritesTheEnteredRequest) {
    WriteSendCommand(1, 3, 0, 10);
    EXPECT_EQ(CmdSlot.Peek(), (TCommand{ckWithDump, 1, 3, 0, 10}));
    WriteSendCommand(255, 0, 65535, 65535);  // no function code is refused
    EXPECT_EQ(CmdSlot.Peek(), (TCommand{ckWithDump, 255, 0, 65535, 65535}));
}

TEST_F(ManualCommand, RelayButtonsWriteSingleCoil) {
    struct Case {
        uint8_t DevAddr;
        uint16_t Coil;
        int32_t Tag;
        uint16_t Data;
    };
    const Case Cases[] = {
        {7, DO2Coil, CoilOn, 0xFF00},
        {1, DO1Coil, CoilOff, 0x0000},
        {1, DO1Coil, 0, CoilOff},       // before the first relay state
        {9, DO2Coil, 0x1FF00, 0xFF00},  // only the low 16 bits of the tag
    };
    for (const Case& C : Cases) {
        WriteRelayCommand(C.DevAddr, C.Coil, C.Tag);
        EXPECT_EQ(CmdSlot.Peek(), (TCommand{ckSilent, C.DevAddr, 5, C.Coil, C.Data})) << C.Tag;
    }
}

}  // namespace
