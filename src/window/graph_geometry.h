#pragma once
// Geometry of the history graph as plain data: the widget fills its background, strokes the curves
// and sets the labels it is handed. One pixel column per record, newest at the right edge.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/meas_record.h"

inline constexpr int32_t GraphHistorySize = 3601;

// The last GraphHistorySize measurements, index 0 the newest, zero records before the first ones.
// A ring: each update moves one index instead of 3600 records and allocates nothing. About 1 MB:
// keep it static or on the heap, not on a stack.
class TGraphHistory {
  public:
    // The record at GraphHistorySize - 1 drops out; Newest becomes index 0.
    void Shift(const TMeasRecord& Newest) {
        Head = (Head == 0 ? GraphHistorySize : Head) - 1;
        Records[Head] = Newest;
    }
    // Index must lie in 0..GraphHistorySize - 1.
    const TMeasRecord& operator[](int32_t Index) const {
        return Records[(Head + Index) % GraphHistorySize];
    }
    static constexpr int32_t size() { return GraphHistorySize; }

  private:
    std::array<TMeasRecord, GraphHistorySize> Records{};
    int32_t Head = 0;
};

// Extremes over the records that carry positive total power; the start values stand when none does.
struct TGraphLimits {
    double MaxP0T = -1e24, MinP0T = 1e24;
    double MaxS0T = -1e24, MinS0T = 1e24;
    double MaxVAN = -1e24, MinVAN = 1e24;
};

// Records 0..W inclusive: one more than the curves draw.
TGraphLimits GraphLimits(const TGraphHistory& History, int32_t W);

struct TGraphPoint {
    int32_t X = 0, Y = 0;
};

struct TGraphCurve {
    uint8_t Red = 0, Green = 0, Blue = 0;
    // Points[0] is where the pen starts; a line runs to each following point in turn.
    std::vector<TGraphPoint> Points;
};

// Label captions to set; an empty optional leaves the label's caption as it is.
struct TGraphLabelTexts {
    std::optional<std::string> L_p0T_max, L_p0T_min, L_s0T_max, L_S0T_min;
    std::optional<std::string> L_U0T_max, L_U0T_min;
};

struct TGraphDrawing {
    std::vector<TGraphCurve> Curves;  // in drawing order, later ones over earlier ones
    TGraphLabelTexts Labels;
};

// Rows far off the image are pulled in to this distance so that every point fits the drawing
// backend's coordinates (cairo's fixed point overflows in the millions); such points lie outside
// the image either way and the visible part of their lines moves by less than a pixel.
inline constexpr int32_t GraphRowLimit = 1 << 20;

// The drawing of an image W x H pixels. W >= 3600 gives no curves and no labels (an empty image).
// Label texts go through FormatSI and so use FloatFmt as the display leaves it ("%9.3f").
TGraphDrawing GraphGeometry(const TGraphHistory& History, int32_t W, int32_t H, bool VoltageMode);
// The same into the drawing of the last update, whose point buffers are reused: once they have
// grown to the image's width, a drawing allocates nothing.
void GraphGeometry(const TGraphHistory& History, int32_t W, int32_t H, bool VoltageMode,
                   TGraphDrawing& Out);

// Status-bar readout of the record under pixel column X of an image W pixels wide, e.g.
// " Dev:1  14:01:44    230.500 V". Uses FloatFmt as it stands.
std::string GraphReadoutText(const TGraphHistory& History, int32_t W, int32_t X, bool VoltageMode);
