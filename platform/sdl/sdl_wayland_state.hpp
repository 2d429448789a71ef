// What the two files of the SDL backend's Wayland part share: the
// connection's state (sdl_wayland.cpp makes it and shows the window,
// sdl_wayland_input.cpp takes in the seat's devices) and the events kept for
// the pump.
#pragma once

#include <libdecor.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fractional-scale-v1-client-protocol.h"
#include "platform/keyboard.hpp"
#include "platform/screen.hpp"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-foreign-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform::sdl::wayland {

// A buffer the window may show. `stale`: what of the picture it lacks.
struct Buffer {
    wl_buffer* buffer = nullptr;
    std::uint32_t* pixels = nullptr;
    std::size_t bytes = 0;
    int width = 0, height = 0;
    bool busy = false;  // attached, not yet released by the compositor
    Rect stale;
};

// An event, kept until pump() reports it; focus changes can still be found
// to be our box's meanwhile.
struct Event {
    enum class Kind { Down, Up, Focus, Held, Close, Touch, Lift, Scroll, Scale } kind;
    Key key{};                // Down, Up
    bool gained = false;      // Focus
    bool own_box = false;     // Focus
    std::vector<int> held{};  // Held: the keys held when the focus arrived
    int finger = 0;           // Touch, Lift
    bool first = false;       // Touch: the finger came down
    double x = 0, y = 0;      // Touch: device pixels; Scroll: notches
};

// One axis of the scrolling in the pointer's current frame.
struct Axis {
    double units = 0;       // continuous
    double notches = 0;     // a wheel's clicks
    bool discrete = false;  // clicks were told: they count
};

struct State {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    wl_touch* touch = nullptr;
    wl_output* output = nullptr;  // the first one: the primary display
    xdg_wm_base* wm_base = nullptr;
    zxdg_decoration_manager_v1* decorations = nullptr;
    zxdg_exporter_v1* exporter = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractions = nullptr;  // only with a viewporter
    int output_scale = 1;
    Size output_size;  // its current mode, in device pixels

    // The window.
    wl_surface* surface = nullptr;
    xdg_surface* shell = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    libdecor* decor = nullptr;  // where the compositor draws no title bar
    libdecor_frame* frame = nullptr;
    bool configured = false;
    wp_fractional_scale_v1* fraction = nullptr;
    int preferred_scale = 0;  // the window's scale in 120ths, as the compositor tells it (0: untold)
    wp_viewport* viewport = nullptr;
    Size client;   // the window's size in device pixels: its buffers'
    Size logical;  // the window's size in the output's logical pixels
    int buffer_scale = 1;
    zxdg_exported_v1* exported = nullptr;
    std::string handle;
    std::vector<std::unique_ptr<Buffer>> buffers;  // fixed addresses: the listeners hold them

    // The pointer: hidden over the window once asked; its scrolling.
    bool pointer_hidden = false;
    bool pointer_in = false;
    std::uint32_t pointer_serial = 0;
    Axis scroll[2];
    std::vector<int> fingers;  // the touches that came down on the window

    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* keys = nullptr;  // only NumLock and the layout applied
    xkb_mod_mask_t numlock = 0;
    std::vector<Event> events;
};

// The seat's devices, each with its listener, as the seat tells them.
extern const wl_seat_listener seat_listener;

// The pointer hidden over the window, where it was asked to be and the
// pointer is on it.
void show_no_cursor(State& s);

}  // namespace platform::sdl::wayland
