// Shaking the device the toy runs on (a phone, a tablet) wipes it, as the
// toy it imitates is wiped by shaking it: the same as a Backspace hit.
//
// The backend tells the device's acceleration, gravity included, as its
// motion sensor measures it; the rule here finds the shakes in it:
//
//  - Gravity is followed slowly (what the samples average over a fifth of a
//    second), so what is left is the hand's own acceleration. Tilting the
//    device turns gravity too slowly to leave much: a quarter turn in half
//    a second leaves about 6 m/s^2.
//  - A swing is that acceleration going beyond kSwing, 12 m/s^2: more than
//    gravity alone can give (a fall is 9.8), about twice what a hand holding
//    a phone while walking gives (2 to 5) and a third of what a firm shake
//    gives (20 to 30).
//  - A shake is kSwings swings, each the opposite way of the one before
//    (more than 120 degrees apart), the first to the last within kWithin,
//    one second; swings closer than kFastest after the one before (a knock
//    on a table rings back and forth faster than any hand) do not count. A
//    single bump, putting the device down, walking and tilting give one or
//    two swings, or swings all the same way.
//  - A shake counts once: the next one starts only after the device has
//    been calm (no swing) for kCalm.
#pragma once

#include <array>

namespace platform {

class ShakeGesture {
public:
    static constexpr double kGravityTime = 0.2;  // seconds
    static constexpr double kSwing = 12;         // m/s^2
    static constexpr int kSwings = 4;
    static constexpr double kWithin = 1.0;    // seconds, first swing to last
    static constexpr double kFastest = 0.06;  // seconds between swings
    static constexpr double kCalm = 0.5;      // seconds without a swing after a shake

    // A sample: at `seconds`, the acceleration (x, y, z) in m/s^2 along the
    // device's own axes, gravity included. True when it completes a shake.
    bool add(double seconds, double x, double y, double z);
    // The device's motion is no longer followed (activation went to another
    // program): what has been seen is forgotten.
    void reset() { *this = {}; }

private:
    struct Vector {
        double x = 0, y = 0, z = 0;
    };
    bool started_ = false;
    double last_ = 0;  // the last sample's time
    Vector gravity_;
    bool swinging_ = false;  // the last sample went beyond kSwing
    // The swings of the shake being made: their times and the last one's
    // way.
    std::array<double, kSwings> times_{};
    int swings_ = 0;
    Vector way_;
    // After a shake: waiting for calm, since `calm_since`.
    bool shaken_ = false;
    double calm_since_ = 0;
};

}  // namespace platform
