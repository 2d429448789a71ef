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
//      look for waiting messages (the platform's pace, which also tells
//      what changed); an empty slot, whose look is slow, only every 120
//      passes (2 s), or at once after the system says a device came
//      (WM_DEVICECHANGE; Wine sends none for XInput pads).
// Missing features:
//  [ ] Controllers that speak no XInput (DirectInput or raw HID ones, a
//      PlayStation pad without a program that makes it an XInput one).
//  [ ] More than four controllers, and motion sensors (XInput has none).
// DEPENDENCIES: an XInput DLL, loaded at run time (XInputGetState).
#include "platform/win32/win32_gamepad.hpp"  // windows.h first

#include <xinput.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/backend.hpp"
#include "platform/polled_pads.hpp"

namespace platform::win32::gamepad {
namespace {

using GetState = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);

// While our box is up (and no passes are made) its timer reads the
// controllers every kNoticeReadMs, each read counting as the three passes
// of its time towards the look at the empty slots.
constexpr UINT kNoticeReadMs = 50;
constexpr int kPassesPerNoticeRead = 3;

struct State {
    GetState get_state = nullptr;
    std::array<bool, XUSER_MAX_COUNT> connected{};  // as last read
    PolledPads pads;
    int since_look = 0;         // passes since the empty slots were looked at
    bool look_now = true;       // the empty slots are looked at with the next read
    UINT_PTR notice_timer = 0;  // while our box is up
};

State& state() {
    static State s;
    return s;
}

// An axis of a stick, -1 to 1.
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

// A connected controller's state as the platform takes it: XInput's y is
// up, the platform's down.
PadReading reading(const XINPUT_GAMEPAD& g) {
    PadReading r;
    r.connected = true;
    for (const auto& b : kButtons)
        if ((g.wButtons & b.bit) != 0) r.press(b.button);
    double* left = r.sticks[int(pad::Stick::Left)];
    double* right = r.sticks[int(pad::Stick::Right)];
    left[0] = axis(g.sThumbLX), left[1] = -axis(g.sThumbLY);
    right[0] = axis(g.sThumbRX), right[1] = -axis(g.sThumbRY);
    return r;
}

// Reads the connected slots when the platform says a read is due, and the
// empty ones when their look is due.
void read() {
    State& s = state();
    if (s.get_state == nullptr || (!events::pads_read_due() && !s.look_now)) return;
    s.since_look += events::notice_showing() ? kPassesPerNoticeRead : 1;
    const bool look = s.look_now || s.since_look >= kLookEveryPasses;
    if (look) {
        s.look_now = false;
        s.since_look = 0;
    }
    for (DWORD i = 0; i < XUSER_MAX_COUNT; ++i) {
        if (!s.connected[i] && !look) continue;
        XINPUT_STATE got{};
        s.connected[i] = s.get_state(i, &got) == ERROR_SUCCESS;
        s.pads.read(int(i), s.connected[i] ? reading(got.Gamepad) : PadReading{});
    }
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
    return state().pads.news();
}

void pump() {
    read();
    state().pads.tell();
}

void device_changed() { state().look_now = true; }

void notice_opening() { state().notice_timer = SetTimer(nullptr, 0, kNoticeReadMs, on_notice_timer); }

void notice_closed() {
    State& s = state();
    if (s.notice_timer != 0) KillTimer(nullptr, s.notice_timer);
    s.notice_timer = 0;
}

}  // namespace platform::win32::gamepad
