// The services the application and the assets call. Nothing here names a
// backend: the executable links exactly one, which implements
// platform/backend.hpp.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/keyboard.hpp"
#include "platform/pcm.hpp"
#include "platform/screen.hpp"

namespace platform {

// --- start-up and exit ------------------------------------------------------

// Makes the folder holding the executable the working directory.
void enter_executable_folder();
// Starts the backend: sleeps made accurate to about 1 ms where the system
// needs asking, the drawing back end chosen. Without a display to open the
// window on, the program ends: one line on standard error, status 1.
void start();
void set_app_title(std::string_view title);
// Opens the window on the desktop with a client area that shows the Screen
// (800x600, the one size there is) at the desktop's scale, clears the Screen
// to black and shows it, starts the frame schedule at `rate` presents a
// second and resets the keyboard state. A window that cannot be opened ends
// the program: one line on standard error, status 1.
void open_window(int rate);
// Hides the pointer while it is over the client area.
void hide_pointer();
// Shuts sound output down, closes the window and restores what start()
// changed.
void exit_steps();

// --- Screen and present -----------------------------------------------------

Screen& screen();
// The paced present: sleeps to the frame schedule, then shows the Screen
// without waiting for vertical sync. Never processes window events.
void present();

// --- keyboard and close requests ---------------------------------------------

// Each query first handles every pending window event.
std::int32_t key_down(int code);
std::int32_t key_hit(int code);
// True once after a close request (window close button, Alt+F4, a close
// message from outside), then false until the next one.
bool close_requested();

// --- notice box ----------------------------------------------------------------

// Modal information box captioned with the application title; returns when
// the user dismissed it. Where no box can be shown, the text goes to
// standard error and the call returns at once.
void notice(std::string_view text);
// The same for an error: its text goes to standard error first, once,
// whether a box is shown after it or not.
void error_notice(std::string_view text);

// --- sound ---------------------------------------------------------------------

// A sound made for the chosen output. Owned by the platform, lives until
// the process ends.
struct Sound;

// The first call chooses the sound output: a device, or the silent output
// when none can be opened.
Sound* create_sound(PcmSample sample);
// Starts a new voice from the sample's first frame, played once to its end;
// never waits.
void play_sound(Sound* sound);

}  // namespace platform
