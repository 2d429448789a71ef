// Headless backend: no window and no device, for tests and benchmarks.
//
// Implemented features:
//  [x] Clock: a virtual millisecond clock that sleeps advance.
//  [x] Events: key presses (with the auto-repeat flag) and releases, each
//      at a place on the keyboard, the keys held when activation came back,
//      activation changes, close requests, exposes, touches and pens (down,
//      moving, up, at client pixels), scrolling, the motion sensor's
//      samples, game controllers' sticks, buttons and removal (or their
//      whole state, read as a backend that polls reads it), and the loss
//      of the sound device, scripted to arrive at a
//      given pump or in a given pass, and reported through the same event
//      calls as a real backend's. Asked whether anything is pending, it
//      answers exactly whether the next pump would deliver something.
//  [x] Present: copies the changed rectangle it is given into a picture of
//      its own, as large as the client area, which the present hook sees,
//      and records the time.
//  [x] Scale: a desktop scale and room set by the test, changed while the
//      program runs as a move to another monitor would; the client sizes
//      given recorded.
//  [x] Notice: answered at once and recorded, with whether a controller
//      closed it; the box takes activation while it is up, and scripted
//      events arrive during it. Or, as on X11,
//      the box's activation changes are told as our own box's only after it
//      has gone, with the keys still held told.
//  [x] Sound: plays recorded.
//  [x] Files: the native files (POSIX, or Win32 in the Windows build of the
//      tests); the working folder set on request.
// Missing features:
//  [ ] Everything a person could see or hear.
// DEPENDENCIES: none beyond the C++ library; the POSIX or Win32 files and
// the POSIX quit signals of the system it is built for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/pad.hpp"
#include "platform/polled_pads.hpp"
#include "platform/screen.hpp"

namespace platform::headless {

struct Event {
    enum class Kind {
        KeyDown,  // a press (repeat: an auto-repeat of a held key)
        KeyUp,
        KeysHeld,        // the keys held when activation came back, by place
        Close,           // a close request from the window system
        FocusLost,       // activation passes to another program
        FocusGained,     // activation comes back from another program
        BoxFocusLost,    // activation passes to our own notice box, told as such
        BoxFocusGained,  // activation comes back from our own notice box, told as such
        Expose,          // the window lost its content
        SoundLost,       // the sound device went away
        Stall,           // the pass takes `ms` longer (the clock advances)
        Query,           // something inside the pump asks key_down(code)
        PointerDown,     // a touch or pen `pointer` goes down at client pixel (x, y)
        PointerMove,
        PointerUp,
        Scroll,      // the wheel or a touchpad: x notches right, y down
        Motion,      // the motion sensor measured (x, y, z) m/s^2, gravity included, at `seconds`
        PadStick,    // controller `pad`'s stick `stick` is at (x, y)
        PadButton,   // controller `pad`'s button `button` went down (`pressed`) or up
        PadRemoved,  // controller `pad` went away
        PadRead,     // controller `pad` (0 to 7) read whole as `reading`, as a polling backend reads it
    };
    Kind kind = Kind::KeyDown;
    int code = 0;
    bool repeat = false;
    int place = 0;  // KeyDown, KeyUp: the key's place on the keyboard
    std::int32_t ms = 0;
    std::vector<int> places{};  // KeysHeld
    int pointer = 0;
    double x = 0, y = 0, z = 0;
    double seconds = 0;  // Motion
    int pad = 0;
    pad::Stick stick = pad::Stick::Left;
    pad::Button button = pad::Button::South;
    bool pressed = false;  // PadButton
    PadReading reading{};  // PadRead

    // Keys whose place is not given are at the place numbered as their code.
    static Event down(int code, bool repeat = false) { return key(Kind::KeyDown, code, code, repeat); }
    static Event down_at(int place, int code) { return key(Kind::KeyDown, place, code, false); }
    static Event up(int code) { return key(Kind::KeyUp, code, code, false); }
    static Event up_at(int place, int code) { return key(Kind::KeyUp, place, code, false); }
    static Event held(std::vector<int> places) { return {.kind = Kind::KeysHeld, .places = std::move(places)}; }
    static Event close() { return {.kind = Kind::Close}; }
    static Event focus_lost() { return {.kind = Kind::FocusLost}; }
    static Event focus_gained() { return {.kind = Kind::FocusGained}; }
    static Event box_focus_lost() { return {.kind = Kind::BoxFocusLost}; }
    static Event box_focus_gained() { return {.kind = Kind::BoxFocusGained}; }
    static Event expose() { return {.kind = Kind::Expose}; }
    static Event sound_lost() { return {.kind = Kind::SoundLost}; }
    static Event stall(std::int32_t ms) { return {.kind = Kind::Stall, .ms = ms}; }
    static Event query(int code) { return {.kind = Kind::Query, .code = code}; }
    static Event pointer_down(int pointer, double x, double y) { return at(Kind::PointerDown, pointer, x, y); }
    static Event pointer_move(int pointer, double x, double y) { return at(Kind::PointerMove, pointer, x, y); }
    static Event pointer_up(int pointer) { return at(Kind::PointerUp, pointer, 0, 0); }
    static Event scroll(double right, double down) { return at(Kind::Scroll, 0, right, down); }
    static Event motion(double seconds, double x, double y, double z) {
        return {.kind = Kind::Motion, .x = x, .y = y, .z = z, .seconds = seconds};
    }

    static Event pad_stick(int pad, pad::Stick stick, double x, double y) {
        return {.kind = Kind::PadStick, .x = x, .y = y, .pad = pad, .stick = stick};
    }
    static Event pad_button(int pad, pad::Button button, bool down) {
        return {.kind = Kind::PadButton, .pad = pad, .button = button, .pressed = down};
    }
    static Event pad_removed(int pad) { return {.kind = Kind::PadRemoved, .pad = pad}; }
    static Event pad_read(int pad, const PadReading& reading) {
        return {.kind = Kind::PadRead, .pad = pad, .reading = reading};
    }

private:
    static Event at(Kind kind, int pointer, double x, double y) {
        return {.kind = kind, .pointer = pointer, .x = x, .y = y};
    }
    static Event key(Kind kind, int place, int code, bool repeat) {
        return {.kind = kind, .code = code, .repeat = repeat, .place = place};
    }
};

struct Notice {
    std::string caption;
    std::string text;
    int after_presents = 0;  // how many frames had been presented
    bool dismissed = false;  // a controller's South closed it
};

struct SoundPlay {
    std::uint32_t time = 0;
    std::uint32_t frames = 0;  // length of the sample played
};

// Forgets every script and recording; the clock starts at `clock_ms`.
void reset(std::uint32_t clock_ms = 1000);

// Event delivered by pump number `pump` (0 = the first pump of the run). A
// query that finds nothing pending counts as a pump that delivers nothing:
// each query, pumping or not, takes the next number.
void at_pump(int pump, Event event);
// Event that arrives while pass `pass` (1 = the first) runs, before its
// first query: after the previous pass's present and its close-request
// query. A close request delivered so ends that pass.
void in_pass(int pass, Event event);
// Event that arrives while the next notice box is up, after the box took
// activation from the window and before it gives it back.
void during_next_notice(Event event);

// When the activation changes a notice box causes are reported.
enum class BoxActivation {
    // While the box is up, as from another program: a window system that
    // cannot tell our box from another program's (the default).
    DuringBox,
    // Once the box has gone, first thing at the next pump, as our own box's;
    // then the keys held at that moment are told. So the X server's focus
    // events reach the program.
    AfterBox,
};
void set_box_activation(BoxActivation when);

// Called for every frame presented (not the opening one), with its index
// and the window's picture the presents have built up, changed rectangle by
// changed rectangle.
void on_present(std::function<void(int index, const PixelView& picture)> hook);
// A close request is injected after this many frames so a test that forgot
// to end the program cannot hang (default 100000).
void set_present_limit(int presents);

// Whether a notice box can be shown (default yes) and a sound device
// opened (default yes).
void set_notice_box_available(bool available);
void set_sound_device_available(bool available);
// The folder enter_executable_folder() makes current; empty: stay.
void set_executable_folder(std::string folder);

// Whether the window can be opened (default yes).
void set_window_available(bool available);
// What the desktop asks for (default scale 1 and room for any window);
// while the program runs, the next pump tells of the change as a move to
// another monitor would.
void set_desktop(double scale, Size room);

// Recordings.
std::uint32_t clock();
// What each Event::query answered, in order.
const std::vector<std::int32_t>& query_answers();
// The rectangle each present was given (the opening one included).
const std::vector<Rect>& presented_rects();
// The client area the window was opened with, then each size it was given.
const std::vector<Size>& client_sizes();
const std::vector<std::uint32_t>& present_times();
const std::vector<Notice>& notices();
const std::vector<SoundPlay>& sound_plays();
// Empties the recordings above and gives their memory back (a long run
// that measures its heap calls it where it measures).
void forget_recordings();
bool window_open();
// How many frames had been presented (not counting the opening present)
// when the window went on the screen, -1 if it never did, and the picture
// it was shown with, row after row.
int shown_after_frames();
const std::vector<std::uint32_t>& shown_picture();
bool pointer_hidden();
bool sound_device_opened();
int shutdowns();
// How many times the platform pumped; queries that found nothing pending
// made no pump.
int pumps_run();
// How many times the controllers were due to be read: asked as a backend
// that polls them asks, before each look for waiting events and each pump,
// and twice while each notice box is up, as a box's loop reads them.
int pad_reads();

}  // namespace platform::headless
