// The Win32 backend's game controllers, through the real window: XInput's
// XInputGetState replaced by a stand-in whose four slots the test fills as
// a controller would (sticks, buttons, plugged in or not), read by the
// backend as the real one is. The stand-in counts the looks at each slot.
#include <gtest/gtest.h>
#include <xinput.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <string_view>
#include <thread>

#include "platform/keyboard.hpp"
#include "platform/win32/win32_gamepad.hpp"
#include "tests/unit/knob_turns.hpp"
#include "tests/unit/pen_passes.hpp"
#include "tests/unit/win32_test_support.hpp"

namespace {

using win32_test::ReplacedLoads;
namespace vk = platform::vk;
using knob_turns::kQuarter;

// The four slots as the stand-in answers them.
struct Pads {
    std::mutex lock;
    std::array<bool, XUSER_MAX_COUNT> connected{};
    std::array<XINPUT_GAMEPAD, XUSER_MAX_COUNT> state{};
    std::array<int, XUSER_MAX_COUNT> looks{};
    DWORD packet = 0;

    static Pads& now() {
        static Pads pads;
        return pads;
    }
};

DWORD WINAPI stand_in(DWORD slot, XINPUT_STATE* out) {
    Pads& p = Pads::now();
    std::lock_guard<std::mutex> hold(p.lock);
    if (slot >= XUSER_MAX_COUNT) return ERROR_BAD_ARGUMENTS;
    ++p.looks[slot];
    if (!p.connected[slot]) return ERROR_DEVICE_NOT_CONNECTED;
    out->dwPacketNumber = ++p.packet;
    out->Gamepad = p.state[slot];
    return ERROR_SUCCESS;
}

class Win32Gamepad : public ReplacedLoads {
protected:
    void SetUp() override {
        ReplacedLoads::SetUp();
        {
            Pads& p = Pads::now();
            std::lock_guard<std::mutex> hold(p.lock);
            p.connected = {true, false, false, false};
            p.state = {};
            p.looks = {};
        }
        win32_test::Loads::now().missing_dlls = {L"d3d9.dll", L"ddraw.dll", L"opengl32.dll", L"dsound.dll"};
        win32_test::Loads::now().replaced = {
            {"XInputGetState", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(stand_in))}};
        open_window();
        passes(5);
        moved_ = {};
    }

    template <typename Change>
    static void pad(int slot, Change change) {
        Pads& p = Pads::now();
        std::lock_guard<std::mutex> hold(p.lock);
        change(p.connected[std::size_t(slot)], p.state[std::size_t(slot)]);
    }
    static void button(int slot, WORD bit, bool down) {
        pad(slot, [&](bool&, XINPUT_GAMEPAD& g) { g.wButtons = WORD(down ? g.wButtons | bit : g.wButtons & ~bit); });
    }
    static void plugged(int slot, bool in) {
        pad(slot, [&](bool& connected, XINPUT_GAMEPAD& g) {
            connected = in;
            g = {};
        });
    }
    // A stick at `degrees` clockwise from right as the player sees it,
    // `out` from its centre: XInput's y is up.
    static void stick(int slot, bool left, double degrees, double out = 1) {
        const double a = degrees * std::numbers::pi / 180;
        const SHORT x = SHORT(std::lround(out * std::cos(a) * 32767)),
                    y = SHORT(std::lround(-out * std::sin(a) * 32767));
        pad(slot, [&](bool&, XINPUT_GAMEPAD& g) {
            (left ? g.sThumbLX : g.sThumbRX) = x, (left ? g.sThumbLY : g.sThumbRY) = y;
        });
    }
    // A quarter circle, 10 degrees a pass (`way` 1 clockwise, -1
    // anticlockwise), then back to the centre.
    void quarter_circle(int slot, bool left, double from, double way) {
        for (int step = 0; step <= 9; ++step) {
            stick(slot, left, from + way * 10 * step);
            passes(1);
        }
        stick(slot, left, 0, 0);
    }
    static int looks(int slot) {
        Pads& p = Pads::now();
        std::lock_guard<std::mutex> hold(p.lock);
        return p.looks[std::size_t(slot)];
    }

    // Runs `n` passes as the pen does; how far the arrows moved it, also
    // added to moved_.
    pen_passes::Moved passes(int n) {
        const pen_passes::Moved moved = pen_passes::run(n);
        moved_.x += moved.x;
        moved_.y += moved.y;
        return moved;
    }

    pen_passes::Moved moved_;
};

TEST_F(Win32Gamepad, TheLeftStickCircledClockwiseMovesThePenRight) {
    quarter_circle(0, true, -90, 1);
    passes(40);
    EXPECT_EQ(moved_.x, kQuarter);
    EXPECT_EQ(moved_.y, 0);
}

TEST_F(Win32Gamepad, TheRightStickCircledAnticlockwiseMovesThePenDown) {
    quarter_circle(0, false, 180, -1);
    passes(40);
    EXPECT_EQ(moved_.x, 0);
    EXPECT_EQ(moved_.y, kQuarter);
}

TEST_F(Win32Gamepad, AStickPushedHalfWayOrLessTurnsNothing) {
    for (int step = 0; step <= 36; ++step) {
        stick(0, true, 10 * step, 0.45);
        passes(1);
    }
    passes(40);
    EXPECT_EQ(moved_.x, 0);
}

TEST_F(Win32Gamepad, TheDPadIsTheArrowsHeld) {
    button(0, XINPUT_GAMEPAD_DPAD_LEFT | XINPUT_GAMEPAD_DPAD_DOWN, true);
    EXPECT_EQ(platform::key_down(vk::kLeft), 1) << "not seen by the next query";
    passes(10);
    button(0, XINPUT_GAMEPAD_DPAD_LEFT | XINPUT_GAMEPAD_DPAD_DOWN, false);
    EXPECT_EQ(platform::key_down(vk::kLeft), 0) << "the release not seen by the next query";
    passes(10);
    EXPECT_EQ(moved_.x, -10);
    EXPECT_EQ(moved_.y, 10);
}

TEST_F(Win32Gamepad, YStartAndBackAreBackspaceEnterAndEscape) {
    const struct {
        WORD bit;
        int key;
    } cases[] = {
        {XINPUT_GAMEPAD_Y, vk::kBackspace}, {XINPUT_GAMEPAD_START, vk::kEnter}, {XINPUT_GAMEPAD_BACK, vk::kEscape}};
    for (const auto& c : cases) {
        button(0, c.bit, true);
        passes(3);
        EXPECT_EQ(platform::key_hit(c.key), 1) << "key " << c.key;
        EXPECT_EQ(platform::key_down(c.key), 1) << "held, key " << c.key;
        button(0, c.bit, false);
        passes(3);
        EXPECT_EQ(platform::key_hit(c.key), 0) << "a hit counts once, key " << c.key;
        EXPECT_EQ(platform::key_down(c.key), 0) << "released, key " << c.key;
    }
}

TEST_F(Win32Gamepad, UnpluggedMidTurnItsOwedPixelsAreDropped) {
    for (int step = 0; step <= 12; ++step) {  // three circles, a quarter a pass
        stick(0, true, 90 * step);
        passes(1);
    }
    plugged(0, false);
    passes(1);
    const pen_passes::Moved after = passes(80);
    EXPECT_EQ(after.x, 0) << "it went on drawing after it was unplugged";
    EXPECT_GE(moved_.x, 10) << "the circles drew nothing";
}

TEST_F(Win32Gamepad, UnpluggedWithTheDPadHeldReleasesIt) {
    button(0, XINPUT_GAMEPAD_DPAD_RIGHT, true);
    passes(3);
    plugged(0, false);
    passes(1);
    EXPECT_EQ(passes(10).x, 0);
}

// Wine tells no WM_DEVICECHANGE for an XInput pad: a controller plugged in
// while the toy runs is found by the look at the empty slots every 120
// passes; one the system told of, at once.
TEST_F(Win32Gamepad, OnePluggedInLaterIsFoundByTheLookOrAtOnceWhenTold) {
    using platform::win32::gamepad::kLookEveryPasses;
    plugged(2, true);
    button(2, XINPUT_GAMEPAD_DPAD_UP, true);
    int waited = 0;
    for (; waited <= kLookEveryPasses && platform::key_down(vk::kUp) == 0; ++waited) passes(1);
    EXPECT_EQ(platform::key_down(vk::kUp), 1) << "not found in " << waited << " passes";
    button(2, XINPUT_GAMEPAD_DPAD_UP, false);
    plugged(2, false);
    passes(2);

    plugged(3, true);
    button(3, XINPUT_GAMEPAD_DPAD_UP, true);
    SendMessageW(win32_test::win32::window(), WM_DEVICECHANGE, 0x0007 /* DBT_DEVNODES_CHANGED */, 0);
    EXPECT_EQ(platform::key_down(vk::kUp), 1) << "not looked for when the system told of a device";
}

// The empty slots are looked at once in 120 passes (2 s), not every pass;
// the connected one once a pass.
TEST_F(Win32Gamepad, AnEmptySlotIsLookedAtOnlyEveryTwoSeconds) {
    using platform::win32::gamepad::kLookEveryPasses;
    const int before[2] = {looks(0), looks(1)};
    const int n = 150;
    passes(n);
    EXPECT_GE(looks(1) - before[1], n / kLookEveryPasses) << "in " << n << " passes";
    EXPECT_LE(looks(1) - before[1], n / kLookEveryPasses + 1) << "in " << n << " passes";
    EXPECT_EQ(looks(0) - before[0], n) << "the connected slot, in " << n << " passes";
}

// How often the hand looks whether the box is up, or gone.
constexpr std::chrono::milliseconds kHandStep{50};

// Our message box, and the dialog window that shows it.
HWND find_box() {
    struct Found {
        HWND box = nullptr;
    } found;
    EnumWindows(
        [](HWND window, LPARAM user) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            wchar_t name[16] = {};
            if (process != GetCurrentProcessId() || GetClassNameW(window, name, 16) == 0 ||
                std::wstring_view(name) != L"#32770")
                return TRUE;
            reinterpret_cast<Found*>(user)->box = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.box;
}

// While the box is up, A closes it as its OK button does; a stick turned
// and Y pressed meanwhile are the box's. The hand waits for the box to
// show (a busy machine takes its time); a guard closes a box that stays up
// long after A, and says so.
TEST_F(Win32Gamepad, AClosesTheNoticeBoxAndNothingElseCountsInIt) {
    std::atomic<bool> closed{false}, guarded{false};
    std::thread hand([&] {
        for (int i = 0; i < 1200 && find_box() == nullptr; ++i) std::this_thread::sleep_for(kHandStep);
        for (int step = 0; step <= 9; ++step) {
            stick(0, true, -90 + 10 * step);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        button(0, XINPUT_GAMEPAD_Y, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        button(0, XINPUT_GAMEPAD_A, true);
        for (int i = 0; i < 600 && !closed; ++i) std::this_thread::sleep_for(kHandStep);
        if (closed) return;
        guarded = true;
        if (const HWND box = find_box()) PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    platform::notice("A closes this box.");
    closed = true;
    hand.join();
    EXPECT_FALSE(guarded) << "A did not close the box";
    button(0, XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_Y, false);
    stick(0, true, 0, 0);
    passes(40);
    EXPECT_EQ(moved_.x, 0) << "a stick turned in the box drew";
    EXPECT_EQ(platform::key_hit(vk::kBackspace), 0) << "Y in the box shook";
}

}  // namespace
