// The SDL backend's Wayland part: presents, keyboard and the exported
// window, on SDL's connection with an event queue of our own.
//
// Implemented features:
//  [x] Present: the Screen copied into wl_shm buffers attached to SDL's
//      window surface, only the changed rectangle sent; no OpenGL. A buffer
//      the compositor still reads is never written: another one is used.
//  [x] Keyboard: focus changes and keys in the order they came, each key by
//      its Linux input code; the keys held when focus arrived (the enter
//      event's keys) told.
//  [x] Our own notice box told from another program: the focus changes
//      that came in while it was up and right after it went are its own.
//  [x] The window exported through xdg-foreign for the notice dialog.
//  [x] Output scale: the first output's (whole-number) scale and size are
//      told; buffers carry that scale, so the picture handed in is shown
//      one buffer pixel on one device pixel.
//  [x] Pending: the connection read with no wait (the read-preparing
//      protocol) and our queue handled; our keyboard's events, SDL's queue.
// Missing features:
//  [ ] Fractional output scales: the compositor scales the picture from the
//      next whole scale up.
//  [ ] Key auto-repeat: Wayland leaves it to the client; a held key is one
//      press, which is all the keyboard state counts.
// DEPENDENCIES: libwayland-client and libxkbcommon on SDL2's own Wayland
// connection; xdg-foreign-unstable-v1 from wayland-protocols.
#include "platform/sdl/sdl_wayland.hpp"

#include <SDL_syswm.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/backend.hpp"
#include "platform/sdl/xkb_keymap.hpp"
#include "xdg-foreign-unstable-v1-client-protocol.h"

namespace platform::sdl::wayland {
namespace {

// A buffer the window may show. `stale`: what of the picture it lacks.
struct Buffer {
    wl_buffer* buffer = nullptr;
    std::uint32_t* pixels = nullptr;
    std::size_t bytes = 0;
    int width = 0, height = 0;
    bool busy = false;  // attached, not yet released by the compositor
    Rect stale;
};

// A keyboard event, kept until pump() reports it; focus changes can still
// be found to be our box's meanwhile.
struct KeyboardEvent {
    enum class Kind { Down, Up, Focus, Held } kind;
    Key key{};                // Down, Up
    bool gained = false;      // Focus
    bool own_box = false;     // Focus
    std::vector<int> held{};  // Held: the keys held when the focus arrived
};

constexpr int kKeyCodes = 768;  // Linux input key codes

struct State {
    wl_display* display = nullptr;
    wl_surface* surface = nullptr;
    wl_event_queue* queue = nullptr;
    wl_display* wrapper = nullptr;  // the display on our queue
    wl_registry* registry = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_output* output = nullptr;  // the first one: the primary display
    int output_scale = 1;
    Size output_size;  // its current mode, in device pixels
    int buffer_scale = 1;
    zxdg_exporter_v1* exporter = nullptr;
    zxdg_exported_v1* exported = nullptr;
    std::string handle;
    std::vector<std::unique_ptr<Buffer>> buffers;  // fixed addresses: the listeners hold them
    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* keys = nullptr;  // only NumLock and the layout applied
    xkb_mod_mask_t numlock = 0;
    std::vector<KeyboardEvent> events;
};

State* active = nullptr;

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
    for (int attempt = 0; attempt < 2; ++attempt) {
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
        // All in use: wait for the compositor to hand one back.
        if (wl_display_roundtrip_queue(s.display, s.queue) < 0) return nullptr;
    }
    return nullptr;
}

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
    s.events.push_back({.kind = KeyboardEvent::Kind::Focus, .gained = true});
    const auto* key = static_cast<const std::uint32_t*>(keys->data);
    std::vector<int> held;
    for (std::size_t i = 0; i < keys->size / sizeof *key; ++i)
        if (key[i] < kKeyCodes) held.push_back(int(key[i]));
    s.events.push_back({.kind = KeyboardEvent::Kind::Held, .held = std::move(held)});
}

void on_leave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
    static_cast<State*>(data)->events.push_back({.kind = KeyboardEvent::Kind::Focus, .gained = false});
}

void on_key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
    State& s = *static_cast<State*>(data);
    if (key >= kKeyCodes) return;
    const bool pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    s.events.push_back({.kind = pressed ? KeyboardEvent::Kind::Down : KeyboardEvent::Kind::Up, .key = key_at(s, key)});
}

void on_modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t locked,
                  std::uint32_t group) {
    State& s = *static_cast<State*>(data);
    if (s.keys != nullptr) xkb_state_update_mask(s.keys, 0, 0, locked & s.numlock, 0, 0, group);
}

void on_repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

const wl_keyboard_listener keyboard_listener = {on_keymap, on_enter, on_leave, on_key, on_modifiers, on_repeat_info};

void on_capabilities(void* data, wl_seat* seat, std::uint32_t caps) {
    State& s = *static_cast<State*>(data);
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && s.keyboard == nullptr) {
        s.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(s.keyboard, &keyboard_listener, &s);
    }
}

void on_seat_name(void*, wl_seat*, const char*) {}
const wl_seat_listener seat_listener = {on_capabilities, on_seat_name};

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

// --- globals ---------------------------------------------------------------------

void on_handle(void* data, zxdg_exported_v1*, const char* handle) { static_cast<State*>(data)->handle = handle; }
const zxdg_exported_v1_listener exported_listener = {on_handle};

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    State& s = *static_cast<State*>(data);
    const std::string_view is(interface);
    if (is == wl_shm_interface.name && s.shm == nullptr) {
        s.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (is == wl_seat_interface.name && s.seat == nullptr) {
        // The first seat is the one SDL takes too.
        s.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
        wl_seat_add_listener(s.seat, &seat_listener, &s);
    } else if (is == wl_output_interface.name && s.output == nullptr && version >= 2) {
        s.output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
        wl_output_add_listener(s.output, &output_listener, &s);
    } else if (is == zxdg_exporter_v1_interface.name && s.exporter == nullptr) {
        s.exporter = static_cast<zxdg_exporter_v1*>(wl_registry_bind(registry, name, &zxdg_exporter_v1_interface, 1));
    }
}

void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registry_listener = {on_global, on_global_remove};

// Reads what the compositor sent, without waiting, and handles ours (the
// rest waits in SDL's queue for SDL).
void dispatch(State& s) {
    while (wl_display_prepare_read_queue(s.display, s.queue) != 0)
        wl_display_dispatch_queue_pending(s.display, s.queue);
    wl_display_flush(s.display);
    pollfd fd{wl_display_get_fd(s.display), POLLIN, 0};
    if (poll(&fd, 1, 0) > 0)
        wl_display_read_events(s.display);
    else
        wl_display_cancel_read(s.display);
    wl_display_dispatch_queue_pending(s.display, s.queue);
}

}  // namespace

bool attach(SDL_Window* window, std::string& why) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return false;
    static State s;
    s = State{};
    s.display = info.info.wl.display;
    s.surface = info.info.wl.surface;
    s.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    s.queue = wl_display_create_queue(s.display);
    s.wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(s.display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(s.wrapper), s.queue);
    s.registry = wl_display_get_registry(s.wrapper);
    wl_registry_add_listener(s.registry, &registry_listener, &s);
    // The globals, then the seat's keyboard and its keymap, then the handle.
    for (int i = 0; i < 3; ++i) {
        if (wl_display_roundtrip_queue(s.display, s.queue) < 0) break;
        if (i == 0 && s.exporter != nullptr && s.exported == nullptr) {
            s.exported = zxdg_exporter_v1_export(s.exporter, s.surface);
            zxdg_exported_v1_add_listener(s.exported, &exported_listener, &s);
        }
    }
    active = &s;
    if (s.shm == nullptr) {
        why = "the compositor offers no shared-memory buffers";
        detach();
        return false;
    }
    return true;
}

bool attached() { return active != nullptr; }

void pump() {
    if (active == nullptr) return;
    State& s = *active;
    dispatch(s);
    // Taken out first: a report may lead to another pump (it does not today).
    std::vector<KeyboardEvent> ready;
    ready.swap(s.events);
    for (const KeyboardEvent& e : ready) {
        switch (e.kind) {
            case KeyboardEvent::Kind::Down: events::key_pressed(e.key, false); break;
            case KeyboardEvent::Kind::Up: events::key_released(e.key); break;
            case KeyboardEvent::Kind::Held: events::keys_held(e.held); break;
            case KeyboardEvent::Kind::Focus: events::activation(e.gained, e.own_box); break;
        }
    }
}

bool pending() {
    if (active == nullptr) return true;
    State& s = *active;
    // What came for our queue is handled here (buffers handed back, which
    // need no pump, and our keyboard's events, kept for the pump to tell);
    // what came for SDL's waits in SDL's queue for SDL's pump.
    if (s.events.empty()) dispatch(s);
    if (!s.events.empty()) return true;
    // A queue that holds events read already refuses to prepare a read.
    if (wl_display_prepare_read(s.display) != 0) return true;
    wl_display_cancel_read(s.display);
    return false;
}

void present(const PixelView& picture, const Rect& changed) {
    if (active == nullptr || changed.empty()) return;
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
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(s.surface)) >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION)
        wl_surface_set_buffer_scale(s.surface, s.buffer_scale);
    wl_surface_attach(s.surface, b->buffer, 0, 0);
    // In buffer pixels where the surface knows them (version 4).
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(s.surface)) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION)
        wl_surface_damage_buffer(s.surface, shown.x0, shown.y0, shown.x1 - shown.x0, shown.y1 - shown.y0);
    else
        wl_surface_damage(s.surface, shown.x0, shown.y0, shown.x1 - shown.x0, shown.y1 - shown.y0);
    wl_surface_commit(s.surface);
    wl_display_flush(s.display);
}

int output_scale() { return active != nullptr ? active->output_scale : 1; }
Size output_size() { return active != nullptr ? active->output_size : Size{}; }
void set_buffer_scale(int scale) {
    if (active != nullptr) active->buffer_scale = std::max(scale, 1);
}

const std::string& exported_handle() {
    static const std::string none;
    return active != nullptr ? active->handle : none;
}

void notice_closed() {
    if (active == nullptr) return;
    State& s = *active;
    // SDL's own box asks the compositor to activate the window once it
    // went and does so when the answer is handled: that must happen while
    // the window is still there (sway 1.7 crashes on an activation of a
    // window destroyed meanwhile, as when Escape's notice is followed by
    // the end). The round trip handles SDL's queue too.
    wl_display_roundtrip(s.display);
    // What the compositor did on the box's going has reached us once it
    // answers (the box's connection has been synced with it already).
    wl_display_roundtrip_queue(s.display, s.queue);
    for (KeyboardEvent& e : s.events)
        if (e.kind == KeyboardEvent::Kind::Focus) e.own_box = true;
}

void detach() {
    if (active == nullptr) return;
    State& s = *active;
    for (auto& b : s.buffers) destroy(*b);
    s.buffers.clear();
    if (s.exported != nullptr) zxdg_exported_v1_destroy(s.exported);
    if (s.exporter != nullptr) zxdg_exporter_v1_destroy(s.exporter);
    if (s.keyboard != nullptr) wl_keyboard_destroy(s.keyboard);
    if (s.seat != nullptr) wl_seat_destroy(s.seat);
    if (s.output != nullptr) wl_output_destroy(s.output);
    if (s.shm != nullptr) wl_shm_destroy(s.shm);
    if (s.registry != nullptr) wl_registry_destroy(s.registry);
    if (s.wrapper != nullptr) wl_proxy_wrapper_destroy(s.wrapper);
    wl_display_flush(s.display);
    if (s.queue != nullptr) wl_event_queue_destroy(s.queue);
    if (s.keys != nullptr) xkb_state_unref(s.keys);
    if (s.keymap != nullptr) xkb_keymap_unref(s.keymap);
    if (s.xkb != nullptr) xkb_context_unref(s.xkb);
    s = State{};
    active = nullptr;
}

}  // namespace platform::sdl::wayland
