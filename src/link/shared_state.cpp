#include "link/shared_state.h"

#include "link/events.h"

TSharedValue<TModuleTypes> ModuleType;
TSharedValue<TNetInfo> NetInfo;

namespace {
TSharedValue<std::string> DataDirValue;
std::atomic<uint32_t> DataDirChanges{0};
}  // namespace

void SetDataDir(std::string Dir) {
    DataDirValue.Set(std::move(Dir));
    // After the text: whoever sees the new version reads the new folder.
    DataDirChanges.fetch_add(1);
}
std::string GetDataDir() {
    return DataDirValue.Get();
}
uint32_t DataDirVersion() {
    return DataDirChanges.load();
}

// The address of every posted event, declared with the events.
std::atomic<THandle> MainHandle{0};
