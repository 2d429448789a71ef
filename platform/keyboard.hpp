// The keyboard state every backend feeds: a key-state table and a hit-count
// table of 256 entries each, indexed by Windows virtual-key code, and which
// key on the keyboard went down as which code.
//
// Feeding rules (the same on every backend):
//  - a key-down that is not an auto-repeat counts one hit, and only when the
//    key was up: a held key is one hit however long it is held, also where
//    the window system tells it down again without telling it up;
//  - a key-up releases the code the key went down as (a keypad key released
//    after NumLock changed reports another code) and leaves the hit count;
//  - codes 0 and above 255 are ignored;
//  - activation passing to or from another program resets both tables;
//  - when activation comes back, keys that went down before and are not
//    held any more are released, and the held ones count as down already:
//    their next report is no new press.
//
// A game controller's buttons that stand for keys are keys too, each at a
// place of its own beyond the keyboard's, so the same rules hold for them:
// a button held is one hit, its release releases the code it went down as,
// and leaving the window releases it. Only the keyboard tells which of its
// keys are held when activation comes back: that leaves the buttons as
// they are.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/pad.hpp"
#include "platform/virtual_keys.hpp"

namespace platform {

// A key as a backend reports it: where it is on the keyboard and the code
// it stands for at that moment.
struct Key {
    // The backend's own number for the key's place (an X key code, a Linux
    // input code, a scan code), 1 to Keyboard::kPlaces - 1; 0 where the
    // backend cannot tell, and the key is known by its code alone.
    int place = 0;
    int code = 0;  // Windows virtual-key code
};

class Keyboard {
public:
    static constexpr int kKeys = 256;
    static constexpr int kPlaces = 1024;

    // `repeat`: the window system's auto-repeat flag.
    void press(Key key, bool repeat);
    void release(Key key);
    // Activation came back and the keys at these places are held now.
    void held_at_return(std::span<const int> places);
    // A button of the controller in `slot` went down as key `code` (0: as
    // no key, followed only to tell its presses), or up, releasing what it
    // went down as.
    void press_button(int slot, pad::Button button, int code);
    void release_button(int slot, pad::Button button);
    // Whether that button is down.
    bool button_down(int slot, pad::Button button) const;
    // Activation changed to or from another program: all keys up, all hits 0.
    void reset();

    // Queries: the callers pass 0-255.
    std::int32_t state(int code) const { return state_[std::size_t(code)]; }
    std::int32_t take_hits(int code) {
        const std::int32_t n = hits_[std::size_t(code)];
        hits_[std::size_t(code)] = 0;
        return n;
    }

private:
    static constexpr int kButtonPlaces = pad::kMostPads * pad::kButtons;
    static bool valid(int code) { return code > 0 && code < kKeys; }
    static bool valid_place(int place) { return place > 0 && place < kPlaces; }
    // The place of a controller's button; -1 for no controller followed.
    static int place_of(int slot, pad::Button button);
    void press_at(int place, int code, bool repeat);
    void release_at(int place, int code);
    void release_code(int code);

    std::array<std::int32_t, kKeys> state_{};
    std::array<std::int32_t, kKeys> hits_{};
    // Per place: the code the key there went down as; 0 while it is up;
    // kHeld while it is held with its code not told (held when activation
    // came back, or down as a key without a code).
    static constexpr std::int16_t kHeld = -1;
    std::array<std::int16_t, kPlaces + kButtonPlaces> down_as_{};
};

}  // namespace platform
