#include <gtest/gtest.h>

#include "platform/sdl/sdl_keymap.hpp"
#include "platform/virtual_keys.hpp"

namespace {

namespace vk = platform::vk;

using platform::sdl::vk_of_keycode;
using platform::sdl::vk_of_keysym;

TEST(SdlKeymap, MapsToVirtualKeyCodes) {
    const struct {
        SDL_Keycode sym;
        int code;
    } cases[] = {
        {SDLK_a, vk::kA},
        {SDLK_z, vk::kA + 25},
        {SDLK_0, vk::k0},
        {SDLK_9, vk::k0 + 9},
        {SDLK_F1, vk::kF1},
        {SDLK_F12, vk::kF1 + 11},
        {SDLK_F13, vk::kF1 + 12},
        {SDLK_F24, vk::kF1 + 23},
        {SDLK_LEFT, vk::kLeft},
        {SDLK_UP, vk::kUp},
        {SDLK_RIGHT, vk::kRight},
        {SDLK_DOWN, vk::kDown},
        {SDLK_BACKSPACE, vk::kBackspace},
        {SDLK_TAB, vk::kTab},
        {SDLK_RETURN, vk::kEnter},
        {SDLK_KP_ENTER, vk::kEnter},
        {SDLK_ESCAPE, vk::kEscape},
        {SDLK_SPACE, vk::kSpace},
        {SDLK_LSHIFT, vk::kLeftShift},
        {SDLK_RSHIFT, vk::kRightShift},
        {SDLK_LCTRL, vk::kLeftControl},
        {SDLK_RCTRL, vk::kRightControl},
        {SDLK_LALT, vk::kLeftAlt},
        {SDLK_RALT, vk::kRightAlt},
        {SDLK_DELETE, vk::kDelete},
        {SDLK_HOME, vk::kHome},
        {SDLK_PAGEDOWN, vk::kPageDown},
        {SDLK_SEMICOLON, vk::kSemicolon},
        {SDLK_QUOTE, vk::kQuote},
        {SDLK_VOLUMEUP, 0},
        {SDLK_UNKNOWN, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(vk_of_keycode(c.sym), c.code) << SDL_GetKeyName(c.sym);
}

// The keypad by scancode: NumLock on gives the digits, off the keys printed
// beside them, whatever symbol the layout reports.
TEST(SdlKeymap, KeypadFollowsNumLock) {
    const struct {
        SDL_Scancode scancode;
        int numlock_on, numlock_off;
    } cases[] = {
        {SDL_SCANCODE_KP_8, vk::kNumpad0 + 8, vk::kUp},     {SDL_SCANCODE_KP_2, vk::kNumpad0 + 2, vk::kDown},
        {SDL_SCANCODE_KP_4, vk::kNumpad0 + 4, vk::kLeft},   {SDL_SCANCODE_KP_6, vk::kNumpad0 + 6, vk::kRight},
        {SDL_SCANCODE_KP_7, vk::kNumpad0 + 7, vk::kHome},   {SDL_SCANCODE_KP_1, vk::kNumpad0 + 1, vk::kEnd},
        {SDL_SCANCODE_KP_9, vk::kNumpad0 + 9, vk::kPageUp}, {SDL_SCANCODE_KP_3, vk::kNumpad0 + 3, vk::kPageDown},
        {SDL_SCANCODE_KP_0, vk::kNumpad0, vk::kInsert},     {SDL_SCANCODE_KP_PERIOD, vk::kDecimal, vk::kDelete},
        {SDL_SCANCODE_KP_5, vk::kNumpad0 + 5, vk::kClear},
    };
    for (const auto& c : cases) {
        const SDL_Keycode sym = SDL_SCANCODE_TO_KEYCODE(c.scancode);
        EXPECT_EQ(vk_of_keysym(SDL_Keysym{c.scancode, sym, KMOD_NUM, 0}), c.numlock_on) << c.scancode;
        EXPECT_EQ(vk_of_keysym(SDL_Keysym{c.scancode, sym, KMOD_NONE, 0}), c.numlock_off) << c.scancode;
        EXPECT_EQ(vk_of_keysym(SDL_Keysym{c.scancode, SDLK_UNKNOWN, KMOD_NONE, 0}), c.numlock_off) << c.scancode;
    }
    // Keys outside the keypad's digits do not depend on NumLock.
    EXPECT_EQ(vk_of_keysym(SDL_Keysym{SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NONE, 0}), vk::kEnter);
    EXPECT_EQ(vk_of_keysym(SDL_Keysym{SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_NUM, 0}), vk::kRight);
}

}  // namespace
