// The SDL backend's Wayland part (sdl_wayland.cpp, its input in
// sdl_wayland_input.cpp): the whole window on a Wayland desktop, on a
// connection of our own. SDL 2 makes every Wayland window an EGL one, and
// EGL brings in the GPU's driver (and with Mesa's software one, LLVM) for
// a toy that never draws through it; SDL's video is not started there, and
// the rest of SDL (sound, controllers, its event queue) runs as on X11.
//  - The window: an xdg-shell toplevel of a fixed size, its title bar drawn
//    by the compositor (xdg-decoration) or, where the compositor draws
//    none, by libdecor.
//  - Presents: the Screen goes to the window in shared-memory buffers.
//  - Keyboard: focus changes and keys told in the order they came, with
//    the keys held when the focus arrived.
//  - Touch and the wheel: fingers on the window and the wheel's scrolling
//    told as the platform's pointer and scroll events; the pointer hidden.
//  - The window exported through xdg-foreign, so that the notice dialog of
//    another connection can be made its child.
#pragma once

#include <string>

#include "platform/screen.hpp"

struct wl_display;

namespace platform::sdl::wayland {

// Connects to the compositor WAYLAND_DISPLAY names and learns its globals,
// its first output and the seat's keyboard. False, with `why` set, when no
// compositor answers or it lacks what the window needs.
bool connect(std::string& why);
wl_display* display();

// The desktop's scale: the window's, where the compositor tells it a
// fractional one (and can show a buffer at another size), else the first
// output's whole number. The first output's size in device pixels (0 x 0
// while unknown).
double scale();
Size output_size();

// Shows the window: `caption`, a client area of `client` device pixels,
// shown at the desktop's scale, one buffer pixel on one device pixel. False,
// with `why` set, when it cannot.
bool open_window(const std::string& caption, Size client, std::string& why);
void resize(Size client);
// The pointer is not shown over the window from now on.
void hide_pointer();

// Reports the events that came in through `platform::events`.
void pump();
// Whether anything waits for the next pump. What the compositor sent is
// read with no wait and handled (buffers handed back and the window's
// configuration need no pump), requests made are sent meanwhile.
bool pending();
void present(const PixelView& picture, const Rect& changed);

// The handle the window is exported under ("" where the compositor has no
// xdg-foreign).
const std::string& exported_handle();
// After our notice box went: the focus changes that came in until now
// (to the box and back from it) are the box's.
void notice_closed();

// The window and the connection go.
void disconnect();

}  // namespace platform::sdl::wayland
