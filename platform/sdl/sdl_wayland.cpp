// The SDL backend's Wayland part: the window and its presents, on a
// connection of our own; its input (keyboard, touch and wheel) is
// sdl_wayland_input.cpp's.
//
// Implemented features:
//  [x] Window: an xdg-shell toplevel, titled, of one fixed size (its limits
//      keep a tiling compositor from stretching it), the compositor's title
//      bar asked for through xdg-decoration, else libdecor's; a close
//      request told. No EGL and no GPU driver is loaded: SDL's video, which
//      makes every Wayland window an EGL one, is not started.
//  [x] Present: the Screen copied into wl_shm buffers attached to the
//      window's surface, only the changed rectangle sent. A buffer the
//      compositor still reads is never written: another one is used.
//  [x] Our own notice box told from another program: the focus changes
//      that came in while it was up and right after it went are its own.
//  [x] The window exported through xdg-foreign for the notice dialog.
//  [x] Scale: the first output's whole-number scale and size are told;
//      buffers carry that scale, so the picture handed in is shown one
//      buffer pixel on one device pixel. Where the compositor tells the
//      window a fractional scale (wp_fractional_scale_v1) and can show a
//      buffer at another size (wp_viewporter), that scale is told instead,
//      and the buffer of the window's size in device pixels is shown at
//      the window's size: no scaling by the compositor. A scale told anew
//      (the window on another output) is a desktop change.
//  [x] Pending: the connection read with no wait (the read-preparing
//      protocol) and handled; what was made of it for the pump.
//  [x] A lost connection: one line on standard error, status 1.
// Missing features:
//  [ ] A whole-number output scale changed while the toy runs.
// DEPENDENCIES: libwayland-client, libxkbcommon, libdecor; xdg-shell,
// xdg-decoration-unstable-v1, xdg-foreign-unstable-v1, viewporter and
// fractional-scale-v1 from wayland-protocols.
#include "platform/sdl/sdl_wayland.hpp"

#include <libdecor.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "fractional-scale-v1-client-protocol.h"
#include "platform/backend.hpp"
#include "platform/sdl/sdl_wayland_state.hpp"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-foreign-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform::sdl::wayland {
namespace {

// The name of the desktop entry the menu scripts install: the compositor
// shows the window with its icon.
constexpr const char* kAppId = "twindial";
// How long the compositor may take to tell the window's first configuration.
constexpr int kConfigureWaitMs = 10000;
// How long a present waits for a buffer the compositor hands back, and how
// often it looks.
constexpr int kReleaseWaitMs = 1000, kReleasePollMs = 10;

State* active = nullptr;

// --- the connection ----------------------------------------------------------------

// A compositor gone leaves the program nothing to show: as on X11, one
// line and status 1.
void check_connection(State& s) {
    if (wl_display_get_error(s.display) == 0) return;
    std::fprintf(stderr, "twindial: lost the connection to the Wayland compositor\n");
    _exit(1);
}

// Reads what the compositor sent, waiting at most `timeout_ms` for it, and
// handles it.
void dispatch(State& s, int timeout_ms = 0) {
    while (wl_display_prepare_read(s.display) != 0) wl_display_dispatch_pending(s.display);
    wl_display_flush(s.display);
    pollfd fd{wl_display_get_fd(s.display), POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) > 0)
        wl_display_read_events(s.display);
    else
        wl_display_cancel_read(s.display);
    wl_display_dispatch_pending(s.display);
    check_connection(s);
}

void roundtrip(State& s) {
    if (wl_display_roundtrip(s.display) < 0) check_connection(s);
}

// --- buffers ------------------------------------------------------------------

void on_release(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }
const wl_buffer_listener buffer_listener = {on_release};

void destroy(Buffer& b) {
    if (b.buffer != nullptr) wl_buffer_destroy(b.buffer);
    if (b.pixels != nullptr) munmap(b.pixels, b.bytes);
    b = Buffer{};
}

bool create(State& s, Buffer& b, int width, int height) {
    b.width = width;
    b.height = height;
    b.bytes = std::size_t(width) * std::size_t(height) * 4;
    const int fd = memfd_create("twindial-window", MFD_CLOEXEC);
    if (fd < 0) return false;
    void* pixels = ftruncate(fd, off_t(b.bytes)) == 0
                       ? mmap(nullptr, b.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                       : MAP_FAILED;
    if (pixels == MAP_FAILED) {
        close(fd);
        return false;
    }
    b.pixels = static_cast<std::uint32_t*>(pixels);
    wl_shm_pool* pool = wl_shm_create_pool(s.shm, fd, int(b.bytes));
    b.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    b.stale = {0, 0, width, height};
    wl_buffer_add_listener(b.buffer, &buffer_listener, &b);
    return true;
}

// A buffer the compositor does not read now, of the picture's size; null
// when none can be had.
Buffer* free_buffer(State& s, int width, int height) {
    constexpr std::size_t kMost = 3;
    for (int waited = 0;; waited += kReleasePollMs) {
        for (auto& b : s.buffers)
            if (!b->busy && b->width == width && b->height == height) return b.get();
        // Sizes change only with the output's scale: the old buffers go.
        std::erase_if(s.buffers, [&](const std::unique_ptr<Buffer>& b) {
            const bool old = !b->busy && (b->width != width || b->height != height);
            if (old) destroy(*b);
            return old;
        });
        if (s.buffers.size() < kMost) {
            auto b = std::make_unique<Buffer>();
            if (!create(s, *b, width, height)) {
                destroy(*b);
                return nullptr;
            }
            return s.buffers.emplace_back(std::move(b)).get();
        }
        // All in use: wait for the compositor to hand one back. One that
        // keeps them all for that long shows the window no more; the
        // picture waits for the next present.
        if (waited >= kReleaseWaitMs) return nullptr;
        dispatch(s, kReleasePollMs);
    }
}

// --- the output ------------------------------------------------------------------

void on_geometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*,
                 const char*, std::int32_t) {}
void on_mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
    if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) static_cast<State*>(data)->output_size = {width, height};
}
void on_output_done(void*, wl_output*) {}
void on_scale(void* data, wl_output*, std::int32_t factor) {
    if (factor >= 1) static_cast<State*>(data)->output_scale = factor;
}
void on_output_text(void*, wl_output*, const char*) {}
const wl_output_listener output_listener = {on_geometry, on_mode,        on_output_done,
                                            on_scale,    on_output_text, on_output_text};

// --- the window ------------------------------------------------------------------

void on_ping(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener wm_base_listener = {on_ping};

void on_shell_configure(void* data, xdg_surface* shell, std::uint32_t serial) {
    xdg_surface_ack_configure(shell, serial);
    static_cast<State*>(data)->configured = true;
}
const xdg_surface_listener shell_listener = {on_shell_configure};

// The window keeps its one size whatever the compositor suggests.
void on_toplevel_configure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
void on_toplevel_close(void* data, xdg_toplevel*) {
    static_cast<State*>(data)->events.push_back({.kind = Event::Kind::Close});
}
void on_bounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void on_wm_capabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener toplevel_listener = {on_toplevel_configure, on_toplevel_close, on_bounds,
                                                 on_wm_capabilities};

// libdecor's frame: its configuration answered with our one size.
void on_frame_configure(libdecor_frame* frame, libdecor_configuration* configuration, void* data) {
    State& s = *static_cast<State*>(data);
    libdecor_state* state = libdecor_state_new(s.logical.width, s.logical.height);
    libdecor_frame_commit(frame, state, configuration);
    libdecor_state_free(state);
    s.configured = true;
}
void on_frame_close(libdecor_frame*, void* data) { on_toplevel_close(data, nullptr); }
void on_frame_commit(libdecor_frame*, void* data) { wl_surface_commit(static_cast<State*>(data)->surface); }
void on_frame_dismiss_popup(libdecor_frame*, const char*, void*) {}

libdecor_frame_interface* frame_interface() {
    static libdecor_frame_interface frame{};
    frame.configure = on_frame_configure;
    frame.close = on_frame_close;
    frame.commit = on_frame_commit;
    frame.dismiss_popup = on_frame_dismiss_popup;
    return &frame;
}

void on_decor_error(libdecor*, libdecor_error, const char* message) {
    std::fprintf(stderr, "twindial: the title bar cannot be drawn: %s\n", message);
}

libdecor_interface* decor_interface() {
    static libdecor_interface decor{};
    decor.error = on_decor_error;
    return &decor;
}

// The window's limits: its one size.
void set_size_limits(State& s) {
    const int w = s.logical.width, h = s.logical.height;
    if (s.frame != nullptr) {
        libdecor_frame_set_min_content_size(s.frame, w, h);
        libdecor_frame_set_max_content_size(s.frame, w, h);
        if (s.configured) {
            libdecor_state* state = libdecor_state_new(w, h);
            libdecor_frame_commit(s.frame, state, nullptr);
            libdecor_state_free(state);
        }
    } else {
        xdg_toplevel_set_min_size(s.toplevel, w, h);
        xdg_toplevel_set_max_size(s.toplevel, w, h);
    }
}

// --- the scale ---------------------------------------------------------------------

void on_preferred_scale(void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
    State& s = *static_cast<State*>(data);
    if (int(scale) == s.preferred_scale) return;
    s.preferred_scale = int(scale);
    if (s.configured) s.events.push_back({.kind = Event::Kind::Scale});
}
const wp_fractional_scale_v1_listener fraction_listener = {on_preferred_scale};

double scale_of(const State& s) { return s.preferred_scale > 0 ? s.preferred_scale / 120.0 : double(s.output_scale); }

// Wayland sizes windows in the output's logical pixels. At a whole scale
// the buffers carry it, and the window is the client area divided by it;
// at a fractional one the buffer, of the client area's size, is shown at
// the window's size (the viewport's destination), the client area divided
// by the scale.
void take_client(State& s, Size client) {
    const double scale = scale_of(s);
    s.client = client;
    if (scale == std::floor(scale)) {
        s.buffer_scale = int(scale);
        s.logical = {client.width / s.buffer_scale, client.height / s.buffer_scale};
        if (s.viewport != nullptr) wp_viewport_set_destination(s.viewport, -1, -1);
        return;
    }
    s.buffer_scale = 1;
    s.logical = {int(std::lround(client.width / scale)), int(std::lround(client.height / scale))};
    if (s.viewport == nullptr) s.viewport = wp_viewporter_get_viewport(s.viewporter, s.surface);
    wp_viewport_set_destination(s.viewport, s.logical.width, s.logical.height);
}

// The title bar: the compositor's where it offers to draw it, else
// libdecor's (which, as the compositor's own shell, needs the first
// configuration answered before the window shows).
bool make_toplevel(State& s, const std::string& caption, std::string& why) {
    if (s.decorations == nullptr) {
        s.decor = libdecor_new(s.display, decor_interface());
        if (s.decor != nullptr) s.frame = libdecor_decorate(s.decor, s.surface, frame_interface(), &s);
        if (s.frame != nullptr) {
            libdecor_frame_set_title(s.frame, caption.c_str());
            libdecor_frame_set_app_id(s.frame, kAppId);
            libdecor_frame_unset_capabilities(s.frame, LIBDECOR_ACTION_RESIZE);
            libdecor_frame_unset_capabilities(s.frame, LIBDECOR_ACTION_FULLSCREEN);
            set_size_limits(s);
            libdecor_frame_map(s.frame);
            return true;
        }
    }
    if (s.wm_base == nullptr) {
        why = "the compositor offers no xdg-shell";
        return false;
    }
    s.shell = xdg_wm_base_get_xdg_surface(s.wm_base, s.surface);
    xdg_surface_add_listener(s.shell, &shell_listener, &s);
    s.toplevel = xdg_surface_get_toplevel(s.shell);
    xdg_toplevel_add_listener(s.toplevel, &toplevel_listener, &s);
    xdg_toplevel_set_title(s.toplevel, caption.c_str());
    xdg_toplevel_set_app_id(s.toplevel, kAppId);
    set_size_limits(s);
    if (s.decorations != nullptr) {
        s.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(s.decorations, s.toplevel);
        zxdg_toplevel_decoration_v1_set_mode(s.decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    wl_surface_commit(s.surface);
    return true;
}

// --- globals ---------------------------------------------------------------------

void on_handle(void* data, zxdg_exported_v1*, const char* handle) { static_cast<State*>(data)->handle = handle; }
const zxdg_exported_v1_listener exported_listener = {on_handle};

template <typename T>
T* bind(wl_registry* registry, std::uint32_t name, const wl_interface& interface, std::uint32_t version,
        std::uint32_t most) {
    return static_cast<T*>(wl_registry_bind(registry, name, &interface, std::min(version, most)));
}

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    State& s = *static_cast<State*>(data);
    const std::string_view is(interface);
    if (is == wl_compositor_interface.name && s.compositor == nullptr) {
        s.compositor = bind<wl_compositor>(registry, name, wl_compositor_interface, version, 4);
    } else if (is == wl_shm_interface.name && s.shm == nullptr) {
        s.shm = bind<wl_shm>(registry, name, wl_shm_interface, version, 1);
    } else if (is == wl_seat_interface.name && s.seat == nullptr) {
        s.seat = bind<wl_seat>(registry, name, wl_seat_interface, version, 7);
        wl_seat_add_listener(s.seat, &seat_listener, &s);
    } else if (is == wl_output_interface.name && s.output == nullptr && version >= 2) {
        s.output = bind<wl_output>(registry, name, wl_output_interface, version, 2);
        wl_output_add_listener(s.output, &output_listener, &s);
    } else if (is == xdg_wm_base_interface.name && s.wm_base == nullptr) {
        s.wm_base = bind<xdg_wm_base>(registry, name, xdg_wm_base_interface, version, 4);
        xdg_wm_base_add_listener(s.wm_base, &wm_base_listener, &s);
    } else if (is == zxdg_decoration_manager_v1_interface.name && s.decorations == nullptr) {
        s.decorations =
            bind<zxdg_decoration_manager_v1>(registry, name, zxdg_decoration_manager_v1_interface, version, 1);
    } else if (is == wp_viewporter_interface.name && s.viewporter == nullptr) {
        s.viewporter = bind<wp_viewporter>(registry, name, wp_viewporter_interface, version, 1);
    } else if (is == wp_fractional_scale_manager_v1_interface.name && s.fractions == nullptr) {
        s.fractions =
            bind<wp_fractional_scale_manager_v1>(registry, name, wp_fractional_scale_manager_v1_interface, version, 1);
    } else if (is == zxdg_exporter_v1_interface.name && s.exporter == nullptr) {
        s.exporter = bind<zxdg_exporter_v1>(registry, name, zxdg_exporter_v1_interface, version, 1);
    }
}

void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registry_listener = {on_global, on_global_remove};

}  // namespace

bool connect(std::string& why) {
    static State s;
    s = State{};
    s.display = wl_display_connect(nullptr);
    if (s.display == nullptr) {
        why = "no Wayland compositor answers";
        return false;
    }
    active = &s;
    s.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    s.registry = wl_display_get_registry(s.display);
    wl_registry_add_listener(s.registry, &registry_listener, &s);
    // The globals, then the seat's devices and the output's modes, then
    // the keyboard's keymap.
    for (int i = 0; i < 3; ++i) roundtrip(s);
    if (s.compositor == nullptr || s.shm == nullptr) {
        why = "the compositor offers no surfaces in shared memory";
        disconnect();
        return false;
    }
    return true;
}

wl_display* display() { return active != nullptr ? active->display : nullptr; }

double scale() { return active != nullptr ? scale_of(*active) : 1.0; }
Size output_size() { return active != nullptr ? active->output_size : Size{}; }

bool open_window(const std::string& caption, Size client, std::string& why) {
    if (active == nullptr) return false;
    State& s = *active;
    s.surface = wl_compositor_create_surface(s.compositor);
    // A fractional scale is of use only where a buffer can be shown at
    // another size.
    if (s.fractions != nullptr && s.viewporter != nullptr) {
        s.fraction = wp_fractional_scale_manager_v1_get_fractional_scale(s.fractions, s.surface);
        wp_fractional_scale_v1_add_listener(s.fraction, &fraction_listener, &s);
    }
    take_client(s, client);
    if (!make_toplevel(s, caption, why)) return false;
    // No buffer may be attached before the first configuration is answered.
    for (int waited = 0; !s.configured && waited < kConfigureWaitMs; waited += 50) dispatch(s, 50);
    if (!s.configured) {
        why = "the compositor never configured the window";
        return false;
    }
    // Only a surface that has its role (a toplevel's, by now) can be exported.
    if (s.exporter != nullptr) {
        s.exported = zxdg_exporter_v1_export(s.exporter, s.surface);
        zxdg_exported_v1_add_listener(s.exported, &exported_listener, &s);
        roundtrip(s);  // its handle
    }
    return true;
}

void resize(Size client) {
    if (active == nullptr) return;
    State& s = *active;
    take_client(s, client);
    set_size_limits(s);
}

void hide_pointer() {
    if (active == nullptr) return;
    active->pointer_hidden = true;
    show_no_cursor(*active);
}

void pump() {
    if (active == nullptr) return;
    State& s = *active;
    dispatch(s);
    // Taken out first: a report may lead to another pump (it does not today).
    std::vector<Event> ready;
    ready.swap(s.events);
    for (const Event& e : ready) {
        switch (e.kind) {
            case Event::Kind::Down: events::key_pressed(e.key, false); break;
            case Event::Kind::Up: events::key_released(e.key); break;
            case Event::Kind::Held: events::keys_held(e.held); break;
            case Event::Kind::Focus: events::activation(e.gained, e.own_box); break;
            case Event::Kind::Close: events::close_request(); break;
            case Event::Kind::Touch:
                if (e.first)
                    events::pointer_down(e.finger, e.x, e.y);
                else
                    events::pointer_move(e.finger, e.x, e.y);
                break;
            case Event::Kind::Lift: events::pointer_up(e.finger); break;
            case Event::Kind::Scroll: events::scroll(e.x, e.y); break;
            case Event::Kind::Scale: events::desktop_changed(); break;
        }
    }
}

bool pending() {
    if (active == nullptr) return true;
    State& s = *active;
    // Buffers handed back and the window's configuration are handled here
    // and need no pump; what is to be told waits for it.
    if (s.events.empty()) dispatch(s);
    return !s.events.empty();
}

void present(const PixelView& picture, const Rect& changed) {
    if (active == nullptr || active->surface == nullptr || changed.empty()) return;
    State& s = *active;
    dispatch(s);  // buffers handed back
    // A buffer's sides are whole multiples of its scale.
    const Rect whole{0, 0, picture.width - picture.width % s.buffer_scale,
                     picture.height - picture.height % s.buffer_scale};
    const Rect shown = changed.intersect(whole);
    if (shown.empty()) return;
    for (auto& b : s.buffers) b->stale.unite(shown);
    Buffer* b = free_buffer(s, whole.x1, whole.y1);
    if (b == nullptr) return;
    const Rect r = b->stale.intersect(whole);
    for (int y = r.y0; y < r.y1; ++y)
        std::memcpy(b->pixels + std::size_t(y) * std::size_t(b->width) + std::size_t(r.x0), picture.row(y) + r.x0,
                    std::size_t(r.x1 - r.x0) * 4);
    b->stale = {};
    b->busy = true;
    const auto version = wl_surface_get_version(s.surface);
    if (version >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION) wl_surface_set_buffer_scale(s.surface, s.buffer_scale);
    wl_surface_attach(s.surface, b->buffer, 0, 0);
    // In buffer pixels where the surface knows them (version 4).
    if (version >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION)
        wl_surface_damage_buffer(s.surface, shown.x0, shown.y0, shown.x1 - shown.x0, shown.y1 - shown.y0);
    else
        wl_surface_damage(s.surface, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(s.surface);
    wl_display_flush(s.display);
}

const std::string& exported_handle() {
    static const std::string none;
    return active != nullptr ? active->handle : none;
}

void notice_closed() {
    if (active == nullptr) return;
    State& s = *active;
    // What the compositor did on the box's going has reached us once it
    // answers (the box's connection has been synced with it already).
    roundtrip(s);
    for (Event& e : s.events)
        if (e.kind == Event::Kind::Focus) e.own_box = true;
}

void disconnect() {
    if (active == nullptr) return;
    State& s = *active;
    if (s.exported != nullptr) zxdg_exported_v1_destroy(s.exported);
    if (s.viewport != nullptr) wp_viewport_destroy(s.viewport);
    if (s.fraction != nullptr) wp_fractional_scale_v1_destroy(s.fraction);
    if (s.frame != nullptr) libdecor_frame_unref(s.frame);
    if (s.decoration != nullptr) zxdg_toplevel_decoration_v1_destroy(s.decoration);
    if (s.toplevel != nullptr) xdg_toplevel_destroy(s.toplevel);
    if (s.shell != nullptr) xdg_surface_destroy(s.shell);
    if (s.surface != nullptr) wl_surface_destroy(s.surface);
    if (s.decor != nullptr) libdecor_unref(s.decor);
    for (auto& b : s.buffers) destroy(*b);
    s.buffers.clear();
    if (s.keys != nullptr) xkb_state_unref(s.keys);
    if (s.keymap != nullptr) xkb_keymap_unref(s.keymap);
    if (s.xkb != nullptr) xkb_context_unref(s.xkb);
    // The connection's end takes every other object with it.
    wl_display_disconnect(s.display);
    s = State{};
    active = nullptr;
}

}  // namespace platform::sdl::wayland
