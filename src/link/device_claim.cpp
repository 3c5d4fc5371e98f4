#include "link/device_claim.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "settings/settings.h"

namespace {

std::mutex HoldersLock;
// One entry per device ever opened, the newest run on it.
std::map<std::string, TDeviceHolder> Holders;

}  // namespace

int64_t LongestSerialTurnMs(const TSerialLine& Line) {
    const int64_t ReplyWaitMs = Line.Baud > 9000 ? 500 : 2000;
    // 90 registers: 185 bytes at 11 bits a character, and the silence that ends the gathering.
    const int64_t LongestReplyMs = 185 * 11 * 1000 / std::max(Line.Baud, 1) + 50;
    return 7 * (ReplyWaitMs + LongestReplyMs);
}

TDeviceHolder ClaimSerialDevice(const std::string& Device, TDeviceHolder Run) {
    std::lock_guard Lock(HoldersLock);
    return std::exchange(Holders[Device], std::move(Run));
}
