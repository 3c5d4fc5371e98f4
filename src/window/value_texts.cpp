/*
 * Builds the display texts for one measurement with FormatSI, FormatFixed and FormatDateTime.
 * FloatFmt is shared state that FormatSI reads, so each function sets it before formatting, and
 * the format it leaves behind is part of its contract. MeasurementTexts runs the captions, then
 * the title, then resets FloatFmt to GraphFloatFmt. The private overloads write into strings the
 * caller owns, and the public value-returning ones wrap them.
 */
#include "window/value_texts.h"

#include "formatting/format_helpers.h"
#include "platform/clock.h"
#include "platform/number_text.h"

namespace {

// The texts are written into the caller's strings with assign and append, which keep the buffers
// those strings already have.
void ValueLabelCaptions(const MeasValues& V, TValueCaptions& Captions) {
    for (size_t i = 0; i < ValueLabels.size(); ++i) {
        const TValueLabel& label = ValueLabels[i];
        const double value = V[label.Value];
        // Only the two SI styles set FloatFmt, and AEN is the last label with an SI style, so
        // FloatFmt holds "%7.2f " after the loop.
        switch (label.Style) {
            case TValueStyle::SI:
                FloatFmt = "%7.2f";
                Captions[i].assign(FormatSI(value)).append(label.Suffix);
                break;
            case TValueStyle::SISpaced:
                FloatFmt = "%7.2f ";
                Captions[i].assign(FormatSI(value)).append(label.Suffix);
                break;
            case TValueStyle::PowerFactor:
                Captions[i].assign(FormatFixed(value, 6, 3));
                break;
        }
    }
}

void ApplicationTitleText(const MeasValues& V, bool ConnectEnabled, std::string& Title) {
    // FloatFmt is set before the early return, so it ends at "%.2f" whether or not the link is
    // connected.
    FloatFmt = "%.2f";
    if (ConnectEnabled) {
        Title.assign(DisconnectedTitle);
        return;
    }
    // The units are followed by two blanks so that the current, power and power factor read as
    // separate fields in the caption.
    Title.assign(FormatSI(V[IAV])).append("A  ");
    Title.append(FormatSI(V[P0T])).append("W  ");
    Title.append(FormatFixed(V[PFT], 5, 2));
}

}  // namespace

TValueCaptions ValueLabelCaptions(const MeasValues& V) {
    TValueCaptions captions;
    ValueLabelCaptions(V, captions);
    return captions;
}

std::string ApplicationTitleText(const MeasValues& V, bool ConnectEnabled) {
    std::string title;
    ApplicationTitleText(V, ConnectEnabled, title);
    return title;
}

void MeasurementTexts(const MeasValues& V, bool ConnectEnabled, TMeasurementTexts& Out) {
    ValueLabelCaptions(V, Out.Captions);
    ApplicationTitleText(V, ConnectEnabled, Out.Title);
    // This must come last: both calls above change FloatFmt, and the graph drawn next reads
    // GraphFloatFmt.
    FloatFmt = GraphFloatFmt;
}

TMeasurementTexts MeasurementTexts(const MeasValues& V, bool ConnectEnabled) {
    TMeasurementTexts texts;
    MeasurementTexts(V, ConnectEnabled, texts);
    return texts;
}

bool IsEmptyReading(const MeasValues& V) {
    const double sum = ((V[FRQ] + V[IAE]) + V[VAL]) + V[IAE];
    // Truncated toward zero the sum is 0 exactly in this open interval; a NaN sum is not empty.
    return sum > -1.0 && sum < 1.0;
}

std::string SampleTimeText(int64_t ElapsedMs, int32_t SaveRowCount, double Now) {
    return " Sample time: " + FormatInt(ElapsedMs) + "   Data rows: " + FormatInt(SaveRowCount) +
           FormatDateTime("  hh:nn:ss", Now);
}

std::string TooManyZerosText(double Now) {
    return FormatDateTime(" dddd hh:nn:ss", Now) + " Too many Zeros...";
}

std::string CommunicationRestoredText(double Now) {
    return FormatDateTime("ddd_hhnnss", Now) + " Communication restored";
}
