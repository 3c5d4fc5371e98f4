#pragma once
// Texts of the main-unit tab, the application title and the status line, as pure functions of one
// measurement. The widget code only applies them; keeping them here lets them run headless.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/meas_record.h"

// How a value label turns its value into text. The two FormatSI groups differ only in the blank
// that "%7.2f " puts between the number and the prefix.
enum class TValueStyle { SI, SISpaced, PowerFactor };

struct TValueLabel {
    std::string_view Name;  // component name of the label
    MeasIndex Value;
    TValueStyle Style;
    std::string_view Suffix;  // unit after the prefix character
    std::string_view Hint;
};

// The 35 value labels in the order the display writes them.
inline constexpr std::array<TValueLabel, MeasValueCount> ValueLabels = {{
    {"L_freq", FRQ, TValueStyle::SI, "Hz", "Frequency"},
    {"L_v01", V01, TValueStyle::SI, "V", "Voltage L1"},
    {"L_v02", V02, TValueStyle::SI, "V", "Voltage L2"},
    {"L_v03", V03, TValueStyle::SI, "V", "Voltage L3"},
    {"L_v12", V12, TValueStyle::SI, "V", "Voltage L1-L2"},
    {"L_v23", V23, TValueStyle::SI, "V", "Voltage L2-L3"},
    {"L_v31", V31, TValueStyle::SI, "V", "Voltage L3-L1"},
    {"L_v0A", VAN, TValueStyle::SI, "V", "Average Voltage L-N"},
    {"L_v0P", VAL, TValueStyle::SI, "V", "Average Voltage L-L"},
    {"L_a01", I01, TValueStyle::SISpaced, "A", "Current L1"},
    {"L_a02", I02, TValueStyle::SISpaced, "A", "Current L2"},
    {"L_a03", I03, TValueStyle::SISpaced, "A", "Current L3"},
    {"L_a0N", I0N, TValueStyle::SISpaced, "A", "Current N"},
    {"L_a0A", IAV, TValueStyle::SISpaced, "A", "Average Current"},
    {"L_p01", P01, TValueStyle::SISpaced, "W", "Power L1"},
    {"L_p02", P02, TValueStyle::SISpaced, "W", "Power L2"},
    {"L_p03", P03, TValueStyle::SISpaced, "W", "Power L3"},
    {"L_p0T", P0T, TValueStyle::SISpaced, "W", "Total Power"},
    {"L_q01", Q01, TValueStyle::SISpaced, "var", "Reactive Power L1"},
    {"L_q02", Q02, TValueStyle::SISpaced, "var", "Reactive Power L2"},
    {"L_q03", Q03, TValueStyle::SISpaced, "var", "Reactive Power L3"},
    {"L_q0T", Q0T, TValueStyle::SISpaced, "var", "Total Reactive Power"},
    {"L_s01", S01, TValueStyle::SISpaced, "VA", "Apparent Power L1"},
    {"L_s02", S02, TValueStyle::SISpaced, "VA", "Apparent Power L2"},
    {"L_s03", S03, TValueStyle::SISpaced, "VA", "Apparent Power L3"},
    {"L_s0T", S0T, TValueStyle::SISpaced, "VA", "Total Apparent Power"},
    {"L_IAE", IAE, TValueStyle::SISpaced, "Wh", "Import Active Energy"},
    {"L_EAE", EAE, TValueStyle::SISpaced, "Wh", "Export Active Energy"},
    {"L_IRE", IRE, TValueStyle::SISpaced, "varh", "Import Reactive Energy"},
    {"L_ERE", ERE, TValueStyle::SISpaced, "varh", "Export Reactive Energy"},
    {"L_AEN", AEN, TValueStyle::SISpaced, "VAh", "Apparent Energy"},
    {"L_pf01", PF01, TValueStyle::PowerFactor, "", "Power Factor L1"},
    {"L_pf02", PF02, TValueStyle::PowerFactor, "", "Power Factor L2"},
    {"L_pf03", PF03, TValueStyle::PowerFactor, "", "Power Factor L3"},
    {"L_pf0T", PFT, TValueStyle::PowerFactor, "", "Power Factor"},
}};

inline constexpr std::string_view DisconnectedTitle = "ZMTx Logger - disconnected";
// The format the graph labels and the graph readout rely on between two updates.
inline constexpr std::string_view GraphFloatFmt = "%9.3f";

using TValueCaptions = std::array<std::string, MeasValueCount>;

// Captions in the order of ValueLabels. Leaves FloatFmt at "%7.2f ".
TValueCaptions ValueLabelCaptions(const MeasValues& V);

// Application title: mean current, total power and total power factor, or DisconnectedTitle while
// the connect menu item is enabled. Leaves FloatFmt at "%.2f".
std::string ApplicationTitleText(const MeasValues& V, bool ConnectEnabled);

struct TMeasurementTexts {
    TValueCaptions Captions;
    std::string Title;
};

// Everything one update writes from the values, in the display's order; FloatFmt ends at
// GraphFloatFmt, which the graph drawn right after expects.
TMeasurementTexts MeasurementTexts(const MeasValues& V, bool ConnectEnabled);
// The same into texts kept from the last update, whose buffers are reused: once they have grown
// to their size, an update allocates nothing.
void MeasurementTexts(const MeasValues& V, bool ConnectEnabled, TMeasurementTexts& Out);

// A poll that got no reply decodes to all zeros; such a reading is shown but neither buffered nor
// counted as a restored link. The sum counts IAE twice; it is the established test of which rows
// reach the measurement files, so keep it as it is.
bool IsEmptyReading(const MeasValues& V);

// " Sample time: 702   Data rows: 15  14:01:44"
std::string SampleTimeText(int64_t ElapsedMs, int32_t SaveRowCount, double Now);
// " Monday 14:01:44 Too many Zeros..."
std::string TooManyZerosText(double Now);
// "Mon_140144 Communication restored"
std::string CommunicationRestoredText(double Now);
