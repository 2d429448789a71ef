// Game controllers, through the real start-up and main loop on the headless
// backend: sticks, buttons and removals sent up as a backend sends them,
// the pen's position read after every pass, the shakes heard and the
// notice boxes shown.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "app/pen/pen.hpp"
#include "app/twindial.hpp"
#include "platform/headless/headless.hpp"
#include "tests/unit/knob_turns.hpp"
#include "tests/unit/pen_trip.hpp"
#include "toy/toy.hpp"

namespace {

namespace headless = platform::headless;
using headless::Event;
using platform::pad::Button;
using platform::pad::Stick;

constexpr int kPad = 3, kOtherPad = 7;  // the backend's numbers for them

struct Timed {
    int pass;  // 0: while the next notice box is up
    Event event;
};
using Script = std::vector<Timed>;

Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A stick at `degrees` clockwise from right as the player sees it (up is
// -90), `out` from its centre (1 is all the way).
Event at(int pad, Stick stick, double degrees, double out = 1) {
    const double a = degrees * std::numbers::pi / 180;
    return Event::pad_stick(pad, stick, out * std::cos(a), out * std::sin(a));
}

// A stick pushed out at `from` degrees, moved round to `to` in steps of 10
// degrees and let go back to its centre, all in one pass.
Script circle(int pad, Stick stick, double from, double to, int pass, double out = 1) {
    Script s;
    const int steps = int(std::ceil(std::abs(to - from) / 10));
    for (int i = 0; i <= steps; ++i) s.push_back({pass, at(pad, stick, from + (to - from) * i / steps, out)});
    s.push_back({pass, Event::pad_stick(pad, stick, 0, 0)});
    return s;
}

Script press(Button button, int pass, int pad = kPad) { return {{pass, Event::pad_button(pad, button, true)}}; }
Script release(Button button, int pass, int pad = kPad) { return {{pass, Event::pad_button(pad, button, false)}}; }
Script removed(int pass, int pad = kPad) { return {{pass, Event::pad_removed(pad)}}; }
Script focus_lost(int pass) { return {{pass, Event::focus_lost()}}; }
Script focus_gained(int pass) { return {{pass, Event::focus_gained()}}; }

struct Case {
    std::string name;
    Script script;
    int dx = 0, dy = 0;      // where the pen ends, from where it started
    int shakes = 0;          // rattles heard
    int notices = 0;         // boxes shown
    bool dismissed = false;  // the first box closed by a controller
    int passes = 80;
    headless::BoxActivation box = headless::BoxActivation::DuringBox;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Pads : public testing::TestWithParam<Case> {};

// Every case: the pen ends where it must, having moved at most one pixel a
// pass on each axis.
TEST_P(Pads, DrawShakeAndSave) {
    const Case& c = GetParam();
    headless::reset();
    headless::set_present_limit(c.passes + 10);
    headless::set_box_activation(c.box);
    for (const Timed& t : c.script) {
        if (t.pass == 0) {
            headless::during_next_notice(t.event);
        } else {
            headless::in_pass(t.pass, t.event);
        }
    }
    headless::in_pass(c.passes, Event::close());
    const pen_trip::Trip trip = pen_trip::run_program();
    EXPECT_EQ(trip.dx, c.dx);
    EXPECT_EQ(trip.dy, c.dy);
    EXPECT_LE(trip.most, 1) << "pixels in one pass on one axis";
    EXPECT_EQ(headless::sound_plays().size(), std::size_t(c.shakes));
    ASSERT_EQ(headless::notices().size(), std::size_t(c.notices));
    if (c.notices > 0) {
        EXPECT_EQ(headless::notices()[0].dismissed, c.dismissed);
    }
}

using knob_turns::kMostOwed;
using knob_turns::kQuarter;
using knob_turns::kWhole;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The radius of a stick's direction wobbling around the grab's threshold:
// each step of a quarter circle alternately just inside and just outside.
Script wobbling_quarter(int pass) {
    Script s;
    for (int i = 0; i <= 9; ++i) s.push_back({pass, at(kPad, Stick::Left, -90 + 10 * i, i % 2 == 0 ? 0.55 : 0.45)});
    return s;
}

// Two controllers' left sticks circling clockwise at once, half a circle
// apart, their moves told in turn.
Script two_pads_interleaved(int pass) {
    Script s;
    for (int i = 0; i <= 9; ++i) {
        s.push_back({pass, at(kPad, Stick::Left, -90 + 10 * i)});
        s.push_back({pass, at(kOtherPad, Stick::Left, 90 + 10 * i)});
    }
    return s;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Platform, Pads,
    testing::Values(
        // The sticks are the knobs: a quarter circle is a quarter turn.
        Case{"LeftStickQuarterCircleClockwiseMovesRight", circle(kPad, Stick::Left, -90, 0, 2), kQuarter, 0},
        Case{"LeftStickQuarterCircleAnticlockwiseMovesLeft", circle(kPad, Stick::Left, 0, -90, 2), -kQuarter, 0},
        Case{"LeftStickWholeCircleInTwoHalvesMovesAWholeTurn",
             circle(kPad, Stick::Left, -90, 90, 2) + circle(kPad, Stick::Left, 90, 270, 60),
             kWhole, 0, 0, 0, false, 120},
        Case{"RightStickQuarterCircleClockwiseMovesUp", circle(kPad, Stick::Right, 90, 180, 2), 0, -kQuarter},
        Case{"RightStickQuarterCircleAnticlockwiseMovesDown", circle(kPad, Stick::Right, 180, 90, 2), 0, kQuarter},
        Case{"AQuarterCircleAcrossLeftIsAQuarterToo", circle(kPad, Stick::Left, 135, 225, 2), kQuarter, 0},
        Case{"BothSticksAtOnceDrawADiagonal",
             circle(kPad, Stick::Left, -90, 0, 2) + circle(kPad, Stick::Right, 90, 180, 2), kQuarter, -kQuarter},
        Case{"AFastSpinIsDrawnOverTheNextPassesCapped", circle(kPad, Stick::Left, 0, 5 * 360, 2), kMostOwed, 0},
        Case{"AStickAtRestTurnsNothing",
             Script{{2, Event::pad_stick(kPad, Stick::Left, 0, 0)}, {3, Event::pad_stick(kPad, Stick::Right, 0, 0)}}},
        Case{"DriftInTheDeadZoneTurnsNothing",
             circle(kPad, Stick::Left, 0, 3 * 360, 2, 0.3) + circle(kPad, Stick::Right, 0, -360, 3, 0.45)},
        Case{"AStickWobblingAtTheThresholdKeepsItsGrab", wobbling_quarter(2), kQuarter, 0},
        Case{"AStickHeldOutWithoutMovingTurnsNothing",
             Script{{2, at(kPad, Stick::Left, 0)}, {3, at(kPad, Stick::Left, 0)}, {4, at(kPad, Stick::Left, 0.5)}}},
        Case{"AStickThatFlicksThroughItsCentreTurnsNothing",
             Script{{2, at(kPad, Stick::Left, -90)}, {2, at(kPad, Stick::Left, -90, 0.1)},
                    {2, at(kPad, Stick::Left, 0)}}},
        Case{"ANotANumberPositionTurnsNothing",
             Script{{2, at(kPad, Stick::Left, -90)}, {2, Event::pad_stick(kPad, Stick::Left, kNaN, 1)}} +
                 circle(kPad, Stick::Left, -90, 0, 2), kQuarter, 0},
        Case{"TwoControllersDrawAtOnce", two_pads_interleaved(2), 2 * kQuarter, 0},
        Case{"TwoControllersOnBothKnobs",
             circle(kPad, Stick::Left, -90, 0, 2) + circle(kOtherPad, Stick::Right, 90, 180, 2), kQuarter, -kQuarter},
        // The D-pad is the arrows, held.
        Case{"TheDPadIsTheArrowsHeld", press(Button::Right, 2) + release(Button::Right, 12), 10, 0},
        Case{"TwoDPadArrowsDrawADiagonal",
             press(Button::Left, 2) + press(Button::Up, 2) + release(Button::Left, 7) + release(Button::Up, 7), -5, -5},
        Case{"AStickAgainstAHeldDPadArrowCancelsIt",
             press(Button::Left, 2) + circle(kPad, Stick::Left, -90, 0, 2) + release(Button::Left, 12), kQuarter - 10, 0},
        // The buttons are their keys, a hit once however long it is held.
        Case{"NorthShakesOnce", press(Button::North, 2) + press(Button::North, 3) + release(Button::North, 9), 0, 0, 1},
        Case{"StartSaves", press(Button::Start, 2) + release(Button::Start, 3), 0, 0, 0, 1},
        Case{"BackShowsTheNoticeAndEnds", press(Button::Back, 2), 0, 0, 0, 1},
        Case{"SouthOutsideABoxDoesNothing", press(Button::South, 2) + release(Button::South, 3)},
        // Leaving the window, and the window left.
        Case{"LeavingTheWindowReleasesAHeldButton",
             press(Button::Right, 2) + focus_lost(6) + focus_gained(7) + release(Button::Right, 20), 4, 0},
        Case{"LeavingTheWindowDropsWhatTheSticksOwe",
             circle(kPad, Stick::Left, -90, 0, 2) + focus_lost(10) + focus_gained(11), 8, 0},
        Case{"WhileAnotherProgramIsActiveAControllerDoesNothing",
             focus_lost(2) + circle(kPad, Stick::Left, -90, 0, 3) + press(Button::Right, 3) + press(Button::North, 3) +
                 focus_gained(10) + release(Button::Right, 20)},
        Case{"AStickTurnedWhileAnotherProgramIsActiveTurnsOnFromWhereItIsOnReturn",
             Script{{2, at(kPad, Stick::Left, -90)}} + focus_lost(3) + Script{{4, at(kPad, Stick::Left, 0)}} +
                 focus_gained(5) + circle(kPad, Stick::Left, 0, 90, 6), kQuarter, 0},
        // Our notice box is up: the controller's press is the box's.
        Case{"WhileOurBoxIsUpAControllerDrawsNothingAndShakesNothing",
             press(Button::Start, 2) + circle(kPad, Stick::Left, -90, 0, 0) + press(Button::Right, 0) +
                 press(Button::North, 0), 0, 0, 0, 1},
        Case{"AButtonPressedInOurBoxStaysTheBoxs",
             press(Button::Start, 2) + press(Button::Right, 0) + release(Button::Right, 10), 0, 0, 0, 1},
        Case{"SouthClosesOurBox", press(Button::Start, 2) + press(Button::South, 0), 0, 0, 0, 1, true},
        Case{"SouthHeldFromBeforeTheBoxDoesNotCloseIt",
             press(Button::South, 2) + press(Button::Start, 2) + press(Button::South, 0), 0, 0, 0, 1, false},
        // As on X11: the box's activation changes told once it has gone,
        // with the keyboard's keys held then; the D-pad's stay as they are.
        Case{"ADPadArrowHeldAcrossOurBoxToldLateStaysHeld",
             press(Button::Right, 2) + press(Button::Start, 3) + release(Button::Right, 12), 10, 0, 0, 1, false, 80,
             headless::BoxActivation::AfterBox},
        Case{"AStickTurnedInOurBoxTurnsOnFromWhereItIsAfterwards",
             Script{{2, at(kPad, Stick::Left, -90)}} + press(Button::Start, 2) +
                 Script{{0, at(kPad, Stick::Left, 90)}, {5, at(kPad, Stick::Left, 180)}}, kQuarter, 0, 0, 1},
        // A controller pulled out.
        Case{"AControllerPulledOutReleasesItsButtons", press(Button::Right, 2) + removed(5), 3, 0},
        Case{"AControllerPulledOutMidTurnDropsWhatItOwes",
             circle(kPad, Stick::Left, 0, 2 * 360, 2) + removed(10), 8, 0},
        Case{"AControllerPulledOutDropsItsShareOnly",
             circle(kPad, Stick::Left, -90, 0, 2) + circle(kOtherPad, Stick::Left, -90, 0, 2) + removed(2),
             kQuarter, 0},
        Case{"AControllerPluggedInAgainStartsAfresh",
             press(Button::Right, 2) + removed(4) + press(Button::Right, 6) + release(Button::Right, 8), 4, 0}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });
// clang-format on

// South closes the box it was pressed in, and only that one: the next box
// stays up until South is pressed anew.
TEST(PadNotices, SouthClosesOnlyTheBoxItWasPressedIn) {
    headless::reset();
    headless::set_present_limit(60);
    for (const Timed& t :
         press(Button::Start, 2) + release(Button::Start, 3) + release(Button::South, 3) + press(Button::Start, 5))
        headless::in_pass(t.pass, t.event);
    headless::during_next_notice(Event::pad_button(kPad, Button::South, true));
    headless::in_pass(20, Event::close());
    pen_trip::run_program();
    ASSERT_EQ(headless::notices().size(), 2u);
    EXPECT_TRUE(headless::notices()[0].dismissed) << "South did not close the first box";
    EXPECT_FALSE(headless::notices()[1].dismissed) << "the next box opened already closed";
}

// More controllers than are followed at once: those beyond are not read,
// and one pulled out makes room for the next.
TEST(PadSlots, OnesBeyondTheMostFollowedAreNotRead) {
    headless::reset();
    headless::set_present_limit(60);
    const int most = platform::pad::kMostPads;
    for (int pad = 0; pad < most; ++pad) headless::in_pass(2, Event::pad_button(100 + pad, Button::South, true));
    for (const Timed& t : circle(100 + most, Stick::Left, -90, 0, 3)) headless::in_pass(t.pass, t.event);
    headless::in_pass(4, Event::pad_removed(100));
    for (const Timed& t : circle(100 + most, Stick::Right, 90, 180, 5)) headless::in_pass(t.pass, t.event);
    headless::in_pass(50, Event::close());
    testing::internal::CaptureStderr();
    EXPECT_EQ(app::twindial_main(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(app::Pen->X, toy::kPenStart.x) << "the one beyond turned a knob";
    EXPECT_EQ(app::Pen->Y - toy::kPenStart.y, -kQuarter) << "the room made was not taken";
}

}  // namespace
