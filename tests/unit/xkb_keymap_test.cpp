#include <gtest/gtest.h>

#include "platform/sdl/xkb_keymap.hpp"
#include "platform/virtual_keys.hpp"

namespace {

namespace vk = platform::vk;

using platform::sdl::vk_of_xkb_symbol;

TEST(XkbKeymap, MapsToVirtualKeyCodes) {
    const struct {
        std::uint32_t sym;
        int code;
    } cases[] = {
        {XKB_KEY_a, vk::kA},
        {XKB_KEY_Z, vk::kA + 25},
        {XKB_KEY_0, vk::k0},
        {XKB_KEY_9, vk::k0 + 9},
        {XKB_KEY_F1, vk::kF1},
        {XKB_KEY_F12, vk::kF1 + 11},
        {XKB_KEY_F24, vk::kF1 + 23},
        {XKB_KEY_Left, vk::kLeft},
        {XKB_KEY_Up, vk::kUp},
        {XKB_KEY_Right, vk::kRight},
        {XKB_KEY_Down, vk::kDown},
        {XKB_KEY_BackSpace, vk::kBackspace},
        {XKB_KEY_Tab, vk::kTab},
        {XKB_KEY_Return, vk::kEnter},
        {XKB_KEY_KP_Enter, vk::kEnter},
        {XKB_KEY_Escape, vk::kEscape},
        {XKB_KEY_space, vk::kSpace},
        {XKB_KEY_Shift_L, vk::kLeftShift},
        {XKB_KEY_Shift_R, vk::kRightShift},
        {XKB_KEY_Control_L, vk::kLeftControl},
        {XKB_KEY_Control_R, vk::kRightControl},
        {XKB_KEY_Alt_L, vk::kLeftAlt},
        {XKB_KEY_Alt_R, vk::kRightAlt},
        {XKB_KEY_Delete, vk::kDelete},
        {XKB_KEY_Home, vk::kHome},
        {XKB_KEY_Next, vk::kPageDown},
        {XKB_KEY_semicolon, vk::kSemicolon},
        {XKB_KEY_apostrophe, vk::kQuote},
        {XKB_KEY_XF86AudioRaiseVolume, 0},
        {XKB_KEY_NoSymbol, 0},
        {XKB_KEY_exclam, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(vk_of_xkb_symbol(c.sym), c.code) << std::hex << c.sym;
}

// The keypad's keys give their NumLock-on symbols (digits) or their
// NumLock-off ones (the keys printed beside them), as the keymap says.
TEST(XkbKeymap, KeypadByItsSymbols) {
    const struct {
        std::uint32_t numlock_on, numlock_off;
        int on, off;
    } cases[] = {
        {XKB_KEY_KP_8, XKB_KEY_KP_Up, vk::kNumpad0 + 8, vk::kUp},
        {XKB_KEY_KP_2, XKB_KEY_KP_Down, vk::kNumpad0 + 2, vk::kDown},
        {XKB_KEY_KP_4, XKB_KEY_KP_Left, vk::kNumpad0 + 4, vk::kLeft},
        {XKB_KEY_KP_6, XKB_KEY_KP_Right, vk::kNumpad0 + 6, vk::kRight},
        {XKB_KEY_KP_7, XKB_KEY_KP_Home, vk::kNumpad0 + 7, vk::kHome},
        {XKB_KEY_KP_1, XKB_KEY_KP_End, vk::kNumpad0 + 1, vk::kEnd},
        {XKB_KEY_KP_9, XKB_KEY_KP_Prior, vk::kNumpad0 + 9, vk::kPageUp},
        {XKB_KEY_KP_3, XKB_KEY_KP_Next, vk::kNumpad0 + 3, vk::kPageDown},
        {XKB_KEY_KP_0, XKB_KEY_KP_Insert, vk::kNumpad0, vk::kInsert},
        {XKB_KEY_KP_Decimal, XKB_KEY_KP_Delete, vk::kDecimal, vk::kDelete},
        {XKB_KEY_KP_5, XKB_KEY_KP_Begin, vk::kNumpad0 + 5, vk::kClear},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vk_of_xkb_symbol(c.numlock_on), c.on) << std::hex << c.numlock_on;
        EXPECT_EQ(vk_of_xkb_symbol(c.numlock_off), c.off) << std::hex << c.numlock_off;
    }
}

}  // namespace
