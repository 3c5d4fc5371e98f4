#pragma once
// Values the link thread hands to the window. The link thread writes each set whole before it
// posts the event that announces it; the GUI thread reads it when it handles that event. Every
// read and write copies the whole set under the value's own short lock, so a reader never sees a
// poll, a reply block or a text half written. The lock is held only for the copy: never across a
// synchronized call or an event-processing wait, so neither side can block the other for long.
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

extern TSharedValue<MeasValues> SharedMeasured;  // the 35 values of the last poll
extern TSharedValue<TRawBlock> PollRawA;         // relay and module block reply, header included
extern TSharedValue<TRawBlock> PollRawB;         // first 20 bytes of the clock-module reply
extern TSharedValue<TModuleTypes> ModuleType;
extern TSharedValue<TNetInfo> NetInfo;

// The folder of the measurement files, always ending in "/". The link names a meter's module
// texts (ModuleType) before its folder.
void SetDataDir(std::string Dir);
std::string GetDataDir();
// Moves on with every SetDataDir, so the GUI thread can tell without copying texts that the link
// may have named another meter since it last looked.
uint32_t DataDirVersion();
