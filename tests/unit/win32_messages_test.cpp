// The Win32 window procedure, fed messages through the real window: what
// each key, activation and close message does to the keyboard state and
// the close request, and which ones reach the system's default handling;
// what touches, pens and the wheel do to the knobs.
#include <gtest/gtest.h>

#include <atomic>

#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/backend.hpp"
#include "platform/keyboard.hpp"
#include "tests/unit/knob_turns.hpp"
#include "tests/unit/win32_test_support.hpp"
#include "toy/toy.hpp"

namespace {

using win32_test::ReplacedLoads;
namespace vk = platform::vk;

// The lParam of a key message: repeat count 1, the scan code, the extended
// bit, Alt held (bit 29), the key already down (bit 30), a release (bit 31).
LPARAM key_lparam(unsigned scan, bool extended = false, bool repeat = false, bool alt = false, bool release = false) {
    return LPARAM(1u | scan << 16 | (extended ? 1u << 24 : 0) | (alt ? 1u << 29 : 0) |
                  (repeat || release ? 1u << 30 : 0) | (release ? 1u << 31 : 0));
}

// Made-up pointer ids, and the kind of pointer GetPointerType tells each
// is; it knows no other.
constexpr UINT32 kTouch = 7, kOtherTouch = 8, kPen = 9, kMouse = 1, kTouchpad = 2;
BOOL WINAPI pointer_type(UINT32 pointer, POINTER_INPUT_TYPE* type) {
    switch (pointer) {
        case kTouch:
        case kOtherTouch: *type = PT_TOUCH; return TRUE;
        case kPen: *type = PT_PEN; return TRUE;
        case kMouse: *type = PT_MOUSE; return TRUE;
        case kTouchpad: *type = PT_TOUCHPAD; return TRUE;
        default: return FALSE;
    }
}

// The real window with GDI drawing (every other DLL is missing: the
// messages are what is tested), GetPointerType replaced by the one above,
// and a spy between the system and the window procedure that records the
// WM_SYSCOMMANDs the default handling sends. It holds back SC_KEYMENU,
// whose menu loop would wait for a person.
class Win32Messages : public ReplacedLoads {
protected:
    void SetUp() override {
        ReplacedLoads::SetUp();
        win32_test::Loads::now().missing_dlls = {L"d3d9.dll", L"ddraw.dll", L"opengl32.dll", L"dsound.dll"};
        win32_test::Loads::now().replaced = {
            {"GetPointerType", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(pointer_type))}};
        open_window();
        window_ = win32_test::win32::window();
        commands().clear();
        procedure() =
            reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(spy)));
        settle();
    }

    static std::vector<WPARAM>& commands() {
        static std::vector<WPARAM> seen;
        return seen;
    }
    static WNDPROC& procedure() {
        static WNDPROC real = nullptr;
        return real;
    }
    static LRESULT CALLBACK spy(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_SYSCOMMAND) {
            commands().push_back(wparam & 0xFFF0);
            if ((wparam & 0xFFF0) == SC_KEYMENU) return 0;
        }
        return CallWindowProcW(procedure(), window, message, wparam, lparam);
    }

    // Handles what the window system has still to say about the new window
    // (its activation among them), then forgets every key.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            platform::close_requested();
            Sleep(20);
        }
        // Activation from no window of ours: every key and hit is forgotten.
        SendMessageW(window_, WM_ACTIVATE, WA_ACTIVE, 0);
    }

    void send(UINT message, WPARAM wparam, LPARAM lparam) { SendMessageW(window_, message, wparam, lparam); }
    void press(int code, unsigned scan) { send(WM_KEYDOWN, WPARAM(code), key_lparam(scan)); }

    // Where the knobs move the pen over the next passes, as the program
    // reads it (the arrows' key-down queries, each pass presented): pixels
    // right and down.
    static std::pair<int, int> pen_moves() {
        int right = 0, down = 0;
        for (int pass = 0; pass < 2 * knob_turns::kQuarter; ++pass) {
            right += platform::key_down(vk::kRight) - platform::key_down(vk::kLeft);
            down += platform::key_down(vk::kDown) - platform::key_down(vk::kUp);
            platform::present();
        }
        return {right, down};
    }

    HWND window_ = nullptr;
};

TEST_F(Win32Messages, AKeyDownCountsOneHitAndItsAutoRepeatsNone) {
    constexpr unsigned kScan = 0x4D;  // the Right arrow
    send(WM_KEYDOWN, VK_RIGHT, key_lparam(kScan, true));
    for (int i = 0; i < 5; ++i) send(WM_KEYDOWN, VK_RIGHT, key_lparam(kScan, true, true));
    EXPECT_EQ(platform::key_down(vk::kRight), 1);
    EXPECT_EQ(platform::key_hit(vk::kRight), 1) << "bit 30 marks an auto-repeat, which counts no hit";

    // Held across a switch to another program, the key counts as released:
    // its auto-repeats afterwards are no new press.
    send(WM_ACTIVATE, WA_INACTIVE, 0);
    send(WM_ACTIVATE, WA_ACTIVE, 0);
    for (int i = 0; i < 5; ++i) send(WM_KEYDOWN, VK_RIGHT, key_lparam(kScan, true, true));
    EXPECT_EQ(platform::key_down(vk::kRight), 0);
    EXPECT_EQ(platform::key_hit(vk::kRight), 0);

    send(WM_KEYUP, VK_RIGHT, key_lparam(kScan, true, false, false, true));
    EXPECT_EQ(platform::key_down(vk::kRight), 0);
    send(WM_KEYDOWN, VK_RIGHT, key_lparam(kScan, true));
    EXPECT_EQ(platform::key_hit(vk::kRight), 1) << "a new press after the release counts";
}

// System keys (Alt held, F10) count like any key; only Alt+F4 goes on to the
// system, which turns it into a close request. Alt+Space, F10 and Alt alone
// open no window menu.
TEST_F(Win32Messages, OnlyAltF4OfTheSystemKeysReachesTheSystem) {
    const struct {
        const char* name;
        int code;
        unsigned scan;
        bool alt;
        wchar_t character;  // the WM_SYSCHAR TranslateMessage makes, or 0
        bool closes;
    } cases[] = {
        {"Alt+F4", VK_F4, 0x3E, true, 0, true},           {"Alt+Space", VK_SPACE, 0x39, true, L' ', false},
        {"F10", VK_F10, 0x44, false, 0, false},           {"Alt alone", VK_MENU, 0x38, true, 0, false},
        {"Alt+Backspace", VK_BACK, 0x0E, true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        commands().clear();
        send(WM_SYSKEYDOWN, WPARAM(c.code), key_lparam(c.scan, false, false, c.alt));
        if (c.character != 0) send(WM_SYSCHAR, WPARAM(c.character), key_lparam(c.scan, false, false, c.alt));
        send(WM_SYSKEYUP, WPARAM(c.code), key_lparam(c.scan, false, false, c.alt, true));
        const int recorded = c.code == VK_MENU ? VK_LMENU : c.code;
        EXPECT_EQ(platform::key_hit(recorded), 1) << "a system key counts like any other";
        EXPECT_EQ(platform::close_requested(), c.closes);
        if (c.closes) {
            EXPECT_EQ(commands(), std::vector<WPARAM>{SC_CLOSE});
        } else {
            EXPECT_TRUE(commands().empty()) << "the system was handed the key: command " << commands()[0];
        }
        EXPECT_TRUE(IsWindow(window_)) << "a close request destroys nothing";
    }
}

// Shift, Ctrl and Alt by side; the arrow cluster and the keypad with
// NumLock off are the same arrows; keypad Enter is Enter.
TEST_F(Win32Messages, ExtendedKeysAndTheKeypadAreRecordedUnderTheirCodes) {
    const struct {
        const char* name;
        int code;
        unsigned scan;
        bool extended;
        int recorded;
    } cases[] = {
        {"left Shift", VK_SHIFT, 0x2A, false, VK_LSHIFT},
        {"right Shift", VK_SHIFT, 0x36, false, VK_RSHIFT},
        {"left Ctrl", VK_CONTROL, 0x1D, false, VK_LCONTROL},
        {"right Ctrl", VK_CONTROL, 0x1D, true, VK_RCONTROL},
        {"left Alt", VK_MENU, 0x38, false, VK_LMENU},
        {"right Alt", VK_MENU, 0x38, true, VK_RMENU},
        {"Right of the arrow cluster", VK_RIGHT, 0x4D, true, vk::kRight},
        {"keypad 6, NumLock off", VK_RIGHT, 0x4D, false, vk::kRight},
        {"keypad 6, NumLock on", VK_NUMPAD6, 0x4D, false, VK_NUMPAD6},
        {"keypad Enter", VK_RETURN, 0x1C, true, vk::kEnter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        send(WM_KEYDOWN, WPARAM(c.code), key_lparam(c.scan, c.extended));
        EXPECT_EQ(platform::key_down(c.recorded), 1);
        EXPECT_EQ(platform::key_hit(c.recorded), 1);
        if (c.recorded != c.code) {
            EXPECT_EQ(platform::key_down(c.code), 0) << "not by side";
        }
        send(WM_KEYUP, WPARAM(c.code), key_lparam(c.scan, c.extended, false, false, true));
        EXPECT_EQ(platform::key_down(c.recorded), 0);
    }
}

// NumLock changed while a keypad key was held: it goes up as the key printed
// beside the digit, and what it went down as is released, by its scan code.
TEST_F(Win32Messages, AKeypadKeyGoesUpAsWhatItWentDownAs) {
    constexpr unsigned kKeypad6 = 0x4D;
    send(WM_KEYDOWN, VK_NUMPAD6, key_lparam(kKeypad6));
    EXPECT_EQ(platform::key_down(VK_NUMPAD6), 1);
    send(WM_KEYUP, VK_RIGHT, key_lparam(kKeypad6, false, false, false, true));
    EXPECT_EQ(platform::key_down(VK_NUMPAD6), 0);
    send(WM_KEYDOWN, VK_RIGHT, key_lparam(kKeypad6));
    EXPECT_EQ(platform::key_hit(vk::kRight), 1) << "a press under the other NumLock state is a new one";
    send(WM_KEYUP, VK_NUMPAD6, key_lparam(kKeypad6, false, false, false, true));
    EXPECT_EQ(platform::key_down(vk::kRight), 0);
}

// Activation passing to or from another program forgets the keys held and
// the hits not yet read; our own windows (the notice box) do not, and
// neither does an activation while minimised.
TEST_F(Win32Messages, ActivationFromAnotherProgramResetsTheKeysButNotFromOurOwn) {
    const HWND ours = CreateWindowExW(0, L"STATIC", L"ours", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(ours, nullptr);
    const HWND desktop = GetDesktopWindow();  // another process's window under Wine and Windows
    DWORD desktop_process = 0;
    GetWindowThreadProcessId(desktop, &desktop_process);
    ASSERT_NE(desktop_process, GetCurrentProcessId());
    const struct {
        const char* name;
        WPARAM wparam;
        HWND other;
        bool resets;
    } cases[] = {
        {"lost to our own window", WA_INACTIVE, ours, false},
        {"gained from our own window", WA_ACTIVE, ours, false},
        {"lost to another program", WA_INACTIVE, desktop, true},
        {"gained from another program", WA_ACTIVE, desktop, true},
        {"lost to no window", WA_INACTIVE, nullptr, true},
        {"gained while minimised", MAKEWPARAM(WA_ACTIVE, 1), desktop, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        press(vk::kRight, 0x4D);
        press(vk::kBackspace, 0x0E);
        send(WM_ACTIVATE, c.wparam, reinterpret_cast<LPARAM>(c.other));
        EXPECT_EQ(platform::key_down(vk::kRight), c.resets ? 0 : 1);
        EXPECT_EQ(platform::key_hit(vk::kBackspace), c.resets ? 0 : 1);
        send(WM_KEYUP, vk::kRight, key_lparam(0x4D, false, false, false, true));
        send(WM_KEYUP, vk::kBackspace, key_lparam(0x0E, false, false, false, true));
    }
    DestroyWindow(ours);
}

TEST_F(Win32Messages, CloseMessagesRequestOneCloseAndDestroyNothing) {
    send(WM_CLOSE, 0, 0);
    PostMessageW(window_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(platform::close_requested());
    EXPECT_FALSE(platform::close_requested()) << "a flag, not a count";
    EXPECT_TRUE(IsWindow(window_));
    EXPECT_TRUE(IsWindowVisible(window_));
}

// --- touch, pen and wheel ---------------------------------------------------------

using knob_turns::kNotch;
using knob_turns::kQuarter;

// A pointer message as sent: which one, the pointer's id, and the client
// pixel it is at.
struct Touch {
    UINT message;
    UINT32 pointer;
    POINT at;
};
using Gesture = std::vector<Touch>;

Gesture operator+(Gesture a, const Gesture& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The client pixel `degrees` clockwise from a knob's right, 30 Screen
// pixels from its centre. The client area is as large as the Screen, so
// client pixel d shows Screen pixel d.
POINT on(const toy::Knob& knob, double degrees) {
    const double radians = degrees * std::numbers::pi / 180;
    return {std::lround(knob.cx + 30 * std::cos(radians)), std::lround(knob.cy + 30 * std::sin(radians))};
}

// Moves in contact from `from` to `to` degrees, in steps of at most 10.
Gesture sweep(UINT32 pointer, const toy::Knob& knob, double from, double to) {
    Gesture g;
    const int steps = int(std::ceil(std::abs(to - from) / 10));
    for (int i = 1; i <= steps; ++i) g.push_back({WM_POINTERUPDATE, pointer, on(knob, from + (to - from) * i / steps)});
    return g;
}

// Down, round and up again. Whole pixels make no exact quarter turn: from
// -92 to 0 degrees they sweep a little more, 24.8 pixels' worth, which
// draws 24.
Gesture turn(UINT32 pointer, const toy::Knob& knob, double from, double to) {
    return Gesture{{WM_POINTERDOWN, pointer, on(knob, from)}} + sweep(pointer, knob, from, to) +
           Gesture{{WM_POINTERUP, pointer, on(knob, to)}};
}

// Two gestures of as many messages at once, one message of each in turn.
Gesture together(const Gesture& a, const Gesture& b) {
    Gesture g;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) g.insert(g.end(), {a[i], b[i]});
    return g;
}

struct PointerCase {
    std::string name;
    Gesture gesture;
    std::pair<int, int> moved;  // pixels right and down
};
void PrintTo(const PointerCase& c, std::ostream* os) { *os << c.name; }

class Win32Pointers : public Win32Messages, public testing::WithParamInterface<PointerCase> {};

// The flags of a pointer message's wParam, with the in-contact flag (and in
// range and the first button, as a touch has them) but for a lift.
WPARAM pointer_wparam(const Touch& t) {
    const WORD flags = t.message == WM_POINTERUP ? POINTER_MESSAGE_FLAG_INRANGE
                                                 : POINTER_MESSAGE_FLAG_INRANGE | POINTER_MESSAGE_FLAG_INCONTACT |
                                                       POINTER_MESSAGE_FLAG_FIRSTBUTTON;
    return MAKEWPARAM(WORD(t.pointer), flags);
}

// The messages say where in screen pixels; the knobs see client pixels.
TEST_P(Win32Pointers, TurnTheKnobs) {
    RECT client{};
    GetClientRect(window_, &client);
    ASSERT_TRUE(client.right == toy::kWidth && client.bottom == toy::kHeight) << "the knobs' places assume no scaling";
    for (const Touch& t : GetParam().gesture) {
        POINT at = t.at;
        ClientToScreen(window_, &at);
        // WM_POINTERCAPTURECHANGED's lParam is the window taking the pointer.
        send(t.message, pointer_wparam(t), t.message == WM_POINTERCAPTURECHANGED ? 0 : MAKELPARAM(at.x, at.y));
    }
    EXPECT_EQ(pen_moves(), GetParam().moved) << "pixels right and down";
}

const toy::Knob kLeft = toy::kLeftKnob, kRight = toy::kRightKnob;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Win32, Win32Pointers,
    testing::Values(
        PointerCase{"ATouchTurningTheLeftKnobClockwiseMovesRight", turn(kTouch, kLeft, -92, 0), {kQuarter, 0}},
        PointerCase{"APenTurningTheRightKnobClockwiseMovesUp", turn(kPen, kRight, 88, 180), {0, -kQuarter}},
        PointerCase{"TwoTouchesAtOnceTurnBothKnobs",
                    together(turn(kTouch, kLeft, -92, 0), turn(kOtherTouch, kRight, 88, 180)), {kQuarter, -kQuarter}},
        // Beside a touch that turns the other knob, so that the touch's
        // pixels show the messages were read.
        PointerCase{"TheMousesPointerTurnsNothing",
                    together(turn(kMouse, kLeft, 0, -92), turn(kTouch, kRight, 88, 180)), {0, -kQuarter}},
        PointerCase{"TheTouchpadsPointerTurnsNothing",
                    together(turn(kTouchpad, kLeft, 0, -92), turn(kTouch, kRight, 88, 180)), {0, -kQuarter}},
        PointerCase{"APointerOfNoKnownKindTurnsNothing",
                    together(turn(kTouch + 100, kLeft, 0, -92), turn(kTouch, kRight, 88, 180)), {0, -kQuarter}},
        // Client pixel 26's centre is 50.5 Screen pixels left of the left
        // knob's centre, within the 50.73 a finger reaches (the disc's 42.73
        // and 8 more); its left edge is not.
        PointerCase{"ATouchIsWhereItsPixelsCentreIs",
                    Gesture{{WM_POINTERDOWN, kTouch, {26, 542}}} + sweep(kTouch, kLeft, 180, 272) +
                        Gesture{{WM_POINTERUP, kTouch, on(kLeft, 272)}},
                    {kQuarter, 0}},
        PointerCase{"LosingCaptureLiftsTheTouch",
                    Gesture{{WM_POINTERDOWN, kTouch, on(kLeft, -92)}} + sweep(kTouch, kLeft, -92, -2) +
                        Gesture{{WM_POINTERCAPTURECHANGED, kTouch, {}}} + sweep(kTouch, kLeft, -2, 88),
                    {kQuarter, 0}}),
    [](const testing::TestParamInfo<PointerCase>& info) { return info.param.name; });
// clang-format on

// The wheel's notches, whole and in a precision touchpad's fine deltas:
// forward (away from the user) and tilted right move the pen up and right.
TEST_F(Win32Messages, WheelNotchesTurnTheKnobs) {
    const struct {
        const char* name;
        UINT message;
        std::vector<int> deltas;
        std::pair<int, int> moved;  // pixels right and down
    } cases[] = {
        {"two notches forward", WM_MOUSEWHEEL, {WHEEL_DELTA, WHEEL_DELTA}, {0, -2 * kNotch}},
        {"three notches back", WM_MOUSEWHEEL, {-WHEEL_DELTA, -WHEEL_DELTA, -WHEEL_DELTA}, {0, 3 * kNotch}},
        {"a notch back in quarters", WM_MOUSEWHEEL, {-30, -30, -30, -30}, {0, kNotch}},
        {"two notches right", WM_MOUSEHWHEEL, {WHEEL_DELTA, WHEEL_DELTA}, {2 * kNotch, 0}},
        {"a notch left in quarters", WM_MOUSEHWHEEL, {-30, -30, -30, -30}, {-kNotch, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int delta : c.deltas) send(c.message, MAKEWPARAM(0, WORD(short(delta))), MAKELPARAM(400, 300));
        EXPECT_EQ(pen_moves(), c.moved) << "pixels right and down";
    }
}

// The look before a pump (backend::pending()) finds each kind of message the
// queue can hold: posted, sent by another thread, input, a repaint. Each is
// handled by the next query, after which nothing is found waiting.
class Win32Pending : public Win32Messages {
protected:
    // A deadline for what the window system does on its own time (Wine's
    // X11 driver answers the X server's events later), wide enough for a
    // machine that gives the test a tenth of a core.
    static constexpr ULONGLONG kPatienceMs = 30000;

    void SetUp() override {
        Win32Messages::SetUp();
        ASSERT_TRUE(settled()) << "the window never settled";
    }
    // Pumps until nothing waits any more, as the program's passes do.
    static bool settled() {
        const ULONGLONG until = GetTickCount64() + kPatienceMs;
        while (platform::backend::pending() && GetTickCount64() < until) {
            platform::close_requested();
            Sleep(20);
        }
        return !platform::backend::pending();
    }
    void handled() {
        platform::close_requested();
        EXPECT_FALSE(platform::backend::pending()) << "still waiting after a pump";
    }
};

TEST_F(Win32Pending, APostedMessage) {
    PostMessageW(window_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(platform::backend::pending());
    EXPECT_TRUE(platform::close_requested());
    handled();
}

// As another program's close message, which does not wait for an answer.
TEST_F(Win32Pending, AMessageAnotherThreadSent) {
    std::thread([this] { SendNotifyMessageW(window_, WM_CLOSE, 0, 0); }).join();
    EXPECT_TRUE(platform::backend::pending());
    EXPECT_TRUE(platform::close_requested());
    handled();
}

// As the system tells of a monitor of another DPI: the sender waits until
// the window has handled it, which only a pump does.
TEST_F(Win32Pending, AMessageAnotherThreadWaitsOn) {
    RECT suggested{300, 150, 300 + 1700, 150 + 1300};
    std::atomic<bool> answered{false};
    std::thread sender([&] {
        SendMessageW(window_, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
        answered = true;
    });
    // The sender waits until a pump handles its message, and only a look
    // that found something waiting pumps here; the thread may take its time
    // to start and send.
    bool found = false;
    const ULONGLONG until = GetTickCount64() + kPatienceMs;
    while (!answered && GetTickCount64() < until) {
        if (platform::backend::pending()) {
            found = true;
            platform::close_requested();
        } else {
            Sleep(20);
        }
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(answered) << "the sender still waits: no look found its message";
    while (!answered) {  // so that it can end
        platform::backend::pump();
        Sleep(20);
    }
    sender.join();
    RECT client{};
    GetClientRect(window_, &client);
    EXPECT_EQ(client.right, 1600) << "the desktop change was not handled";
    // The new size makes the window system tell more, in its own time.
    EXPECT_TRUE(settled()) << "still waiting after the desktop change was handled";
}

TEST_F(Win32Pending, KeyInput) {
    SetForegroundWindow(window_);
    ASSERT_EQ(GetForegroundWindow(), window_);
    INPUT key{};
    key.type = INPUT_KEYBOARD;
    key.ki.wVk = VK_RIGHT;
    key.ki.wScan = 0x4D;
    key.ki.dwFlags = KEYEVENTF_EXTENDEDKEY;
    ASSERT_EQ(SendInput(1, &key, sizeof key), 1u);
    EXPECT_TRUE(platform::backend::pending());
    EXPECT_EQ(platform::key_down(vk::kRight), 1);
    key.ki.dwFlags |= KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(1, &key, sizeof key), 1u);
    EXPECT_TRUE(platform::backend::pending());
    EXPECT_EQ(platform::key_down(vk::kRight), 0);
    handled();
}

// The content lost (as when uncovered): the repaint waits in the queue.
TEST_F(Win32Pending, ARepaint) {
    InvalidateRect(window_, nullptr, FALSE);
    EXPECT_TRUE(platform::backend::pending());
    handled();
}

}  // namespace
