#pragma once
// Helpers of the widget tests: run the GUI thread's pending work with a deadline.
#include <gtkmm.h>

#include <chrono>
#include <functional>
#include <utility>

#include "platform/message_wait.h"
#include "platform/messages.h"
#include "platform/wait_helpers.h"

// Delivers everything posted so far, and what that posts in turn, plus pending window events.
inline void DrainEvents() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        ProcessMessages();
        while (gtk_events_pending()) gtk_main_iteration_do(false);
    } while (PendingMessageCount() > 0 && std::chrono::steady_clock::now() < deadline);
}

// The widget tests' name for PumpUntil: the main loop runs while they wait.
inline constexpr auto& RunUntil = PumpUntil;

// Answers every message box that shows while it lives with Response, after handing it to Seen
// (which notes what the test wants of it). A box is modal: without this the handler that opened
// it would never return to the test.
class TBoxAnswerer {
  public:
    TBoxAnswerer(int Response, std::function<void(Gtk::MessageDialog&)> Seen) {
        Timer = Glib::signal_timeout().connect(
            [Response, Seen = std::move(Seen)] {
                for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
                    auto* box = dynamic_cast<Gtk::MessageDialog*>(window);
                    if (!box || !box->get_visible()) continue;
                    Seen(*box);
                    box->response(Response);
                }
                return true;
            },
            10);
    }
    ~TBoxAnswerer() { Timer.disconnect(); }
    TBoxAnswerer(const TBoxAnswerer&) = delete;
    TBoxAnswerer& operator=(const TBoxAnswerer&) = delete;

  private:
    sigc::connection Timer;
};
