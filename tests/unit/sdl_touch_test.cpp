// The SDL backend's translation of touch, on a real X display: finger
// events put into SDL's own queue, as its touch-screen driver puts them,
// reach the knobs as touches; the mouse's buttons and moves turn nothing.
// It needs a display: tests/e2e/sdl_unit_e2e.py runs it in an X session
// and on a headless sway of its own.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/keyboard.hpp"
#include "platform/platform.hpp"
#include "tests/unit/knob_turns.hpp"
#include "tests/unit/pen_passes.hpp"
#include "toy/toy.hpp"

namespace {

class SdlTouch : public testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::start();
        platform::open_window(60);
        platform::present();  // the first pass's: the window goes on the screen
    }
    static void TearDownTestSuite() { platform::exit_steps(); }
    void SetUp() override { passes(100); }  // whatever an earlier case left owed is drawn

    // The place of a point `degrees` clockwise from a knob's right, 30
    // Screen pixels from its centre, in fractions of the 800x600 window.
    static SDL_FPoint on(const toy::Knob& knob, double degrees) {
        const double a = degrees * std::numbers::pi / 180;
        return {float((knob.cx + 30 * std::cos(a) + 0.5) / toy::kWidth),
                float((knob.cy + 30 * std::sin(a) + 0.5) / toy::kHeight)};
    }

    static void finger(Uint32 type, SDL_FingerID id, SDL_FPoint at) {
        SDL_Event e{};
        e.tfinger.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = at.x;
        e.tfinger.y = at.y;
        e.tfinger.pressure = 1;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }

    // A quarter turn clockwise of a knob by finger `id`, from `from` degrees.
    static void quarter_turn(SDL_FingerID id, const toy::Knob& knob, double from) {
        finger(SDL_FINGERDOWN, id, on(knob, from));
        for (int step = 1; step <= 9; ++step) finger(SDL_FINGERMOTION, id, on(knob, from + 10 * step));
        finger(SDL_FINGERUP, id, on(knob, from + 90));
    }

    // Runs `n` passes as the pen does; how far the arrows moved it.
    static pen_passes::Moved passes(int n) { return pen_passes::run(n); }
};

using knob_turns::kQuarter;

TEST_F(SdlTouch, AFingerTurningTheLeftKnobClockwiseMovesThePenRight) {
    quarter_turn(1, toy::kLeftKnob, -90);
    const pen_passes::Moved moved = passes(40);
    EXPECT_EQ(moved.x, kQuarter);
    EXPECT_EQ(moved.y, 0);
}

TEST_F(SdlTouch, TwoFingersTurnBothKnobsAtOnce) {
    finger(SDL_FINGERDOWN, 1, on(toy::kLeftKnob, -90));
    finger(SDL_FINGERDOWN, 2, on(toy::kRightKnob, 90));
    for (int step = 1; step <= 9; ++step) {
        finger(SDL_FINGERMOTION, 1, on(toy::kLeftKnob, -90 + 10 * step));
        finger(SDL_FINGERMOTION, 2, on(toy::kRightKnob, 90 + 10 * step));
    }
    finger(SDL_FINGERUP, 1, on(toy::kLeftKnob, 0));
    finger(SDL_FINGERUP, 2, on(toy::kRightKnob, 180));
    const pen_passes::Moved moved = passes(40);
    EXPECT_EQ(moved.x, kQuarter);
    EXPECT_EQ(moved.y, -kQuarter) << "clockwise on the right knob is up";
}

TEST_F(SdlTouch, TheMouseDraggedRoundAKnobTurnsNothing) {
    const auto mouse = [](Uint32 type, SDL_FPoint at) {
        SDL_Event e{};
        if (type == SDL_MOUSEMOTION) {
            e.motion = {type, 0, 0, 0, SDL_BUTTON_LMASK, int(at.x * toy::kWidth), int(at.y * toy::kHeight), 0, 0};
        } else {
            e.button.type = type;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = int(at.x * toy::kWidth);
            e.button.y = int(at.y * toy::kHeight);
        }
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    };
    mouse(SDL_MOUSEBUTTONDOWN, on(toy::kLeftKnob, -90));
    for (int step = 1; step <= 9; ++step) mouse(SDL_MOUSEMOTION, on(toy::kLeftKnob, -90 + 10 * step));
    mouse(SDL_MOUSEBUTTONUP, on(toy::kLeftKnob, 0));
    const pen_passes::Moved moved = passes(40);
    EXPECT_EQ(moved.x, 0);
    EXPECT_EQ(moved.y, 0);
}

}  // namespace
