#include "platform/keyboard.hpp"

#include <algorithm>

namespace platform {

void Keyboard::press(Key key, bool repeat) {
    if (valid_place(key.place)) {
        std::int16_t& down = down_as_[std::size_t(key.place)];
        const bool held = down != 0;
        if (down == 0 || (down == kHeld && valid(key.code))) down = valid(key.code) ? std::int16_t(key.code) : kHeld;
        if (held) return;
    }
    if (!valid(key.code) || repeat) return;
    const auto i = std::size_t(key.code);
    if (state_[i] != 0) return;
    state_[i] = 1;
    ++hits_[i];
}

void Keyboard::release(Key key) {
    int code = key.code;
    if (valid_place(key.place)) {
        std::int16_t& down = down_as_[std::size_t(key.place)];
        if (down > 0) code = down;
        down = 0;
    }
    release_code(code);
}

void Keyboard::release_code(int code) {
    if (valid(code)) state_[std::size_t(code)] = 0;
}

void Keyboard::held_at_return(std::span<const int> places) {
    std::array<bool, kPlaces> held{};
    for (const int place : places)
        if (valid_place(place)) held[std::size_t(place)] = true;
    for (std::size_t place = 1; place < down_as_.size(); ++place) {
        std::int16_t& down = down_as_[place];
        if (held[place]) {
            if (down == 0) down = kHeld;
        } else if (down != 0) {
            if (down > 0) release_code(down);
            down = 0;
        }
    }
}

void Keyboard::reset() {
    state_.fill(0);
    hits_.fill(0);
    down_as_.fill(0);
}

}  // namespace platform
