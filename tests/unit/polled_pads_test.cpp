// Controllers read whole, as a backend that polls them reads them (XInput's
// slots, the page's Gamepad API), through the real start-up and main loop
// on the headless backend: the platform tells what changed, and lets them
// be read once a pass.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/headless/headless.hpp"
#include "platform/polled_pads.hpp"
#include "tests/unit/pen_trip.hpp"

namespace {

namespace headless = platform::headless;
using headless::Event;
using platform::PadReading;
using platform::pad::Button;
using platform::pad::Stick;

constexpr int kPad = 2;

PadReading held(std::vector<Button> buttons) {
    PadReading r;
    r.connected = true;
    for (const Button b : buttons) r.press(b);
    return r;
}

// The left stick all the way out at `degrees` clockwise from right as the
// player sees it (up is -90).
PadReading left_stick_at(double degrees) {
    PadReading r;
    r.connected = true;
    const double a = degrees * std::numbers::pi / 180;
    r.sticks[int(Stick::Left)][0] = std::cos(a);
    r.sticks[int(Stick::Left)][1] = std::sin(a);
    return r;
}

struct Read {
    int pass;
    PadReading reading;
};

struct Case {
    std::string name;
    std::vector<Read> reads;
    int dx = 0, dy = 0;  // where the pen ends, from where it started
    int shakes = 0;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The same reading every pass from `from` to `to`, then the controller at
// rest.
std::vector<Read> every_pass(const PadReading& r, int from, int to) {
    std::vector<Read> reads;
    for (int pass = from; pass <= to; ++pass) reads.push_back({pass, r});
    reads.push_back({to + 1, held({})});
    return reads;
}

// The left stick read round a quarter circle clockwise, 10 degrees a pass,
// then at rest.
std::vector<Read> quarter_circle(int from) {
    std::vector<Read> reads;
    for (int step = 0; step <= 9; ++step) reads.push_back({from + step, left_stick_at(-90 + 10 * step)});
    reads.push_back({from + 10, held({})});
    return reads;
}

class PolledReads : public testing::TestWithParam<Case> {};

TEST_P(PolledReads, TellWhatChanged) {
    const Case& c = GetParam();
    headless::reset();
    for (const Read& r : c.reads) headless::in_pass(r.pass, Event::pad_read(kPad, r.reading));
    headless::in_pass(60, Event::close());
    const pen_trip::Trip trip = pen_trip::run_program();
    EXPECT_EQ(trip.dx, c.dx);
    EXPECT_EQ(trip.dy, c.dy);
    EXPECT_EQ(headless::sound_plays().size(), std::size_t(c.shakes));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Platform, PolledReads,
    testing::Values(
        Case{"ADPadArrowReadHeldIsHeldUntilReadReleased", every_pass(held({Button::Right}), 2, 11), 10, 0},
        Case{"TwoArrowsReadHeldTogetherDrawADiagonal", every_pass(held({Button::Left, Button::Up}), 2, 6), -5, -5},
        Case{"NorthReadHeldManyPassesShakesOnce", every_pass(held({Button::North}), 2, 9), 0, 0, 1},
        Case{"AStickReadRoundAQuarterCircleIsAQuarterTurn", quarter_circle(2), 24, 0},
        Case{"AControllerReadGoneReleasesWhatItHeld",
             {{2, held({Button::Down})}, {3, held({Button::Down})}, {6, PadReading{}}}, 0, 4},
        Case{"AControllerReadGoneAndBackHeldAgainDrawsAgain",
             {{2, held({Button::Right})}, {4, PadReading{}}, {6, held({Button::Right})}, {8, held({})}}, 4, 0}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });
// clang-format on

// What is read again unchanged is no news: the platform is told nothing,
// and a look for waiting events finds nothing.
TEST(PolledPads, OnlyAChangeIsNews) {
    headless::reset();
    platform::start();
    platform::open_window(60);
    platform::PolledPads pads;
    EXPECT_FALSE(pads.news()) << "nothing read yet";
    pads.read(kPad, held({}));
    EXPECT_TRUE(pads.news()) << "one connected";
    pads.tell();
    pads.read(kPad, held({}));
    EXPECT_FALSE(pads.news()) << "read again the same";
    pads.read(kPad, held({Button::Right}));
    EXPECT_TRUE(pads.news()) << "a button went down";
    pads.tell();
    EXPECT_EQ(platform::key_down(platform::vk::kRight), 1);
    EXPECT_FALSE(pads.news()) << "told";
    PadReading gone = held({Button::Right});
    gone.connected = false;
    pads.read(kPad, gone);
    EXPECT_TRUE(pads.news()) << "it went";
    pads.tell();
    EXPECT_EQ(platform::key_down(platform::vk::kRight), 0) << "what it held was not released";
    pads.read(kPad, PadReading{});
    EXPECT_FALSE(pads.news()) << "one gone is nothing, whatever it held";
    platform::exit_steps();
}

// A backend that polls asks before each look for waiting events and each
// pump: the controllers are read once in each pass, and at each read of our
// notice box's loop while it is up.
TEST(PolledPads, AreReadOnceAPassAndAtEachReadOfOurBox) {
    headless::reset();
    const int passes = 40;
    headless::in_pass(passes, Event::pad_button(kPad, Button::Back, true));  // the exit notice, then the end
    EXPECT_EQ(pen_trip::run_program().dx, 0);
    ASSERT_EQ(headless::notices().size(), 1u);
    EXPECT_EQ(headless::pad_reads(), passes + 2);
}

}  // namespace
