// The live values of the main-unit page.
#include <array>
#include <string>
#include <string_view>

#include "log/save_starter.h"
#include "platform/clock.h"
#include "window/gui/main_window.h"
#include "window/options.h"
#include "window/sampler.h"
#include "window/value_texts.h"

int64_t LastShowTick = 0;
TMeasRecord Measured;
TGraphHistory GraphHistory;

namespace {

struct TLabelSlot {
    std::string_view Name;
    TLabel TTarvZMTx::*Label;
};

// The widgets behind ValueLabels, in the same order; the check below keeps the two lists from
// drifting apart when a label is added or moved.
constexpr std::array<TLabelSlot, MeasValueCount> LabelSlots = {{
    {"L_freq", &TTarvZMTx::L_freq}, {"L_v01", &TTarvZMTx::L_v01},   {"L_v02", &TTarvZMTx::L_v02},
    {"L_v03", &TTarvZMTx::L_v03},   {"L_v12", &TTarvZMTx::L_v12},   {"L_v23", &TTarvZMTx::L_v23},
    {"L_v31", &TTarvZMTx::L_v31},   {"L_v0A", &TTarvZMTx::L_v0A},   {"L_v0P", &TTarvZMTx::L_v0P},
    {"L_a01", &TTarvZMTx::L_a01},   {"L_a02", &TTarvZMTx::L_a02},   {"L_a03", &TTarvZMTx::L_a03},
    {"L_a0N", &TTarvZMTx::L_a0N},   {"L_a0A", &TTarvZMTx::L_a0A},   {"L_p01", &TTarvZMTx::L_p01},
    {"L_p02", &TTarvZMTx::L_p02},   {"L_p03", &TTarvZMTx::L_p03},   {"L_p0T", &TTarvZMTx::L_p0T},
    {"L_q01", &TTarvZMTx::L_q01},   {"L_q02", &TTarvZMTx::L_q02},   {"L_q03", &TTarvZMTx::L_q03},
    {"L_q0T", &TTarvZMTx::L_q0T},   {"L_s01", &TTarvZMTx::L_s01},   {"L_s02", &TTarvZMTx::L_s02},
    {"L_s03", &TTarvZMTx::L_s03},   {"L_s0T", &TTarvZMTx::L_s0T},   {"L_IAE", &TTarvZMTx::L_IAE},
    {"L_EAE", &TTarvZMTx::L_EAE},   {"L_IRE", &TTarvZMTx::L_IRE},   {"L_ERE", &TTarvZMTx::L_ERE},
    {"L_AEN", &TTarvZMTx::L_AEN},   {"L_pf01", &TTarvZMTx::L_pf01}, {"L_pf02", &TTarvZMTx::L_pf02},
    {"L_pf03", &TTarvZMTx::L_pf03}, {"L_pf0T", &TTarvZMTx::L_pf0T},
}};

constexpr bool SlotsFollowValueLabels() {
    for (size_t i = 0; i < LabelSlots.size(); ++i)
        if (LabelSlots[i].Name != ValueLabels[i].Name) return false;
    return true;
}
static_assert(SlotsFollowValueLabels());

}  // namespace

void TTarvZMTx::ShowMeasurements(const TLinkReading& Reading) {
    AssertGuiThread();
    // The labels, the title, the history and the buffered row all show this one reading.
    Measured.Values = Reading.Values;

    MeasurementTexts(Measured.Values, ConnectMN.is_sensitive(), FTexts);
    // One rectangle around every label that changed goes to the repaint: left to themselves, the
    // labels would leave dozens of small rectangles, and every label's drawing clips against all
    // of them, which costs more than painting the gaps between them.
    GdkRectangle changed{0, 0, 0, 0};
    for (size_t i = 0; i < LabelSlots.size(); ++i) {
        TLabel& label = this->*LabelSlots[i].Label;
        if (!label.SetCaption(FTexts.Captions[i])) continue;
        GdkRectangle area = *label.get_allocation().gobj();
        // An empty rectangle would still pull the union out to its corner.
        if (changed.width > 0)
            gdk_rectangle_union(&changed, &area, &changed);
        else
            changed = area;
    }
    if (changed.width > 0 && changed.height > 0)
        if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(muTS.gobj())))
            gdk_window_invalidate_rect(window, &changed, TRUE);
    Application.Title = FTexts.Title;

    const double now = Now();
    // The time the link read it: a reading whose event waited behind others keeps its own.
    Measured.Time = Reading.Time;
    Measured.Device = Reading.Device;

    if (L_freq.Tag == 1)
        zmtxstb.SetSimpleText(SampleTimeText(GetTickCount64() - LastShowTick, SaveRowCount, now));

    GraphHistory.Shift(Measured);
    DrawGraph();

    if (!IsEmptyReading(Measured.Values)) {
        if (SavePeriod >= 0) {
            const std::string status = SampleForSaving(Measured);
            if (!status.empty()) zmtxstb.SetSimpleText(status);
        }
        if (CommErrCount > 2) AddLogLine(CommunicationRestoredText(now));
        CommErrCount = 0;
    } else {
        // A poll without a reply decodes to zeros: shown, but neither buffered nor taken as a
        // sign that the link is back.
        zmtxstb.SetSimpleText(TooManyZerosText(now));
    }
    LastShowTick = GetTickCount64();
}

void TTarvZMTx::L_freqDblClick() {
    L_freq.Tag = L_freq.Tag == 0 ? 1 : 0;
}

void TTarvZMTx::L_freqMouseEnter() {
    L_freq.SetFontStyle({.Bold = true});
}

void TTarvZMTx::L_freqMouseLeave() {
    L_freq.SetFontStyle({});
}
