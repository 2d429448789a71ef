// Browser keyboard events to Windows virtual-key codes; 0 for keys without
// one. A key is named by its `code` (the key's place on the keyboard); the
// keypad's digits by their place (`location` 3) and the NumLock state,
// which the event's `key` carries: a digit or a decimal point with NumLock
// on, the key printed beside the digit with it off.
#pragma once

#include <string_view>

#include "platform/keypad.hpp"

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

inline int virtual_key(std::string_view code) {
    struct Named {
        std::string_view code;
        int vk;
    };
    // clang-format off
    static constexpr Named named[] = {
        {"Backspace", 8},     {"Tab", 9},           {"Enter", 13},         {"NumpadEnter", 13},
        {"Pause", 19},        {"CapsLock", 20},     {"Escape", 27},        {"Space", 32},
        {"PageUp", 33},       {"PageDown", 34},     {"End", 35},           {"Home", 36},
        {"ArrowLeft", 37},    {"ArrowUp", 38},      {"ArrowRight", 39},    {"ArrowDown", 40},
        {"PrintScreen", 44},  {"Insert", 45},       {"Delete", 46},        {"MetaLeft", 91},
        {"MetaRight", 92},    {"ContextMenu", 93},  {"NumpadMultiply", 106}, {"NumpadAdd", 107},
        {"NumpadSubtract", 109}, {"NumpadDivide", 111}, {"NumLock", 144},  {"ScrollLock", 145},
        {"ShiftLeft", 160},   {"ShiftRight", 161},  {"ControlLeft", 162},  {"ControlRight", 163},
        {"AltLeft", 164},     {"AltRight", 165},    {"Semicolon", 186},    {"Equal", 187},
        {"Comma", 188},       {"Minus", 189},       {"Period", 190},       {"Slash", 191},
        {"Backquote", 192},   {"BracketLeft", 219}, {"Backslash", 220},    {"BracketRight", 221},
        {"Quote", 222},
    };
    // clang-format on
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') return code[3];
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') return code[5];
    if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
        int n = 0;
        for (char c : code.substr(1)) n = c >= '0' && c <= '9' ? n * 10 + (c - '0') : -1000;
        if (n >= 1 && n <= 24) return 111 + n;
    }
    for (const Named& k : named)
        if (k.code == code) return k.vk;
    return 0;
}

// The code of a pressed key.
inline int virtual_key(std::string_view code, std::string_view key, unsigned location) {
    if (const keypad::Key* k = keypad_key(code, location)) {
        const bool numlock = key.size() == 1 && ((key[0] >= '0' && key[0] <= '9') || key[0] == '.' || key[0] == ',');
        return numlock ? k->numlock_on : k->numlock_off;
    }
    return virtual_key(code);
}

}  // namespace platform::web
