#pragma once
// The online switch of the RTU device address: while it is on, DevAddr follows devSPE, so the
// running RTU link addresses its next request to the new device.
#include <cstdint>
#include <optional>
#include <string>

struct TDevAddrChange {
    uint8_t DevAddr;     // the new value of DevAddr
    std::string Status;  // the status bar's new simple text
};

// devSPE changed to DevSpeValue. Nothing changes while the switch is off.
std::optional<TDevAddrChange> FollowDevAddr(bool SwitchOn, int32_t DevSpeValue);

// The switch was toggled and now shows SwitchOn: on takes devSPE's value, off puts back the
// address the window started with.
TDevAddrChange ToggleOnlineDevAddr(bool SwitchOn, int32_t DevSpeValue, uint8_t StartDevAddr);
