// The knobs turned by touch, pen and scrolling, through the real start-up
// and main loop on the headless backend: the gestures are sent up as a
// backend sends them, in client pixels, and the pen's position is read
// after every pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/pen/pen.hpp"
#include "app/twindial.hpp"
#include "platform/headless/headless.hpp"
#include "platform/keyboard.hpp"
#include "platform/knobs.hpp"
#include "tests/unit/knob_turns.hpp"
#include "tests/unit/pen_trip.hpp"
#include "toy/toy.hpp"

namespace {

namespace headless = platform::headless;
using headless::Event;
namespace vk = platform::vk;

constexpr int kFinger = 1, kOtherFinger = 2;
constexpr double kDegree = std::numbers::pi / 180;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Timed {
    int pass;
    Event event;
};
using Script = std::vector<Timed>;

// Where a finger is: `degrees` clockwise from a knob's right (on the
// Screen), `radius` Screen pixels from its centre, in client pixels at
// `scale` client pixels a Screen pixel (Screen pixel i's centre is at i,
// client pixel d spans d to d + 1).
struct Place {
    toy::Knob knob;
    double radius = 30;
    double scale = 1;
    std::pair<double, double> at(double degrees) const {
        return {(knob.cx + radius * std::cos(degrees * kDegree) + 0.5) * scale,
                (knob.cy + radius * std::sin(degrees * kDegree) + 0.5) * scale};
    }
};

Script press(const Place& p, double degrees, int pass, int finger = kFinger) {
    const auto [x, y] = p.at(degrees);
    return {{pass, Event::pointer_down(finger, x, y)}};
}

// Moves from `from` to `to` degrees in steps of at most 10 degrees.
Script sweep(const Place& p, double from, double to, int pass, int finger = kFinger) {
    Script s;
    const int steps = int(std::ceil(std::abs(to - from) / 10));
    for (int i = 1; i <= steps; ++i) {
        const auto [x, y] = p.at(from + (to - from) * i / steps);
        s.push_back({pass, Event::pointer_move(finger, x, y)});
    }
    return s;
}

Script lift(int pass, int finger = kFinger) { return {{pass, Event::pointer_up(finger)}}; }

Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Down, round and up again, all in one pass.
Script turn(const Place& p, double from, double to, int pass, int finger = kFinger) {
    return press(p, from, pass, finger) + sweep(p, from, to, pass, finger) + lift(pass, finger);
}

struct Case {
    std::string name;
    Script script;
    int dx, dy;  // where the pen ends, from where it started
    double scale = 1;
    int passes = 80;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Knobs : public testing::TestWithParam<Case> {};

// Every case: the pen ends where it must, having moved at most one pixel a
// pass on each axis.
TEST_P(Knobs, MoveThePenAPixelAPass) {
    const Case& c = GetParam();
    headless::reset();
    headless::set_present_limit(c.passes + 10);
    if (c.scale != 1) headless::set_desktop(c.scale, {1 << 20, 1 << 20});
    for (const Timed& t : c.script) headless::in_pass(t.pass, t.event);
    headless::in_pass(c.passes, Event::close());
    const pen_trip::Trip trip = pen_trip::run_program();
    EXPECT_EQ(trip.dx, c.dx);
    EXPECT_EQ(trip.dy, c.dy);
    EXPECT_LE(trip.most, 1) << "pixels in one pass on one axis";
}

const Place kLeft{toy::kLeftKnob}, kRight{toy::kRightKnob};
using knob_turns::kMostOwed;
using knob_turns::kNotch;
using knob_turns::kQuarter;
using knob_turns::kWhole;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Platform, Knobs,
    testing::Values(
        Case{"LeftKnobQuarterTurnClockwiseMovesRight", turn(kLeft, -90, 0, 2), kQuarter, 0},
        Case{"LeftKnobQuarterTurnAnticlockwiseMovesLeft", turn(kLeft, 0, -90, 2), -kQuarter, 0},
        Case{"RightKnobQuarterTurnClockwiseMovesUp", turn(kRight, 90, 180, 2), 0, -kQuarter},
        Case{"RightKnobQuarterTurnAnticlockwiseMovesDown", turn(kRight, 180, 90, 2), 0, kQuarter},
        Case{"LeftKnobWholeTurnInTwoHalvesMovesAWholeTurn",
             press(kLeft, -90, 2) + sweep(kLeft, -90, 90, 2) + sweep(kLeft, 90, 270, 60) + lift(60), kWhole, 0, 1, 120},
        Case{"TwoFingersTurnBothKnobsAtOnceForADiagonal",
             press(kLeft, -90, 2) + press(kRight, 90, 2, kOtherFinger) + sweep(kLeft, -90, 0, 2) +
                 sweep(kRight, 90, 180, 2, kOtherFinger), kQuarter, -kQuarter},
        Case{"AFastTurnIsDrawnOverTheNextPassesCapped", turn(kLeft, 0, 3 * 360, 2), kMostOwed, 0},
        Case{"AKnobAgainstAHeldArrowCancelsIt",
             Script{{1, Event::down(vk::kLeft)}, {30, Event::up(vk::kLeft)}} + turn(kLeft, -90, 0, 5),
             -29 + kQuarter, 0},
        Case{"LeavingTheWindowDropsWhatIsOwed",
             turn(kLeft, -90, 0, 2) + Script{{10, Event::focus_lost()}, {11, Event::focus_gained()}}, 8, 0},
        Case{"LeavingTheWindowDropsTheGrab",
             press(kLeft, -90, 2) + Script{{10, Event::focus_lost()}, {11, Event::focus_gained()}} +
                 sweep(kLeft, -90, 0, 12), 0, 0},
        Case{"OurOwnBoxDropsNothing",
             turn(kLeft, -90, 0, 2) + Script{{10, Event::box_focus_lost()}, {10, Event::box_focus_gained()}},
             kQuarter, 0},
        Case{"ATouchOffTheKnobsDoesNothing",
             turn({{400, 300, 0, 0}, 100}, 0, 180, 2) + turn({{300, 560, 0, 0}, 20}, 0, 180, 3), 0, 0},
        Case{"AGrabThatStraysOffItsKnobKeepsTurningIt",
             press(kLeft, -90, 2) + sweep({toy::kLeftKnob, 200}, -90, 0, 2), kQuarter, 0},
        Case{"ASecondFingerOnAGrabbedKnobTurnsNothing",
             press(kLeft, -90, 2) + turn(kLeft, -90, 0, 2, kOtherFinger), 0, 0},
        // A window system's place that is no number grabs nothing, and a
        // move to one leaves the grab turning.
        Case{"ATouchAtNoPlaceGrabsNothing",
             Script{{2, Event::pointer_down(kOtherFinger, kNaN, kNaN)}} + turn(kLeft, -90, 0, 2), kQuarter, 0},
        Case{"AMoveToNoPlaceKeepsTheGrab",
             press(kLeft, -90, 2) + Script{{2, Event::pointer_move(kFinger, kNaN, 1e300)}} + sweep(kLeft, -90, 0, 2),
             kQuarter, 0},
        Case{"WheelNotchesUpMoveThePenUp",
             Script{{2, Event::scroll(0, -1)}, {2, Event::scroll(0, -1)}, {3, Event::scroll(0, -1)}}, 0, -3 * kNotch},
        Case{"WheelNotchesRightMoveThePenRight",
             Script{{2, Event::scroll(1, 0)}, {2, Event::scroll(1, 0)}}, 2 * kNotch, 0},
        Case{"TouchpadFineDeltasAddUpToNotches", Script(12, {2, Event::scroll(0, 0.25)}), 0, 3 * kNotch},
        Case{"ShiftWithTheWheelScrollsSideways",
             Script{{1, Event::down(vk::kLeftShift)}, {2, Event::scroll(0, 2)}, {3, Event::up(vk::kLeftShift)},
                    {4, Event::scroll(0, 1)}}, 2 * kNotch, kNotch},
        Case{"At150PercentAFingerLandsOnTheSameKnob", turn({toy::kLeftKnob, 30, 1.5}, -90, 0, 2), kQuarter, 0, 1.5},
        Case{"At200PercentAFingerLandsOnTheSameKnob", turn({toy::kRightKnob, 30, 2}, 90, 180, 2), 0, -kQuarter, 2}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });
// clang-format on

// The desktop's scale changes while the client area stays as it was (no
// room for a larger one): a fingertip takes the new scale's size. At 300%
// it reaches a knob 65 Screen pixels from its centre, at 100% not.
TEST(KnobScale, FollowsTheDesktopWhereTheClientAreaStays) {
    headless::reset();
    headless::set_desktop(1, {toy::kWidth, toy::kHeight});
    headless::set_present_limit(100);
    headless::on_present([](int index, const platform::PixelView&) {
        if (index == 1) headless::set_desktop(3, {toy::kWidth, toy::kHeight});
    });
    for (const Timed& t : turn({toy::kLeftKnob, 65}, -90, 0, 5)) headless::in_pass(t.pass, t.event);
    headless::in_pass(40, Event::close());
    testing::internal::CaptureStderr();
    EXPECT_EQ(app::twindial_main(), 0);
    testing::internal::GetCapturedStderr();
    headless::on_present(nullptr);
    EXPECT_EQ(headless::client_sizes().back(), (platform::Size{toy::kWidth, toy::kHeight}));
    EXPECT_EQ(app::Pen->X - toy::kPenStart.x, kQuarter);
}

// A knob that owes a pixel answers for the whole pass as a held arrow does,
// however often it is asked, and takes the pixel once.
TEST(KnobSteps, AnswerLikeAHeldArrowForTheWholePass) {
    platform::Knobs knobs;
    knobs.scroll(1, 0);  // a notch right: 4 pixels owed
    EXPECT_FALSE(knobs.step(vk::kLeft));
    EXPECT_TRUE(knobs.step(vk::kRight));
    EXPECT_TRUE(knobs.step(vk::kRight));
    EXPECT_FALSE(knobs.step(vk::kLeft));
    EXPECT_EQ(knobs.owed_x(), kNotch - 1);
    knobs.end_pass();
    EXPECT_TRUE(knobs.step(vk::kRight));
    EXPECT_EQ(knobs.owed_x(), kNotch - 2);
    EXPECT_FALSE(knobs.step(vk::kUp) || knobs.step(vk::kDown)) << "the other axis owes nothing";
}

}  // namespace
