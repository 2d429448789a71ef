#include <gtest/gtest.h>

#include "platform/sdl/xkb_keymap.hpp"

namespace {

using platform::sdl::virtual_key_of_symbol;

TEST(XkbKeymap, MapsToVirtualKeyCodes) {
    const struct {
        std::uint32_t sym;
        int code;
    } cases[] = {
        {XKB_KEY_a, 65},
        {XKB_KEY_Z, 90},
        {XKB_KEY_0, 48},
        {XKB_KEY_9, 57},
        {XKB_KEY_F1, 112},
        {XKB_KEY_F12, 123},
        {XKB_KEY_F24, 135},
        {XKB_KEY_Left, 37},
        {XKB_KEY_Up, 38},
        {XKB_KEY_Right, 39},
        {XKB_KEY_Down, 40},
        {XKB_KEY_BackSpace, 8},
        {XKB_KEY_Tab, 9},
        {XKB_KEY_Return, 13},
        {XKB_KEY_KP_Enter, 13},
        {XKB_KEY_Escape, 27},
        {XKB_KEY_space, 32},
        {XKB_KEY_Shift_L, 160},
        {XKB_KEY_Shift_R, 161},
        {XKB_KEY_Control_L, 162},
        {XKB_KEY_Control_R, 163},
        {XKB_KEY_Alt_L, 164},
        {XKB_KEY_Alt_R, 165},
        {XKB_KEY_Delete, 46},
        {XKB_KEY_Home, 36},
        {XKB_KEY_Next, 34},
        {XKB_KEY_semicolon, 186},
        {XKB_KEY_apostrophe, 222},
        {XKB_KEY_XF86AudioRaiseVolume, 0},
        {XKB_KEY_NoSymbol, 0},
        {XKB_KEY_exclam, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(virtual_key_of_symbol(c.sym), c.code) << std::hex << c.sym;
}

// The keypad's keys give their NumLock-on symbols (digits) or their
// NumLock-off ones (the keys printed beside them), as the keymap says.
TEST(XkbKeymap, KeypadByItsSymbols) {
    const struct {
        std::uint32_t numlock_on, numlock_off;
        int on, off;
    } cases[] = {
        {XKB_KEY_KP_8, XKB_KEY_KP_Up, 104, 38},    {XKB_KEY_KP_2, XKB_KEY_KP_Down, 98, 40},
        {XKB_KEY_KP_4, XKB_KEY_KP_Left, 100, 37},  {XKB_KEY_KP_6, XKB_KEY_KP_Right, 102, 39},
        {XKB_KEY_KP_7, XKB_KEY_KP_Home, 103, 36},  {XKB_KEY_KP_1, XKB_KEY_KP_End, 97, 35},
        {XKB_KEY_KP_9, XKB_KEY_KP_Prior, 105, 33}, {XKB_KEY_KP_3, XKB_KEY_KP_Next, 99, 34},
        {XKB_KEY_KP_0, XKB_KEY_KP_Insert, 96, 45}, {XKB_KEY_KP_Decimal, XKB_KEY_KP_Delete, 110, 46},
        {XKB_KEY_KP_5, XKB_KEY_KP_Begin, 101, 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(virtual_key_of_symbol(c.numlock_on), c.on) << std::hex << c.numlock_on;
        EXPECT_EQ(virtual_key_of_symbol(c.numlock_off), c.off) << std::hex << c.numlock_off;
    }
}

}  // namespace
