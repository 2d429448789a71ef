// Win32 backend: game controllers, through XInput.
//
// Implemented features:
//  [x] Controllers: the four XInput slots (Xbox controllers and every pad
//      that speaks XInput), from xinput1_4.dll, else xinput1_3.dll, else
//      xinput9_1_0.dll, loaded at run time; plugged in before the start or
//      while the toy runs, and told removed when unplugged. Each is told by
//      its slot.
//  [x] Sticks: the left and right thumbsticks as positions (y turned down);
//      the D-pad, A (South), Y (North), Start and Back as buttons.
//  [x] Notice: A closes the message box as its OK button does: a timer of
//      the box's own loop reads the controllers every 50 ms.
//  [x] Cost: a connected controller is read once a pass, before its first
//      look for waiting messages; an empty slot,
//      whose look is slow, only every 2 s, or at once after the system says
//      a device came (WM_DEVICECHANGE; Wine sends none for XInput pads).
// Missing features:
//  [ ] Controllers that speak no XInput (DirectInput or raw HID ones, a
//      PlayStation pad without a program that makes it an XInput one).
//  [ ] More than four controllers, and motion sensors (XInput has none).
// DEPENDENCIES: an XInput DLL, loaded at run time (XInputGetState).
#include "platform/win32/win32_gamepad.hpp"  // windows.h first

#include <mmsystem.h>
#include <xinput.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/backend.hpp"

namespace platform::win32::gamepad {
namespace {

using GetState = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);

// A pass's queries come within a millisecond or two of each other, the
// next pass's some 16 ms later: the controllers are read once a pass.
constexpr DWORD kReadEveryMs = 4;

struct Slot {
    bool connected = false;  // as last read
    XINPUT_GAMEPAD read{};   // its state as last read
    bool told_connected = false;
    XINPUT_GAMEPAD told{};  // what the platform was told of it
};

struct State {
    GetState get_state = nullptr;
    std::array<Slot, XUSER_MAX_COUNT> slots;
    DWORD last_read = 0;        // timeGetTime() of the last read
    DWORD last_look = 0;        // ... and of the last look at the empty slots
    bool look_now = true;       // the empty slots are looked at with the next read
    UINT_PTR notice_timer = 0;  // while our box is up
};

State& state() {
    static State s;
    return s;
}

// Reads the connected slots, and the empty ones when their look is due.
void read() {
    State& s = state();
    const DWORD now = timeGetTime();
    if (s.get_state == nullptr || (now - s.last_read < kReadEveryMs && !s.look_now)) return;
    s.last_read = now;
    const bool look = s.look_now || now - s.last_look >= kLookEveryMs;
    if (look) {
        s.look_now = false;
        s.last_look = now;
    }
    for (DWORD i = 0; i < XUSER_MAX_COUNT; ++i) {
        Slot& slot = s.slots[i];
        if (!slot.connected && !look) continue;
        XINPUT_STATE got{};
        slot.connected = s.get_state(i, &got) == ERROR_SUCCESS;
        slot.read = slot.connected ? got.Gamepad : XINPUT_GAMEPAD{};
    }
}

bool same(const XINPUT_GAMEPAD& a, const XINPUT_GAMEPAD& b) {
    return a.wButtons == b.wButtons && a.sThumbLX == b.sThumbLX && a.sThumbLY == b.sThumbLY &&
           a.sThumbRX == b.sThumbRX && a.sThumbRY == b.sThumbRY;
}

// An axis of a stick, -1 to 1. XInput's y is up, the platform's down: the
// caller turns it.
double axis(SHORT value) { return std::clamp(value / 32767.0, -1.0, 1.0); }

constexpr struct {
    WORD bit;
    pad::Button button;
} kButtons[] = {
    {XINPUT_GAMEPAD_A, pad::Button::South},        {XINPUT_GAMEPAD_Y, pad::Button::North},
    {XINPUT_GAMEPAD_START, pad::Button::Start},    {XINPUT_GAMEPAD_BACK, pad::Button::Back},
    {XINPUT_GAMEPAD_DPAD_UP, pad::Button::Up},     {XINPUT_GAMEPAD_DPAD_DOWN, pad::Button::Down},
    {XINPUT_GAMEPAD_DPAD_LEFT, pad::Button::Left}, {XINPUT_GAMEPAD_DPAD_RIGHT, pad::Button::Right},
};

void tell(int pad, Slot& slot) {
    const XINPUT_GAMEPAD was = slot.told, now = slot.read;
    slot.told = now;
    if (slot.told_connected && !slot.connected) {
        slot.told_connected = false;
        return events::pad_removed(pad);
    }
    if (!slot.connected) return;
    slot.told_connected = true;
    for (const auto& b : kButtons)
        if (((was.wButtons ^ now.wButtons) & b.bit) != 0)
            events::pad_button(pad, b.button, (now.wButtons & b.bit) != 0);
    if (was.sThumbLX != now.sThumbLX || was.sThumbLY != now.sThumbLY)
        events::pad_stick(pad, pad::Stick::Left, axis(now.sThumbLX), -axis(now.sThumbLY));
    if (was.sThumbRX != now.sThumbRX || was.sThumbRY != now.sThumbRY)
        events::pad_stick(pad, pad::Stick::Right, axis(now.sThumbRX), -axis(now.sThumbRY));
}

// Our box, if it is up: the dialog window of this thread.
BOOL CALLBACK find_box(HWND window, LPARAM found) {
    wchar_t name[16] = {};
    if (GetClassNameW(window, name, 16) > 0 && std::wstring_view(name) == L"#32770" && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

void CALLBACK on_notice_timer(HWND, UINT, UINT_PTR, DWORD) {
    pump();
    if (!events::notice_dismissed()) return;
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), find_box, reinterpret_cast<LPARAM>(&box));
    if (box != nullptr) PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

}  // namespace

void start() {
    State& s = state();
    s = {};
    for (const wchar_t* dll : {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll"}) {
        const HMODULE library = system_libraries().load(dll);
        if (library == nullptr) continue;
        s.get_state = library_function<GetState>(library, "XInputGetState");
        if (s.get_state != nullptr) break;
    }
}

bool pending() {
    read();
    for (const Slot& slot : state().slots)
        if (slot.connected != slot.told_connected || (slot.connected && !same(slot.read, slot.told))) return true;
    return false;
}

void pump() {
    read();
    State& s = state();
    for (std::size_t i = 0; i < s.slots.size(); ++i) tell(int(i), s.slots[i]);
}

void device_changed() { state().look_now = true; }

void notice_opening() { state().notice_timer = SetTimer(nullptr, 0, 50, on_notice_timer); }

void notice_closed() {
    State& s = state();
    if (s.notice_timer != 0) KillTimer(nullptr, s.notice_timer);
    s.notice_timer = 0;
}

}  // namespace platform::win32::gamepad
