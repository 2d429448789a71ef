// The program run on the headless backend to its end, as the test scripted
// it, following the pen: where it ended, from where it started, and the
// most it moved in one pass on one axis.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/pen/pen.hpp"
#include "app/twindial.hpp"
#include "platform/headless/headless.hpp"
#include "toy/toy.hpp"

namespace pen_trip {

struct Trip {
    int dx = 0, dy = 0;
    int most = 0;  // pixels in one pass on one axis
};

inline Trip run_program() {
    namespace headless = platform::headless;
    int x = toy::kPenStart.x, y = toy::kPenStart.y, most = 0;
    headless::on_present([&](int, const platform::PixelView&) {
        most = std::max({most, std::abs(app::Pen->X - x), std::abs(app::Pen->Y - y)});
        x = app::Pen->X;
        y = app::Pen->Y;
    });
    testing::internal::CaptureStderr();  // a snapshot without its folder says so
    EXPECT_EQ(app::twindial_main(), 0);
    testing::internal::GetCapturedStderr();
    headless::on_present(nullptr);
    return {app::Pen->X - toy::kPenStart.x, app::Pen->Y - toy::kPenStart.y, most};
}

}  // namespace pen_trip
