// xkb key symbols (what a Wayland keyboard's keymap gives a key) to Windows
// virtual-key codes; 0 for symbols without one. The symbol is the key's
// own, without Shift: letters are their capitals, the keypad's digit keys
// are the digits with NumLock on and the keys printed beside them with it
// off, as Windows reports them.
#pragma once

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdint>

#include "platform/virtual_keys.hpp"

namespace platform::sdl {

inline int vk_of_xkb_symbol(std::uint32_t sym) {
    if (sym >= XKB_KEY_a && sym <= XKB_KEY_z) return vk::kA + int(sym - XKB_KEY_a);
    if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z) return vk::kA + int(sym - XKB_KEY_A);
    if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9) return vk::k0 + int(sym - XKB_KEY_0);
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24) return vk::kF1 + int(sym - XKB_KEY_F1);
    if (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9) return vk::kNumpad0 + int(sym - XKB_KEY_KP_0);
    switch (sym) {
        case XKB_KEY_BackSpace: return vk::kBackspace;
        case XKB_KEY_Tab:
        case XKB_KEY_ISO_Left_Tab: return vk::kTab;
        case XKB_KEY_Clear:
        case XKB_KEY_KP_Begin: return vk::kClear;
        case XKB_KEY_Return:
        case XKB_KEY_KP_Enter: return vk::kEnter;
        case XKB_KEY_Pause: return vk::kPause;
        case XKB_KEY_Caps_Lock: return vk::kCapsLock;
        case XKB_KEY_Escape: return vk::kEscape;
        case XKB_KEY_space: return vk::kSpace;
        case XKB_KEY_Prior:
        case XKB_KEY_KP_Prior: return vk::kPageUp;
        case XKB_KEY_Next:
        case XKB_KEY_KP_Next: return vk::kPageDown;
        case XKB_KEY_End:
        case XKB_KEY_KP_End: return vk::kEnd;
        case XKB_KEY_Home:
        case XKB_KEY_KP_Home: return vk::kHome;
        case XKB_KEY_Left:
        case XKB_KEY_KP_Left: return vk::kLeft;
        case XKB_KEY_Up:
        case XKB_KEY_KP_Up: return vk::kUp;
        case XKB_KEY_Right:
        case XKB_KEY_KP_Right: return vk::kRight;
        case XKB_KEY_Down:
        case XKB_KEY_KP_Down: return vk::kDown;
        case XKB_KEY_Print: return vk::kPrintScreen;
        case XKB_KEY_Insert:
        case XKB_KEY_KP_Insert: return vk::kInsert;
        case XKB_KEY_Delete:
        case XKB_KEY_KP_Delete: return vk::kDelete;
        case XKB_KEY_Super_L: return vk::kLeftWindows;
        case XKB_KEY_Super_R: return vk::kRightWindows;
        case XKB_KEY_Menu: return vk::kMenu;
        case XKB_KEY_KP_Multiply: return vk::kMultiply;
        case XKB_KEY_KP_Add: return vk::kAdd;
        case XKB_KEY_KP_Subtract: return vk::kSubtract;
        case XKB_KEY_KP_Decimal: return vk::kDecimal;
        case XKB_KEY_KP_Divide: return vk::kDivide;
        case XKB_KEY_Num_Lock: return vk::kNumLock;
        case XKB_KEY_Scroll_Lock: return vk::kScrollLock;
        case XKB_KEY_Shift_L: return vk::kLeftShift;
        case XKB_KEY_Shift_R: return vk::kRightShift;
        case XKB_KEY_Control_L: return vk::kLeftControl;
        case XKB_KEY_Control_R: return vk::kRightControl;
        case XKB_KEY_Alt_L: return vk::kLeftAlt;
        case XKB_KEY_Alt_R:
        case XKB_KEY_ISO_Level3_Shift: return vk::kRightAlt;
        case XKB_KEY_semicolon: return vk::kSemicolon;
        case XKB_KEY_equal: return vk::kEquals;
        case XKB_KEY_comma: return vk::kComma;
        case XKB_KEY_minus: return vk::kMinus;
        case XKB_KEY_period: return vk::kPeriod;
        case XKB_KEY_slash: return vk::kSlash;
        case XKB_KEY_grave: return vk::kBackquote;
        case XKB_KEY_bracketleft: return vk::kLeftBracket;
        case XKB_KEY_backslash: return vk::kBackslash;
        case XKB_KEY_bracketright: return vk::kRightBracket;
        case XKB_KEY_apostrophe: return vk::kQuote;
        default: return 0;
    }
}

}  // namespace platform::sdl
