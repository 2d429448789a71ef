// The contract between the shared platform code and a backend.
//
// A backend is one folder under platform/ that implements every function of
// `platform::backend` below and nothing else (platform/posix holds what the
// POSIX backends share).
// It translates its operating system's events into the calls of
// `platform::events` and moves pixels and samples; every rule (keyboard
// feeding, activation, the notice box's focus, the frame schedule, which
// part of the Screen to send, when controllers are read and what of a
// polled one changed: platform/polled_pads.hpp) is applied once, in
// platform/.
//
// Each backend's file starts with the same comment block:
//   Implemented features:  [x] one line per feature
//   Missing features:      [ ] one line per feature
//   DEPENDENCIES:          the libraries it links or loads at run time
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/files.hpp"
#include "platform/keyboard.hpp"
#include "platform/pad.hpp"
#include "platform/pcm.hpp"
#include "platform/screen.hpp"

namespace platform {

// --- calls a backend makes upwards ---------------------------------------------
//
// Only from inside backend::pump() or backend::show_notice() (or the
// window procedure they dispatch to), on the program's one thread.
namespace events {

// A key went down: its place on the keyboard and its Windows virtual-key
// code (anything outside 1-255 counts nothing). `repeat`: the window
// system's auto-repeat of a held key. A key told down again while it is
// down (by its place) is no new press.
void key_pressed(Key key, bool repeat);
// A key went up. Its code may be another than it went down as (a keypad key
// after NumLock changed): the platform releases what it went down as.
void key_released(Key key);
// Activation came back, and the keys at these places are held now: keys
// that went down before and are not held any more are released (their
// releases went elsewhere), the held ones count as down already. Only a
// backend whose window system tells which keys are held says so.
void keys_held(std::span<const int> places);

// The window gained or lost activation. `own_box`: the other side is a
// notice box of this program (only a backend that can tell says so; the
// platform also knows while its box is up). A window system may tell of the
// box's changes only after show_notice() has returned.
void activation(bool gained, bool own_box);

// A touch or a pen went down, moved, or lifted (or was cancelled), at a
// point of the client area in device pixels (fractions allowed); `pointer`
// tells apart those down at once. The mouse's buttons report none of these.
void pointer_down(int pointer, double x, double y);
void pointer_move(int pointer, double x, double y);
void pointer_up(int pointer);
// The wheel or a touchpad scrolled, in notches of a wheel (a touchpad's
// fine deltas as fractions of one), right and down as a page scrolls
// there: the window system's own direction, its natural scrolling
// included, as every scrolled view of that desktop takes it.
void scroll(double right, double down);

// The device's motion sensor (a phone's, a tablet's) measured this
// acceleration, gravity included, in m/s^2 along the device's own axes, at
// `seconds` on the clock of clock_ms() (fractions allowed). Shaking the
// device shakes the toy.
void motion(double seconds, double x, double y, double z);

// A game controller's thumbstick is at (x, y): x right, y down, each -1 to
// 1 (all the way left is (-1, 0)), as the controller gives it, dead zone and
// all. `pad`: the backend's own number for the controller, the same while
// it stays connected; a backend reports a stick when it moved.
void pad_stick(int pad, pad::Stick stick, double x, double y);
// A button of the controller went down or up.
void pad_button(int pad, pad::Button button, bool down);
// The controller went away (unplugged, switched off, out of reach).
void pad_removed(int pad);
// Asked by a backend that polls its controllers before it reads them:
// true at the first ask of each pass (a pass's queries come within a
// millisecond or two of each other, the next pass's some 16 ms later), so
// that they are read once a pass, and at every ask while our notice box is
// up (the box's loop keeps its own pace). Also from inside pending().
bool pads_read_due();
// While our notice box is up: whether a controller's South button (A) went
// down since the box appeared. The backend's box then closes as its OK
// button closes it.
bool notice_dismissed();

// The window was asked to close (close button, window menu, Alt+F4, a close
// message from another program).
void close_request();

// The window's content was lost (uncovered, mapped): the next present
// sends the whole Screen.
void expose();

// What backend::desktop() answers changed (the window moved to a monitor of
// another scale, the scale was changed): the client area is sized anew.
void desktop_changed();

// The sound output went away for good (its device was unplugged, its sound
// server ended): from now on no sound is played, so no voice is started.
void sound_lost();

// True while a notice box of this program is up.
bool notice_showing();

}  // namespace events

// --- what every backend implements ---------------------------------------------
namespace backend {

// Makes the folder holding the executable the working directory.
void enter_executable_folder();
// Makes sleeps accurate to about 1 ms where the system needs asking (a
// timer resolution to raise) and chooses the drawing back end, once.
// False, with `why` set, when there is no display to open a window on.
bool start(std::string& why);
// The scale the desktop asks windows to take (1.0 at 100%, 2.0 at 200%) and
// the room their client area has: the work area of the display the window
// is on (the primary one before it opens) less the window's frame, in
// device pixels. May answer better once the window is open.
struct Desktop {
    double scale = 1.0;
    Size room;
};
Desktop desktop();
// Creates the window: the caption, a fixed client area of `client` device
// pixels centred on the primary display, and its drawing surface. A backend
// may keep it off the screen until show_window(), placing it then.
// False, with `why` set, when it cannot.
bool open_window(const std::string& caption, Size client, std::string& why);
// Puts the window on the screen where open_window() kept it off, its client
// area showing `picture` (as large as the client area) from its first
// moment: neither black nor what lies behind it shows first. Called once,
// right after the main loop's first present; nothing where the window is
// on the screen already.
void show_window(const PixelView& picture);
// Gives the open window's client area a new size and its drawing surface
// with it; the next present sends the whole picture.
void resize_client(Size client);
// Hides the pointer while it is over the client area.
void hide_pointer();
// Handles every pending window event, reporting each through `events`.
void pump();
// Whether pump() may have anything to report, asked before each pump: false
// only when nothing waits, neither in the window system's queues (the
// backend's own, the toolkit's, the connection's) nor a lost sound device
// or a quit signal. It never reports anything itself and costs next to
// nothing when nothing waits. A backend that cannot tell answers true.
bool pending();
// Shows the pixels of `changed` from `picture`, which is as large as the
// client area, one to one, and sends nothing else; an empty rectangle costs
// nothing. Never waits for vertical sync and never handles events.
void present(const PixelView& picture, const Rect& changed);
// Shows a modal information box owned by the window and returns once it is
// dismissed; false when no box could be shown.
bool show_notice(const std::string& caption, const std::string& text);
// Milliseconds since boot, wrapping after 2^32; a sleep accurate to ~1 ms.
std::uint32_t clock_ms();
void sleep_ms(std::int32_t ms);

// Sound: open the output (false: the program stays silent), make a
// backend voice from a sample, play it once from its first frame, mixed
// with voices still playing.
struct Voice;
bool sound_open();
Voice* sound_create(const PcmSample& sample);
void sound_play(Voice* voice);
// Stops every voice and closes the output (from the exit steps, before
// shutdown()); nothing where none was opened.
void sound_close();

// The operating system's files.
FileSystem& native_files();
// The user's own pictures folder, as the desktop names it (it need not
// exist yet); "/" or the system's own separator between folders. Empty,
// with `why` set, when the system knows none.
std::string pictures_folder(std::string& why);

// The rest of the exit steps: window and surface closed, timer restored.
void shutdown();

}  // namespace backend
}  // namespace platform
