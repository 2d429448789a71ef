// Web backend: the page built with Emscripten (scripts/build-web).
//
// Implemented features:
//  [x] Window: the page's canvas, under the caption as the page's title;
//      the pointer hidden over the canvas.
//  [x] Scale: the device pixels a CSS pixel has (devicePixelRatio: the
//      display's scale and the browser's zoom) and the room the viewport
//      has for the toy, so that the platform enlarges the Screen into a
//      canvas of device pixels, shown one to one, on any screen: 800x600 CSS
//      pixels where there is room, the help under or beside it, in smaller
//      type or folded behind a button to make that room; else the largest
//      that fits (a phone, upright or sideways, a small window), always
//      with its help in view, beside the toy where that leaves room for a
//      larger toy (a laptop's wide and short window). Told again on a
//      resize, a turn, a zoom, a move to another display, full screen.
//  [x] Present: the changed rectangle only, put on the canvas's 2D context
//      (putImageData).
//  [x] Events: the page's key events as virtual-key codes (the keypad by its
//      place and NumLock), auto-repeat flagged as repeat; leaving the page
//      (the window losing focus, the tab hidden) and coming back as
//      activation changes. The browser hands them over while the loop
//      sleeps; they wait in a queue for the next pump.
//  [x] Knobs: touches and pens on the canvas (Pointer Events; the mouse
//      turns nothing), held on to while they stray off it (pointer
//      capture), and the wheel's and touchpad's scrolling over it, which
//      no longer scrolls the page; the canvas takes no touch gestures of
//      the browser's (touch-action: none).
//  [x] A phone or a tablet (a coarse main pointer): Shake and Save buttons
//      that go down and up as Backspace and Enter, and a Full screen button
//      (the Fullscreen API, where the browser has it; in full screen it
//      leaves it, and in an app opened full screen it is not offered); a tap
//      leaves no keyboard focus on them. The device's motion (devicemotion,
//      asked for on the first touch where the browser asks the user), which
//      the platform finds shakes in.
//  [x] Notice: the browser's own alert(): modal, one OK button; what the
//      page was told while it was up counts as our box's.
//  [x] Clock: the page's monotonic clock; sleeps yield to the browser
//      (emscripten_sleep, the loop kept whole through ASYNCIFY). In a hidden
//      tab the browser runs them late, about once a second: each pass is
//      then late, is shown at once and the schedule starts again from it.
//  [x] Sound: WebAudio (web_sound.cpp). Files: the snapshot as a download,
//      or to the share sheet on a phone (web_files.cpp).
//  [x] An app: served from a web site, the page links its manifest and
//      registers its service worker (shell.html, service-worker.js.in),
//      which keeps the release for use with no network; opened as a file,
//      it does neither.
//  [x] Ending: the page says the toy has ended and offers to start it again.
//  [x] Game controllers (web_gamepad.cpp): read in the pump.
//  [x] Pending: the queue of what the browser told is not empty, or a game
//      controller changed.
// Missing features:
//  [ ] Close requests: closing the tab ends the page outright.
//  [ ] The caption on the notice box: the browser words the alert's title.
//  [ ] Window placement: the page's layout centres the canvas.
//  [ ] Sharp below 800x600 device pixels: a screen with fewer shows the
//      800x600 canvas made smaller by the browser (whole pixels dropped).
//  [ ] Motion on a desktop, or where the user refused it: the Shake button
//      and Backspace wipe.
// DEPENDENCIES: Emscripten (its HTML5 event API, ASYNCIFY for the sleeps,
// its JavaScript libraries for the page's side: web_window.js,
// web_input.js) and the browser's canvas 2D context, Pointer Events, wheel
// events, devicemotion, matchMedia and the Fullscreen API; web_sound.cpp
// and web_files.cpp.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstring>
#include <vector>

#include "platform/backend.hpp"
#include "platform/web/web_gamepad.hpp"
#include "platform/web/web_keymap.hpp"

// The page's side, in JavaScript: the canvas, the layout, the alert and the
// end (web_window.js); the listeners of the pointers, the wheel, the
// buttons, the motion and the desktop (web_input.js).
extern "C" {
void js_start_window(int width, int height);
void js_fit_canvas();
void js_desktop(double* scale, int* room);
void js_open_canvas(const char* caption, int width, int height);
void js_size_canvas(int width, int height);
void js_put(const std::uint8_t* rgba, int x, int y, int width, int height);
void js_hide_pointer();
void js_alert(const char* text);
void js_ended();
void js_listen(int backspace, int enter);
void js_unlisten();
}

namespace platform::backend {
namespace {

// What the browser told while the loop slept, in order.
struct Event {
    enum class Kind { KeyDown, KeyUp, Activation, PointerDown, PointerMove, PointerUp, Scroll, Desktop, Motion } kind;
    Key key;
    bool flag = false;  // KeyDown: auto-repeat; Activation: gained
    int pointer = 0;
    // Pointers: client pixels; Scroll: notches right and down; Motion: the
    // acceleration, measured at `seconds`.
    double x = 0, y = 0, z = 0, seconds = 0;
};

struct State {
    std::vector<Event> queue;
    std::vector<std::uint8_t> rgba;  // the rectangle being presented
    bool open = false;
};

State& state() {
    static State s;
    return s;
}

// The keys the page keeps from the browser (no scrolling, no going back):
// the toy's own and the keypad's, which are arrows under one NumLock state.
bool is_toy_key(int code) {
    for (const int toy : {vk::kBackspace, vk::kEnter, vk::kEscape, vk::kLeft, vk::kUp, vk::kRight, vk::kDown})
        if (code == toy) return true;
    for (const keypad::Key& k : keypad::kKeys)
        if (code == k.numlock_on || code == k.numlock_off) return true;
    return false;
}

EM_BOOL on_key(int type, const EmscriptenKeyboardEvent* e, void*) {
    State& s = state();
    const Key key = web::key(e->code, e->key, e->location);
    if (type == EMSCRIPTEN_EVENT_KEYDOWN) {
        s.queue.push_back({Event::Kind::KeyDown, key, e->repeat != 0});
        return is_toy_key(key.code) && !e->ctrlKey && !e->metaKey;
    }
    s.queue.push_back({Event::Kind::KeyUp, key});
    return false;
}

EM_BOOL on_focus(int type, const EmscriptenFocusEvent*, void*) {
    state().queue.push_back({Event::Kind::Activation, {}, type == EMSCRIPTEN_EVENT_FOCUS});
    return false;
}

EM_BOOL on_visibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
    state().queue.push_back({Event::Kind::Activation, {}, e->hidden == 0});
    return false;
}

// Reports the queued events; `own_box`: they came while our box was up.
void report(bool own_box) {
    State& s = state();
    // A report can start another pump (a query made from inside it): take
    // the queue first.
    std::vector<Event> events;
    events.swap(s.queue);
    for (const Event& e : events) {
        switch (e.kind) {
            case Event::Kind::KeyDown: events::key_pressed(e.key, e.flag); break;
            case Event::Kind::KeyUp: events::key_released(e.key); break;
            case Event::Kind::Activation: events::activation(e.flag, own_box); break;
            case Event::Kind::PointerDown: events::pointer_down(e.pointer, e.x, e.y); break;
            case Event::Kind::PointerMove: events::pointer_move(e.pointer, e.x, e.y); break;
            case Event::Kind::PointerUp: events::pointer_up(e.pointer); break;
            case Event::Kind::Scroll: events::scroll(e.x, e.y); break;
            case Event::Kind::Motion: events::motion(e.seconds, e.x, e.y, e.z); break;
            case Event::Kind::Desktop:
                // The canvas keeps its size on the page at the new scale
                // until the platform sizes it anew, if it does.
                js_fit_canvas();
                events::desktop_changed();
                break;
        }
    }
    // The queue keeps its memory for the next events.
    events.clear();
    if (s.queue.empty()) s.queue.swap(events);
}

}  // namespace
}  // namespace platform::backend

// The pointers, the wheel, the page's buttons, the device's motion and the
// desktop's changes, called from the page's own listeners (web_input.js).
// Emscripten's HTML5 API has none of these but the wheel, so they are
// exported as its own callbacks are made: like them, they only queue the
// event, in the order it came among the keys and activation changes. The
// browser calls them from its event loop, never while compiled code runs
// (none of the calls the program makes into the page dispatches such an
// event), so they do not run inside the program: while the loop sleeps,
// ASYNCIFY has unwound it whole, and they neither pump nor sleep.
extern "C" {
// `kind`: 0 down, 1 moved, 2 up or cancelled; (x, y) in client pixels.
EMSCRIPTEN_KEEPALIVE void twindial_pointer(int kind, int pointer, double x, double y) {
    using Kind = platform::backend::Event::Kind;
    const Kind kinds[3] = {Kind::PointerDown, Kind::PointerMove, Kind::PointerUp};
    if (kind < 0 || kind > 2) return;
    platform::backend::state().queue.push_back({kinds[kind], {}, false, pointer, x, y});
}
// Notches right and down.
EMSCRIPTEN_KEEPALIVE void twindial_scroll(double right, double down) {
    platform::backend::state().queue.push_back({platform::backend::Event::Kind::Scroll, {}, false, 0, right, down});
}
// A button of the page that does what a key does (its Windows virtual-key
// code) was pressed: the key goes down and up.
EMSCRIPTEN_KEEPALIVE void twindial_button(int code) {
    using Kind = platform::backend::Event::Kind;
    platform::backend::state().queue.push_back({Kind::KeyDown, {0, code}});
    platform::backend::state().queue.push_back({Kind::KeyUp, {0, code}});
}
// The device's motion sensor measured this acceleration, gravity
// included, in m/s^2, at `seconds` on the page's clock.
EMSCRIPTEN_KEEPALIVE void twindial_motion(double seconds, double x, double y, double z) {
    platform::backend::state().queue.push_back(
        {platform::backend::Event::Kind::Motion, {}, false, 0, x, y, z, seconds});
}
// The viewport or the device pixel ratio changed (a window resized, a
// phone turned, the browser zoomed, the window moved to another display).
EMSCRIPTEN_KEEPALIVE void twindial_desktop() {
    platform::backend::state().queue.push_back({platform::backend::Event::Kind::Desktop, {}});
}
}

namespace platform::backend {

void enter_executable_folder() {}

bool start(std::string&) {
    js_start_window(Screen::kWidth, Screen::kHeight);
    return true;
}

// The device pixels a CSS pixel of the page has (the display's scale and
// the browser's zoom), and the room the page has for the canvas: the
// platform enlarges the Screen into a canvas of as many device pixels as
// that scale gives, or as fit.
Desktop desktop() {
    double scale = 1;
    int room[2] = {Screen::kWidth, Screen::kHeight};
    js_desktop(&scale, room);
    return {scale, {room[0], room[1]}};
}

void resize_client(Size client) {
    js_size_canvas(client.width, client.height);
    js_fit_canvas();
}

bool open_window(const std::string& caption, Size client, std::string&) {
    const int width = client.width, height = client.height;
    const char* const page = EMSCRIPTEN_EVENT_TARGET_WINDOW;
    emscripten_set_keydown_callback(page, nullptr, true, on_key);
    emscripten_set_keyup_callback(page, nullptr, true, on_key);
    emscripten_set_blur_callback(page, nullptr, true, on_focus);
    emscripten_set_focus_callback(page, nullptr, true, on_focus);
    emscripten_set_visibilitychange_callback(nullptr, true, on_visibility);
    js_open_canvas(caption.c_str(), width, height);
    js_fit_canvas();
    js_listen(vk::kBackspace, vk::kEnter);
    web::gamepad::listen();
    state().open = true;
    return true;
}

// The canvas is on the page from open_window() on.
void show_window(const PixelView&) {}

void hide_pointer() { js_hide_pointer(); }

void pump() {
    report(false);
    web::gamepad::pump();
}
// The browser's events wait in our own queue; the game controllers are
// read (web_gamepad.cpp).
bool pending() { return !state().queue.empty() || web::gamepad::pending(); }

void present(const PixelView& picture, const Rect& changed) {
    State& s = state();
    const Rect r = changed.intersect(picture.bounds());
    if (r.empty() || !s.open) return;
    const int width = r.x1 - r.x0, height = r.y1 - r.y0;
    s.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    std::uint8_t* out = s.rgba.data();
    for (int y = r.y0; y < r.y1; ++y) {
        const std::uint32_t* in = picture.row(y) + r.x0;
        for (int x = 0; x < width; ++x, out += 4) {
            out[0] = std::uint8_t(in[x] >> 16);
            out[1] = std::uint8_t(in[x] >> 8);
            out[2] = std::uint8_t(in[x]);
            out[3] = 255;
        }
    }
    js_put(s.rgba.data(), r.x0, r.y0, width, height);
}

bool show_notice(const std::string&, const std::string& text) {
    js_alert(text.c_str());
    // The focus changes the box made reach the page once it yields: they
    // are the box's, as is whatever else came before it closed (keys queued
    // before it opened go to it, as a system box's own loop takes them).
    emscripten_sleep(0);
    report(true);
    web::gamepad::pump();
    return true;
}

std::uint32_t clock_ms() { return std::uint32_t(std::uint64_t(emscripten_get_now())); }

void sleep_ms(std::int32_t ms) {
    if (ms > 0) emscripten_sleep(unsigned(ms));
}

void shutdown() {
    State& s = state();
    if (!s.open) return;
    s.open = false;
    emscripten_html5_remove_all_event_listeners();
    js_unlisten();
    s.queue.clear();
    js_ended();
}

}  // namespace platform::backend
