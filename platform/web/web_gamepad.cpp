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
//      controller, nor while the tab is hidden; while it shows one, the
//      controllers are read once a pass, before its first look for waiting
//      events (the platform's pace, which also tells what changed), and
//      again at the first pass after the tab shows.
//  [x] Notice: what a controller did while the browser's alert was up is
//      told as our box's once it has gone.
// Missing features:
//  [ ] A closing the notice: the browser's alert() stops the page whole,
//      and nothing of it reads the controllers while the alert is up.
//  [ ] Controllers the browser gives no standard layout, and their motion
//      sensors (the Gamepad API has none).
// DEPENDENCIES: the browser's Gamepad API (navigator.getGamepads), through
// Emscripten (web_gamepad.js).
#include "platform/web/web_gamepad.hpp"

#include <emscripten.h>

#include <array>
#include <cstdint>

#include "platform/backend.hpp"
#include "platform/polled_pads.hpp"

// The page's side, in JavaScript (web_gamepad.js): reads `most`
// controllers, `fields` numbers each, into `out`, unless the tab is hidden
// (0); listens for controllers shown to the page.
extern "C" {
int js_read_pads(double* out, int most, int fields, const int* buttons, int count);
void js_listen_pads();
}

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
    // A hidden tab reads nothing: the controllers keep the state last read
    // until it shows again, at its first pass.
    if (js_read_pads(out, kMostPads, kFields, indices.data(), int(indices.size())) == 0) return;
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
// page's listeners (web_gamepad.js), it only marks that the controllers are
// to be read.
extern "C" EMSCRIPTEN_KEEPALIVE void twindial_pads_news() {
    platform::web::gamepad::State& s = platform::web::gamepad::state();
    s.shown = true;
    s.news = true;
}
