// The SDL backend's Wayland part (sdl_wayland.cpp): what SDL 2 does not do
// there, done on SDL's own connection to the compositor with an event queue
// of our own.
//  - Presents: SDL has no window framebuffer on Wayland but one drawn with
//    OpenGL; the Screen goes to the window in shared-memory buffers instead.
//  - Keyboard: a keyboard of our own, whose focus changes and keys are told
//    in the order they came, with the keys held when the focus arrived.
//  - The window exported through xdg-foreign, so that the notice dialog of
//    another connection can be made its child.
#pragma once

#include <SDL.h>

#include <string>

#include "platform/screen.hpp"

namespace platform::sdl::wayland {

// Takes over the presents and the keyboard of a window SDL shows through
// Wayland. False when the window is no Wayland window, or `why` is set
// when the compositor lacks what is needed.
bool attach(SDL_Window* window, std::string& why);
bool attached();

// The first output's scale (a whole number) and size in device pixels (0 x 0
// while unknown); each buffer presented from now on carries `scale`.
int output_scale();
Size output_size();
void set_buffer_scale(int scale);

// Reports the keyboard's events that came in through `platform::events`.
void pump();
// Whether anything waits for the next pump: keyboard events of ours not yet
// reported, or events for SDL's queue. What the compositor sent is read
// with no wait and our queue handled first (buffers handed back need no
// pump), requests made are sent meanwhile. True when not attached.
bool pending();
void present(const PixelView& picture, const Rect& changed);

// The handle the window is exported under ("" where the compositor has no
// xdg-foreign).
const std::string& exported_handle();
// After our notice box went: the focus changes that came in until now
// (to the box and back from it) are the box's.
void notice_closed();

void detach();

}  // namespace platform::sdl::wayland
