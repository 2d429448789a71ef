#include "platform/knobs.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/upscale.hpp"
#include "platform/virtual_keys.hpp"
#include "toy/toy.hpp"

namespace platform {

namespace {

// The knobs where the frame's picture has them: 0 the left, 1 the right.
constexpr toy::Knob kKnobs[2] = {toy::kLeftKnob, toy::kRightKnob};

// Closer to a knob's centre than this, a finger's angle says little: its
// moves there do not turn the knob.
constexpr double kSteadyRadius = 3;
// A pixel owed is taken when this close to whole: a quarter turn adds up to
// 24 pixels but for the rounding of the places the window system tells
// (SDL and browsers give them in single precision).
constexpr double kWhole = 1 - 1e-3;

double angle_around(const toy::Knob& knob, double x, double y) { return std::atan2(y - knob.cy, x - knob.cx); }

}  // namespace

void Knobs::Axis::add(double pixels, int slot) {
    owed = std::clamp(owed + pixels, -kMostOwed, kMostOwed);
    if (slot >= 0 && slot < pad::kMostPads) shares[std::size_t(slot)] += pixels;
    keep_shares_owed();
}

void Knobs::Axis::take(double pixels) {
    owed -= pixels;
    keep_shares_owed();
}

void Knobs::Axis::drop_share(int slot) {
    owed -= shares[std::size_t(slot)];
    shares[std::size_t(slot)] = 0;
    keep_shares_owed();
}

// A share is what is still owed of what a controller added: a turn the
// other way, the cap and the pixels the pen took all leave it no more than
// that.
void Knobs::Axis::keep_shares_owed() {
    for (double& share : shares) {
        if (share * owed <= 0)
            share = 0;
        else if (std::abs(share) > std::abs(owed))
            share = owed;
    }
}

void Knobs::set_client(Size client, double scale) {
    client_ = client;
    scale_ = scale > 0 ? scale : 1.0;
}

bool Knobs::to_screen(double x, double y, double& sx, double& sy) const {
    sx = screen_position(x, client_.width, Screen::kWidth);
    sy = screen_position(y, client_.height, Screen::kHeight);
    return std::isfinite(sx) && std::isfinite(sy);
}

void Knobs::touch(int pointer, double x, double y) {
    double sx = 0, sy = 0;
    if (!to_screen(x, y, sx, sy)) return;
    // A fingertip's radius in Screen pixels: the desktop's own pixels are
    // `scale_` device pixels, a Screen pixel client_.width / kWidth of them.
    const double finger = kFingerRadius * scale_ * Screen::kWidth / std::max(client_.width, 1);
    for (int k = 0; k < 2; ++k) {
        const toy::Knob& knob = kKnobs[k];
        const double rx = std::max(knob.rx + kGrabMargin, finger), ry = std::max(knob.ry + kGrabMargin, finger);
        const double dx = (sx - knob.cx) / rx, dy = (sy - knob.cy) / ry;
        if (dx * dx + dy * dy > 1.0 || grabs_[k].held) continue;
        grabs_[k] = {pointer, true, angle_around(knob, sx, sy)};
        return;
    }
}

void Knobs::move(int pointer, double x, double y) {
    for (int k = 0; k < 2; ++k) {
        Grab& grab = grabs_[k];
        if (!grab.held || grab.pointer != pointer) continue;
        double sx = 0, sy = 0;
        if (!to_screen(x, y, sx, sy)) return;
        const toy::Knob& knob = kKnobs[k];
        if (std::hypot(sx - knob.cx, sy - knob.cy) < kSteadyRadius) return;
        const double angle = angle_around(knob, sx, sy);
        // The way round that is shorter: a turn is many small moves.
        double swept = std::remainder(angle - grab.angle, 2 * std::numbers::pi);
        grab.angle = angle;
        turn(k, swept / (2 * std::numbers::pi) * kPixelsPerTurn);
        return;
    }
}

void Knobs::lift(int pointer) {
    for (Grab& grab : grabs_)
        if (grab.held && grab.pointer == pointer) grab = {};
}

void Knobs::scroll(double right, double down) {
    const double per_notch = kPixelsPerTurn / kNotchesPerTurn;
    // Scrolling right turns the left knob clockwise, scrolling up the right
    // knob clockwise.
    turn(0, right * per_notch);
    turn(1, -down * per_notch);
}

// Clockwise is right on the left knob and up on the right one.
void Knobs::turn(int knob, double pixels, int slot) {
    if (!std::isfinite(pixels)) return;
    if (knob == 0)
        x_.add(pixels, slot);
    else
        y_.add(-pixels, slot);
}

// The stick's direction is an angle as a finger's round a knob is: with y
// down, clockwise as the player sees it is the angle growing.
void Knobs::stick(int slot, pad::Stick stick, double x, double y, bool turns) {
    if (slot < 0 || slot >= pad::kMostPads || !std::isfinite(x) || !std::isfinite(y)) return;
    const int knob = stick == pad::Stick::Left ? 0 : 1;
    StickGrab& grab = sticks_[std::size_t(slot)][std::size_t(knob)];
    const double out = std::hypot(x, y);
    if (out < (grab.held ? kStickLetGo : kStickGrab)) {
        grab = {};
        return;
    }
    const double angle = std::atan2(y, x);
    if (grab.held && turns) {
        // The way round that is shorter: a circle is many small moves.
        const double swept = std::remainder(angle - grab.angle, 2 * std::numbers::pi);
        turn(knob, swept / (2 * std::numbers::pi) * kPixelsPerTurn, slot);
    }
    grab = {true, angle};
}

void Knobs::pad_removed(int slot) {
    if (slot < 0 || slot >= pad::kMostPads) return;
    sticks_[std::size_t(slot)] = {};
    x_.drop_share(slot);
    y_.drop_share(slot);
}

void Knobs::reset() {
    x_ = {};
    y_ = {};
    for (Grab& grab : grabs_) grab = {};
    sticks_ = {};
}

bool Knobs::step(int arrow) {
    Axis* axis = nullptr;
    int way = 0;
    switch (arrow) {
        case vk::kLeft: axis = &x_, way = -1; break;
        case vk::kRight: axis = &x_, way = 1; break;
        case vk::kUp: axis = &y_, way = -1; break;
        case vk::kDown: axis = &y_, way = 1; break;
        default: return false;
    }
    if (axis->step == 0 && axis->owed * way >= kWhole) {
        axis->step = way;
        axis->take(way);
    }
    return axis->step == way;
}

void Knobs::end_pass() {
    x_.step = 0;
    y_.step = 0;
}

}  // namespace platform
