#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/keyboard.hpp"

namespace {

using platform::Keyboard;
namespace vk = platform::vk;

// One report to the keyboard. A key's place is its code where not given.
struct Step {
    enum Op { Down, Repeat, Up, Reset, Held } op;
    int code = 0;
    int place = -1;
    std::vector<int> held = {};  // Held: the places held at a return

    platform::Key key() const { return {place >= 0 ? place : code, code}; }
};

struct Case {
    std::string name;
    std::vector<Step> steps;
    int code;   // key queried afterwards
    int state;  // its key-down state
    int hits;   // its hit count
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FeedingRules : public testing::TestWithParam<Case> {};

TEST_P(FeedingRules, StateAndHits) {
    const Case& c = GetParam();
    Keyboard keys;
    for (const Step& s : c.steps) {
        switch (s.op) {
            case Step::Down: keys.press(s.key(), false); break;
            case Step::Repeat: keys.press(s.key(), true); break;
            case Step::Up: keys.release(s.key()); break;
            case Step::Reset: keys.reset(); break;
            case Step::Held: keys.held_at_return(s.held); break;
        }
    }
    EXPECT_EQ(keys.state(c.code), c.state);
    EXPECT_EQ(keys.take_hits(c.code), c.hits);
    EXPECT_EQ(keys.take_hits(c.code), 0) << "a hit query clears the count";
}

constexpr int kRight = vk::kRight;
constexpr int kEnter = vk::kEnter;
constexpr int kKeypad6 = vk::kNumpad0 + 6;
constexpr int kKeypad6Place = 77;  // one place, two codes by NumLock

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Keyboard, FeedingRules,
    testing::Values(
        Case{"PressCountsOneHit", {{Step::Down, kRight}}, kRight, 1, 1},
        Case{"HeldKeyWithRepeatsIsOneHit",
             {{Step::Down, kRight}, {Step::Repeat, kRight}, {Step::Repeat, kRight}}, kRight, 1, 1},
        Case{"SecondDownWithoutUpAddsNothing", {{Step::Down, kRight}, {Step::Down, kRight}}, kRight, 1, 1},
        Case{"PressAndReleaseBetweenQueries", {{Step::Down, kRight}, {Step::Up, kRight}}, kRight, 0, 1},
        Case{"TwoPressesTwoHits",
             {{Step::Down, kEnter}, {Step::Up, kEnter}, {Step::Down, kEnter}, {Step::Up, kEnter}}, kEnter, 0, 2},
        Case{"RepeatAloneIsNothing", {{Step::Repeat, kRight}}, kRight, 0, 0},
        Case{"ReleaseWithoutPress", {{Step::Up, kRight}}, kRight, 0, 0},
        Case{"ResetReleasesAndDropsHits", {{Step::Down, kRight}, {Step::Reset, 0}}, kRight, 0, 0},
        Case{"OtherKeysAreIndependent", {{Step::Down, kEnter}}, kRight, 0, 0},
        Case{"CodeZeroIgnored", {{Step::Down, 0}}, 0, 0, 0},
        Case{"CodeAbove255Ignored", {{Step::Down, 256 + kRight}}, kRight, 0, 0},
        Case{"NegativeCodeIgnored", {{Step::Down, -1}}, kRight, 0, 0},
        // NumLock changed while the key was held: it goes up as another code.
        Case{"AKeyReleasesWhatItWentDownAs",
             {{Step::Down, kKeypad6, kKeypad6Place}, {Step::Up, kRight, kKeypad6Place}}, kKeypad6, 0, 1},
        Case{"AKeyReleasedAsAnotherCodeLeavesThatCodeAlone",
             {{Step::Down, kRight}, {Step::Down, kKeypad6, kKeypad6Place}, {Step::Up, kRight, kKeypad6Place}},
             kRight, 1, 1},
        Case{"AKeyAtAnUnknownPlaceReleasesItsCode",
             {{Step::Down, kRight, 0}, {Step::Up, kRight, 0}}, kRight, 0, 1},
        // The other side of the same place: no new press while it is down.
        Case{"AKeyToldDownAgainAsAnotherCodeCountsNothing",
             {{Step::Down, kKeypad6, kKeypad6Place}, {Step::Down, kRight, kKeypad6Place}}, kRight, 0, 0},
        Case{"AKeyHeldAtAReturnIsNoNewPress",
             {{Step::Down, kRight}, {Step::Reset}, {Step::Held, 0, -1, {kRight}}, {Step::Down, kRight}},
             kRight, 0, 0},
        Case{"AKeyHeldAtAReturnCountsOncePressedAnew",
             {{Step::Held, 0, -1, {kRight}}, {Step::Up, kRight}, {Step::Down, kRight}}, kRight, 1, 1},
        Case{"AKeyNotHeldAtAReturnIsReleased",
             {{Step::Down, kRight}, {Step::Held, 0, -1, {kEnter}}}, kRight, 0, 1},
        Case{"AKeyStillHeldAtAReturnStaysDown",
             {{Step::Down, kRight}, {Step::Held, 0, -1, {kRight}}}, kRight, 1, 1},
        Case{"AKeypadKeyNotHeldAtAReturnReleasesWhatItWentDownAs",
             {{Step::Down, kKeypad6, kKeypad6Place}, {Step::Held, 0, -1, {}}}, kKeypad6, 0, 1},
        Case{"APressAfterAResetIsNewWhereNoReturnIsTold",
             {{Step::Down, kRight}, {Step::Reset}, {Step::Down, kRight}}, kRight, 1, 1}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });
// clang-format on

}  // namespace
