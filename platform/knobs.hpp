// The toy's two knobs, turned by touch, pen, scrolling and a game
// controller's thumbsticks, the same on every backend.
//
//  - A touch or a pen that goes down on a knob (its disc and a margin a
//    finger can hit) grabs it until it lifts; the angle it sweeps around the
//    knob's centre turns the knob, also where it strays off the knob. Each
//    knob takes one grab at a time, so two fingers turn both at once. A
//    touch anywhere else does nothing: the toy draws with its knobs.
//  - Scrolling turns them too: vertical scrolling the right knob (up moves
//    the pen up), horizontal scrolling the left knob (right moves it right),
//    one notch of a wheel a 24th of a turn.
//  - A controller's sticks turn them too, the left stick the left knob and
//    the right stick the right one: pushed past about half its range
//    (kStickGrab), a stick turns its knob by the angle its direction sweeps
//    around the stick's centre, a whole circle a whole turn, clockwise as
//    the player sees it (up, right, down, left) clockwise. Back within
//    kStickLetGo it lets go: a stick at rest, or drifting in its dead
//    zone, turns nothing, and one held at the threshold does not chatter.
//    Each controller's sticks are followed on their own, so two controllers
//    can draw at once.
//  - The left knob moves the pen left and right, the right knob up and
//    down; clockwise is right on the left knob and up on the right one.
//    A whole turn moves the pen kPixelsPerTurn pixels.
//  - A turn owes the pen pixels, which it takes at one a pass on each axis
//    through the key-down query of the arrow that way (step()), so the line
//    is the same as with arrows held. What is owed is capped at about a
//    second of passes, so the pen does not run on after the hand stopped.
//  - Leaving the window drops the grabs and what is owed (reset()); a
//    controller unplugged lets go of its sticks and drops its share of
//    what is owed: what its sticks turned that the pen has not taken yet,
//    as far as it is still owed (a turn the other way took it back).
#pragma once

#include <array>

#include "platform/pad.hpp"
#include "platform/screen.hpp"

namespace platform {

class Knobs {
public:
    // A common mouse wheel has 24 notches to a turn: one notch of it turns a
    // knob by one such notch, 15 degrees, and moves the pen 4 whole pixels.
    static constexpr double kNotchesPerTurn = 24;
    static constexpr double kPixelsPerTurn = 96;
    static constexpr double kMostOwed = 60;  // pixels on each axis: a second of passes
    // Beyond its disc a knob takes fingers this many Screen pixels out, and
    // never less than kFingerRadius of the desktop's own pixels (CSS pixels
    // on a page) from its centre: 48 across, the size of a fingertip.
    static constexpr double kGrabMargin = 8;
    static constexpr double kFingerRadius = 24;
    // A stick grabs its knob pushed this far from its centre (1 is all the
    // way), and lets go back within kStickLetGo.
    static constexpr double kStickGrab = 0.5;
    static constexpr double kStickLetGo = 0.4;

    // The client area the pointer positions are in, in device pixels, and
    // the desktop's scale (device pixels to one of its own).
    void set_client(Size client, double scale);

    // A touch or a pen went down, moved, or lifted (or was cancelled), at
    // client pixel (x, y); `pointer` tells apart those down at once.
    void touch(int pointer, double x, double y);
    void move(int pointer, double x, double y);
    void lift(int pointer);
    // Scrolling, in notches: right and down as a page scrolls.
    void scroll(double right, double down);
    // A thumbstick of the controller in `slot` (0 to pad::kMostPads - 1) is
    // at (x, y): x right, y down, each -1 to 1. `turns`: false while it may
    // turn nothing (our notice box is up, the window is not active): the
    // stick is followed, and its turn starts where it is once it may.
    void stick(int slot, pad::Stick stick, double x, double y, bool turns);
    // The controller in `slot` went away: its sticks let go, and its share
    // of what is owed is dropped.
    void pad_removed(int slot);
    // Activation went to another program: no grab and nothing owed.
    void reset();

    // Asked by the key-down query of an arrow (Windows virtual-key code):
    // whether the knobs move the pen that way in this pass. The first such
    // query of an axis in a pass that finds a pixel owed that way takes it.
    bool step(int arrow);
    // The pass has been presented.
    void end_pass();

    // What is owed left and right, in pixels (right is positive).
    double owed_x() const { return x_.owed; }

private:
    struct Axis {
        double owed = 0;
        int step = 0;  // -1, 0, 1: taken this pass
        // What each controller's sticks added that is still owed: the same
        // way as `owed`, and no more.
        std::array<double, pad::kMostPads> shares{};
        void add(double pixels, int slot);
        void take(double pixels);
        void drop_share(int slot);
        void keep_shares_owed();
    };
    struct Grab {
        int pointer = 0;
        bool held = false;
        double angle = 0;  // radians, clockwise on the Screen
    };
    // A stick's grab: whether it is pushed out, the direction it points.
    struct StickGrab {
        bool held = false;
        double angle = 0;  // radians, clockwise as the player sees it
    };
    // `slot`: the controller whose stick turned it, -1 for anything else.
    void turn(int knob, double pixels, int slot = -1);
    // Where client pixel (x, y) is on the Screen, in Screen pixels; false
    // where the window system told no place (not a number).
    bool to_screen(double x, double y, double& sx, double& sy) const;

    Size client_{Screen::kWidth, Screen::kHeight};
    double scale_ = 1.0;
    Axis x_, y_;
    Grab grabs_[2];
    std::array<std::array<StickGrab, pad::kSticks>, pad::kMostPads> sticks_{};
};

}  // namespace platform
