// The history graph page.
#include <optional>
#include <string>

#include "window/graph_geometry.h"
#include "window/gui/main_window.h"

namespace {

bool VoltageMode(const TLabel& ModeLabel) {
    return ModeLabel.Tag == 1;
}

void SetIfGiven(TLabel& Label, const std::optional<std::string>& Text) {
    if (Text) Label.SetCaption(*Text);
}

}  // namespace

void TTarvZMTx::DrawGraph() {
    AssertGuiThread();
    // A hidden graph costs nothing: it catches up with the next reading once its page is shown.
    if (unitsPC.get_current_page() != unitsPC.page_num(grafTS)) return;
    const int32_t W = GrafIM.Width();
    const int32_t H = GrafIM.Height();

    const Cairo::RefPtr<Cairo::Context>& cr = GrafIM.Canvas();
    const GdkColor& ground =
        gtk_widget_get_style(GTK_WIDGET(grafTS.gobj()))->base[GTK_STATE_NORMAL];
    cr->set_source_rgb(ground.red / 65535.0, ground.green / 65535.0, ground.blue / 65535.0);
    cr->rectangle(0, 0, W, H);
    cr->fill();

    GraphGeometry(GraphHistory, W, H, VoltageMode(L_v0A), FDrawing);
    const TGraphDrawing& drawing = FDrawing;
    SetIfGiven(L_p0T_max, drawing.Labels.L_p0T_max);
    SetIfGiven(L_p0T_min, drawing.Labels.L_p0T_min);
    SetIfGiven(L_s0T_max, drawing.Labels.L_s0T_max);
    SetIfGiven(L_S0T_min, drawing.Labels.L_S0T_min);
    SetIfGiven(L_U0T_max, drawing.Labels.L_U0T_max);
    SetIfGiven(L_U0T_min, drawing.Labels.L_U0T_min);

    // One-pixel lines through pixel centres, without smoothing, so that a point lands on exactly
    // the row the geometry gives it; square caps light the end pixels of each segment as well.
    cr->set_antialias(Cairo::ANTIALIAS_NONE);
    cr->set_line_width(1.0);
    cr->set_line_cap(Cairo::LINE_CAP_SQUARE);
    cr->set_line_join(Cairo::LINE_JOIN_MITER);
    for (const TGraphCurve& curve : drawing.Curves) {
        if (curve.Points.size() < 2) continue;  // W = 0: a start point and no line
        cr->set_source_rgb(curve.Red / 255.0, curve.Green / 255.0, curve.Blue / 255.0);
        cr->move_to(curve.Points[0].X + 0.5, curve.Points[0].Y + 0.5);
        for (size_t i = 1; i < curve.Points.size(); ++i)
            cr->line_to(curve.Points[i].X + 0.5, curve.Points[i].Y + 0.5);
        cr->stroke();
    }
    GrafIM.Changed();
}

void TTarvZMTx::GrafIMMouseMove(guint, int X, int) {
    zmtxstb.SetSimpleText(GraphReadoutText(GraphHistory, GrafIM.Width(), X, VoltageMode(L_v0A)));
}

void TTarvZMTx::L_v0AClick() {
    L_v0A.Tag = L_v0A.Tag == 0 ? 1 : 0;
    const bool voltage = VoltageMode(L_v0A);
    TFontStyles style = L_v0A.FontStyle();
    style.Italic = voltage;
    L_v0A.SetFontStyle(style);
    L_U0T_max.set_visible(voltage);
    L_U0T_min.set_visible(voltage);
}

void TTarvZMTx::L_v0AMouseEnter() {
    TFontStyles style = L_v0A.FontStyle();
    style.Bold = true;
    L_v0A.SetFontStyle(style);
}

void TTarvZMTx::L_v0AMouseLeave() {
    TFontStyles style = L_v0A.FontStyle();
    style.Bold = false;
    L_v0A.SetFontStyle(style);
}
