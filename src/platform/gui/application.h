#pragma once
// The application object of the logger's GUI: the application-wide title that captions message
// boxes without a caption of their own, the current hint, minimising, modal message boxes and the
// default error box. One instance, `Application`, used from the GUI thread only.
#include <exception>
#include <functional>
#include <source_location>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace Gtk {
class Window;
}

// Results of MessageBox, as the buttons say.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrYes = 6, mrNo = 7 };

enum class TMessageButtons { Ok, YesNo };
enum class TMessageIcon { None, Information, Question, Warning, Error };

class TApplication {
  public:
    // Never shown in the main window's title bar: that caption is set separately.
    std::string Title;
    // The program's window, which message boxes belong to and open over while it is shown; set
    // and cleared by that window.
    Gtk::Window* MainForm = nullptr;
    // Milliseconds the pointer rests on a control before its tooltip shows.
    void SetHintPause(int Ms);
    int HintPause() const { return FHintPause; }

    // The hint of the control under the pointer. Every listener hears each change (the status
    // bar's AutoHint is one of them) unless Notify is false.
    void SetHint(const std::string& Text, bool Notify = true);
    const std::string& Hint() const { return FHint; }
    using THintListener = std::function<void(const std::string&)>;
    // Returns a key for RemoveHintListener; a listener must be removed before what it uses goes.
    int AddHintListener(THintListener Listener);
    void RemoveHintListener(int Key);

    // Iconifies every visible top-level window of the program.
    void Minimize();

    // Modal box; an empty caption means the application title. Blocks in a nested main loop.
    // Centred over MainForm while that is shown, else on the screen.
    // KeptAtEnd: a box whose reader the program's end waits for (CloseMessageBoxes leaves it).
    TModalResult MessageBox(const std::string& Text, const std::string& Caption,
                            TMessageButtons Buttons, TMessageIcon Icon = TMessageIcon::None,
                            bool KeptAtEnd = false);
    // The program ends: every open box but those kept at the end returns mrNone, as if the
    // window manager had closed it, so that no question outlives the window it was about.
    void CloseMessageBoxes();
    void ShowMessage(const std::string& Text);
    // The default error box: what an action that failed reports to the user.
    void ShowException(const std::exception& E);
    void ShowException(std::exception_ptr E);

  private:
    struct TOpenBox {
        void* Dialog;  // the Gtk::MessageDialog, kept out of this header
        bool KeptAtEnd;
    };
    std::vector<TOpenBox> OpenBoxes;
    std::string FHint;
    int FHintPause = 500;
    std::vector<std::pair<int, THintListener>> HintListeners;
    int NextHintListener = 1;
};

extern TApplication Application;

// Widget code calls this first: a widget touched from a worker thread corrupts GTK silently, so
// the program stops at the culprit instead, naming the call. One thread-id compare, cheap enough
// to stay in every build.
[[noreturn]] void GuiThreadViolation(const std::source_location& Call);
inline void AssertGuiThread(const std::source_location& Call = std::source_location::current()) {
    if (!IsGuiThread()) [[unlikely]]
        GuiThreadViolation(Call);
}
