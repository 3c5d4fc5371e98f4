#!/usr/bin/python3
"""A GTK 2 window that asks "Do you want to close?" when the window manager
closes it, like the program does, for testing the window helpers of lib.sh
without the program. Prints each answer; exits 0 once the answer is Yes, 3
when nobody closes it within a minute."""

import sys
import warnings

warnings.simplefilter("ignore")  # GTK 2 through introspection warns on import
import gi  # noqa: E402

gi.require_version("Gtk", "2.0")
from gi.repository import GLib, Gtk  # noqa: E402


def on_delete(window, _event):
    dialog = Gtk.MessageDialog(parent=window, flags=Gtk.DialogFlags.MODAL, type=Gtk.MessageType.QUESTION,
                               buttons=Gtk.ButtonsType.YES_NO, message_format="Do you want to close?")
    dialog.set_title("zmtx e2e probe question")
    dialog.set_default_response(Gtk.ResponseType.NO)
    answer = dialog.run()
    dialog.destroy()
    yes = answer == Gtk.ResponseType.YES
    print("answered:", "yes" if yes else "no", flush=True)
    if yes:
        Gtk.main_quit()
    return not yes


def give_up():
    print("nobody closed the window", flush=True)
    sys.exit(3)


window = Gtk.Window()
window.set_title("zmtx e2e probe")
window.set_default_size(200, 100)
window.connect("delete-event", on_delete)
window.show_all()
GLib.timeout_add_seconds(60, give_up)
Gtk.main()
