/*
 * Turns the measurement history into plain drawing data. GraphLimits scales each value from the
 * records with positive total power, Curve maps one value per record to a pixel row per column,
 * and GraphGeometry draws either the voltage curve or the apparent and active power curves,
 * setting the matching labels. The out-parameter form reuses the caller's curves and label
 * strings; GraphReadoutText maps a pixel column back to its record.
 */
#include "window/graph_geometry.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "formatting/format_helpers.h"
#include "platform/clock.h"
#include "platform/number_text.h"

namespace {

// Nearest integer with halves to even (the default rounding mode), kept within GraphRowLimit;
// a NaN, which no decoded value should be, lands at the top end rather than in undefined behaviour.
int32_t RoundRow(double Y) {
    const double r = std::nearbyint(Y);
    if (!(r > -GraphRowLimit)) return -GraphRowLimit;
    if (r > GraphRowLimit) return GraphRowLimit;
    return static_cast<int32_t>(r);
}

// Pixels per unit over H - 2 rows; the 1e-5 keeps the division finite when every record has the
// same value.
double Factor(int32_t H, double Max, double Min) {
    return static_cast<double>(H - 2) / ((Max - Min) + 1e-5);
}

// With H = 100, a value at Min maps to row 100 - 1 = 99 and one at Max to about row 2 - 1 = 1, so
// the curve spans rows 1 to 99. Record i sits at column W - i - 2, so the oldest drawn record
// lands at column -1 and its line reaches the left edge.
void Curve(const TGraphHistory& History, MeasIndex Value, int32_t W, int32_t H, double Min,
           double Factor, uint8_t Red, uint8_t Green, uint8_t Blue, TGraphCurve& curve) {
    curve.Red = Red;
    curve.Green = Green;
    curve.Blue = Blue;
    curve.Points.clear();
    // One start point plus W column points; with W <= 0 only the start point is added.
    curve.Points.reserve(W > 0 ? static_cast<size_t>(W) + 1 : 1);
    const auto row = [&](int32_t i) {
        return RoundRow(H - (History[i].Values[Value] - Min) * Factor);
    };
    // The newest record also gets the rightmost column, held inside the image.
    int32_t y0 = row(0);
    if (y0 < 0) y0 = 0;
    if (y0 > H - 1) y0 = H - 1;
    curve.Points.push_back({W - 1, y0});
    for (int32_t i = 0; i < W; ++i) curve.Points.push_back({W - i - 2, row(i) - 1});
}

// Label texts go into the optionals' own strings, which keep their buffers.
void SetLabel(std::optional<std::string>& Label, double Value, std::string_view Unit) {
    if (!Label) Label.emplace();
    Label->assign(FormatSI(Value)).append(Unit);
}

}  // namespace

TGraphLimits GraphLimits(const TGraphHistory& History, int32_t W) {
    TGraphLimits l;
    const int32_t last = std::min(W, GraphHistorySize - 1);
    for (int32_t i = 0; i <= last; ++i) {
        const MeasValues& v = History[i].Values;
        // Empty readings, exported power and never-filled records would flatten the scale.
        if (!(v[P0T] > 0)) continue;
        l.MaxP0T = std::max(l.MaxP0T, v[P0T]);
        l.MinP0T = std::min(l.MinP0T, v[P0T]);
        // Apparent power and voltage extremes come only from records that passed the power test,
        // so a record with voltage but no positive power leaves the voltage scale alone.
        l.MaxS0T = std::max(l.MaxS0T, v[S0T]);
        l.MinS0T = std::min(l.MinS0T, v[S0T]);
        l.MaxVAN = std::max(l.MaxVAN, v[VAN]);
        l.MinVAN = std::min(l.MinVAN, v[VAN]);
    }
    return l;
}

void GraphGeometry(const TGraphHistory& History, int32_t W, int32_t H, bool VoltageMode,
                   TGraphDrawing& d) {
    TGraphLabelTexts& t = d.Labels;
    if (W >= GraphHistorySize - 1) {
        d.Curves.clear();
        t = {};
        return;
    }
    const TGraphLimits l = GraphLimits(History, W);
    if (VoltageMode) {
        // Reset optionals leave the power labels' captions as they were while the voltage curve is
        // shown.
        t.L_p0T_max.reset();
        t.L_p0T_min.reset();
        t.L_s0T_max.reset();
        t.L_S0T_min.reset();
        SetLabel(t.L_U0T_max, l.MaxVAN, "V");
        SetLabel(t.L_U0T_min, l.MinVAN, "V");
        d.Curves.resize(1);
        Curve(History, VAN, W, H, l.MinVAN, Factor(H, l.MaxVAN, l.MinVAN), 64, 0, 128, d.Curves[0]);
    } else {
        SetLabel(t.L_p0T_max, l.MaxP0T, "W");
        SetLabel(t.L_p0T_min, l.MinP0T, "W");
        SetLabel(t.L_s0T_max, l.MaxS0T, "VA");
        SetLabel(t.L_S0T_min, l.MinS0T, "VA");
        t.L_U0T_max.reset();
        t.L_U0T_min.reset();
        d.Curves.resize(2);
        Curve(History, S0T, W, H, l.MinS0T, Factor(H, l.MaxS0T, l.MinS0T), 0, 128, 128,
              d.Curves[0]);
        Curve(History, P0T, W, H, l.MinP0T, Factor(H, l.MaxP0T, l.MinP0T), 0, 128, 0, d.Curves[1]);
    }
}

TGraphDrawing GraphGeometry(const TGraphHistory& History, int32_t W, int32_t H, bool VoltageMode) {
    TGraphDrawing d;
    GraphGeometry(History, W, H, VoltageMode, d);
    return d;
}

std::string GraphReadoutText(const TGraphHistory& History, int32_t W, int32_t X, bool VoltageMode) {
    // Column W - 1 shows the newest record; with W = 500, X = 0 shows record 499, and columns off
    // either edge clamp to record 0 or 3600.
    const int64_t index = std::clamp<int64_t>(int64_t{W} - 1 - X, 0, int64_t{GraphHistorySize} - 1);
    const TMeasRecord& r = History[static_cast<int32_t>(index)];
    std::string text = " Dev:" + FormatInt(r.Device) + FormatDateTime("  hh:nn:ss  ", r.Time);
    if (VoltageMode) return text + FormatSI(r.Values[VAN]) + "V";
    return text + FormatSI(r.Values[P0T]) + "W  " + FormatSI(r.Values[S0T]) + "VA";
}
