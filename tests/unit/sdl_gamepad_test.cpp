// The SDL backend's game controllers, through its real window: a virtual
// controller of SDL's own (SDL_JoystickAttachVirtualEx), attached after the
// start, its sticks and buttons set as a driver sets them, read by the
// backend as any controller is. Its motion sensor's samples are put into
// SDL's queue as SDL's sensor events. Then one that SDL's Linux driver
// reads from an event node (a named pipe, tests/e2e/evdev_pad.c linked in
// answering its requests): what it says is seen by the next query, though
// the backend has SDL read it only when it said something. It needs a
// display:
// tests/e2e/sdl_unit_e2e.py runs it in an X session and on a headless sway
// of its own.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>

#include "platform/keyboard.hpp"
#include "platform/platform.hpp"
#include "tests/unit/knob_turns.hpp"
#include "tests/unit/pen_passes.hpp"

namespace {

namespace vk = platform::vk;
using knob_turns::kQuarter;

class SdlGamepad : public testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::start();
        platform::set_app_title("Twin-Dial");
        platform::open_window(60);
        platform::present();  // the first pass's: the window goes on the screen
        passes(10);           // the window shown and focused
    }
    static void TearDownTestSuite() { platform::exit_steps(); }

    // A controller plugged in now, found by the backend's next look.
    void SetUp() override {
        joystick_ = attach();
        ASSERT_NE(joystick_, nullptr) << SDL_GetError();
        passes(5);
        moved_ = {0, 0};
    }
    void TearDown() override {
        detach(joystick_);
        passes(70);  // whatever the case left owed is drawn
        clear_hits();
    }

    static SDL_Joystick* attach() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Twindial's test controller";
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        return index < 0 ? nullptr : SDL_JoystickOpen(index);
    }
    static void detach(SDL_Joystick*& joystick) {
        if (joystick == nullptr) return;
        const int index = [&] {
            for (int i = 0; i < SDL_NumJoysticks(); ++i)
                if (SDL_JoystickGetDeviceInstanceID(i) == SDL_JoystickInstanceID(joystick)) return i;
            return -1;
        }();
        SDL_JoystickClose(joystick);
        SDL_JoystickDetachVirtual(index);
        joystick = nullptr;
    }

    // The left or right stick at `degrees` clockwise from right as the
    // player sees it, `out` from its centre; 0 out is its centre.
    void stick(bool left, double degrees, double out = 1) {
        const double a = degrees * std::numbers::pi / 180;
        const auto axis = [&](double v) { return Sint16(std::lround(std::clamp(v, -1.0, 1.0) * 32767)); };
        SDL_JoystickSetVirtualAxis(joystick_, left ? SDL_CONTROLLER_AXIS_LEFTX : SDL_CONTROLLER_AXIS_RIGHTX,
                                   axis(out * std::cos(a)));
        SDL_JoystickSetVirtualAxis(joystick_, left ? SDL_CONTROLLER_AXIS_LEFTY : SDL_CONTROLLER_AXIS_RIGHTY,
                                   axis(out * std::sin(a)));
    }
    // A quarter circle of a stick, 10 degrees a pass (`way` 1 clockwise,
    // -1 anticlockwise), then back to its centre.
    void quarter_circle(bool left, double from, double way) {
        for (int step = 0; step <= 9; ++step) {
            stick(left, from + way * 10 * step);
            passes(1);
        }
        stick(left, 0, 0);
    }
    void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0); }

    // Runs `n` passes as the pen does; how far the arrows moved it, also
    // added to moved_.
    static pen_passes::Moved passes(int n) {
        const pen_passes::Moved moved = pen_passes::run(n);
        moved_.x += moved.x;
        moved_.y += moved.y;
        return moved;
    }
    static void clear_hits() {
        for (const int key : {vk::kBackspace, vk::kEnter, vk::kEscape}) platform::key_hit(key);
    }

    SDL_Joystick* joystick_ = nullptr;
    static inline pen_passes::Moved moved_{0, 0};  // since the case began
};

// Clockwise as the player sees it: up, right, down, left.
TEST_F(SdlGamepad, TheLeftStickCircledClockwiseMovesThePenRight) {
    quarter_circle(true, -90, 1);
    passes(40);
    EXPECT_EQ(moved_.x, kQuarter);
    EXPECT_EQ(moved_.y, 0);
}

TEST_F(SdlGamepad, TheRightStickCircledAnticlockwiseMovesThePenDown) {
    quarter_circle(false, 180, -1);
    passes(40);
    EXPECT_EQ(moved_.x, 0);
    EXPECT_EQ(moved_.y, kQuarter);
}

TEST_F(SdlGamepad, AStickPushedHalfWayOrLessTurnsNothing) {
    for (int step = 0; step <= 36; ++step) {
        stick(true, 10 * step, 0.45);
        passes(1);
    }
    stick(true, 0, 0);
    passes(40);
    EXPECT_EQ(moved_.x, 0);
    EXPECT_EQ(moved_.y, 0);
}

TEST_F(SdlGamepad, TheDPadIsTheArrowsHeld) {
    button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    passes(10);
    button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    passes(10);
    EXPECT_EQ(moved_.x, 10);
    EXPECT_EQ(moved_.y, -10);
}

// A connected controller is looked at before each pass's first query,
// not only at the window system's upkeep every 100 ms.
TEST_F(SdlGamepad, ItsNewsIsSeenByTheNextQuery) {
    for (int i = 0; i < 5; ++i) {
        button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
        EXPECT_EQ(platform::key_down(vk::kDown), 1) << "press " << i;
        passes(1);
        button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
        EXPECT_EQ(platform::key_down(vk::kDown), 0) << "release " << i;
        passes(1);
    }
}

TEST_F(SdlGamepad, YStartAndBackAreBackspaceEnterAndEscape) {
    struct {
        SDL_GameControllerButton button;
        int key;
    } const cases[] = {{SDL_CONTROLLER_BUTTON_Y, vk::kBackspace},
                       {SDL_CONTROLLER_BUTTON_START, vk::kEnter},
                       {SDL_CONTROLLER_BUTTON_BACK, vk::kEscape}};
    for (const auto& c : cases) {
        button(c.button, true);
        passes(3);
        EXPECT_EQ(platform::key_hit(c.key), 1) << "key " << c.key;
        EXPECT_EQ(platform::key_down(c.key), 1) << "held, key " << c.key;
        button(c.button, false);
        passes(3);
        EXPECT_EQ(platform::key_hit(c.key), 0) << "a hit counts once, key " << c.key;
        EXPECT_EQ(platform::key_down(c.key), 0) << "released, key " << c.key;
    }
}

TEST_F(SdlGamepad, UnpluggedMidTurnItsOwedPixelsAreDropped) {
    // Three whole circles, a quarter a pass: a second's worth owed.
    for (int step = 0; step <= 12; ++step) {
        stick(true, 90 * step);
        passes(1);
    }
    detach(joystick_);
    passes(1);  // the removal told
    const pen_passes::Moved after = passes(80);
    EXPECT_EQ(after.x, 0) << "it went on drawing after it was unplugged";
    EXPECT_GE(moved_.x, 10) << "the circles drew nothing";
}

TEST_F(SdlGamepad, UnpluggedWithTheDPadHeldReleasesIt) {
    button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    passes(3);
    detach(joystick_);
    passes(1);
    const pen_passes::Moved moved = passes(10);
    EXPECT_EQ(moved.x, 0);
}

TEST_F(SdlGamepad, ASecondControllerDrawsToo) {
    SDL_Joystick* other = attach();
    ASSERT_NE(other, nullptr) << SDL_GetError();
    passes(3);
    SDL_JoystickSetVirtualButton(other, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
    passes(1);
    const pen_passes::Moved held = passes(5);
    detach(other);
    moved_ = {0, 0};
    quarter_circle(false, 90, 1);
    passes(40);
    EXPECT_EQ(held.y, 5);
    EXPECT_EQ(moved_.y, -kQuarter);
}

// Samples of the controller's accelerometer, as SDL's sensor events, at
// their times: gravity along z and a hand's swings back and forth along x.
TEST_F(SdlGamepad, ShakingItShakesTheToy) {
    clear_hits();
    const Uint32 start = SDL_GetTicks() - 1000;
    for (int i = 0; i < 60; ++i) {
        SDL_Event e{};
        e.csensor.type = SDL_CONTROLLERSENSORUPDATE;
        e.csensor.timestamp = start + Uint32(i * 10);
        e.csensor.which = SDL_JoystickInstanceID(joystick_);
        e.csensor.sensor = SDL_SENSOR_ACCEL;
        e.csensor.data[0] = (i >= 10 && i < 50) ? ((i / 10) % 2 == 0 ? 25.0f : -25.0f) : 0.0f;
        e.csensor.data[2] = 9.8f;
        ASSERT_EQ(SDL_PeepEvents(&e, 1, SDL_ADDEVENT, 0, 0), 1) << SDL_GetError();
    }
    passes(1);
    EXPECT_EQ(platform::key_hit(vk::kBackspace), 1);
}

// While our notice box is up, A closes it as its OK button does; a stick
// turned and Y pressed meanwhile are the box's (also those made before the
// box shows: the platform counts it up from the call). A guard ends a box
// that stays up long after A, through the quit signal it closes on.
TEST_F(SdlGamepad, AClosesTheNoticeBoxAndNothingElseCountsInIt) {
    std::atomic<bool> closed{false};
    std::thread hand([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int step = 0; step <= 9; ++step) {
            stick(true, -90 + 10 * step);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        button(SDL_CONTROLLER_BUTTON_Y, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        button(SDL_CONTROLLER_BUTTON_A, true);
        for (int i = 0; i < 600 && !closed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!closed) kill(getpid(), SIGTERM);
    });
    platform::notice("A closes this box.");
    closed = true;
    hand.join();
    EXPECT_FALSE(platform::close_requested()) << "A did not close the box: the guard had to end it";
    button(SDL_CONTROLLER_BUTTON_A, false);
    button(SDL_CONTROLLER_BUTTON_Y, false);
    stick(true, 0, 0);
    const pen_passes::Moved moved = passes(40);
    EXPECT_EQ(moved.x, 0) << "a stick turned in the box drew";
    EXPECT_EQ(platform::key_hit(vk::kBackspace), 0) << "Y in the box shook";
}

// A controller on an event node, made before SDL starts.
class SdlGamepadNode : public testing::Test {
protected:
    static void SetUpTestSuite() {
        char folder[] = "/tmp/twindial-pad-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        node_ = folder_ + "/event-pad";
        ASSERT_EQ(mkfifo(node_.c_str(), 0600), 0);
        // Held open for writing, so that SDL's opening it does not wait.
        writer_ = open(node_.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(writer_, 0);
        setenv("SDL_JOYSTICK_DEVICE", node_.c_str(), 1);
        platform::start();
        platform::set_app_title("Twin-Dial");
        platform::open_window(60);
        platform::present();  // the first pass's: the window goes on the screen
        pen_passes::run(10);
    }
    static void TearDownTestSuite() {
        platform::exit_steps();
        unsetenv("SDL_JOYSTICK_DEVICE");
        close(writer_);
        unlink(node_.c_str());
        rmdir(folder_.c_str());
    }

    // The node says that the D-pad is held that way, as the kernel does.
    static void dpad(int x) {
        input_event e[2] = {};
        e[0].type = EV_ABS, e[0].code = ABS_HAT0X, e[0].value = x;
        e[1].type = EV_SYN, e[1].code = SYN_REPORT;
        ASSERT_EQ(write(writer_, e, sizeof e), ssize_t(sizeof e));
    }

    static inline std::string folder_, node_;
    static inline int writer_ = -1;
};

TEST_F(SdlGamepadNode, WhatItSaysIsSeenByTheNextQuery) {
    for (int i = 0; i < 5; ++i) {
        dpad(1);
        EXPECT_EQ(platform::key_down(vk::kRight), 1) << "press " << i;
        pen_passes::run(1);
        dpad(0);
        EXPECT_EQ(platform::key_down(vk::kRight), 0) << "release " << i;
        pen_passes::run(1);
    }
}

}  // namespace
