// Shaking the device wipes the toy as a Backspace hit does, and nothing
// else a hand does with it: through the real start-up and main loop on the
// headless backend, the motion sensor's samples sent up as a backend sends
// them, 60 a second (one a pass), and the rattles counted.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "app/twindial.hpp"
#include "platform/headless/headless.hpp"
#include "platform/keyboard.hpp"
#include "platform/shake_gesture.hpp"

namespace {

namespace headless = platform::headless;
using headless::Event;
namespace vk = platform::vk;

constexpr double kG = 9.81;
constexpr double kRate = 60;  // samples a second, one a pass
constexpr double kPi = std::numbers::pi;

struct Acceleration {
    double x = 0, y = kG, z = 0;  // held upright, still
};
using Motion = std::function<Acceleration(double seconds)>;

// A part of a script: from `start` for `seconds`, the device moves so.
struct Part {
    double start, seconds;
    Motion motion;
};

Acceleration still(double) { return {}; }

// Swung along its x axis `hz` times a second, up to `peak` m/s^2 each way.
Motion swung(double hz, double peak) {
    return [=](double t) { return Acceleration{peak * std::sin(2 * kPi * hz * t), kG, 0}; };
}

// The same motion, `by` seconds on.
Motion later(Motion motion, double by) {
    return [=](double t) { return motion(t + by); };
}

// Turned about its x axis from upright towards lying on its back, `degrees`
// in `seconds` at an even pace, then back as slowly (or left there).
Motion tilted(double degrees, double seconds, bool back = true) {
    return [=](double t) {
        const double done = t < seconds ? t / seconds : back ? std::max(0.0, 2 - t / seconds) : 1;
        const double angle = degrees * kPi / 180 * done;
        return Acceleration{0, kG * std::cos(angle), kG * std::sin(angle)};
    };
}

// Lying on its back, swung along its x axis as swung() does.
Motion swung_lying(double hz, double peak) {
    return [=](double t) { return Acceleration{peak * std::sin(2 * kPi * hz * t), 0, kG}; };
}

// One sharp knock on its face (a bump, or put down on a table): `peaks`
// m/s^2 in the samples after it, ringing back and forth.
Motion knocked(std::vector<double> peaks) {
    return [=](double t) {
        const auto sample = std::size_t(std::lround(t * kRate));
        return Acceleration{0, kG, sample < peaks.size() ? peaks[sample] : 0};
    };
}

// Carried while walking, two steps a second: up and down by 5 m/s^2, to and
// fro by 2, swaying sideways by 1.
Acceleration walking(double t) {
    return {std::sin(2 * kPi * t), kG + 5 * std::sin(4 * kPi * t), 2 * std::cos(4 * kPi * t)};
}

struct Case {
    std::string name;
    std::vector<Part> parts;
    int shakes;                                 // rattles heard
    std::vector<std::pair<int, Event>> also{};  // (pass, event)
    bool during_notice = false;                 // the samples arrive while our box is up
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Shakes : public testing::TestWithParam<Case> {};

TEST_P(Shakes, WipeOncePerShake) {
    const Case& c = GetParam();
    headless::reset();
    int passes = 2;
    for (const Part& part : c.parts) {
        const int first = int(std::lround(part.start * kRate)), count = int(std::lround(part.seconds * kRate));
        for (int i = 0; i < count; ++i) {
            const Acceleration a = part.motion(i / kRate);
            const Event e = Event::motion(1.0 + (first + i) / kRate, a.x, a.y, a.z);
            if (c.during_notice)
                headless::during_next_notice(e);
            else
                headless::in_pass(first + i + 2, e);
        }
        passes = std::max(passes, first + count + 2);
    }
    for (const auto& [pass, event] : c.also) headless::in_pass(pass, event);
    headless::in_pass(passes + 5, Event::close());
    headless::set_present_limit(passes + 20);
    testing::internal::CaptureStderr();  // a snapshot without its folder says so
    EXPECT_EQ(app::twindial_main(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(headless::sound_plays().size(), std::size_t(c.shakes));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Platform, Shakes,
    testing::Values(
        Case{"AFirmShakeWipesOnce", {{0, 0.5, still}, {0.5, 1, swung(5, 20)}, {1.5, 1, still}}, 1},
        Case{"ShakingOnForSecondsIsOneShake", {{0, 0.5, still}, {0.5, 3, swung(4, 25)}, {3.5, 1, still}}, 1},
        Case{"TwoShakesWithARestBetweenWipeTwice",
             {{0, 0.5, still}, {0.5, 1, swung(5, 20)}, {1.5, 1, still}, {2.5, 1, swung(5, 20)}, {3.5, 1, still}}, 2},
        Case{"ATiltedDeviceShakenWipesOnce",
             {{0, 0.5, still}, {0.5, 2, tilted(90, 1, false)}, {2.5, 1, swung_lying(5, 20)}, {3.5, 0.5, still}}, 1},
        Case{"AGentleShakeIsNone", {{0, 0.5, still}, {0.5, 2, swung(5, 9)}}, 0},
        Case{"SwingsSpreadOverMoreThanASecondAreNone", {{0, 0.5, still}, {0.5, 3, swung(1, 25)}}, 0},
        Case{"ASlowTiltIsNone", {{0, 0.5, still}, {0.5, 2, tilted(90, 1)}, {2.5, 0.5, still}}, 0},
        Case{"AQuarterTurnInHalfASecondIsNone", {{0, 0.5, still}, {0.5, 1, tilted(90, 0.5)}, {1.5, 0.5, still}}, 0},
        Case{"ASingleBumpIsNone", {{0, 0.5, still}, {0.5, 1, knocked({30, -15})}}, 0},
        Case{"PuttingItDownIsNone", {{0, 0.5, still}, {0.5, 1, knocked({30, -25, 20, -16, 10, -5})}}, 0},
        Case{"WalkingIsNone", {{0, 5, walking}}, 0},
        Case{"LeavingMidShakeForgetsItsSwings",
             {{0, 0.5, still}, {0.5, 0.25, swung(5, 20)}, {0.75, 0.15, later(swung(5, 20), 0.25)}}, 0,
             {{int(0.75 * kRate) + 2, Event::focus_lost()}, {int(0.75 * kRate) + 2, Event::focus_gained()}}},
        Case{"AShakeWhileOurBoxIsUpIsTheBoxs", {{0, 0.5, still}, {0.5, 1, swung(5, 20)}}, 0,
             {{2, Event::down(vk::kEnter)}}, true}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });
// clang-format on

// The rule on its own: the samples' times, not their count, make a shake.
// Four swings back and forth, ten samples a second: 0.3 s apart they are a
// shake, 0.35 s apart (more than a second from the first to the last) not.
TEST(ShakeGesture, CountsTimeNotSamples) {
    for (const auto& [apart, shakes] : {std::pair{0.3, 1}, std::pair{0.35, 0}}) {
        platform::ShakeGesture gesture;
        gesture.add(0, 0, kG, 0);
        int seen = 0;
        for (int n = 0; n < 4; ++n) {
            seen += gesture.add(apart * n + 0.1, n % 2 == 0 ? 30 : -30, kG, 0);
            gesture.add(apart * n + 0.2, 0, kG, 0);
        }
        EXPECT_EQ(seen, shakes) << "swings " << apart << " s apart";
    }
}

}  // namespace
