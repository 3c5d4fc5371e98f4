#pragma once
// The sets of values a link run hands to the window (run_results.h). A run writes a set while the
// GUI thread may be reading the one before, so every read and write copies the whole set under
// the value's own short lock: a reader never sees a set half written. The lock is held only for
// the copy, never across a synchronized call or an event-processing wait.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "link/meas_record.h"

template <class T>
class TSharedValue {
  public:
    TSharedValue() = default;
    explicit TSharedValue(T initial) : Value(std::move(initial)) {}
    void Set(T v) {
        std::lock_guard lock(Mutex);
        Value = std::move(v);
    }
    T Get() const {
        std::lock_guard lock(Mutex);
        return Value;
    }

  private:
    mutable std::mutex Mutex;
    T Value{};
};

using TRawBlock = std::array<uint8_t, 256>;
using TModuleTypes = std::array<std::string, 5>;  // main unit, modules 1 to 4

struct TNetInfo {
    std::string NetIp, NetPort, NetRemoteIp, NetSubnet, NetGateway, NetMac, NetSsid, NetFirmware;
};
