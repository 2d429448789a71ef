// The SDL backend's game controllers (sdl_gamepad.cpp): SDL's game
// controller events told as the platform's controller events.
#pragma once

#include <SDL.h>

namespace platform::sdl::gamepad {

// From backend::start(), once SDL runs: SDL's game controllers are followed
// (where SDL cannot, the toy runs without them).
void start();
// Asked before each look for waiting events: while a controller is open,
// it is read once a pass when it said something (or every pass, where
// that cannot be told), so that what it did waits in SDL's queue. Nothing
// while none is open: SDL finds a new one at its next pump.
void poll();
// An event from SDL's queue: told upwards when it is a controller's.
void on_event(const SDL_Event& e);

// From our notice box's own loop: reads the controllers, tells what they
// did, and whether South closes the box.
bool notice_poll();

// From backend::shutdown(): every controller closed.
void stop();

}  // namespace platform::sdl::gamepad
