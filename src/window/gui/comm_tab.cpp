// The communication page, the relay buttons' commands, the popup menu and the about box.
#include <gdk/gdk.h>

#include <initializer_list>

#include "link/command_slot.h"
#include "link/log_sink.h"
#include "window/about_text.h"
#include "window/gui/main_window.h"
#include "window/manual_command.h"
#include "window/meter_view.h"
#include "window/online_address.h"
#include "window/open_folder.h"
#include "window/options.h"
#include "window/utf8_text.h"

namespace {

// Applies what a pair's model asks of its controls. Each change fires that control's own change
// event, which the model recognises as our echo and answers with nothing.
void ApplyPairUpdate(const THexDecUpdate& Update, TEdit& Edit, TSpinEdit& Spin) {
    if (Update.SpinValue) Spin.SetValue(*Update.SpinValue);
    if (Update.EditText) Edit.set_text(*Update.EditText);
}

bool IsActive(TTarvZMTx& Window, TEdit& Edit) {
    return Window.ActiveControl() == static_cast<Gtk::Widget*>(&Edit);
}

void SpinToEdit(TTarvZMTx& Window, THexDecSync& Sync, TEdit& Edit, TSpinEdit& Spin) {
    ApplyPairUpdate(Sync.SpinChanged(Spin.Value(), IsActive(Window, Edit)), Edit, Spin);
}

void EditToSpin(TTarvZMTx& Window, THexDecSync& Sync, TEdit& Edit, TSpinEdit& Spin) {
    ApplyPairUpdate(Sync.EditChanged(Edit.get_text().raw(), IsActive(Window, Edit)), Edit, Spin);
}

// Asks the X server rather than the event that opened the menu: what counts is the keys held
// now, also when the menu was opened from the keyboard.
bool CtrlOrShiftHeld(Gtk::Widget& Widget) {
    GdkModifierType Mask{};
    gdk_display_get_pointer(Widget.get_display()->gobj(), nullptr, nullptr, nullptr, &Mask);
    return (Mask & (GDK_SHIFT_MASK | GDK_CONTROL_MASK)) != 0;
}

// Where the menu button lies in the window's client area.
constexpr int MenubLeft = 653;
constexpr int MenubTop = 4;

}  // namespace

void TTarvZMTx::DevHEDChange() {
    EditToSpin(*this, DevHEDSync, DevHED, devSPE);
}

void TTarvZMTx::devSPEChange() {
    SpinToEdit(*this, DevHEDSync, DevHED, devSPE);
    if (auto Change = FollowDevAddr(changeDevAddrMN.Checked(), devSPE.Value())) {
        DevAddr.store(Change->DevAddr);
        zmtxstb.SetSimpleText(Change->Status);
    }
}

void TTarvZMTx::Edit4Change() {
    EditToSpin(*this, Edit4Sync, Edit4, funcSPE);
}

void TTarvZMTx::funcSPEChange() {
    SpinToEdit(*this, Edit4Sync, Edit4, funcSPE);
}

void TTarvZMTx::Edit5Change() {
    EditToSpin(*this, Edit5Sync, Edit5, regSPE);
}

void TTarvZMTx::regSPEChange() {
    SpinToEdit(*this, Edit5Sync, Edit5, regSPE);
}

void TTarvZMTx::Edit6Change() {
    EditToSpin(*this, Edit6Sync, Edit6, dataSPE);
}

void TTarvZMTx::dataSPEChange() {
    SpinToEdit(*this, Edit6Sync, Edit6, dataSPE);
}

void TTarvZMTx::DevHEDKeyPress(char& Key) {
    FilterHexKey(Key);
}

void TTarvZMTx::Edit4KeyPress(char& Key) {
    FilterHexKey(Key);
}

void TTarvZMTx::Edit5KeyPress(char& Key) {
    FilterHexKey(Key);
}

void TTarvZMTx::Edit6KeyPress(char& Key) {
    FilterHexKey(Key);
}

void TTarvZMTx::sendcmdbClick() {
    // The button does not take the focus, so a number still being typed into a spin edit has
    // not become its value yet: take what the field shows, not what it showed before.
    for (TSpinEdit* Spin : {&devSPE, &funcSPE, &regSPE, &dataSPE}) Spin->update();
    if (!CommandHasARun()) return;
    WriteSendCommand(static_cast<uint8_t>(devSPE.Value()), static_cast<uint8_t>(funcSPE.Value()),
                     static_cast<uint16_t>(regSPE.Value()), static_cast<uint16_t>(dataSPE.Value()));
}

void TTarvZMTx::DO1btClick() {
    if (CommandHasARun()) WriteRelayCommand(DevAddr.load(), DO1Coil, DO1bt.Tag);
    SetActiveControl(unitsPC);
}

void TTarvZMTx::DO2btClick() {
    if (CommandHasARun()) WriteRelayCommand(DevAddr.load(), DO2Coil, DO2bt.Tag);
    SetActiveControl(unitsPC);
}

// A command kept for a later run would switch a load minutes later, maybe on another meter.
bool TTarvZMTx::CommandHasARun() {
    if (CurrentLink().Held()) return true;
    AddLogLine(LogTimeStamp() + " Command not sent: not connected");
    return false;
}

void TTarvZMTx::DropPendingCommand() {
    if (CmdSlot.Take()) AddLogLine(LogTimeStamp() + " Command dropped: its connection has ended");
}

// Opens the popup menu just below the menu button.
void TTarvZMTx::menubClick() {
    int Left = 0, Top = 0;
    get_position(Left, Top);
    pmenu.PopUp(Left + MenubLeft + 40, Top + MenubTop + 35);
}

void TTarvZMTx::pmenuPopup() {
    ForceExitMN.set_visible(CtrlOrShiftHeld(*this));
    openfolderMN.SetHint(OpenFolderHint(MeterView.DataDir));
}

void TTarvZMTx::openfolderMNClick() {
    // Nothing to tell when neither folder can be shown: the user sees that nothing opened.
    (void)OpenDataFolder(MeterView.DataDir, DocumentsDir());
}

void TTarvZMTx::changeDevAddrMNClick() {
    const TDevAddrChange Change =
        ToggleOnlineDevAddr(changeDevAddrMN.Checked(), devSPE.Value(), StartDevAddr);
    DevAddr.store(Change.DevAddr);
    zmtxstb.SetSimpleText(Change.Status);
}

void TTarvZMTx::aboutmniClick() {
    // The version part is cut at a byte count, possibly inside a character.
    Application.MessageBox(ValidUtf8(ComposeAboutText(CurrentAboutParts(HelpText))), "",
                           TMessageButtons::Ok);
}
