// The SDL backend's sound (sdl_sound.cpp): what the window's event pump
// hands it.
#pragma once

#include <SDL.h>

namespace platform::sdl::sound {

// An audio device went away (SDL_AUDIODEVICEREMOVED): when it is ours, its
// voices are dropped and the platform is told the sound is lost.
void on_device_removed(const SDL_AudioDeviceEvent& e);

}  // namespace platform::sdl::sound
