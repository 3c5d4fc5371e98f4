#include "platform/gui/application.h"

#include <gtkmm.h>

#include <cstdio>
#include <cstdlib>

TApplication Application;

void GuiThreadViolation(const std::source_location& Call) {
    std::fprintf(stderr, "%s:%u: %s: widget touched outside the GUI thread\n", Call.file_name(),
                 static_cast<unsigned>(Call.line()), Call.function_name());
    std::abort();
}

void TApplication::SetHintPause(int Ms) {
    AssertGuiThread();
    FHintPause = Ms;
    if (auto settings = Gtk::Settings::get_default()) settings->property_gtk_tooltip_timeout() = Ms;
}

void TApplication::SetHint(const std::string& Text, bool Notify) {
    AssertGuiThread();
    FHint = Text;
    if (!Notify) return;
    // A copy: a listener may add or remove listeners while it runs.
    const auto listeners = HintListeners;
    for (const auto& entry : listeners) entry.second(FHint);
}

int TApplication::AddHintListener(THintListener Listener) {
    const int key = NextHintListener++;
    HintListeners.emplace_back(key, std::move(Listener));
    return key;
}

void TApplication::RemoveHintListener(int Key) {
    std::erase_if(HintListeners, [Key](const auto& entry) { return entry.first == Key; });
}

void TApplication::Minimize() {
    AssertGuiThread();
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (window->get_visible()) window->iconify();
}

TModalResult TApplication::MessageBox(const std::string& Text, const std::string& Caption,
                                      TMessageButtons Buttons, TMessageIcon Icon, bool KeptAtEnd) {
    AssertGuiThread();
    Gtk::MessageType type = Gtk::MESSAGE_OTHER;
    switch (Icon) {
        case TMessageIcon::None:
            type = Gtk::MESSAGE_OTHER;
            break;
        case TMessageIcon::Information:
            type = Gtk::MESSAGE_INFO;
            break;
        case TMessageIcon::Question:
            type = Gtk::MESSAGE_QUESTION;
            break;
        case TMessageIcon::Warning:
            type = Gtk::MESSAGE_WARNING;
            break;
        case TMessageIcon::Error:
            type = Gtk::MESSAGE_ERROR;
            break;
    }
    Gtk::MessageDialog dialog(
        Text, false, type, Buttons == TMessageButtons::Ok ? Gtk::BUTTONS_OK : Gtk::BUTTONS_YES_NO,
        true);
    dialog.set_title(Caption.empty() ? Title : Caption);
    // A box belongs to its window: the window manager keeps it above that window and with it.
    // The help box comes before the window has shown, and would only be placed anywhere.
    if (MainForm && MainForm->get_visible()) {
        dialog.set_transient_for(*MainForm);
        dialog.set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
    } else {
        dialog.set_position(Gtk::WIN_POS_CENTER);
    }
    OpenBoxes.push_back({&dialog, KeptAtEnd});
    // Forgotten on every way out, an exception from a handler run in the box's loop included.
    struct TForget {
        std::vector<TOpenBox>& Boxes;
        void* Dialog;
        ~TForget() {
            std::erase_if(Boxes, [this](const TOpenBox& Box) { return Box.Dialog == Dialog; });
        }
    } forget{OpenBoxes, &dialog};
    // The box's loop goes on serving the message queue and the timers, whoever opened it.
    switch (dialog.run()) {
        case Gtk::RESPONSE_OK:
            return mrOk;
        case Gtk::RESPONSE_YES:
            return mrYes;
        case Gtk::RESPONSE_NO:
            return mrNo;
        default:
            return mrNone;  // closed by the window manager
    }
}

void TApplication::CloseMessageBoxes() {
    AssertGuiThread();
    // The copy: a box may go while the responses are sent.
    const std::vector<TOpenBox> boxes = OpenBoxes;
    for (const TOpenBox& box : boxes)
        if (!box.KeptAtEnd) static_cast<Gtk::Dialog*>(box.Dialog)->response(Gtk::RESPONSE_NONE);
}

void TApplication::ShowMessage(const std::string& Text) {
    MessageBox(Text, "", TMessageButtons::Ok);
}

void TApplication::ShowException(const std::exception& E) {
    MessageBox(E.what(), "", TMessageButtons::Ok, TMessageIcon::Error);
}

void TApplication::ShowException(std::exception_ptr E) {
    try {
        std::rethrow_exception(E);
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (const Glib::Exception& e) {
        MessageBox(e.what().raw(), "", TMessageButtons::Ok, TMessageIcon::Error);
    } catch (...) {
        MessageBox("Unknown error", "", TMessageButtons::Ok, TMessageIcon::Error);
    }
}
