// Browser keyboard events to keys: Windows virtual-key codes, 0 for keys
// without one. A key is named by its `code` (the key's place on the keyboard); the
// keypad's digits by their place (`location` 3) and the NumLock state,
// which the event's `key` carries: a digit or a decimal point with NumLock
// on, the key printed beside the digit with it off.
#pragma once

#include <string_view>

#include "platform/keyboard.hpp"
#include "platform/keypad.hpp"
#include "platform/virtual_keys.hpp"

namespace platform::web {

inline constexpr unsigned kLocationNumpad = 3;

// The keypad's digit and decimal-point keys.
inline const keypad::Key* keypad_key(std::string_view code, unsigned location) {
    if (location != kLocationNumpad || !code.starts_with("Numpad")) return nullptr;
    code.remove_prefix(6);
    if (code.size() == 1 && code[0] >= '0' && code[0] <= '9') return &keypad::kKeys[code[0] - '0'];
    if (code == "Decimal") return &keypad::kKeys[keypad::kPoint];
    return nullptr;
}

// The code of the key at a place, NumLock aside.
inline int code_at(std::string_view code) {
    struct Named {
        std::string_view code;
        int vk;
    };
    // clang-format off
    static constexpr Named named[] = {
        {"Backspace", vk::kBackspace},       {"Tab", vk::kTab},                   {"Enter", vk::kEnter},
        {"NumpadEnter", vk::kEnter},         {"Pause", vk::kPause},               {"CapsLock", vk::kCapsLock},
        {"Escape", vk::kEscape},             {"Space", vk::kSpace},               {"PageUp", vk::kPageUp},
        {"PageDown", vk::kPageDown},         {"End", vk::kEnd},                   {"Home", vk::kHome},
        {"ArrowLeft", vk::kLeft},            {"ArrowUp", vk::kUp},                {"ArrowRight", vk::kRight},
        {"ArrowDown", vk::kDown},            {"PrintScreen", vk::kPrintScreen},   {"Insert", vk::kInsert},
        {"Delete", vk::kDelete},             {"MetaLeft", vk::kLeftWindows},      {"MetaRight", vk::kRightWindows},
        {"ContextMenu", vk::kMenu},          {"NumpadMultiply", vk::kMultiply},   {"NumpadAdd", vk::kAdd},
        {"NumpadSubtract", vk::kSubtract},   {"NumpadDivide", vk::kDivide},       {"NumLock", vk::kNumLock},
        {"ScrollLock", vk::kScrollLock},     {"ShiftLeft", vk::kLeftShift},       {"ShiftRight", vk::kRightShift},
        {"ControlLeft", vk::kLeftControl},   {"ControlRight", vk::kRightControl}, {"AltLeft", vk::kLeftAlt},
        {"AltRight", vk::kRightAlt},         {"Semicolon", vk::kSemicolon},       {"Equal", vk::kEquals},
        {"Comma", vk::kComma},               {"Minus", vk::kMinus},               {"Period", vk::kPeriod},
        {"Slash", vk::kSlash},               {"Backquote", vk::kBackquote},       {"BracketLeft", vk::kLeftBracket},
        {"Backslash", vk::kBackslash},       {"BracketRight", vk::kRightBracket}, {"Quote", vk::kQuote},
    };
    // clang-format on
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
        return vk::kA + (code[3] - 'A');
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
        return vk::k0 + (code[5] - '0');
    if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
        int n = 0;
        for (char c : code.substr(1)) n = c >= '0' && c <= '9' ? n * 10 + (c - '0') : -1000;
        if (n >= 1 && n <= 24) return vk::kF1 + n - 1;
    }
    for (const Named& k : named)
        if (k.code == code) return k.vk;
    return 0;
}

// A key of a keyboard event. Its place is told by the code its place has
// (a keypad key's with NumLock on), its code by NumLock for the keypad.
inline Key key(std::string_view code, std::string_view key, unsigned location) {
    if (const keypad::Key* k = keypad_key(code, location)) {
        const bool numlock = key.size() == 1 && ((key[0] >= '0' && key[0] <= '9') || key[0] == '.' || key[0] == ',');
        return {k->numlock_on, numlock ? k->numlock_on : k->numlock_off};
    }
    const int at = code_at(code);
    return {at, at};
}

}  // namespace platform::web
