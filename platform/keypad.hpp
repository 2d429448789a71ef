// The keypad's digit and decimal-point keys as Windows codes them. With
// NumLock on they are the keypad digits (96-105) and decimal point (110);
// with it off they are the keys printed beside the digits: the arrows, Home,
// End, Page Up, Page Down, Insert, Delete and, for 5, Clear. Every backend
// that tells the keypad's keys apart codes them from this table.
#pragma once

namespace platform::keypad {

struct Key {
    int numlock_on;
    int numlock_off;
};

// Index: the digit, 0 to 9; kPoint for the decimal point.
inline constexpr int kPoint = 10;
// clang-format off
inline constexpr Key kKeys[11] = {
    {96, 45}, {97, 35}, {98, 40},  {99, 34},  {100, 37}, {101, 12},
    {102, 39}, {103, 36}, {104, 38}, {105, 33}, {110, 46},
};
// clang-format on

}  // namespace platform::keypad
