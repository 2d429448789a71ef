// The drawing toy: start-up, the main loop and the program-wide values.
// The pen's names (T_SRCPixel, T_SRCSnap, T_SRCSketch, T_SRCPixMoves, X, Y)
// and the program-wide values' (FrameImage, PenImage, SnapshotPixmap ...)
// are the names the toy is known by, kept as they are on purpose.
#pragma once

#include <string_view>

#include "assets/assets.hpp"
#include "platform/platform.hpp"
#include "toy/toy.hpp"

namespace app {

class T_SRCPixel;

inline constexpr std::string_view kTitle = toy::kTitle;
inline constexpr std::string_view kMakerAddress = "https://twindial.example";

// Program-wide values, each assigned once during start-up in this order.
extern const assets::Image* FrameImage;
extern const assets::Image* PixelImage;
extern const assets::Image* BackdropImage;
extern platform::Sound* ShakeSound;
extern T_SRCPixel* Pen;
extern const assets::Image* PenImage;

// Runs start-up and the main loop; returns the exit status once the user
// pressed Escape or asked the window to close.
int twindial_main();

}  // namespace app
