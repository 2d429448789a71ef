// The window's picture at the desktop's scale: the Screen enlarged by
// nearest neighbour to the client area's size in device pixels.
//
// Every window pixel takes the colour of exactly one Screen pixel, so the
// picture holds no colour the Screen does not: at a whole scale s each
// Screen pixel is an s x s block, at a fractional one its blocks are the
// two whole sizes around it (1.5: one or two device pixels wide).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/screen.hpp"

namespace platform {

// The client area for a desktop scale: the Screen's size times `scale`,
// rounded. Where that does not fit `room` (the work area less the window's
// frame), the largest size of the Screen's shape that does; never smaller
// than the Screen.
Size client_size(double scale, Size room);

// The Screen pixel that pixel `device_pixel` of a row (or column) of
// `device` pixels shows, when the Screen's `screen` pixels are enlarged to
// them: floor(device_pixel * screen / device). Beyond the row, the same
// rule goes on (a pixel left of it is below 0).
int screen_pixel(int device_pixel, int device, int screen);
// Where a point of such a row lies on the Screen: `device_position` in
// device pixels (pixel d spans d to d + 1), the result in Screen pixels
// with pixel i's centre at i. The point lies in the Screen pixel the
// enlargement shows there, placed within it as within its block.
double screen_position(double device_position, int device, int screen);

class Upscale {
public:
    // The picture is width x height device pixels, each at least the
    // Screen's size; its content is undefined until the next update.
    void resize(int width, int height);

    // Enlarges the Screen pixels of `changed` into the picture and returns
    // the device pixels they cover.
    Rect update(const Screen& screen, const Rect& changed);

    // The device pixels that show Screen rectangle `r`.
    Rect covering(const Rect& r) const;

    PixelView view() const { return {pixels_.data(), width_, height_, std::size_t(width_)}; }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
    // first_column_[x]: the first device column that shows Screen column x
    // (Screen::kWidth + 1 entries, the last one the width); rows alike.
    std::vector<int> first_column_;
    std::vector<int> first_row_;
};

}  // namespace platform
