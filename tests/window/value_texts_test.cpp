/*
 * Covers the text helpers behind the value display. ValueLabels maps each measured value to one
 * label, and ValueLabelCaptions formats a whole value array into per-label captions with scaled
 * unit prefixes. MeasurementTexts adds the window title, and the remaining helpers build status
 * and log lines from a time. Most cases set one value in an otherwise zeroed array, so each
 * caption can be traced to its input.
 */
#include "window/value_texts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "formatting/format_helpers.h"
#include "platform/clock.h"
#include "platform/comma_locale.h"

namespace {

// Returns ValueLabels.size() when no label has that name, which the callers' ASSERT_LT turns into
// a failure before indexing.
size_t LabelIndex(std::string_view Name) {
    const auto it = std::find_if(ValueLabels.begin(), ValueLabels.end(),
                                 [&](const TValueLabel& l) { return l.Name == Name; });
    return static_cast<size_t>(it - ValueLabels.begin());
}

struct CaptionCase {
    std::string_view Label;
    MeasIndex Value;
    double X;
    std::string_view Caption;
};

// One value per row, the others left at zero; each row checks where the caption lands too.
constexpr CaptionCase CaptionCases[] = {
    {"L_freq", FRQ, 49.98, "  49.98 Hz"}, {"L_v01", V01, 230, " 230.00 V"},
    {"L_v02", V02, 0.5, " 500.00mV"},     {"L_v0P", VAL, 0, "   0.00 V"},
    {"L_a01", I01, 12.3, "  12.30  A"},   {"L_a0A", IAV, 0, "   0.00  A"},
    {"L_p0T", P0T, 2500, "   2.50 KW"},   {"L_q0T", Q0T, -1500, "  -1.50 Kvar"},
    {"L_IAE", IAE, 1.5e6, "   1.50 MWh"}, {"L_ERE", ERE, 2000, "   2.00 Kvarh"},
    {"L_AEN", AEN, 999, " 999.00  VAh"},  {"L_pf01", PF01, 0.95, " 0.950"},
    {"L_pf0T", PFT, -0.95, "-0.950"},     {"L_s03", S03, 1e-20, "   0.01 aVA"},
};

MeasValues ValuesWith(MeasIndex I, double X) {
    MeasValues v{};
    v[I] = X;
    return v;
}

// A fixed Monday at 14:01:44, so the weekday and clock parts of the texts below are predictable.
double Monday140144() {
    return EncodeDateTime(2022, 6, 20, 14, 1, 44, 0);
}

TEST(ValueTexts, EveryValueHasExactlyOneLabel) {
    for (int i = 0; i < MeasValueCount; ++i)
        EXPECT_EQ(std::count_if(ValueLabels.begin(), ValueLabels.end(),
                                [&](const TValueLabel& l) { return l.Value == i; }),
                  1)
            << MeasValueNames[i];
}

TEST(ValueTexts, LabelCaptions) {
    for (const CaptionCase& c : CaptionCases) {
        const size_t at = LabelIndex(c.Label);
        ASSERT_LT(at, ValueLabels.size()) << c.Label;
        EXPECT_EQ(ValueLabelCaptions(ValuesWith(c.Value, c.X))[at], c.Caption) << c.Label;
    }
}

TEST(ValueTexts, CaptionsIgnoreCommaLocale) {
    // CommaLocale switches to a decimal-comma locale while it lives, and the captions must still
    // print a dot.
    CommaLocale comma;
    if (!comma.Active) GTEST_SKIP() << "no comma-decimal locale installed";
    const size_t at = LabelIndex("L_freq");
    EXPECT_EQ(ValueLabelCaptions(ValuesWith(FRQ, 49.98))[at], "  49.98 Hz");
    EXPECT_EQ(ValueLabelCaptions(ValuesWith(PFT, 0.95))[LabelIndex("L_pf0T")], " 0.950");
}

TEST(ValueTexts, TitleAndFormatLeftForTheGraph) {
    MeasValues v{};
    v[IAV] = 12.3;
    v[P0T] = 2500;
    v[PFT] = 0.95;
    // Set beforehand to show that MeasurementTexts replaces FloatFmt with %9.3f, the format the
    // graph then uses.
    FloatFmt = "%7.2f";
    const TMeasurementTexts t = MeasurementTexts(v, false);
    EXPECT_EQ(t.Title, "12.30 A  2.50KW   0.95");
    EXPECT_EQ(FloatFmt, "%9.3f");
    EXPECT_EQ(t.Captions[LabelIndex("L_a0A")], "  12.30  A");

    // With the disconnected flag set, the title ignores the values.
    EXPECT_EQ(MeasurementTexts(v, true).Title, "ZMTx Logger - disconnected");
}

// The cases agree with a reading counting as empty while the absolute value of FRQ + VAL + 2·IAE
// stays below 1. For example, -50 + 49.5 + 0.4 is -0.1, which is empty, and -1.0 reaches exactly
// 1, which is not.
TEST(ValueTexts, EmptyReadingBoundaries) {
    struct Case {
        double Frq, Val, Iae;
        bool Empty;
    };
    // IAE counts twice: 0.4 sums to 0.8, 0.5 to 1.0.
    constexpr Case cases[] = {
        {0, 0, 0, true},    {0, 0, 0.4, true},      {0, 0, 0.5, false},
        {-0.9, 0, 0, true}, {-1.0, 0, 0, false},    {0, 0.99, 0, true},
        {50, 0, 0, false},  {-50, 49.5, 0.2, true}, {0, 0, -0.5, false},
    };
    for (const Case& c : cases) {
        MeasValues v{};
        v[FRQ] = c.Frq;
        v[VAL] = c.Val;
        v[IAE] = c.Iae;
        v[V01] = 230;  // values outside the sum do not count
        EXPECT_EQ(IsEmptyReading(v), c.Empty) << c.Frq << " " << c.Val << " " << c.Iae;
    }
}

TEST(ValueTexts, StatusAndLogTexts) {
    const double t = Monday140144();
    EXPECT_EQ(SampleTimeText(702, 15, t), " Sample time: 702   Data rows: 15  14:01:44");
    // Large sample counts and negative row counts are printed as given.
    EXPECT_EQ(SampleTimeText(123456789012, -1, t),
              " Sample time: 123456789012   Data rows: -1  14:01:44");
    EXPECT_EQ(TooManyZerosText(t), " Monday 14:01:44 Too many Zeros...");
    EXPECT_EQ(CommunicationRestoredText(t), "Mon_140144 Communication restored");
}

}  // namespace
