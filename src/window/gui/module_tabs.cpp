// The module pages and the relay buttons.
#include "window/gui/main_window.h"

void TTarvZMTx::ShowRelayStates(int32_t) {}

void TTarvZMTx::ShowModuleTabs(int32_t) {}

void TTarvZMTx::ShowMainUnitIO() {}

void TTarvZMTx::ShowModuleData() {}

void TTarvZMTx::ShowNetworkInfo() {}
