// Web backend: the page built with Emscripten (scripts/build-web).
//
// Implemented features:
//  [x] Window: the page's canvas, under the caption as the page's title;
//      the pointer hidden over the canvas.
//  [x] Scale: the device pixels a CSS pixel has (devicePixelRatio: the
//      display's scale and the browser's zoom) and the room the viewport
//      has for the toy, so that the platform enlarges the Screen into a
//      canvas of device pixels, shown one to one, on any screen: 800x600 CSS
//      pixels where there is room, else the largest that fits (a phone,
//      upright or sideways, a small window), always with its help in view,
//      beside the toy where that leaves room for a larger toy (a laptop's
//      wide and short window). Told again on a resize, a turn, a zoom, a
//      move to another display, full screen.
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
//      (the Fullscreen API, where the browser has it); a tap leaves no
//      keyboard focus on them. The device's motion (devicemotion, asked for
//      on the first touch where the browser asks the user), which the
//      platform finds shakes in.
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
// DEPENDENCIES: Emscripten (its HTML5 event API, ASYNCIFY for the sleeps)
// and the browser's canvas 2D context, Pointer Events, wheel events,
// devicemotion, matchMedia and the Fullscreen API; web_sound.cpp and
// web_files.cpp.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstring>
#include <vector>

#include "platform/backend.hpp"
#include "platform/web/web_gamepad.hpp"
#include "platform/web/web_keymap.hpp"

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

// The room the page has for the canvas, in CSS pixels: the viewport less
// the page's margin of 8 pixels all round, less what goes beside or under
// the toy (the help, and on a phone or a tablet its buttons), so that all
// of it is in view with no scrolling. On a desktop the help goes beside
// the toy where that leaves room for a larger toy than under it (a wide
// and short window); a phone's or a tablet's layout is the page's own.
EM_JS(void, js_define_room, (), {
    var margin = 8, page = document.documentElement, body = document.body;
    var controls = document.getElementById('controls');
    var room = function() {
        var width = page.clientWidth - 2 * margin, height = page.clientHeight - 2 * margin;
        var box = controls.getBoundingClientRect(), style = getComputedStyle(controls);
        // Beside the toy or under it, after a gap (its margin on the other
        // sides is what centres the two).
        if (getComputedStyle(body).flexDirection == 'row')
            width -= box.width + parseFloat(style.marginLeft);
        else
            height -= box.height + parseFloat(style.marginTop);
        return [ Math.max(width, 1), Math.max(height, 1) ];
    };
    // The toy's size a room gives, up to its size at 100%.
    var toy = function(r) { return Math.min(r[0] / 800, r[1] / 600, 1); };
    Module.twindialRoom = function() {
        body.classList.remove('beside');
        var under = room();
        if (matchMedia('(pointer: coarse)').matches) return under;
        body.classList.add('beside');
        var beside = room();
        if (toy(beside) > toy(under)) return beside;
        body.classList.remove('beside');
        return under;
    };
});

// The canvas's size on the page: its backing store's pixels one to one on
// the device's, so the picture is shown as it is, never smoothed; where
// that does not fit (a backing store never smaller than the Screen, on a
// device of few pixels), the largest of its shape that does.
//
// Centred on the page, the toy may start between two device pixels, and
// be drawn shifted across both: it is moved by less than a few to start
// on a whole one. Browsers lay pages out in fractions of CSS pixels and
// draw a canvas at the device pixel nearest to where it starts; Chromium's
// DevTools, which play a device's scale, draw it at the nearest whole CSS
// pixel instead. Where the scale is a simple fraction (1.25 is 5 device
// pixels to 4 CSS pixels), the toy starts where both are whole.
EM_JS(void, js_fit_canvas, (), {
    var canvas = document.getElementById('canvas'), toy = document.getElementById('toy');
    var scale = window.devicePixelRatio || 1, room = Module.twindialRoom();
    var width = canvas.width / scale, height = canvas.height / scale;
    var fit = Math.min(1, room[0] / width, room[1] / height);
    canvas.style.width = width * fit + 'px';
    canvas.style.height = height * fit + 'px';
    var step = 1;
    for (var device = 8; device >= 1; device--)
        if (Math.abs(device / scale - Math.round(device / scale)) < 1e-6) step = device;
    var r = canvas.getBoundingClientRect();
    var left = r.left - (parseFloat(toy.style.left) || 0), top = r.top - (parseFloat(toy.style.top) || 0);
    var snap = function(css) { return Math.round(css * scale / step) * step / scale - css + 'px'; };
    toy.style.left = snap(left);
    toy.style.top = snap(top);
});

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
// desktop's changes, called from the page's own listeners (js_listen).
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
namespace {

// Touches and pens on the canvas, at its backing store's pixels (the
// client area's); each is captured where it goes down, so that a turn that
// strays off the canvas goes on turning. The mouse turns nothing: its
// events are left to the browser.
//
// The wheel's deltas come in pixels, lines or pages (deltaMode, read
// before the deltas: Firefox gives pixels to a page that does not ask).
// A notch of a common wheel is 100 pixels in Chromium on Windows (3 lines
// of 33 1/3), 120 on Linux (3 lines of 40) and 40 on macOS (one line, the
// system's acceleration aside), and 3 lines in Firefox on Windows and Linux
// (the systems' default 3 lines a notch; Firefox reports about 100 pixels
// where it gives pixels). So 100 pixels or 3 lines make a notch: exact on
// the most common of them, and no more than 1.2 notches on the others; a
// page is a notch (a wheel set to scroll by pages). Ctrl with the wheel,
// and a touchpad's pinch (which the browser tells as that), zoom the page
// as always and turn nothing.
//
// A change of the viewport's size or of the device pixel ratio (which the
// browser's zoom changes too) is a change of the desktop: a resize, or the
// media query of the ratio there was ceasing to match.
EM_JS(void, js_listen, (int backspace, int enter), {
    var listeners = Module.twindialListeners = [];
    var listen = function(target, type, listener) {
        target.addEventListener(type, listener, {passive : false});
        listeners.push([ target, type, listener ]);
    };
    var canvas = document.getElementById('canvas');
    var touching = function(e) { return e.pointerType == 'touch' || e.pointerType == 'pen'; };
    var at = function(e, kind) {
        var r = canvas.getBoundingClientRect();
        _twindial_pointer(kind, e.pointerId, (e.clientX - r.left) * canvas.width / r.width,
                          (e.clientY - r.top) * canvas.height / r.height);
    };
    var down = function(e) {
        if (!touching(e)) return;
        try {
            canvas.setPointerCapture(e.pointerId);
        } catch (error) {}
        at(e, 0);
    };
    var move = function(e) {
        if (touching(e) && canvas.hasPointerCapture(e.pointerId)) at(e, 1);
    };
    var up = function(e) {
        if (touching(e)) _twindial_pointer(2, e.pointerId, 0, 0);
    };
    var wheel = function(e) {
        if (e.ctrlKey) return;
        e.preventDefault();
        var notch = e.deltaMode == 1 ? 3 : e.deltaMode == 2 ? 1 : 100;
        _twindial_scroll(e.deltaX / notch, e.deltaY / notch);
    };
    listen(canvas, 'pointerdown', down);
    listen(canvas, 'pointermove', move);
    listen(canvas, 'pointerup', up);
    listen(canvas, 'pointercancel', up);
    listen(canvas, 'wheel', wheel);

    // Shake and Save, under the toy on a phone or a tablet, are Backspace
    // and Enter; Full screen gives the page the whole screen, where the
    // browser can, and takes it back. A button does its one thing and keeps
    // no keyboard focus, so that Space and Enter after a tap go to the toy
    // and never press it again. On a touch screen a long press shows no
    // menu.
    var button = function(id, act) {
        var element = document.getElementById(id);
        listen(
            element, 'mousedown', function(e) { e.preventDefault(); });
        listen(
            element, 'click', function() {
                element.blur();
                act();
            });
    };
    button(
        'shake', function() { _twindial_button(backspace); });
    button(
        'save', function() { _twindial_button(enter); });
    var page = document.documentElement;
    if (document.fullscreenEnabled && page.requestFullscreen) {
        button(
            'fullscreen', function() {
                if (document.fullscreenElement)
                    document.exitFullscreen().catch(function(){});
                else
                    page.requestFullscreen({navigationUI : 'hide'}).catch(function(){});
            });
    } else {
        document.getElementById('fullscreen').hidden = true;
    }
    var menu = function(e) {
        if (matchMedia('(pointer: coarse)').matches) e.preventDefault();
    };
    listen(document.getElementById('toy'), 'contextmenu', menu);

    // The device's motion, where the browser tells it (phones, tablets).
    // Where the browser asks the user first (Safari), it is asked on the
    // first touch or click, never before; refused, the Shake button wipes.
    var motion = function(e) {
        var a = e.accelerationIncludingGravity;
        if (a && a.x != null && a.y != null && a.z != null) _twindial_motion(e.timeStamp / 1000, a.x, a.y, a.z);
    };
    var asked = false;
    var ask = function() {
        if (asked) return;
        asked = true;
        var granted = function(answer) {
            if (answer == 'granted' && Module.twindialListeners == listeners) listen(window, 'devicemotion', motion);
        };
        DeviceMotionEvent.requestPermission().then(granted, function(){});
    };
    if (window.DeviceMotionEvent && typeof DeviceMotionEvent.requestPermission == 'function') {
        listen(window, 'touchend', ask);
        listen(window, 'click', ask);
    } else if (window.DeviceMotionEvent) {
        listen(window, 'devicemotion', motion);
    }

    var resized = function() { _twindial_desktop(); };
    listen(window, 'resize', resized);
    var ratio = function() {
        var query = matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
        var changed = function() {
            query.removeEventListener('change', changed);
            if (Module.twindialListeners != listeners) return;
            _twindial_desktop();
            ratio();
        };
        query.addEventListener('change', changed);
    };
    ratio();
});

EM_JS(void, js_unlisten, (), {
    var listeners = Module.twindialListeners;
    Module.twindialListeners = null;
    listeners.forEach(function(l) { l[0].removeEventListener(l[1], l[2], {passive : false}); });
});

EM_JS(void, js_open_canvas, (const char* caption, int width, int height), {
    document.title = UTF8ToString(caption);
    var canvas = document.getElementById('canvas');
    canvas.width = width;
    canvas.height = height;
    Module.twindialContext = canvas.getContext('2d', {alpha : false});
});

EM_JS(void, js_desktop, (double* scale, int* room), {
    var ratio = window.devicePixelRatio || 1, css = Module.twindialRoom();
    HEAPF64[scale >> 3] = ratio;
    HEAP32[room >> 2] = Math.floor(css[0] * ratio);
    HEAP32[(room >> 2) + 1] = Math.floor(css[1] * ratio);
});

EM_JS(void, js_size_canvas, (int width, int height), {
    var canvas = document.getElementById('canvas');
    canvas.width = width;
    canvas.height = height;
});

EM_JS(void, js_put, (const std::uint8_t* rgba, int x, int y, int width, int height), {
    var pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    Module.twindialContext.putImageData(new ImageData(pixels, width, height), x, y);
});

EM_JS(void, js_hide_pointer, (), { document.getElementById('canvas').style.cursor = 'none'; });
EM_JS(void, js_alert, (const char* text), { alert(UTF8ToString(text)); });
EM_JS(void, js_ended, (), {
    document.getElementById('ended').hidden = false;
    document.getElementById('buttons').style.visibility = 'hidden';
});

}  // namespace

void enter_executable_folder() {}

bool start(std::string&) {
    js_define_room();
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
