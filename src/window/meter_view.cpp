/*
 * Holds the window's one meter view and renames the save meter's folder and module texts each time
 * the view is reset or a meter is identified.
 */
#include "window/meter_view.h"

#include <utility>

#include "log/save_starter.h"

TMeterView MeterView;

void ResetMeterView(std::string Dir) {
    MeterView = TMeterView{};
    MeterView.DataDir = std::move(Dir);
    // Renaming here after every reset sends rows buffered from now on to the folder just set.
    NameSaveMeter(MeterView.DataDir, MeterView.ModuleType);
}

void SetMeterIdentity(const TModuleTypes& Types, std::string Dir, const std::string& Connection) {
    MeterView.ModuleType = Types;
    // A run names no folder when the model it found has none; the folder then stays.
    if (!Dir.empty()) MeterView.DataDir = std::move(Dir);
    MeterView.FoundBy = Connection;
    NameSaveMeter(MeterView.DataDir, MeterView.ModuleType);
}

bool StartMeterViewRun(const std::string& Connection, const std::string& DefaultDir) {
    // Returns false both before any identification and on a reconnect over the same connection;
    // only a different connection resets the view.
    if (MeterView.FoundBy.empty() || MeterView.FoundBy == Connection) return false;
    ResetMeterView(DefaultDir);
    return true;
}

std::string ConnectionKey(bool Rtu, const std::string& Host, const std::string& Port,
                          const std::string& Device, int DevAddr) {
    if (Rtu) return "rtu " + Device + " unit " + std::to_string(DevAddr);
    return "tcp " + Host + " port " + Port;
}
