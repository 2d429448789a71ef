// How far the knobs move the pen, as the user is told it: numbers, not the
// product's constants, so that a changed constant fails the tests instead
// of moving their expectations along with it.
#pragma once

namespace knob_turns {

inline constexpr int kWhole = 96;     // pixels a whole turn moves the pen
inline constexpr int kQuarter = 24;   // a quarter turn
inline constexpr int kNotch = 4;      // one notch of a mouse wheel
inline constexpr int kMostOwed = 60;  // at most a second's worth of passes

}  // namespace knob_turns
