// Web backend: the page built with Emscripten (scripts/build-web).
//
// Implemented features:
//  [x] Window: the page's 800x600 canvas, under the caption as the page's
//      title; the pointer hidden over the canvas.
//  [x] Present: the changed rectangle only, put on the canvas's 2D context
//      (putImageData).
//  [x] Events: the page's key events as virtual-key codes (the keypad by its
//      place and NumLock), auto-repeat flagged as repeat; leaving the page
//      (the window losing focus, the tab hidden) and coming back as
//      activation changes. The browser hands them over while the loop
//      sleeps; they wait in a queue for the next pump.
//  [x] Notice: the browser's own alert(): modal, one OK button; what the
//      page was told while it was up counts as our box's.
//  [x] Clock: the page's monotonic clock; sleeps yield to the browser
//      (emscripten_sleep, the loop kept whole through ASYNCIFY). In a hidden
//      tab the browser runs them late, about once a second: each pass is
//      then late, is shown at once and the schedule starts again from it.
//  [x] Sound: WebAudio (web_sound.cpp). Files: the snapshot as a download
//      (web_files.cpp).
//  [x] Ending: the page says the toy has ended and offers to start it again.
//  [x] Pending: the queue of what the browser told is not empty.
// Missing features:
//  [ ] Close requests: closing the tab ends the page outright.
//  [ ] The caption on the notice box: the browser words the alert's title.
//  [ ] Window placement: the page's layout centres the canvas.
//  [ ] A scale of its own: the canvas is 800x600 CSS pixels, which the
//      browser's zoom and the display's scale enlarge as it does any page.
// DEPENDENCIES: Emscripten (its HTML5 event API, ASYNCIFY for the sleeps)
// and the browser's canvas 2D context; web_sound.cpp and web_files.cpp.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstring>
#include <vector>

#include "platform/backend.hpp"
#include "platform/web/web_keymap.hpp"

namespace platform::backend {
namespace {

// What the browser told while the loop slept, in order.
struct Event {
    enum class Kind { KeyDown, KeyUp, Activation } kind;
    Key key;
    bool flag = false;  // KeyDown: auto-repeat; Activation: gained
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
            case Event::Kind::KeyDown: events::key_down(e.key, e.flag); break;
            case Event::Kind::KeyUp: events::key_up(e.key); break;
            case Event::Kind::Activation: events::activation(e.flag, own_box); break;
        }
    }
    // The queue keeps its memory for the next events.
    events.clear();
    if (s.queue.empty()) s.queue.swap(events);
}

EM_JS(void, js_open_canvas, (const char* caption, int width, int height), {
    document.title = UTF8ToString(caption);
    var canvas = document.getElementById('canvas');
    canvas.width = width;
    canvas.height = height;
    Module.twindialContext = canvas.getContext('2d', {alpha : false});
});

EM_JS(void, js_put, (const std::uint8_t* rgba, int x, int y, int width, int height), {
    var pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    Module.twindialContext.putImageData(new ImageData(pixels, width, height), x, y);
});

EM_JS(void, js_hide_pointer, (), { document.getElementById('canvas').style.cursor = 'none'; });
EM_JS(void, js_alert, (const char* text), { alert(UTF8ToString(text)); });
EM_JS(void, js_ended, (), { document.getElementById('ended').hidden = false; });

}  // namespace

void enter_executable_folder() {}

bool start(std::string&) { return true; }

// The canvas is the Screen's size in CSS pixels; the browser scales the
// page, so the toy asks for no scale of its own.
Desktop desktop() { return {1.0, {Screen::kWidth, Screen::kHeight}}; }

void resize_client(Size) {}

bool open_window(const std::string& caption, Size client, std::string&) {
    const int width = client.width, height = client.height;
    const char* const page = EMSCRIPTEN_EVENT_TARGET_WINDOW;
    emscripten_set_keydown_callback(page, nullptr, true, on_key);
    emscripten_set_keyup_callback(page, nullptr, true, on_key);
    emscripten_set_blur_callback(page, nullptr, true, on_focus);
    emscripten_set_focus_callback(page, nullptr, true, on_focus);
    emscripten_set_visibilitychange_callback(nullptr, true, on_visibility);
    js_open_canvas(caption.c_str(), width, height);
    state().open = true;
    return true;
}

void hide_pointer() { js_hide_pointer(); }

void pump() { report(false); }
// The browser's events wait in our own queue.
bool pending() { return !state().queue.empty(); }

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
    s.queue.clear();
    js_ended();
}

}  // namespace platform::backend
