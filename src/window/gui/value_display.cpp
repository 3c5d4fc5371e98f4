// The live values of the main-unit page.
#include "window/gui/main_window.h"

int64_t LastShowTick = 0;
TMeasRecord Measured;
TGraphHistory GraphHistory;

void TTarvZMTx::ShowMeasurements() {}

void TTarvZMTx::L_freqDblClick() {}

void TTarvZMTx::L_freqMouseEnter() {}

void TTarvZMTx::L_freqMouseLeave() {}
