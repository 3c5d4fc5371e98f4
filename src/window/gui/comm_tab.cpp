// The communication page, the relay buttons' commands and the popup menu.
#include "window/gui/main_window.h"

void TTarvZMTx::DevHEDChange() {}
void TTarvZMTx::DevHEDKeyPress(char&) {}
void TTarvZMTx::devSPEChange() {}
void TTarvZMTx::Edit4Change() {}
void TTarvZMTx::Edit4KeyPress(char&) {}
void TTarvZMTx::funcSPEChange() {}
void TTarvZMTx::Edit5Change() {}
void TTarvZMTx::Edit5KeyPress(char&) {}
void TTarvZMTx::regSPEChange() {}
void TTarvZMTx::Edit6Change() {}
void TTarvZMTx::Edit6KeyPress(char&) {}
void TTarvZMTx::dataSPEChange() {}
void TTarvZMTx::sendcmdbClick() {}
void TTarvZMTx::DO1btClick() {}
void TTarvZMTx::DO2btClick() {}
void TTarvZMTx::pmenuPopup() {}
void TTarvZMTx::aboutmniClick() {}
void TTarvZMTx::openfolderMNClick() {}
void TTarvZMTx::changeDevAddrMNClick() {}

// Opens the popup menu just below the menu button.
void TTarvZMTx::menubClick() {
    int left = 0, top = 0;
    get_position(left, top);
    pmenu.PopUp(left + 653 + 40, top + 4 + 35);
}
