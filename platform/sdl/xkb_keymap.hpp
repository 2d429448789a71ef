// xkb key symbols (what a Wayland keyboard's keymap gives a key) to Windows
// virtual-key codes; 0 for symbols without one. The symbol is the key's
// own, without Shift: letters are their capitals, the keypad's digit keys
// are the digits with NumLock on and the keys printed beside them with it
// off, as Windows reports them.
#pragma once

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdint>

namespace platform::sdl {

inline int virtual_key_of_symbol(std::uint32_t sym) {
    if (sym >= XKB_KEY_a && sym <= XKB_KEY_z) return 'A' + int(sym - XKB_KEY_a);
    if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z) return 'A' + int(sym - XKB_KEY_A);
    if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9) return '0' + int(sym - XKB_KEY_0);
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24) return 112 + int(sym - XKB_KEY_F1);
    if (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9) return 96 + int(sym - XKB_KEY_KP_0);
    switch (sym) {
        case XKB_KEY_BackSpace: return 8;
        case XKB_KEY_Tab:
        case XKB_KEY_ISO_Left_Tab: return 9;
        case XKB_KEY_Clear:
        case XKB_KEY_KP_Begin: return 12;
        case XKB_KEY_Return:
        case XKB_KEY_KP_Enter: return 13;
        case XKB_KEY_Pause: return 19;
        case XKB_KEY_Caps_Lock: return 20;
        case XKB_KEY_Escape: return 27;
        case XKB_KEY_space: return 32;
        case XKB_KEY_Prior:
        case XKB_KEY_KP_Prior: return 33;
        case XKB_KEY_Next:
        case XKB_KEY_KP_Next: return 34;
        case XKB_KEY_End:
        case XKB_KEY_KP_End: return 35;
        case XKB_KEY_Home:
        case XKB_KEY_KP_Home: return 36;
        case XKB_KEY_Left:
        case XKB_KEY_KP_Left: return 37;
        case XKB_KEY_Up:
        case XKB_KEY_KP_Up: return 38;
        case XKB_KEY_Right:
        case XKB_KEY_KP_Right: return 39;
        case XKB_KEY_Down:
        case XKB_KEY_KP_Down: return 40;
        case XKB_KEY_Print: return 44;
        case XKB_KEY_Insert:
        case XKB_KEY_KP_Insert: return 45;
        case XKB_KEY_Delete:
        case XKB_KEY_KP_Delete: return 46;
        case XKB_KEY_Super_L: return 91;
        case XKB_KEY_Super_R: return 92;
        case XKB_KEY_Menu: return 93;
        case XKB_KEY_KP_Multiply: return 106;
        case XKB_KEY_KP_Add: return 107;
        case XKB_KEY_KP_Subtract: return 109;
        case XKB_KEY_KP_Decimal: return 110;
        case XKB_KEY_KP_Divide: return 111;
        case XKB_KEY_Num_Lock: return 144;
        case XKB_KEY_Scroll_Lock: return 145;
        case XKB_KEY_Shift_L: return 160;
        case XKB_KEY_Shift_R: return 161;
        case XKB_KEY_Control_L: return 162;
        case XKB_KEY_Control_R: return 163;
        case XKB_KEY_Alt_L: return 164;
        case XKB_KEY_Alt_R:
        case XKB_KEY_ISO_Level3_Shift: return 165;
        case XKB_KEY_semicolon: return 186;
        case XKB_KEY_equal: return 187;
        case XKB_KEY_comma: return 188;
        case XKB_KEY_minus: return 189;
        case XKB_KEY_period: return 190;
        case XKB_KEY_slash: return 191;
        case XKB_KEY_grave: return 192;
        case XKB_KEY_bracketleft: return 219;
        case XKB_KEY_backslash: return 220;
        case XKB_KEY_bracketright: return 221;
        case XKB_KEY_apostrophe: return 222;
        default: return 0;
    }
}

}  // namespace platform::sdl
