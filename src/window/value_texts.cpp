#include "window/value_texts.h"

#include "formatting/format_helpers.h"
#include "platform/clock.h"
#include "platform/number_text.h"

TValueCaptions ValueLabelCaptions(const MeasValues& V) {
    TValueCaptions captions;
    for (size_t i = 0; i < ValueLabels.size(); ++i) {
        const TValueLabel& label = ValueLabels[i];
        const double value = V[label.Value];
        switch (label.Style) {
            case TValueStyle::SI:
                FloatFmt = "%7.2f";
                captions[i] = FormatSI(value) + std::string(label.Suffix);
                break;
            case TValueStyle::SISpaced:
                FloatFmt = "%7.2f ";
                captions[i] = FormatSI(value) + std::string(label.Suffix);
                break;
            case TValueStyle::PowerFactor:
                captions[i] = FormatFixed(value, 6, 3);
                break;
        }
    }
    return captions;
}

std::string ApplicationTitleText(const MeasValues& V, bool ConnectEnabled) {
    FloatFmt = "%.2f";
    if (ConnectEnabled) return std::string(DisconnectedTitle);
    return FormatSI(V[IAV]) + "A  " + FormatSI(V[P0T]) + "W  " + FormatFixed(V[PFT], 5, 2);
}

TMeasurementTexts MeasurementTexts(const MeasValues& V, bool ConnectEnabled) {
    TMeasurementTexts texts;
    texts.Captions = ValueLabelCaptions(V);
    texts.Title = ApplicationTitleText(V, ConnectEnabled);
    FloatFmt = GraphFloatFmt;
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
