// The platform services shared by every backend, and the rules applied to
// the events the backends report.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <utility>

#include "platform/backend.hpp"
#include "platform/frame_schedule.hpp"
#include "platform/knobs.hpp"
#include "platform/platform.hpp"
#include "platform/shake_gesture.hpp"
#include "platform/upscale.hpp"

namespace platform {

namespace {

struct Common {
    std::string title;
    Screen screen;
    FrameSchedule schedule;
    Keyboard keyboard;
    Knobs knobs;
    ShakeGesture shake_gesture;
    std::int32_t shakes = 0;  // the device's, not yet read: Backspace hits
    // The backends' numbers of the controllers followed, by slot (-1: free).
    std::array<int, pad::kMostPads> pads = [] {
        std::array<int, pad::kMostPads> free;
        free.fill(-1);
        return free;
    }();
    bool close_request = false;
    bool active = true;             // no other program has taken activation
    bool in_notice = false;         // a notice box of ours is up
    bool notice_dismissed = false;  // a controller's South went down in it
    bool pumping = false;
    bool pads_read = false;       // the controllers were read in this pass
    std::uint32_t last_pump = 0;  // when the last pump began (clock_ms)

    bool repaint_all = true;  // the window lost its content
    bool shown = false;       // the window is on the screen (backend::show_window)
    // The client area in device pixels; where it is larger than the Screen,
    // the picture a present shows is the Screen enlarged.
    Size client{Screen::kWidth, Screen::kHeight};
    double desktop_scale = 1.0;
    Upscale upscale;
    bool sound_chosen = false;
    bool sound_device = false;
};

Common& common() {
    static Common c;
    return c;
}

// A window system may do upkeep inside its pump that is no event (SDL holds
// the screen saver off every 30 s and tells focus changes it deferred for
// 200 ms; Windows counts a program that has not looked at its messages for
// 5 s as hung): it is pumped at least this often, waiting or not.
constexpr std::int32_t kUpkeepMs = 100;

// Handles pending events unless a pump is already running (a query made
// from inside the backend's event handling does not pump again) or the
// backend finds nothing waiting (and no upkeep is due).
void pump_once() {
    Common& c = common();
    if (c.pumping) return;
    const std::uint32_t now = backend::clock_ms();
    if (clock_diff(now, c.last_pump) < kUpkeepMs && !backend::pending()) return;
    c.pumping = true;
    c.last_pump = now;
    backend::pump();
    c.pumping = false;
}

// The client area the desktop asks for now.
Size wanted_client() {
    const backend::Desktop d = backend::desktop();
    common().desktop_scale = d.scale;
    return client_size(d.scale, d.room);
}

void use_client(Size client) {
    Common& c = common();
    c.client = client;
    c.knobs.set_client(client, c.desktop_scale);
    if (client != Screen::kSize) c.upscale.resize(client.width, client.height);
    c.repaint_all = true;
}

// Shows the Screen now: what changed since the last time, or all of it
// after the window lost its content. Returns the picture of the whole
// client area it was shown in.
PixelView show_screen() {
    Common& c = common();
    const Rect changed = c.repaint_all ? Rect{0, 0, Screen::kWidth, Screen::kHeight} : c.screen.changed();
    PixelView picture = c.screen.view();
    if (c.client == Screen::kSize) {
        backend::present(picture, changed);
    } else {
        const Rect shown = c.upscale.update(c.screen, changed);
        picture = c.upscale.view();
        backend::present(picture, shown);
    }
    c.screen.mark_presented();
    c.repaint_all = false;
    return picture;
}

// The slot of the backend's controller `pad`: where it is followed, else a
// free one (`take`); -1 for none.
int pad_slot(int pad, bool take) {
    std::array<int, pad::kMostPads>& pads = common().pads;
    if (pad < 0) return -1;
    for (std::size_t slot = 0; slot < pads.size(); ++slot)
        if (pads[slot] == pad) return int(slot);
    if (!take) return -1;
    for (std::size_t slot = 0; slot < pads.size(); ++slot) {
        if (pads[slot] != -1) continue;
        pads[slot] = pad;
        return int(slot);
    }
    return -1;
}

// The key a controller's button is (0: none).
int key_of(pad::Button button) {
    switch (button) {
        case pad::Button::North: return vk::kBackspace;
        case pad::Button::Start: return vk::kEnter;
        case pad::Button::Back: return vk::kEscape;
        case pad::Button::Up: return vk::kUp;
        case pad::Button::Down: return vk::kDown;
        case pad::Button::Left: return vk::kLeft;
        case pad::Button::Right: return vk::kRight;
        case pad::Button::South: break;
    }
    return 0;
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "twindial: %s\n", why.c_str());
    std::fflush(stderr);
    backend::shutdown();
    std::exit(1);
}

}  // namespace

// --- events reported by the backend ----------------------------------------------

namespace events {

void key_pressed(Key key, bool repeat) {
    // A press made while our box is up belongs to the box.
    if (common().in_notice) return;
    common().keyboard.press(key, repeat);
}

// A release only ever clears a key, so it is taken even while a box is up.
void key_released(Key key) { common().keyboard.release(key); }

// Back from another program the held keys stay released (the switch
// released them) until they are released and pressed anew; back from our
// own box a key held before the box stays held, and one pressed while the
// box was up stays the box's.
void keys_held(std::span<const int> places) { common().keyboard.held_at_return(places); }

void activation(bool gained, bool own_box) {
    Common& c = common();
    // Activation passing to or from another program releases every key and
    // drops every hit not yet read; our own box is no such switch, also when
    // the window system tells of it only after the box has gone.
    // The knobs let go too, and what they still owed is dropped, and so
    // do the device's shakes.
    if (!own_box && !c.in_notice) {
        c.active = gained;
        c.keyboard.reset();
        c.knobs.reset();
        c.shake_gesture.reset();
        c.shakes = 0;
    }
}

void pointer_down(int pointer, double x, double y) {
    if (!common().in_notice) common().knobs.touch(pointer, x, y);
}
void pointer_move(int pointer, double x, double y) { common().knobs.move(pointer, x, y); }
void pointer_up(int pointer) { common().knobs.lift(pointer); }

void scroll(double right, double down) {
    Common& c = common();
    if (c.in_notice) return;
    // Shift with a wheel scrolls sideways, as desktops do.
    const bool shift = c.keyboard.state(vk::kLeftShift) != 0 || c.keyboard.state(vk::kRightShift) != 0;
    if (shift && right == 0) std::swap(right, down);
    c.knobs.scroll(right, down);
}

// A shake of the device is a Backspace hit; while our box is up it is the
// box's, as a key press is.
void motion(double seconds, double x, double y, double z) {
    Common& c = common();
    if (c.shake_gesture.add(seconds, x, y, z) && !c.in_notice) ++c.shakes;
}

// A controller talks to whichever program reads it: while another program
// has activation, or our box is up, it turns and presses nothing here. A
// press in our box is the box's, as a key's is: South closes it, and the
// others stay held for nothing until released.
void pad_stick(int pad, pad::Stick stick, double x, double y) {
    Common& c = common();
    const int slot = pad_slot(pad, true);
    if (slot >= 0) c.knobs.stick(slot, stick, x, y, c.active && !c.in_notice);
}

void pad_button(int pad, pad::Button button, bool down) {
    Common& c = common();
    const int slot = pad_slot(pad, down);
    if (slot < 0) return;
    if (!down) return c.keyboard.release_button(slot, button);
    if (c.in_notice) {
        if (button == pad::Button::South && !c.keyboard.button_down(slot, button)) c.notice_dismissed = true;
        c.keyboard.press_button(slot, button, 0);
        return;
    }
    if (c.active) c.keyboard.press_button(slot, button, key_of(button));
}

// What it held is released, and its sticks' share of what is owed dropped.
void pad_removed(int pad) {
    Common& c = common();
    const int slot = pad_slot(pad, false);
    if (slot < 0) return;
    for (int button = 0; button < pad::kButtons; ++button) c.keyboard.release_button(slot, pad::Button(button));
    c.knobs.pad_removed(slot);
    c.pads[std::size_t(slot)] = -1;
}

bool pads_read_due() {
    Common& c = common();
    if (c.in_notice) return true;
    return !std::exchange(c.pads_read, true);
}

bool notice_dismissed() { return common().in_notice && common().notice_dismissed; }

void close_request() { common().close_request = true; }
void expose() { common().repaint_all = true; }

void desktop_changed() {
    const Size client = wanted_client();
    if (client == common().client) {
        // The same client area at another scale: a fingertip is another
        // size in it.
        common().knobs.set_client(client, common().desktop_scale);
        return;
    }
    backend::resize_client(client);
    use_client(client);
}

void sound_lost() { common().sound_device = false; }

bool notice_showing() { return common().in_notice; }

}  // namespace events

// --- services of the application -------------------------------------------------

struct Sound {
    backend::Voice* voice = nullptr;  // null on the silent output
};

void enter_executable_folder() { backend::enter_executable_folder(); }

void start() {
    common() = Common{};
    std::string why;
    if (!backend::start(why)) fail(why);
}

void set_app_title(std::string_view title) { common().title = std::string(title); }

// The Screen has the one size the program asks for; the window shows it at
// the desktop's scale.
void open_window(int rate) {
    Common& c = common();
    std::string why;
    const Size client = wanted_client();
    if (!backend::open_window(c.title, client, why)) fail("cannot open the window: " + why);
    use_client(client);
    // The window system may tell more of the desktop once the window is
    // there (its frame, the output it is on).
    events::desktop_changed();
    c.screen.fill(0);
    show_screen();
    c.schedule.start(rate, backend::clock_ms());
    c.keyboard.reset();
}

void hide_pointer() { backend::hide_pointer(); }

void exit_steps() {
    backend::sound_close();
    backend::shutdown();
}

Screen& screen() { return common().screen; }

void present() {
    const std::int32_t wait = common().schedule.advance(backend::clock_ms());
    if (wait > 0) backend::sleep_ms(wait);
    const PixelView picture = show_screen();
    // The window goes on the screen with the first picture of the main
    // loop: the black of the opening is never seen.
    Common& c = common();
    if (!c.shown) {
        backend::show_window(picture);
        c.shown = true;
    }
    c.knobs.end_pass();
    c.pads_read = false;
}

// The arrows are held by the keyboard or stepped by the knobs: a knob that
// turns against a held arrow cancels it, as the opposite arrow does.
std::int32_t key_down(int code) {
    pump_once();
    Common& c = common();
    return c.keyboard.state(code) != 0 || c.knobs.step(code) ? 1 : 0;
}

std::int32_t key_hit(int code) {
    pump_once();
    Common& c = common();
    const std::int32_t hits = c.keyboard.take_hits(code);
    return code == vk::kBackspace ? hits + std::exchange(c.shakes, 0) : hits;
}

bool close_requested() {
    pump_once();
    Common& c = common();
    const bool requested = c.close_request;
    c.close_request = false;
    return requested;
}

// The native files, or those a test installed.
namespace {
FileSystem* installed_files = nullptr;
}  // namespace

FileSystem& file_system() { return installed_files != nullptr ? *installed_files : backend::native_files(); }
void set_file_system(FileSystem* files) { installed_files = files; }

namespace {

// Shows the notice box; false where none could be shown.
bool show_box(std::string_view text) {
    Common& c = common();
    c.in_notice = true;
    c.notice_dismissed = false;
    const bool shown = backend::show_notice(c.title, std::string(text));
    c.in_notice = false;
    return shown;
}

void to_standard_error(std::string_view text) {
    std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
    std::fflush(stderr);
}

}  // namespace

void notice(std::string_view text) {
    if (!show_box(text)) to_standard_error(text);
}

void error_notice(std::string_view text) {
    to_standard_error(text);
    show_box(text);
}

Sound* create_sound(PcmSample sample) {
    Common& c = common();
    if (!c.sound_chosen) {
        c.sound_chosen = true;
        c.sound_device = backend::sound_open();
    }
    // Sounds live until the process ends, like every object made at start-up.
    static std::deque<Sound> sounds;
    Sound& sound = sounds.emplace_back();
    if (c.sound_device) sound.voice = backend::sound_create(sample);
    return &sound;
}

void play_sound(Sound* sound) {
    if (common().sound_device && sound != nullptr && sound->voice != nullptr) backend::sound_play(sound->voice);
}

}  // namespace platform
