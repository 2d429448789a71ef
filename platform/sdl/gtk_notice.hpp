// The notice box as the desktop's own information dialog, through GTK 3.
//
// GTK is loaded from libgtk-3.so.0 when the first box is shown, not when
// the program starts: until then it costs neither start-up time nor memory,
// and without it the program still runs (the caller falls back to another
// box).
#pragma once

#include <string>

namespace platform::sdl {

enum class NativeNotice {
    Shown,         // the dialog was shown and has been dismissed
    NotAvailable,  // no GTK 3, or it cannot reach the display: nothing shown
};

// The window a box belongs to, and the display the box must be shown on.
struct NoticeOwner {
    unsigned long x11_window = 0;  // an X window id (0: none)
    bool wayland = false;          // the window is a Wayland one
    std::string wayland_handle;    // the window's xdg-foreign handle ("": none)
    int x11_scale = 1;             // the desktop's whole scale on X11 (Xft.dpi / 96)
};

// Shows a modal information dialog with the theme's information icon, the
// text and one OK button (Enter and Escape both close it), captioned
// `caption`, kept above other windows, on the owner's display and, where the
// owner gives a window, transient for it. On X11 at a whole scale of 2 or
// more the dialog is drawn at that scale, as the toy is, unless the user set
// GDK_SCALE. `dismissed` is asked every 50 ms while it is up: true closes
// it as its OK button does. Returns once it is dismissed and,
// on Wayland, the compositor has taken it away. Keys that were down when it
// appeared do nothing in it until released. GTK writes nothing to standard
// error.
NativeNotice show_native_notice(const std::string& caption, const std::string& text, const NoticeOwner& owner,
                                bool (*dismissed)());

}  // namespace platform::sdl
