// Game controllers as a backend that polls them reads them (XInput's slots,
// the page's Gamepad API): each one's whole state, handed to the platform,
// which tells what changed since it last told it.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pad.hpp"

namespace platform {

// A controller's whole state as one read gives it.
struct PadReading {
    bool connected = false;
    // Each stick's position, x right and y down, each -1 to 1, by pad::Stick.
    double sticks[pad::kSticks][2] = {};
    std::uint32_t buttons = 0;  // bit 1 << pad::Button of each one held

    void press(pad::Button button) { buttons |= bit(button); }
    bool held(pad::Button button) const { return (buttons & bit(button)) != 0; }
    static std::uint32_t bit(pad::Button button) { return std::uint32_t{1} << int(button); }

    bool operator==(const PadReading&) const = default;
};

// What was read of controllers 0 to pad::kMostPads - 1 (the backend's own
// numbers for them), against what the platform was told of them.
class PolledPads {
public:
    // The latest read of controller `pad`; one not connected holds nothing.
    // A read outside 0 to pad::kMostPads - 1 is not kept.
    void read(int pad, const PadReading& now);
    // Whether tell() would tell anything: what was read differs from what
    // was told. It tells nothing itself.
    bool news() const;
    // Tells the platform what changed since it was last told: each button
    // that went down or up, each stick that moved, a controller that went
    // away. Only from inside a pump (backend.hpp).
    void tell();

private:
    std::array<PadReading, pad::kMostPads> read_{}, told_{};
};

}  // namespace platform
