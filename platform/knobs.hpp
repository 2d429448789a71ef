// The toy's two knobs, turned by touch, pen and scrolling, the same on
// every backend.
//
//  - A touch or a pen that goes down on a knob (its disc and a margin a
//    finger can hit) grabs it until it lifts; the angle it sweeps around the
//    knob's centre turns the knob, also where it strays off the knob. Each
//    knob takes one grab at a time, so two fingers turn both at once. A
//    touch anywhere else does nothing: the toy draws with its knobs.
//  - Scrolling turns them too: vertical scrolling the right knob (up moves
//    the pen up), horizontal scrolling the left knob (right moves it right),
//    one notch of a wheel a 24th of a turn.
//  - The left knob moves the pen left and right, the right knob up and
//    down; clockwise is right on the left knob and up on the right one.
//    A whole turn moves the pen kPixelsPerTurn pixels.
//  - A turn owes the pen pixels, which it takes at one a pass on each axis
//    through the key-down query of the arrow that way (step()), so the line
//    is the same as with arrows held. What is owed is capped at about a
//    second of passes, so the pen does not run on after the hand stopped.
//  - Leaving the window drops the grabs and what is owed (reset()).
#pragma once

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

    // The client area the pointer positions are in, in device pixels, and
    // the desktop's scale (device pixels to one of its own).
    void set_client(Size client, double scale);

    // A touch or a pen went down, moved, or lifted (or was cancelled), at
    // client pixel (x, y); `pointer` tells apart those down at once.
    void press(int pointer, double x, double y);
    void move(int pointer, double x, double y);
    void lift(int pointer);
    // Scrolling, in notches: right and down as a page scrolls.
    void scroll(double right, double down);
    // Activation went to another program: no grab and nothing owed.
    void reset();

    // Asked by the key-down query of an arrow (Windows virtual-key code):
    // whether the knobs move the pen that way in this pass. The first such
    // query of an axis in a pass that finds a pixel owed that way takes it.
    bool step(int arrow);
    // The pass has been presented.
    void end_pass();

    // What is owed, in pixels (x right, y down).
    double owed_x() const { return x_.owed; }
    double owed_y() const { return y_.owed; }

private:
    struct Axis {
        double owed = 0;
        int step = 0;  // -1, 0, 1: taken this pass
        void add(double pixels);
    };
    struct Grab {
        int pointer = 0;
        bool held = false;
        double angle = 0;  // radians, clockwise on the Screen
    };
    void turn(int knob, double pixels);
    // Where client pixel (x, y) is on the Screen, in Screen pixels; false
    // where the window system told no place (not a number).
    bool to_screen(double x, double y, double& sx, double& sy) const;

    Size client_{Screen::kWidth, Screen::kHeight};
    double scale_ = 1.0;
    Axis x_, y_;
    Grab grabs_[2];
};

}  // namespace platform
