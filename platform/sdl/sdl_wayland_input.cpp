// The SDL backend's Wayland part, its input: the keyboard, touch and the
// wheel from the seat of sdl_wayland.cpp's connection, kept as events for
// its pump.
//
// Implemented features:
//  [x] Keyboard: focus changes and keys in the order they came, each key by
//      its Linux input code; the keys held when focus arrived (the enter
//      event's keys) told.
//  [x] Touch: each finger on the window told as a pointer, in device pixels.
//  [x] Wheel: a frame's scrolling in notches (a wheel's clicks where the
//      compositor tells them, else 10 units of a touchpad's scrolling a
//      notch); the pointer hidden over the window.
// Missing features:
//  [ ] Key auto-repeat: Wayland leaves it to the client; a held key is one
//      press, which is all the keyboard state counts.
// DEPENDENCIES: libwayland-client, libxkbcommon.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/sdl/sdl_wayland_state.hpp"
#include "platform/sdl/xkb_keymap.hpp"

namespace platform::sdl::wayland {
namespace {

// Units of a touchpad's (continuous) scrolling that make a wheel's notch.
constexpr double kUnitsPerNotch = 10.0;

constexpr int kKeyCodes = 768;  // Linux input key codes

// --- keyboard ------------------------------------------------------------------

// The key at Linux input code `key`, with the code it stands for now.
Key key_at(const State& s, std::uint32_t key) {
    const int code = s.keys != nullptr ? vk_of_xkb_symbol(xkb_state_key_get_one_sym(s.keys, key + 8)) : 0;
    return {int(key), code};
}

void on_keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
    State& s = *static_cast<State*>(data);
    void* text =
        format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    close(fd);
    if (text == MAP_FAILED) return;
    xkb_keymap* keymap =
        xkb_keymap_new_from_buffer(s.xkb, static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size),
                                   XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    if (keymap == nullptr) return;
    if (s.keys != nullptr) xkb_state_unref(s.keys);
    if (s.keymap != nullptr) xkb_keymap_unref(s.keymap);
    s.keymap = keymap;
    s.keys = xkb_state_new(keymap);
    const xkb_mod_index_t num = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_NUM);
    s.numlock = num == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t(1) << num;
}

void on_enter(void* data, wl_keyboard*, std::uint32_t, wl_surface*, wl_array* keys) {
    State& s = *static_cast<State*>(data);
    s.events.push_back({.kind = Event::Kind::Focus, .gained = true});
    const auto* key = static_cast<const std::uint32_t*>(keys->data);
    std::vector<int> held;
    for (std::size_t i = 0; i < keys->size / sizeof *key; ++i)
        if (key[i] < kKeyCodes) held.push_back(int(key[i]));
    s.events.push_back({.kind = Event::Kind::Held, .held = std::move(held)});
}

void on_leave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
    static_cast<State*>(data)->events.push_back({.kind = Event::Kind::Focus, .gained = false});
}

void on_key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
    State& s = *static_cast<State*>(data);
    if (key >= kKeyCodes) return;
    const bool pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    s.events.push_back({.kind = pressed ? Event::Kind::Down : Event::Kind::Up, .key = key_at(s, key)});
}

void on_modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t locked,
                  std::uint32_t group) {
    State& s = *static_cast<State*>(data);
    if (s.keys != nullptr) xkb_state_update_mask(s.keys, 0, 0, locked & s.numlock, 0, 0, group);
}

void on_repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

const wl_keyboard_listener keyboard_listener = {on_keymap, on_enter, on_leave, on_key, on_modifiers, on_repeat_info};

}  // namespace

// --- the pointer: hidden, and its wheel ---------------------------------------------

void show_no_cursor(State& s) {
    if (s.pointer_hidden && s.pointer_in) wl_pointer_set_cursor(s.pointer, s.pointer_serial, nullptr, 0, 0);
}

namespace {

void on_pointer_enter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t, wl_fixed_t) {
    State& s = *static_cast<State*>(data);
    // The title bar libdecor draws is a surface of its own, with its cursors.
    s.pointer_in = surface != nullptr && surface == s.surface;
    s.pointer_serial = serial;
    show_no_cursor(s);
}

void on_pointer_leave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
    static_cast<State*>(data)->pointer_in = false;
}

void on_motion(void*, wl_pointer*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
void on_button(void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}

// Tells the frame's scrolling: a wheel's clicks where they were told, else
// the continuous units.
void end_scroll_frame(State& s) {
    double notches[2];
    for (int a = 0; a < 2; ++a) {
        notches[a] = s.scroll[a].discrete ? s.scroll[a].notches : s.scroll[a].units / kUnitsPerNotch;
        s.scroll[a] = Axis{};
    }
    if (!s.pointer_in || (notches[0] == 0 && notches[1] == 0)) return;
    const int horizontal = WL_POINTER_AXIS_HORIZONTAL_SCROLL, vertical = WL_POINTER_AXIS_VERTICAL_SCROLL;
    s.events.push_back({.kind = Event::Kind::Scroll, .x = notches[horizontal], .y = notches[vertical]});
}

void on_axis(void* data, wl_pointer* pointer, std::uint32_t, std::uint32_t axis, wl_fixed_t value) {
    State& s = *static_cast<State*>(data);
    if (axis > 1) return;
    s.scroll[axis].units += wl_fixed_to_double(value);
    // Before version 5 no frame ends the pointer's events: each is one.
    if (wl_pointer_get_version(pointer) < WL_POINTER_FRAME_SINCE_VERSION) end_scroll_frame(s);
}

void on_frame(void* data, wl_pointer*) { end_scroll_frame(*static_cast<State*>(data)); }
void on_axis_source(void*, wl_pointer*, std::uint32_t) {}
void on_axis_stop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}

void on_axis_discrete(void* data, wl_pointer*, std::uint32_t axis, std::int32_t discrete) {
    State& s = *static_cast<State*>(data);
    if (axis > 1) return;
    s.scroll[axis].discrete = true;
    s.scroll[axis].notches += discrete;
}

// High-resolution wheel values come from version 8 on, which is not bound.
void on_axis_value120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

const wl_pointer_listener pointer_listener = {on_pointer_enter, on_pointer_leave, on_motion,      on_button,
                                              on_axis,          on_frame,         on_axis_source, on_axis_stop,
                                              on_axis_discrete, on_axis_value120};

// --- touch ------------------------------------------------------------------------

// A finger's place, told in the window's logical pixels, in device pixels.
void tell_touch(State& s, int finger, bool first, wl_fixed_t x, wl_fixed_t y) {
    const double across = double(s.client.width) / s.logical.width, down = double(s.client.height) / s.logical.height;
    s.events.push_back({.kind = Event::Kind::Touch,
                        .finger = finger,
                        .first = first,
                        .x = wl_fixed_to_double(x) * across,
                        .y = wl_fixed_to_double(y) * down});
}

void on_touch_down(void* data, wl_touch*, std::uint32_t, std::uint32_t, wl_surface* surface, std::int32_t id,
                   wl_fixed_t x, wl_fixed_t y) {
    State& s = *static_cast<State*>(data);
    if (surface == nullptr || surface != s.surface) return;
    s.fingers.push_back(id);
    tell_touch(s, id, true, x, y);
}

void on_touch_up(void* data, wl_touch*, std::uint32_t, std::uint32_t, std::int32_t id) {
    State& s = *static_cast<State*>(data);
    if (std::erase(s.fingers, id) > 0) s.events.push_back({.kind = Event::Kind::Lift, .finger = id});
}

void on_touch_motion(void* data, wl_touch*, std::uint32_t, std::int32_t id, wl_fixed_t x, wl_fixed_t y) {
    State& s = *static_cast<State*>(data);
    if (std::ranges::find(s.fingers, id) != s.fingers.end()) tell_touch(s, id, false, x, y);
}

void on_touch_frame(void*, wl_touch*) {}

// The compositor took the touches for itself (a gesture): each lifts.
void on_touch_cancel(void* data, wl_touch*) {
    State& s = *static_cast<State*>(data);
    for (const int id : s.fingers) s.events.push_back({.kind = Event::Kind::Lift, .finger = id});
    s.fingers.clear();
}

void on_touch_shape(void*, wl_touch*, std::int32_t, wl_fixed_t, wl_fixed_t) {}
void on_touch_orientation(void*, wl_touch*, std::int32_t, wl_fixed_t) {}

const wl_touch_listener touch_listener = {on_touch_down,   on_touch_up,    on_touch_motion,     on_touch_frame,
                                          on_touch_cancel, on_touch_shape, on_touch_orientation};

// --- the seat ---------------------------------------------------------------------

void on_capabilities(void* data, wl_seat* seat, std::uint32_t caps) {
    State& s = *static_cast<State*>(data);
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && s.keyboard == nullptr) {
        s.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(s.keyboard, &keyboard_listener, &s);
    }
    if ((caps & WL_SEAT_CAPABILITY_POINTER) != 0 && s.pointer == nullptr) {
        s.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(s.pointer, &pointer_listener, &s);
    }
    if ((caps & WL_SEAT_CAPABILITY_TOUCH) != 0 && s.touch == nullptr) {
        s.touch = wl_seat_get_touch(seat);
        wl_touch_add_listener(s.touch, &touch_listener, &s);
    }
}

void on_seat_name(void*, wl_seat*, const char*) {}

}  // namespace

const wl_seat_listener seat_listener = {on_capabilities, on_seat_name};

}  // namespace platform::sdl::wayland
