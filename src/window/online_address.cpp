/*
 * Builds the device-address changes of the online switch, each as the new address and a status
 * text naming it.
 */
#include "window/online_address.h"

#include "platform/number_text.h"

namespace {

TDevAddrChange Change(const char* Prefix, int32_t Value) {
    // Only the low 8 bits are kept, so a value of 300 gives address 44.
    const auto A = static_cast<uint8_t>(Value);
    return {A, Prefix + FormatInt(A)};
}

}  // namespace

std::optional<TDevAddrChange> FollowDevAddr(bool SwitchOn, int32_t DevSpeValue) {
    if (!SwitchOn) return std::nullopt;
    return Change(" RTU device address: ", DevSpeValue);
}

TDevAddrChange ToggleOnlineDevAddr(bool SwitchOn, int32_t DevSpeValue, uint8_t StartDevAddr) {
    if (SwitchOn) return Change(" RTU device address Changed: ", DevSpeValue);
    return Change(" RTU device address Restored: ", StartDevAddr);
}
