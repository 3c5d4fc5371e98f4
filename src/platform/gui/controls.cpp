#include "platform/gui/controls.h"

#include "platform/gui/application.h"

Gdk::Color ToGdkColor(TColor Color) {
    Gdk::Color c;
    c.set_rgb_p((Color & 0xFF) / 255.0, ((Color >> 8) & 0xFF) / 255.0,
                ((Color >> 16) & 0xFF) / 255.0);
    return c;
}

std::string AmpersandToMnemonic(std::string_view Caption) {
    std::string out;
    out.reserve(Caption.size() + 2);
    for (size_t i = 0; i < Caption.size(); ++i) {
        const char c = Caption[i];
        if (c == '&') {
            if (i + 1 < Caption.size() && Caption[i + 1] == '&') {
                out += '&';
                ++i;
            } else if (i + 1 < Caption.size()) {
                out += '_';
            }
        } else if (c == '_') {
            out += "__";
        } else {
            out += c;
        }
    }
    return out;
}

void InstallHint(Gtk::Widget& Widget, const std::string* Hint) {
    Widget.add_events(Gdk::ENTER_NOTIFY_MASK);
    Widget.signal_enter_notify_event().connect([Hint](GdkEventCrossing*) {
        if (!Hint->empty()) Application.SetHint(*Hint);
        return false;
    });
}

Glib::RefPtr<Gdk::Window> InputWindowOf(Gtk::Widget& Widget) {
    if (Widget.get_has_window()) return Widget.get_window();
    Glib::RefPtr<Gdk::Window> parent = Widget.get_window();
    if (!parent) return {};
    for (const Glib::RefPtr<Gdk::Window>& child : parent->get_children()) {
        gpointer owner = nullptr;
        gdk_window_get_user_data(child->gobj(), &owner);
        if (owner == Widget.gobj()) return child;
    }
    return {};
}

namespace {

Pango::FontDescription MakeFont(const std::string& Name, int HeightPx, TFontStyles Style) {
    Pango::FontDescription font;
    // A face that the desktop lacks falls back to its monospace face, which keeps the columns of
    // numbers lined up the way the design's fixed-width faces do.
    font.set_family(Name + ",Monospace");
    font.set_absolute_size(HeightPx * Pango::SCALE);
    font.set_weight(Style.Bold ? Pango::WEIGHT_BOLD : Pango::WEIGHT_NORMAL);
    font.set_style(Style.Italic ? Pango::STYLE_ITALIC : Pango::STYLE_NORMAL);
    return font;
}

}  // namespace

// TLabel

TLabel::TLabel() {
    set_visible_window(false);
    Text.set_alignment(0.0, 0.0);
    add(Text);
    InstallHint(*this, &FHint);
}

bool TLabel::SetCaption(std::string_view Caption) {
    AssertGuiThread();
    if (Caption == FCaption) return false;
    FCaption.assign(Caption.data(), Caption.size());  // keeps its buffer: no allocation per update
    const Gtk::Widget* top = get_toplevel();
    FCaptionWaits = top && top->get_mapped() && !Viewable();
    if (FCaptionWaits) return false;
    gtk_label_set_text(Text.gobj(), FCaption.c_str());
    return true;
}

// Mapped alone does not tell whether the label can be seen: a page maps its widgets before it
// shows its own window.
bool TLabel::Viewable() {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(gobj()));
    return get_mapped() && window && gdk_window_is_viewable(window);
}

void TLabel::ShowWaitingCaption() {
    AssertGuiThread();
    if (Viewable()) TakeWaitingCaption();
}

void TLabel::TakeWaitingCaption() {
    AssertGuiThread();
    if (!FCaptionWaits) return;
    FCaptionWaits = false;
    gtk_label_set_text(Text.gobj(), FCaption.c_str());
}

void TLabel::on_map() {
    Gtk::EventBox::on_map();
    ShowWaitingCaption();
}

void TLabel::SetColor(TColor Color) {
    AssertGuiThread();
    if (Color == clDefault)
        Text.unset_fg(Gtk::STATE_NORMAL);
    else
        Text.modify_fg(Gtk::STATE_NORMAL, ToGdkColor(Color));
}

void TLabel::SetFont(const std::string& Name, int HeightPx) {
    AssertGuiThread();
    FFontName = Name;
    FFontHeight = HeightPx;
    ApplyFont();
}

void TLabel::SetFontStyle(TFontStyles Style) {
    AssertGuiThread();
    FStyle = Style;
    ApplyFont();
}

void TLabel::AssignFont(const TLabel& Other) {
    AssertGuiThread();
    FFontName = Other.FFontName;
    FFontHeight = Other.FFontHeight;
    FStyle = Other.FStyle;
    ApplyFont();
}

void TLabel::ApplyFont() {
    if (FFontName.empty() && FFontHeight == 0) {
        Pango::FontDescription font = Text.get_style()->get_font();
        font.set_weight(FStyle.Bold ? Pango::WEIGHT_BOLD : Pango::WEIGHT_NORMAL);
        font.set_style(FStyle.Italic ? Pango::STYLE_ITALIC : Pango::STYLE_NORMAL);
        Text.modify_font(font);
        return;
    }
    Text.modify_font(MakeFont(FFontName.empty() ? "Sans" : FFontName, FFontHeight, FStyle));
}

// TButton

TButton::TButton() {
    set_use_underline(true);
    set_focus_on_click(false);
    InstallHint(*this, &FHint);
}

void TButton::SetCaption(const std::string& Caption) {
    AssertGuiThread();
    if (Caption == FCaption) return;
    FCaption = Caption;
    set_label(AmpersandToMnemonic(Caption));
}

// TEdit

TEdit::TEdit() {
    InstallHint(*this, &FHint);
}

void TEdit::SetTextColor(TColor Color) {
    AssertGuiThread();
    modify_text(Gtk::STATE_NORMAL, ToGdkColor(Color));
}

// TSpinEdit

TSpinEdit::TSpinEdit(int MinValue, int MaxValue) {
    set_digits(0);
    set_numeric(true);
    set_range(MinValue, MaxValue);
    set_increments(1, 10);
    // GTK 2 steps an Up or Down key by the step of the last key or arrow click, which is 0
    // until the first key has been released: the first key would do nothing.
    gobj()->timer_step = get_adjustment()->get_step_increment();
    InstallHint(*this, &FHint);
}

// TMemo

TMemo::TMemo() {
    set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    set_shadow_type(Gtk::SHADOW_IN);
    add(View);
    auto buffer = View.get_buffer();
    EndMark = buffer->create_mark("end", buffer->end(), false);
}

int TMemo::LineCount() const {
    // The buffer always has one more (empty) line after the last line feed.
    return View.get_buffer()->get_line_count() - 1;
}

std::string TMemo::Line(int Index) const {
    auto buffer = const_cast<Gtk::TextView&>(View).get_buffer();
    Gtk::TextIter begin = buffer->get_iter_at_line(Index);
    Gtk::TextIter end = begin;
    if (!end.ends_line()) end.forward_to_line_end();
    return buffer->get_text(begin, end).raw();
}

std::string TMemo::Text() const {
    return View.get_buffer()->get_text().raw();
}

void TMemo::Append(const std::string& Line) {
    AssertGuiThread();
    auto buffer = View.get_buffer();
    buffer->insert(buffer->end(), Line + "\n");
}

void TMemo::DeleteFirstLine() {
    AssertGuiThread();
    auto buffer = View.get_buffer();
    if (LineCount() <= 0) return;
    buffer->erase(buffer->begin(), buffer->get_iter_at_line(1));
}

void TMemo::Clear() {
    AssertGuiThread();
    View.get_buffer()->set_text("");
}

void TMemo::ScrollToEnd() {
    AssertGuiThread();
    auto buffer = View.get_buffer();
    buffer->move_mark(EndMark, buffer->end());
    View.scroll_to(EndMark);
}

void TMemo::SetFont(const std::string& Name, int HeightPx) {
    AssertGuiThread();
    View.modify_font(MakeFont(Name, HeightPx, {}));
}

// TStatusBar

TStatusBar::TStatusBar() {
    set_has_resize_grip(false);
    Context = get_context_id("simple");
    HintListener = Application.AddHintListener([this](const std::string& Hint) {
        if (AutoHint) SetSimpleText(Hint);
    });
}

TStatusBar::~TStatusBar() {
    Application.RemoveHintListener(HintListener);
}

void TStatusBar::SetSimpleText(const std::string& Text) {
    AssertGuiThread();
    if (Text == FText) return;
    FText = Text;
    remove_all_messages(Context);
    push(Text, Context);
}

void TStatusBar::Repaint() {
    AssertGuiThread();
    queue_draw();
    if (auto window = get_window()) window->process_updates(true);
}

// TTabSheet

TTabSheet::TTabSheet() {
    // A page of its own window: what changes on it (the values, the graph) is repainted by the
    // page alone, not by the whole window from its background through the page control's frame.
    gtk_widget_set_has_window(GTK_WIDGET(gobj()), TRUE);
    // A caption that changes its width lays out this page again, not the whole window; the page
    // hands the change up only when it no longer fits.
    set_resize_mode(Gtk::RESIZE_QUEUE);
    TabLabel.set_use_underline(false);
    // The design's small dialog face: at the theme's size the seven tabs would run under the
    // buttons at the top right.
    Pango::FontDescription font("Sans");
    font.set_absolute_size(11 * Pango::SCALE);
    TabLabel.modify_font(font);
}

void TTabSheet::on_map() {
    // A widget tells accessibility tools that it shows as it maps: by then its text must be the
    // present one, not what it showed when the page was last on screen.
    for (Gtk::Widget* child : get_children())
        if (auto* label = dynamic_cast<TLabel*>(child); label && label->get_visible())
            label->TakeWaitingCaption();
    Gtk::Fixed::on_map();
}

void TTabSheet::on_unmap() {
    // With a window of its own the page would only hide that window and leave its widgets
    // mapped, and they would go on telling accessibility tools that they show: they go with it.
    // The window goes first, so they leave nothing to repaint behind them.
    Gtk::Fixed::on_unmap();
    for (Gtk::Widget* child : get_children())
        if (child->get_mapped()) child->unmap();
}

void TTabSheet::SetCaption(const std::string& Text) {
    AssertGuiThread();
    if (Text == TabLabel.get_text().raw()) return;
    TabLabel.set_text(Text);
}

void TTabSheet::SetTabVisible(bool Visible) {
    AssertGuiThread();
    if (Visible)
        show();
    else
        hide();
}

void TTabSheet::SetEnabled(bool Enabled) {
    AssertGuiThread();
    set_sensitive(Enabled);
    TabLabel.set_sensitive(Enabled);
}

// TPageControl

TPageControl::TPageControl() {
    set_scrollable(false);
}

void TPageControl::AddPage(TTabSheet& Page) {
    AssertGuiThread();
    append_page(Page, Page.TabLabel);
}

TTabSheet* TPageControl::ActivePage() {
    const int index = get_current_page();
    if (index < 0) return nullptr;
    return dynamic_cast<TTabSheet*>(get_nth_page(index));
}

void TPageControl::SetActivePage(TTabSheet& Page) {
    AssertGuiThread();
    const int index = page_num(Page);
    if (index >= 0) set_current_page(index);
}

void TPageControl::SelectNextPage(bool Forward) {
    AssertGuiThread();
    const int count = get_n_pages();
    const int current = get_current_page();
    for (int step = 1; step < count; ++step) {
        const int index = ((current + (Forward ? step : -step)) % count + count) % count;
        Gtk::Widget* page = get_nth_page(index);
        if (page && page->get_visible()) {
            set_current_page(index);
            return;
        }
    }
}

// TImage

TImage::TImage(int Width, int Height) : FWidth(Width), FHeight(Height) {
    set_visible_window(false);
    set_size_request(Width, Height);
    add_events(Gdk::POINTER_MOTION_MASK);
    Surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, Width, Height);
}

const Cairo::RefPtr<Cairo::Context>& TImage::Canvas() {
    AssertGuiThread();
    if (!FCanvas) FCanvas = Cairo::Context::create(Surface);
    return FCanvas;
}

void TImage::Changed() {
    AssertGuiThread();
    queue_draw();
}

bool TImage::on_expose_event(GdkEventExpose* Event) {
    // Windowless: the picture goes onto the parent's window, under the labels laid after it.
    // Plain cairo: a repaint allocates nothing on our side.
    if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(gobj()))) {
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(gobj()), &a);
        cairo_t* cr = gdk_cairo_create(window);
        gdk_cairo_region(cr, Event->region);
        cairo_clip(cr);
        cairo_rectangle(cr, a.x, a.y, a.width, a.height);
        cairo_clip(cr);
        cairo_set_source_surface(cr, Surface->cobj(), a.x, a.y);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    return Gtk::EventBox::on_expose_event(Event);
}

bool TImage::on_motion_notify_event(GdkEventMotion* Event) {
    if (OnMouseMove)
        OnMouseMove(Event->state, static_cast<int>(Event->x), static_cast<int>(Event->y));
    return false;
}

// Menu items

void NotifyHint(const std::string& Hint) {
    Application.SetHint(Hint);
}

// TPopupMenu

void TPopupMenu::PopUp(int X, int Y) {
    AssertGuiThread();
    if (OnPopup) OnPopup();
    popup(
        [X, Y](int& x, int& y, bool& push_in) {
            x = X;
            y = Y;
            push_in = true;
        },
        0, gtk_get_current_event_time());
}
