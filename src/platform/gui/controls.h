#pragma once
// The controls of the logger's window: thin GTK widgets that carry what the window code relies
// on (a caption with "&" accelerators, a Tag, a hint shown as tooltip and in the status bar, a
// memo counted in lines, a simple-text status bar, an image with its own drawing surface).
#include <gtkmm.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/gui/application.h"

// Colours as 0x00BBGGRR, the way the design values are written down.
using TColor = int32_t;
inline constexpr TColor clDefault = -1;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clGray = 0x808080;

Gdk::Color ToGdkColor(TColor Color);

struct TFontStyles {
    bool Bold = false;
    bool Italic = false;
    bool operator==(const TFontStyles&) const = default;
};

// "&" marks the accelerator letter and "&&" is a literal "&"; GTK marks it with "_", so literal
// underscores are doubled.
std::string AmpersandToMnemonic(std::string_view Caption);
// Passes a control's hint to the application (and so to the status bar's AutoHint).
void NotifyHint(const std::string& Hint);

// Shows Hint as the widget's tooltip and, while the pointer enters it, as the application hint
// (which the status bar's AutoHint picks up). Hint is read at each entry, so it may change.
void InstallHint(Gtk::Widget& Widget, const std::string* Hint);

// A control's hint: its tooltip, and the text that reaches the status bar as the pointer enters
// the control or, for a menu item, as the item is selected.
template <class TWidget>
class THinted : public TWidget {
  public:
    using TWidget::TWidget;
    void SetHint(const std::string& Text) {
        AssertGuiThread();
        FHint = Text;
        this->set_tooltip_text(Text);
    }
    const std::string& Hint() const { return FHint; }

  protected:
    std::string FHint;
};

// Finds the input window GTK made for a windowless widget (an invisible event box), which is
// where a cursor for that widget belongs.
Glib::RefPtr<Gdk::Window> InputWindowOf(Gtk::Widget& Widget);

// A cursor for a windowless event box. Its input window exists only once the box is realized: a
// cursor set before that is put there as it realizes.
template <class TBox>
class TWithCursor : public TBox {
  public:
    using TBox::TBox;
    void SetCursor(Gdk::CursorType Cursor) {
        AssertGuiThread();
        FHasCursor = true;
        FCursor = Cursor;
        ApplyCursor();
    }

  protected:
    void on_realize() override {
        TBox::on_realize();
        ApplyCursor();
    }

  private:
    void ApplyCursor() {
        if (!FHasCursor) return;
        if (auto window = InputWindowOf(*this)) window->set_cursor(Gdk::Cursor(FCursor));
    }
    bool FHasCursor = false;
    Gdk::CursorType FCursor = Gdk::ARROW;
};

// A text label. It sits in an invisible event box so that it can take the pointer (hints, clicks)
// without painting a background over whatever lies below it.
class TLabel : public THinted<TWithCursor<Gtk::EventBox>> {
  public:
    TLabel();
    // A caption equal to the present one changes nothing. While the window is up but the label is
    // not (a page not shown, a hidden label), the new caption waits until the label is shown, so
    // that a hidden page costs no text layout and no relayout of the window. True when the shown
    // text changed now.
    bool SetCaption(std::string_view Text);
    const std::string& Caption() const { return FCaption; }
    void SetColor(TColor Color);
    // Height in pixels, as the character height of the design values.
    void SetFont(const std::string& Name, int HeightPx);
    std::string FontName() const { return FFontName; }
    int FontHeight() const { return FFontHeight; }
    void SetFontStyle(TFontStyles Style);
    TFontStyles FontStyle() const { return FStyle; }
    // The same face, size and style as Other.
    void AssignFont(const TLabel& Other);
    // Sets a caption that waited, once the label can be seen.
    void ShowWaitingCaption();
    // Sets a caption that waited now, the label being about to show.
    void TakeWaitingCaption();

    int32_t Tag = 0;
    Gtk::Label Text;

  protected:
    void on_map() override;

  private:
    bool Viewable();
    void ApplyFont();
    std::string FCaption;
    bool FCaptionWaits = false;
    std::string FFontName;
    int FFontHeight = 0;
    TFontStyles FStyle;
};

class TButton : public THinted<Gtk::Button> {
  public:
    TButton();
    void SetCaption(const std::string& Caption);  // "&" before the accelerator letter
    std::string Caption() const { return FCaption; }
    int32_t Tag = 0;

  private:
    std::string FCaption;
};

class TEdit : public THinted<Gtk::Entry> {
  public:
    TEdit();
    void SetTextColor(TColor Color);
};

class TSpinEdit : public THinted<Gtk::SpinButton> {
  public:
    TSpinEdit(int MinValue, int MaxValue);
    int Value() const { return get_value_as_int(); }
    // Limited to the range; setting the value it already holds fires no change.
    void SetValue(int V) {
        AssertGuiThread();
        set_value(V);
    }
};

// A multi-line text counted in lines; every line ends with a line feed in the buffer, so the
// count is exact also for empty lines.
class TMemo : public Gtk::ScrolledWindow {
  public:
    TMemo();
    int LineCount() const;
    std::string Line(int Index) const;
    std::string Text() const;
    void Append(const std::string& Line);
    void DeleteFirstLine();
    void Clear();
    void ScrollToEnd();
    void SetFont(const std::string& Name, int HeightPx);

    Gtk::TextView View;

  private:
    Glib::RefPtr<Gtk::TextMark> EndMark;
};

// A status bar showing one simple text.
class TStatusBar : public Gtk::Statusbar {
  public:
    TStatusBar();
    ~TStatusBar() override;
    void SetSimpleText(const std::string& Text);
    const std::string& SimpleText() const { return FText; }
    // Paints the bar now, before control returns to the main loop.
    void Repaint();
    // The application hint replaces the text while AutoHint is on.
    bool AutoHint = false;

  private:
    std::string FText;
    guint Context = 0;
    int HintListener = 0;
};

// One page of a page control: the page's client area and its tab.
class TTabSheet : public Gtk::Fixed {
  public:
    TTabSheet();
    void SetCaption(const std::string& Text);
    std::string Caption() const { return TabLabel.get_text(); }
    // A hidden page loses its tab.
    void SetTabVisible(bool Visible);
    bool TabVisible() const { return get_visible(); }
    void SetEnabled(bool Enabled);
    bool Enabled() const { return is_sensitive(); }

    Gtk::Label TabLabel;

  protected:
    void on_map() override;
    void on_unmap() override;
};

class TPageControl : public Gtk::Notebook {
  public:
    TPageControl();
    void AddPage(TTabSheet& Page);
    TTabSheet* ActivePage();
    void SetActivePage(TTabSheet& Page);
    // Next or previous visible page, wrapping around (Ctrl+Tab, Ctrl+Shift+Tab).
    void SelectNextPage(bool Forward);
};

// The drawing surface of an image control: painted by the window code through Canvas(), shown
// as it stands, with the sibling controls laid after it drawn on top.
class TImage : public TWithCursor<Gtk::EventBox> {
  public:
    TImage(int Width, int Height);
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // Draw on the picture, then Changed() to repaint once. One context serves every drawing, so
    // whoever draws sets the state it needs (source, line, antialiasing) itself.
    const Cairo::RefPtr<Cairo::Context>& Canvas();
    void Changed();
    Cairo::RefPtr<Cairo::ImageSurface> Picture() const { return Surface; }
    // Pointer moves: X and Y in image pixels, State the modifier keys and buttons held.
    std::function<void(guint State, int X, int Y)> OnMouseMove;

  protected:
    bool on_expose_event(GdkEventExpose* Event) override;
    bool on_motion_notify_event(GdkEventMotion* Event) override;

  private:
    int FWidth, FHeight;
    Cairo::RefPtr<Cairo::ImageSurface> Surface;
    Cairo::RefPtr<Cairo::Context> FCanvas;
};

// Caption with an "&" mnemonic and a hint that reaches the status bar when the item is selected;
// shared by the plain and the check menu items.
template <class TGtkItem>
class TMenuItemOf : public THinted<TGtkItem> {
  public:
    TMenuItemOf() {
        this->set_use_underline(true);
        this->signal_select().connect([this] {
            if (!this->FHint.empty()) NotifyHint(this->FHint);
        });
    }
    void SetCaption(const std::string& Caption) {
        AssertGuiThread();
        FCaption = Caption;
        this->set_label(AmpersandToMnemonic(Caption));
    }
    std::string Caption() const { return FCaption; }

  private:
    std::string FCaption;
};

class TMenuItem : public TMenuItemOf<Gtk::MenuItem> {};

// A menu item whose check mark flips on each click before its handler runs.
class TCheckMenuItem : public TMenuItemOf<Gtk::CheckMenuItem> {
  public:
    bool Checked() const { return get_active(); }
};

class TPopupMenu : public Gtk::Menu {
  public:
    // Runs OnPopup, then opens the menu with its top left corner at the screen point X, Y.
    void PopUp(int X, int Y);
    std::function<void()> OnPopup;
};
