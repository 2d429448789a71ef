// Passes of the main loop as the pen makes them, for the backends' own
// tests that drive the platform directly: each arrow asked once a pass,
// then the paced present.
#pragma once

#include "platform/platform.hpp"

namespace pen_passes {

struct Moved {
    int x = 0, y = 0;
};

// Runs `n` passes; how far the arrows moved the pen.
inline Moved run(int n) {
    namespace vk = platform::vk;
    Moved moved;
    for (int i = 0; i < n; ++i) {
        moved.y -= platform::key_down(vk::kUp);
        moved.y += platform::key_down(vk::kDown);
        moved.x -= platform::key_down(vk::kLeft);
        moved.x += platform::key_down(vk::kRight);
        platform::present();
    }
    return moved;
}

}  // namespace pen_passes
