// SDL keys to Windows virtual-key codes; 0 for keys without one.
#pragma once

#include <SDL.h>

#include "platform/keypad.hpp"
#include "platform/virtual_keys.hpp"

namespace platform::sdl {

// The keypad's digit and decimal-point keys, told apart by scancode, coded
// by the NumLock state (platform/keypad.hpp).
inline const keypad::Key* keypad_key(SDL_Scancode scancode) {
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return &keypad::kKeys[1 + int(scancode - SDL_SCANCODE_KP_1)];
    if (scancode == SDL_SCANCODE_KP_0) return &keypad::kKeys[0];
    if (scancode == SDL_SCANCODE_KP_PERIOD) return &keypad::kKeys[keypad::kPoint];
    return nullptr;
}

inline int vk_of_keycode(SDL_Keycode sym) {
    if (sym >= SDLK_a && sym <= SDLK_z) return vk::kA + int(sym - SDLK_a);
    if (sym >= SDLK_0 && sym <= SDLK_9) return vk::k0 + int(sym - SDLK_0);
    if (sym >= SDLK_F1 && sym <= SDLK_F12) return vk::kF1 + int(sym - SDLK_F1);
    if (sym >= SDLK_F13 && sym <= SDLK_F24) return vk::kF1 + 12 + int(sym - SDLK_F13);
    switch (sym) {
        case SDLK_BACKSPACE: return vk::kBackspace;
        case SDLK_TAB: return vk::kTab;
        case SDLK_CLEAR: return vk::kClear;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return vk::kEnter;
        case SDLK_PAUSE: return vk::kPause;
        case SDLK_CAPSLOCK: return vk::kCapsLock;
        case SDLK_ESCAPE: return vk::kEscape;
        case SDLK_SPACE: return vk::kSpace;
        case SDLK_PAGEUP: return vk::kPageUp;
        case SDLK_PAGEDOWN: return vk::kPageDown;
        case SDLK_END: return vk::kEnd;
        case SDLK_HOME: return vk::kHome;
        case SDLK_LEFT: return vk::kLeft;
        case SDLK_UP: return vk::kUp;
        case SDLK_RIGHT: return vk::kRight;
        case SDLK_DOWN: return vk::kDown;
        case SDLK_PRINTSCREEN: return vk::kPrintScreen;
        case SDLK_INSERT: return vk::kInsert;
        case SDLK_DELETE: return vk::kDelete;
        case SDLK_LGUI: return vk::kLeftWindows;
        case SDLK_RGUI: return vk::kRightWindows;
        case SDLK_APPLICATION: return vk::kMenu;
        case SDLK_KP_MULTIPLY: return vk::kMultiply;
        case SDLK_KP_PLUS: return vk::kAdd;
        case SDLK_KP_MINUS: return vk::kSubtract;
        case SDLK_KP_DIVIDE: return vk::kDivide;
        case SDLK_NUMLOCKCLEAR: return vk::kNumLock;
        case SDLK_SCROLLLOCK: return vk::kScrollLock;
        case SDLK_LSHIFT: return vk::kLeftShift;
        case SDLK_RSHIFT: return vk::kRightShift;
        case SDLK_LCTRL: return vk::kLeftControl;
        case SDLK_RCTRL: return vk::kRightControl;
        case SDLK_LALT: return vk::kLeftAlt;
        case SDLK_RALT: return vk::kRightAlt;
        case SDLK_SEMICOLON: return vk::kSemicolon;
        case SDLK_EQUALS: return vk::kEquals;
        case SDLK_COMMA: return vk::kComma;
        case SDLK_MINUS: return vk::kMinus;
        case SDLK_PERIOD: return vk::kPeriod;
        case SDLK_SLASH: return vk::kSlash;
        case SDLK_BACKQUOTE: return vk::kBackquote;
        case SDLK_LEFTBRACKET: return vk::kLeftBracket;
        case SDLK_BACKSLASH: return vk::kBackslash;
        case SDLK_RIGHTBRACKET: return vk::kRightBracket;
        case SDLK_QUOTE: return vk::kQuote;
        default: return 0;
    }
}

// The code of a pressed key, with the keypad read by the NumLock state the
// event carries.
inline int vk_of_keysym(const SDL_Keysym& key) {
    if (const keypad::Key* k = keypad_key(key.scancode))
        return (key.mod & KMOD_NUM) != 0 ? k->numlock_on : k->numlock_off;
    return vk_of_keycode(key.sym);
}

}  // namespace platform::sdl
