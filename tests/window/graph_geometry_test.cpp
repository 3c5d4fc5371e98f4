/*
 * Checks the graph's data and drawing math. TGraphHistory keeps a fixed run of records with index
 * 0 newest, and GraphLimits finds the voltage and power bounds over the records a width shows.
 * GraphGeometry turns those records into curve points and axis labels, and GraphReadoutText
 * formats the record under a mouse column. HistoryOf builds histories by shifting samples in
 * oldest first, so the list it is given reads newest first. The fixture sets FloatFmt before each
 * test because labels and readouts are formatted through it.
 */
#include "window/graph_geometry.h"

#include <gtest/gtest.h>

#include <memory>

#include "formatting/format_helpers.h"
#include "platform/clock.h"

namespace {

struct Sample {
    double P0T, S0T, VAN;
};

// History whose record i is Samples[i] (index 0 newest); the rest stay zero records.
std::unique_ptr<TGraphHistory> HistoryOf(std::initializer_list<Sample> Samples) {
    auto h = std::make_unique<TGraphHistory>();
    std::vector<Sample> s(Samples);
    // Shifting in reverse makes the first sample record 0: for {a, b}, b goes in first and a then
    // pushes it to record 1.
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
        TMeasRecord r;
        r.Values[P0T] = it->P0T;
        r.Values[S0T] = it->S0T;
        r.Values[VAN] = it->VAN;
        h->Shift(r);
    }
    return h;
}

class GraphGeometryTest : public ::testing::Test {
  protected:
    void SetUp() override { FloatFmt = "%9.3f"; }
};

TEST_F(GraphGeometryTest, HistoryKeepsNewestFirstAndDropsTheOldest) {
    auto h = std::make_unique<TGraphHistory>();
    TMeasRecord r;
    for (int32_t i = 1; i <= 10; ++i) {
        r.Device = i;
        h->Shift(r);
    }
    EXPECT_EQ((*h)[0].Device, 10);
    EXPECT_EQ((*h)[9].Device, 1);
    EXPECT_EQ((*h)[10].Device, 0);
    EXPECT_EQ((*h)[3600].Time, 0.0);

    // Records 0 to 3600 are kept: once GraphHistorySize records are in, record 3600 holds the
    // first one, and one more shift drops it, so record 3600 then holds the second.
    for (int32_t i = 11; i <= GraphHistorySize; ++i) {
        r.Device = i;
        h->Shift(r);
    }
    EXPECT_EQ((*h)[3600].Device, 1);
    r.Device = 9999;
    h->Shift(r);
    EXPECT_EQ((*h)[0].Device, 9999);
    EXPECT_EQ((*h)[1].Device, GraphHistorySize);
    EXPECT_EQ((*h)[3600].Device, 2);
}

TEST_F(GraphGeometryTest, VoltageCurveOfTheWorkedExample) {
    // Limits 220 and 240, H 156: factor 154 / 20.00001, 230 lands on 79.000038.
    auto h = HistoryOf({{1, 1, 230}, {1, 1, 230}, {1, 1, 220}, {1, 1, 240}, {1, 1, 230}});
    const TGraphDrawing d = GraphGeometry(*h, 4, 156, true);
    ASSERT_EQ(d.Curves.size(), 1u);
    const TGraphCurve& c = d.Curves[0];
    EXPECT_EQ((std::array{c.Red, c.Green, c.Blue}), (std::array<uint8_t, 3>{64, 0, 128}));
    // X runs from W - 1 down to -1, one point for each of records 0 to W, so W = 4 gives five
    // points.
    const std::vector<TGraphPoint> expected = {{3, 79}, {2, 78}, {1, 78}, {0, 155}, {-1, 1}};
    ASSERT_EQ(c.Points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(c.Points[i].X, expected[i].X) << i;
        EXPECT_EQ(c.Points[i].Y, expected[i].Y) << i;
    }
    EXPECT_EQ(d.Labels.L_U0T_max, "  240.000 V");
    EXPECT_EQ(d.Labels.L_U0T_min, "  220.000 V");
    EXPECT_FALSE(d.Labels.L_p0T_max || d.Labels.L_S0T_min);
}

TEST_F(GraphGeometryTest, PowerModeDrawsApparentThenActivePower) {
    auto h = HistoryOf({{2500, 2600, 230}, {1500, 3000, 230}});
    // Two curves in power mode: apparent power first (green and blue 128), then active power (blue
    // 0), each with its own K-unit labels and no voltage labels.
    const TGraphDrawing d = GraphGeometry(*h, 1, 100, false);
    ASSERT_EQ(d.Curves.size(), 2u);
    EXPECT_EQ(d.Curves[0].Green, 128);
    EXPECT_EQ(d.Curves[0].Blue, 128);
    EXPECT_EQ(d.Curves[1].Green, 128);
    EXPECT_EQ(d.Curves[1].Blue, 0);
    EXPECT_EQ(d.Labels.L_p0T_max, "    2.500KW");
    EXPECT_EQ(d.Labels.L_p0T_min, "    1.500KW");
    EXPECT_EQ(d.Labels.L_s0T_max, "    3.000KVA");
    EXPECT_EQ(d.Labels.L_S0T_min, "    2.600KVA");
    EXPECT_FALSE(d.Labels.L_U0T_max || d.Labels.L_U0T_min);
    // The maximum of P0T is record 0: first point row 2, later point row 1.
    EXPECT_EQ(d.Curves[1].Points[0].Y, 2);
    EXPECT_EQ(d.Curves[1].Points[1].Y, 1);
}

TEST_F(GraphGeometryTest, LimitsTakeRecordsZeroToWWithPositivePower) {
    // Record 1 exports power, record 3 lies just past W = 2: neither moves the limits.
    auto h = HistoryOf({{1, 1, 230}, {-5, 1, 500}, {1, 1, 210}, {1, 1, 100}});
    // Only records 0 to W with positive P0T count, so widening to W = 3 brings in record 3 and its
    // 100 V becomes the minimum.
    const TGraphLimits l = GraphLimits(*h, 2);
    EXPECT_EQ(l.MaxVAN, 230);
    EXPECT_EQ(l.MinVAN, 210);
    EXPECT_EQ(GraphLimits(*h, 3).MinVAN, 100);
}

TEST_F(GraphGeometryTest, NoQualifyingRecordKeepsStartLimitsAndCentresTheCurve) {
    // Zero and negative P0T both disqualify, so both records are skipped, the start limits stay
    // (shown as -1000 ZV and 1000 ZV), and every point sits near the middle row of 156.
    auto h = HistoryOf({{0, 0, 230}, {-100, 0, 230}});
    const TGraphDrawing d = GraphGeometry(*h, 10, 156, true);
    EXPECT_EQ(d.Labels.L_U0T_max, "-1000.000ZV");
    EXPECT_EQ(d.Labels.L_U0T_min, " 1000.000ZV");
    for (const TGraphPoint& p : d.Curves[0].Points) {
        EXPECT_GE(p.Y, 77);
        EXPECT_LE(p.Y, 79);
    }
}

TEST_F(GraphGeometryTest, WidthEdges) {
    auto h = HistoryOf({{1, 1, 230}});
    // W = 0 still draws record 0 at X = -1 and labels it. W = 3599 gives the most points, 3600,
    // while W of 3600 or more gives no curves and no labels.
    const TGraphDrawing narrow = GraphGeometry(*h, 0, 156, true);
    ASSERT_EQ(narrow.Curves[0].Points.size(), 1u);
    EXPECT_EQ(narrow.Curves[0].Points[0].X, -1);
    EXPECT_EQ(narrow.Labels.L_U0T_max, "  230.000 V");

    EXPECT_EQ(GraphGeometry(*h, 3599, 156, false).Curves[1].Points.size(), 3600u);
    for (int32_t w : {3600, 5000}) {
        const TGraphDrawing wide = GraphGeometry(*h, w, 156, false);
        EXPECT_TRUE(wide.Curves.empty());
        EXPECT_FALSE(wide.Labels.L_p0T_max);
    }
}

TEST_F(GraphGeometryTest, FirstMeasurementSendsZeroRecordsFarBelowWithoutOverflow) {
    // Maximum equals minimum: factor (H - 2) / 1e-5, so a zero record is billions of rows down.
    auto h = HistoryOf({{2500, 2600, 230}});
    const TGraphDrawing d = GraphGeometry(*h, 712, 156, false);
    for (const TGraphCurve& c : d.Curves) {
        EXPECT_EQ(c.Points[0].Y, 155);
        EXPECT_EQ(c.Points[1].Y, 155);
        // Record 2 is a zero record at X = W - 3 = 709. Its row lies below the drawing yet no
        // further than GraphRowLimit.
        EXPECT_EQ(c.Points[2].X, 709);
        EXPECT_GT(c.Points[2].Y, 156);
        EXPECT_LE(c.Points[2].Y, GraphRowLimit);
    }
}

TEST_F(GraphGeometryTest, ReadoutTexts) {
    auto h = std::make_unique<TGraphHistory>();
    TMeasRecord r;
    r.Device = 1;
    r.Time = EncodeDateTime(2022, 6, 20, 14, 1, 44, 0);
    r.Values[VAN] = 230.5;
    r.Values[P0T] = 2500;
    r.Values[S0T] = 2600;
    h->Shift(r);
    // Column X = W - 1 = 711 reads record 0, and X = 710 reads record 1, a zero record, hence
    // Dev:0 and 00:00:00.
    EXPECT_EQ(GraphReadoutText(*h, 712, 711, true), " Dev:1  14:01:44    230.500 V");
    EXPECT_EQ(GraphReadoutText(*h, 712, 711, false), " Dev:1  14:01:44      2.500KW      2.600KVA");
    EXPECT_EQ(GraphReadoutText(*h, 712, 710, true), " Dev:0  00:00:00      0.000 V");
}

TEST_F(GraphGeometryTest, ReadoutColumnPicksRecordWithClamp) {
    auto h = std::make_unique<TGraphHistory>();
    TMeasRecord r;
    // Shifting from GraphHistorySize - 1 down to 0 leaves record i with Device i, so the printed
    // device number names the record read.
    for (int32_t i = GraphHistorySize - 1; i >= 0; --i) {
        r.Device = i;
        h->Shift(r);
    }
    struct Case {
        int32_t W, X, Record;
    };
    // The record is W - 1 - X kept within 0 to 3600. With W = 712, X = -5 gives 716 and X = 800
    // gives 0. X = -4000, W = 5000 and INT32_MIN all end at 3600.
    constexpr Case cases[] = {
        {712, 711, 0},      {712, 0, 711},   {712, -5, 716}, {712, 800, 0},
        {712, -4000, 3600}, {5000, 0, 3600}, {0, 0, 0},      {712, INT32_MIN, 3600},
    };
    for (const Case& c : cases) {
        const std::string text = GraphReadoutText(*h, c.W, c.X, true);
        EXPECT_EQ(text.substr(0, text.find(' ', 1)), " Dev:" + std::to_string(c.Record))
            << c.W << " " << c.X;
    }
}

}  // namespace
