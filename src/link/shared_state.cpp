#include "link/shared_state.h"

TSharedValue<MeasValues> SharedMeasured;
TSharedValue<TRawBlock> PollRawA;
TSharedValue<TRawBlock> PollRawB;
TSharedValue<TModuleTypes> ModuleType;
TSharedValue<TNetInfo> NetInfo;

namespace {
TSharedValue<std::string> DataDirValue;
}

void SetDataDir(std::string Dir) { DataDirValue.Set(std::move(Dir)); }
std::string GetDataDir() { return DataDirValue.Get(); }

#include "link/events.h"
std::atomic<THandle> MainHandle{0};
