// Web backend: game controllers, through the page's Gamepad API.
//
// Implemented features:
//  [x] Controllers: every one the browser gives the standard layout (it
//      does for most: Xbox, PlayStation, Switch), by its index; the browser
//      shows a controller to the page only once one of its buttons is
//      pressed while the page is shown (gamepadconnected), and then the page
//      reads it with navigator.getGamepads(). One gone is told removed.
//  [x] Sticks: axes 0 and 1 (left) and 2 and 3 (right), y down as the
//      layout has it; buttons 0 (South), 3 (North), 9 (Start), 8 (Back) and
//      12 to 15 (the D-pad).
//  [x] Cost: nothing is read while the browser shows the page no
//      controller; while it shows one, the controllers are read once a
//      pass, before its first look for waiting events (the platform's
//      pace, which also tells what changed).
//  [x] Notice: what a controller did while the browser's alert was up is
//      told as our box's once it has gone.
// Missing features:
//  [ ] A closing the notice: the browser's alert() stops the page whole,
//      and nothing of it reads the controllers while the alert is up.
//  [ ] Controllers the browser gives no standard layout, and their motion
//      sensors (the Gamepad API has none).
// DEPENDENCIES: the browser's Gamepad API (navigator.getGamepads), through
// Emscripten.
#include "platform/web/web_gamepad.hpp"

#include <emscripten.h>

#include <array>
#include <cstdint>

#include "platform/backend.hpp"
#include "platform/polled_pads.hpp"

namespace platform::web::gamepad {
namespace {

constexpr int kMostPads = 4;
// What is read of one controller: whether it is there, its sticks' axes
// (left x, y, right x, y) and its buttons as bits, in the order of kButtons.
constexpr int kFields = 6;

constexpr struct {
    int index;  // in the standard layout
    pad::Button button;
} kButtons[] = {{0, pad::Button::South}, {3, pad::Button::North}, {9, pad::Button::Start}, {8, pad::Button::Back},
                {12, pad::Button::Up},   {13, pad::Button::Down}, {14, pad::Button::Left}, {15, pad::Button::Right}};

struct State {
    bool shown = false;  // the browser has shown the page a controller, and it is there
    bool news = false;   // ... told of one coming or going since the last read
    PolledPads pads;
};

State& state() {
    static State s;
    return s;
}

// Fills kFields numbers for each of the first kMostPads indices of
// navigator.getGamepads(); a controller without the standard layout is as
// none.
EM_JS(void, js_read_pads, (double* out, int most, const int* buttons, int nbuttons), {
    var pads = navigator.getGamepads ? navigator.getGamepads() : [];
    for (var i = 0; i < most; i++) {
        var pad = pads[i], at = (out >> 3) + i * 6;
        var there = pad && pad.connected && pad.mapping == 'standard';
        HEAPF64[at] = there ? 1 : 0;
        var bits = 0;
        for (var a = 0; a < 4; a++) HEAPF64[at + 1 + a] = there && pad.axes.length > a ? pad.axes[a] : 0;
        for (var b = 0; there && b < nbuttons; b++) {
            var button = pad.buttons[HEAP32[(buttons >> 2) + b]];
            if (button && button.pressed) bits |= 1 << b;
        }
        HEAPF64[at + 5] = bits;
    }
});

EM_JS(void, js_listen_pads, (), {
    var news = function() { _twindial_pads_news(); };
    window.addEventListener('gamepadconnected', news);
    window.addEventListener('gamepaddisconnected', news);
});

void read() {
    State& s = state();
    if (!s.shown || (!events::pads_read_due() && !s.news)) return;
    s.news = false;
    static const std::array<int, sizeof kButtons / sizeof kButtons[0]> indices = [] {
        std::array<int, sizeof kButtons / sizeof kButtons[0]> at{};
        for (std::size_t i = 0; i < at.size(); ++i) at[i] = kButtons[i].index;
        return at;
    }();
    double out[kMostPads * kFields];
    js_read_pads(out, kMostPads, indices.data(), int(indices.size()));
    s.shown = false;
    for (int i = 0; i < kMostPads; ++i) {
        const double* in = out + i * kFields;
        PadReading pad;
        pad.connected = in[0] != 0;
        for (int a = 0; a < 4; ++a) pad.sticks[a / 2][a % 2] = in[1 + a];
        const std::uint32_t bits = std::uint32_t(in[5]);
        for (std::size_t b = 0; b < sizeof kButtons / sizeof kButtons[0]; ++b)
            if ((bits & (1u << b)) != 0) pad.press(kButtons[b].button);
        s.pads.read(i, pad);
        s.shown = s.shown || pad.connected;
    }
}

}  // namespace

void listen() { js_listen_pads(); }

bool pending() {
    read();
    return state().pads.news();
}

void pump() {
    read();
    state().pads.tell();
}

}  // namespace platform::web::gamepad

// The browser showed the page a controller, or one went: called from the
// page's listeners (js_listen_pads), it only marks that the controllers are
// to be read.
extern "C" EMSCRIPTEN_KEEPALIVE void twindial_pads_news() {
    platform::web::gamepad::State& s = platform::web::gamepad::state();
    s.shown = true;
    s.news = true;
}
