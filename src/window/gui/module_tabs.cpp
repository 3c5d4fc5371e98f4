// The module pages and the relay buttons.
#include <array>

#include "window/gui/main_window.h"
#include "window/meter_view.h"
#include "window/module_texts.h"
#include "window/options.h"
#include "window/utf8_text.h"

namespace {

// The meter's own texts (module types, SSID, firmware) are bytes as it stores them; they stay so
// for the measurement file and the data folder, and are made valid UTF-8 only for the labels.
void ApplyModuleTexts(const std::array<TLabel*, 4>& Labels, const TModuleLabelTexts& Texts) {
    for (size_t k = 0; k < Labels.size(); ++k) {
        if (!Texts[k]) continue;
        const std::string& text = *Texts[k];
        // Valid text, the usual case, goes as it is: no copy on every poll.
        if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
            Labels[k]->SetCaption(text);
        else
            Labels[k]->SetCaption(ValidUtf8(text));
    }
}

}  // namespace

void TTarvZMTx::ShowRelayStates(int32_t Bits) {
    AssertGuiThread();
    const TRelayButtons states = RelayButtonStates(Bits);
    DO1bt.SetCaption(states.DO1.Caption);
    DO1bt.Tag = states.DO1.Tag;
    DO2bt.SetCaption(states.DO2.Caption);
    DO2bt.Tag = states.DO2.Tag;
}

void TTarvZMTx::ShowModuleTabs(int32_t Model) {
    AssertGuiThread();
    const TModulePages pages = ModulePageStates(Model, MeterView.ModuleType);
    muTS.SetCaption(ValidUtf8(pages.MainCaption));
    const std::array<TTabSheet*, 4> sheets{&mod1TS, &mod2TS, &mod3TS, &mod4TS};
    for (size_t k = 0; k < sheets.size(); ++k) {
        sheets[k]->SetCaption(ValidUtf8(pages.Slots[k].Caption));
        sheets[k]->SetTabVisible(pages.Slots[k].TabVisible);
        sheets[k]->SetEnabled(pages.Slots[k].Enabled);
    }
}

void TTarvZMTx::ShowMainUnitIO(const TRunResults& Run) {
    AssertGuiThread();
    M1Lab.SetCaption(MainUnitIOText(Run.PollRawA.Get(), RtuMode));
}

void TTarvZMTx::ShowModuleData(const TRunResults& Run) {
    AssertGuiThread();
    // The clock block is only read: the link may already be storing the next one.
    ModuleDataTexts(MeterView.ModuleType, Run.PollRawA.Get(), Run.PollRawB.Get(), RtuMode,
                    FModuleTexts);
    ApplyModuleTexts({&M1Lab, &M2Lab, &M3Lab, &M4Lab}, FModuleTexts);
}

void TTarvZMTx::ShowNetworkInfo() {
    AssertGuiThread();
    ApplyModuleTexts({&M1Lab, &M2Lab, &M3Lab, &M4Lab},
                     NetworkInfoTexts(MeterView.ModuleType, MeterView.NetInfo));
}
