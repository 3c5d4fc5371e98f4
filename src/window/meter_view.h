#pragma once
// The meter as the window shows it: the module texts and network texts of the last meter a held
// run identified, and the folder its rows go to. Written by the event hub when the held run names
// a meter and at Connect, read by the tabs, the popup menu and the save starter; GUI thread only,
// so plain values.
#include <string>

#include "link/shared_state.h"

struct TMeterView {
    TModuleTypes ModuleType;  // main unit, modules 1 to 4
    TNetInfo NetInfo;
    // The folder of the measurement files, always ending in "/".
    std::string DataDir;
    // The connection of the run that identified the meter; empty while none has.
    std::string FoundBy;
};

extern TMeterView MeterView;

// The state of a fresh start: no meter named, empty texts, Dir the default folder. The rows
// buffered from here on go to Dir.
void ResetMeterView(std::string Dir);

// A held run over Connection has identified a meter: the window shows it, and the rows buffered
// from here on are its rows.
void SetMeterIdentity(const TModuleTypes& Types, std::string Dir, const std::string& Connection);

// A run over Connection starts. An identity found over another connection says nothing of the
// meter there: the view starts afresh (DefaultDir) and true is returned. A reconnect to the same
// meter keeps what it found, for a meter that is silent for a moment answers its readings but
// may miss its identification.
bool StartMeterViewRun(const std::string& Connection, const std::string& DefaultDir);

// The text that tells connections apart: the address and port over TCP, the serial device and
// device address over RTU.
std::string ConnectionKey(bool Rtu, const std::string& Host, const std::string& Port,
                          const std::string& Device, int DevAddr);
