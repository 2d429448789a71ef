#include "platform/keyboard.hpp"

#include <algorithm>

namespace platform {

void Keyboard::press(Key key, bool repeat) { press_at(valid_place(key.place) ? key.place : 0, key.code, repeat); }

void Keyboard::release(Key key) { release_at(valid_place(key.place) ? key.place : 0, key.code); }

int Keyboard::place_of(int slot, pad::Button button) {
    if (slot < 0 || slot >= pad::kMostPads) return -1;
    return kPlaces + slot * pad::kButtons + int(button);
}

void Keyboard::press_button(int slot, pad::Button button, int code) {
    const int place = place_of(slot, button);
    if (place > 0) press_at(place, code, false);
}

void Keyboard::release_button(int slot, pad::Button button) {
    const int place = place_of(slot, button);
    if (place > 0) release_at(place, 0);
}

bool Keyboard::button_down(int slot, pad::Button button) const {
    const int place = place_of(slot, button);
    return place > 0 && down_as_[std::size_t(place)] != 0;
}

// `place`: 0 for a key known by its code alone.
void Keyboard::press_at(int place, int code, bool repeat) {
    if (place > 0) {
        std::int16_t& down = down_as_[std::size_t(place)];
        const bool held = down != 0;
        if (down == 0 || (down == kHeld && valid(code))) down = valid(code) ? std::int16_t(code) : kHeld;
        if (held) return;
    }
    if (!valid(code) || repeat) return;
    const auto i = std::size_t(code);
    if (state_[i] != 0) return;
    state_[i] = 1;
    ++hits_[i];
}

void Keyboard::release_at(int place, int code) {
    if (place > 0) {
        std::int16_t& down = down_as_[std::size_t(place)];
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
    for (std::size_t place = 1; place < std::size_t(kPlaces); ++place) {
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
