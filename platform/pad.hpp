// A game controller as every backend reports it: its two thumbsticks, and
// the buttons the toy knows by the place they have on every controller
// (South is A on an Xbox pad, the cross on a PlayStation one).
//
// What they do is the platform's rule, the same on every backend: the
// sticks turn the knobs (platform/knobs.hpp), the D-pad is the arrows, North
// (Y) is Backspace, Start (Menu) is Enter and Back (View, Select) is Escape;
// South closes an open notice box as its OK button does.
#pragma once

namespace platform::pad {

enum class Stick { Left, Right };
inline constexpr int kSticks = 2;

enum class Button { South, North, Start, Back, Up, Down, Left, Right };
inline constexpr int kButtons = 8;

// Controllers followed at once; one connected beyond them is not read.
inline constexpr int kMostPads = 8;

}  // namespace platform::pad
