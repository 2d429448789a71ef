// The keypad's digit and decimal-point keys as Windows codes them. With
// NumLock on they are the keypad digits and decimal point;
// with it off they are the keys printed beside the digits: the arrows, Home,
// End, Page Up, Page Down, Insert, Delete and, for 5, Clear. Every backend
// that tells the keypad's keys apart codes them from this table.
#pragma once

#include "platform/virtual_keys.hpp"

namespace platform::keypad {

struct Key {
    int numlock_on;
    int numlock_off;
};

// Index: the digit, 0 to 9; kPoint for the decimal point.
inline constexpr int kPoint = 10;
inline constexpr Key kKeys[11] = {
    {vk::kNumpad0, vk::kInsert},       {vk::kNumpad0 + 1, vk::kEnd},  {vk::kNumpad0 + 2, vk::kDown},
    {vk::kNumpad0 + 3, vk::kPageDown}, {vk::kNumpad0 + 4, vk::kLeft}, {vk::kNumpad0 + 5, vk::kClear},
    {vk::kNumpad0 + 6, vk::kRight},    {vk::kNumpad0 + 7, vk::kHome}, {vk::kNumpad0 + 8, vk::kUp},
    {vk::kNumpad0 + 9, vk::kPageUp},   {vk::kDecimal, vk::kDelete},
};

}  // namespace platform::keypad
