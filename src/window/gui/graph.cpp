// The history graph page.
#include "window/gui/main_window.h"

void TTarvZMTx::DrawGraph() {}

void TTarvZMTx::GrafIMMouseMove(guint, int, int) {}

void TTarvZMTx::L_v0AClick() {}

void TTarvZMTx::L_v0AMouseEnter() {}

void TTarvZMTx::L_v0AMouseLeave() {}
