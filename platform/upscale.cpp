#include "platform/upscale.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace platform {

namespace {

// Device pixel d shows Screen pixel floor(d * screen / device)
// (screen_pixel); the first device pixel that shows Screen pixel i is
// therefore ceil(i * device / screen).
std::vector<int> first_device_pixels(int screen, int device) {
    std::vector<int> first(std::size_t(screen) + 1);
    for (int i = 0; i <= screen; ++i) first[std::size_t(i)] = int((std::int64_t{i} * device + screen - 1) / screen);
    return first;
}

}  // namespace

int screen_pixel(int device_pixel, int device, int screen) {
    if (device <= 0) return 0;
    const std::int64_t n = std::int64_t{device_pixel} * screen;
    return int(n >= 0 ? n / device : -((-n + device - 1) / device));
}

double screen_position(double device_position, int device, int screen) {
    if (device <= 0 || !std::isfinite(device_position)) return device_position;
    // Far beyond any screen a point is as far as it matters, and its pixel
    // stays a number an int holds.
    constexpr double kFar = 1 << 24;
    const double at = std::clamp(device_position, -kFar, kFar);
    const int i = screen_pixel(int(std::floor(at)), device, screen);
    // The block of device pixels that shows Screen pixel i.
    const double first = std::ceil(double(i) * device / screen), end = std::ceil(double(i + 1) * device / screen);
    return i - 0.5 + (at - first) / (end - first);
}

Size client_size(double scale, Size room) {
    constexpr int kW = Screen::kWidth, kH = Screen::kHeight;
    if (!(scale > 1.0)) return {kW, kH};  // NaN too
    if (kW * scale <= room.width && kH * scale <= room.height)
        return {int(std::lround(kW * scale)), int(std::lround(kH * scale))};
    // The largest size of the Screen's shape (4:3) inside the room.
    constexpr int kStep = std::gcd(kW, kH);
    const int steps = std::min(room.width / (kW / kStep), room.height / (kH / kStep));
    if (steps < kStep) return {kW, kH};
    return {steps * (kW / kStep), steps * (kH / kStep)};
}

void Upscale::resize(int width, int height) {
    width_ = std::max(width, int(Screen::kWidth));
    height_ = std::max(height, int(Screen::kHeight));
    pixels_.assign(std::size_t(width_) * std::size_t(height_), 0);
    first_column_ = first_device_pixels(Screen::kWidth, width_);
    first_row_ = first_device_pixels(Screen::kHeight, height_);
}

Rect Upscale::covering(const Rect& r) const {
    const Rect c = r.intersect({0, 0, Screen::kWidth, Screen::kHeight});
    if (c.empty() || pixels_.empty()) return {};
    return {first_column_[std::size_t(c.x0)], first_row_[std::size_t(c.y0)], first_column_[std::size_t(c.x1)],
            first_row_[std::size_t(c.y1)]};
}

Rect Upscale::update(const Screen& screen, const Rect& changed) {
    const Rect out = covering(changed);
    if (out.empty()) return out;
    const Rect in = changed.intersect({0, 0, Screen::kWidth, Screen::kHeight});
    const std::size_t span = std::size_t(out.x1 - out.x0);
    for (int y = in.y0; y < in.y1; ++y) {
        const std::uint32_t* src = screen.row(y);
        const int first = first_row_[std::size_t(y)];
        const int end = first_row_[std::size_t(y) + 1];
        std::uint32_t* row = pixels_.data() + std::size_t(first) * std::size_t(width_);
        // One device row by columns, then its copies below it.
        for (int x = in.x0; x < in.x1; ++x)
            std::fill(row + first_column_[std::size_t(x)], row + first_column_[std::size_t(x) + 1], src[x]);
        for (int copy = first + 1; copy < end; ++copy)
            std::memcpy(pixels_.data() + std::size_t(copy) * std::size_t(width_) + std::size_t(out.x0), row + out.x0,
                        span * sizeof(std::uint32_t));
    }
    return out;
}

}  // namespace platform
