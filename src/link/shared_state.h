#pragma once
// The sets of values a link run hands to the window, and the meter as the window knows it. A run
// fills its own copies (run_results.h); the window takes the held run's module texts, data folder
// and network texts over into ModuleType, DataDir and NetInfo below when it handles that run's
// evDeviceType and evNetInfo, so they always name the meter whose readings it shows and buffers.
// Every read and write copies the whole set under the value's own short lock, so a reader never
// sees a set half written; the lock is held only for the copy, never across a synchronized call
// or an event-processing wait.
#include <array>
#include <atomic>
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

// The meter the window shows: the module texts and network texts of the last meter identified
// by a run the window held.
extern TSharedValue<TModuleTypes> ModuleType;
extern TSharedValue<TNetInfo> NetInfo;

// The folder of the measurement files, always ending in "/": the default until a held run names
// a meter, then that meter's. Set together with ModuleType, the texts first.
void SetDataDir(std::string Dir);
std::string GetDataDir();
// Moves on with every SetDataDir, so the save starter can tell without copying texts that another
// meter may have been named since it last looked.
uint32_t DataDirVersion();
