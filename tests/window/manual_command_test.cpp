#include "window/manual_command.h"

#include <gtest/gtest.h>

#include "link/link_thread.h"
#include "window/module_texts.h"

namespace {

struct Slot {
    int32_t Kind;
    uint8_t DevAddr, Function;
    uint16_t Register, Data;
    bool operator==(const Slot&) const = default;
};

Slot Pending() {
    return {CmdKind, CmdDevAddr, CmdFunction, CmdRegister, CmdData};
}

void PrintTo(const Slot& S, std::ostream* Os) {
    *Os << "kind " << S.Kind << " dev " << int(S.DevAddr) << " func " << int(S.Function) << " reg "
        << S.Register << " data " << S.Data;
}

class ManualCommand : public ::testing::Test {
  protected:
    void SetUp() override { Saved = Pending(); }
    void TearDown() override {
        CmdKind = Saved.Kind;
        CmdDevAddr = Saved.DevAddr;
        CmdFunction = Saved.Function;
        CmdRegister = Saved.Register;
        CmdData = Saved.Data;
    }
    Slot Saved{};
};

TEST_F(ManualCommand, SendWritesTheEnteredRequest) {
    WriteSendCommand(1, 3, 0, 10);
    EXPECT_EQ(Pending(), (Slot{ckWithDump, 1, 3, 0, 10}));
    WriteSendCommand(255, 0, 65535, 65535);  // no function code is refused
    EXPECT_EQ(Pending(), (Slot{ckWithDump, 255, 0, 65535, 65535}));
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
        EXPECT_EQ(Pending(), (Slot{ckSilent, C.DevAddr, 5, C.Coil, C.Data})) << C.Tag;
    }
}

}  // namespace
