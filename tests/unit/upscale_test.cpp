#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>

#include "platform/upscale.hpp"

namespace {

using platform::Rect;
using platform::Screen;
using platform::Size;
using platform::Upscale;

constexpr int kW = Screen::kWidth;
constexpr int kH = Screen::kHeight;

// Every Screen pixel a colour of its own, so a device pixel tells which
// Screen pixel it shows.
std::uint32_t colour_of(int x, int y) { return std::uint32_t(y) << 12 | std::uint32_t(x); }
int x_of(std::uint32_t c) { return int(c & 0xFFF); }
int y_of(std::uint32_t c) { return int(c >> 12); }

void paint_all(Screen& screen) {
    std::uint32_t* p = screen.edit_pixels();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) p[y * kW + x] = colour_of(x, y);
}

struct Scaled {
    int width, height;
};

class UpscaleSizes : public testing::TestWithParam<Scaled> {};

// Nearest neighbour: each device pixel shows one Screen pixel, the device
// pixels of one Screen pixel form a rectangle of whole-number sides that
// differ by at most one from the scale, and the Screen pixels keep their order.
TEST_P(UpscaleSizes, EachDevicePixelShowsTheNearestScreenPixel) {
    const auto [width, height] = GetParam();
    Screen screen;
    paint_all(screen);
    Upscale up;
    up.resize(width, height);
    const Rect out = up.update(screen, {0, 0, kW, kH});
    EXPECT_EQ(out.x0, 0);
    EXPECT_EQ(out.y0, 0);
    EXPECT_EQ(out.x1, width);
    EXPECT_EQ(out.y1, height);

    const auto view = up.view();
    ASSERT_EQ(view.width, width);
    ASSERT_EQ(view.height, height);
    std::map<int, int> column_widths, row_heights;
    for (int dy = 0; dy < height; ++dy) {
        for (int dx = 0; dx < width; ++dx) {
            const std::uint32_t c = view.row(dy)[dx];
            ASSERT_EQ(x_of(c), int(std::int64_t{dx} * kW / width)) << dx << "," << dy;
            ASSERT_EQ(y_of(c), int(std::int64_t{dy} * kH / height)) << dx << "," << dy;
        }
    }
    for (int dx = 0; dx < width; ++dx) ++column_widths[x_of(view.row(0)[dx])];
    for (int dy = 0; dy < height; ++dy) ++row_heights[y_of(view.row(dy)[0])];
    ASSERT_EQ(column_widths.size(), std::size_t(kW));
    ASSERT_EQ(row_heights.size(), std::size_t(kH));
    const double scale = double(width) / kW;
    for (const auto& [x, n] : column_widths) EXPECT_LT(std::abs(n - scale), 1.0) << "column " << x;
    for (const auto& [y, n] : row_heights) EXPECT_LT(std::abs(n - scale), 1.0) << "row " << y;
}

// A point of the window, a finger's, lies on the Screen pixel the enlarged
// picture shows under it, wherever in its device pixel it is.
TEST_P(UpscaleSizes, APointOfTheWindowLiesOnTheScreenPixelShownThere) {
    const auto [width, height] = GetParam();
    Screen screen;
    paint_all(screen);
    Upscale up;
    up.resize(width, height);
    up.update(screen, {0, 0, kW, kH});
    for (int d = 0; d < width; ++d) {
        const int shown = x_of(up.view().row(0)[d]);
        ASSERT_EQ(platform::screen_pixel(d, width, kW), shown) << d;
        for (const double within : {0.0, 0.5, 0.999}) {
            const double x = platform::screen_position(d + within, width, kW);
            ASSERT_GE(x, shown - 0.5) << d << "+" << within;
            ASSERT_LT(x, shown + 0.5) << d << "+" << within;
        }
    }
    for (int d = 0; d < height; ++d) ASSERT_EQ(platform::screen_pixel(d, height, kH), y_of(up.view().row(d)[0])) << d;
}

TEST(ScreenPosition, AtTwiceTheSizeAFingerAtClient156And1126IsOnTheToys78And563) {
    EXPECT_EQ(std::lround(platform::screen_position(156.5, 1600, kW)), 78);
    EXPECT_EQ(std::lround(platform::screen_position(1126.5, 1200, kH)), 563);
    EXPECT_DOUBLE_EQ(platform::screen_position(-2, 1600, kW), -1.5) << "beyond the window the same rule goes on";
}

// A window system may tell a place far off any screen: it stays far off on
// the same side, however far.
TEST(ScreenPosition, FarOffTheWindowStaysFarOffOnItsSide) {
    for (const double far : {1e10, 1e300}) {
        EXPECT_GT(platform::screen_position(far, 1600, kW), kW) << far;
        EXPECT_LT(platform::screen_position(-far, 1600, kW), 0) << -far;
    }
}

// Only the device pixels of the changed Screen pixels are written, and the
// result is the same as enlarging the whole Screen again.
TEST_P(UpscaleSizes, AnUpdateWritesOnlyTheDevicePixelsOfTheChangedRectangle) {
    const auto [width, height] = GetParam();
    Screen screen;
    paint_all(screen);
    Upscale up, whole;
    up.resize(width, height);
    whole.resize(width, height);
    up.update(screen, {0, 0, kW, kH});

    const Rect changed{397, 298, 403, 304};
    std::uint32_t* p = screen.edit_pixels();
    for (int y = changed.y0; y < changed.y1; ++y)
        for (int x = changed.x0; x < changed.x1; ++x) p[y * kW + x] = 0xABCDEF00u;
    // A pixel just outside the rectangle changes too, unreported: an update
    // that writes beyond the rectangle shows it, and so differs from `whole`.
    const int outside = (changed.y0 - 1) * kW + changed.x0 - 1;
    p[outside] = 0x12345600u;
    const Rect out = up.update(screen, changed);
    p[outside] = colour_of(changed.x0 - 1, changed.y0 - 1);
    EXPECT_EQ(out.x0, int((std::int64_t{changed.x0} * width + kW - 1) / kW));
    EXPECT_EQ(out.x1, int((std::int64_t{changed.x1} * width + kW - 1) / kW));
    EXPECT_EQ(out.y0, int((std::int64_t{changed.y0} * height + kH - 1) / kH));
    EXPECT_EQ(out.y1, int((std::int64_t{changed.y1} * height + kH - 1) / kH));
    whole.update(screen, {0, 0, kW, kH});
    for (int dy = 0; dy < height; ++dy)
        for (int dx = 0; dx < width; ++dx) {
            const bool inside = dx >= out.x0 && dx < out.x1 && dy >= out.y0 && dy < out.y1;
            ASSERT_EQ(up.view().row(dy)[dx], whole.view().row(dy)[dx]) << dx << "," << dy;
            ASSERT_EQ(up.view().row(dy)[dx] == 0xABCDEF00u, inside) << dx << "," << dy;
        }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Scales, UpscaleSizes,
                         testing::Values(Scaled{800, 600}, Scaled{1000, 750}, Scaled{1200, 900},
                                         Scaled{1280, 960}, Scaled{1600, 1200}, Scaled{2400, 1800}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                             // clang-format on
                         });

TEST(Upscale, RectanglesOffTheScreenAreClipped) {
    Screen screen;
    Upscale up;
    up.resize(1600, 1200);
    const Rect out = up.update(screen, {-5, 590, 3, 700});
    EXPECT_EQ(out.x0, 0);
    EXPECT_EQ(out.y0, 1180);
    EXPECT_EQ(out.x1, 6);
    EXPECT_EQ(out.y1, 1200);
    EXPECT_TRUE(up.update(screen, {800, 0, 900, 10}).empty());
    EXPECT_TRUE(up.update(screen, {}).empty());
}

struct Fit {
    double scale;
    Size room;
    Size expected;
};

class ClientSize : public testing::TestWithParam<Fit> {};

TEST_P(ClientSize, IsTheScaledScreenOrTheLargestThatFits) {
    const Fit f = GetParam();
    EXPECT_EQ(platform::client_size(f.scale, f.room), f.expected)
        << "scale " << f.scale << " room " << f.room.width << "x" << f.room.height;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Fits, ClientSize,
    testing::Values(Fit{1.0, {2560, 1560}, {800, 600}}, Fit{1.25, {2560, 1560}, {1000, 750}},
                    Fit{1.5, {2560, 1560}, {1200, 900}}, Fit{2.0, {2560, 1560}, {1600, 1200}},
                    Fit{3.0, {3840, 2100}, {2400, 1800}},
                    // Exactly the room, and one pixel short of it.
                    Fit{2.0, {1600, 1200}, {1600, 1200}}, Fit{2.0, {1600, 1199}, {1596, 1197}},
                    // Too big for a 1280x1024 screen with a title bar: as large as fits.
                    Fit{2.0, {1280, 1000}, {1280, 960}}, Fit{2.0, {1400, 900}, {1200, 900}},
                    // Never below the Screen, however small the room or the scale.
                    Fit{2.0, {1000, 700}, {932, 699}}, Fit{2.0, {640, 480}, {800, 600}},
                    Fit{0.75, {2560, 1560}, {800, 600}}, Fit{std::nan(""), {2560, 1560}, {800, 600}}));
// clang-format on

}  // namespace
