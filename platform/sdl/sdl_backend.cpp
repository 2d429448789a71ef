// SDL2 backend: the Linux build.
//
// Implemented features:
//  [x] Window: caption, fixed client area centred on the primary display,
//      no maximise; X11 or Wayland only, so that it is never drawn off
//      screen. On X11 SDL's window, which goes on the screen with its first
//      picture, at its place inside the frame told before (sdl_x11.cpp), and
//      asks no compositing window manager to stop compositing. On Wayland a
//      window of our own on a connection of our own (sdl_wayland.cpp), which
//      the compositor places (and draws its title bar, else libdecor does):
//      SDL 2 makes every Wayland window an EGL one, which loads the GPU's
//      driver for nothing, so SDL's video is started on X11 only.
//  [x] Scale: the desktop's scale is Xft.dpi / 96 on X11 (the GTK box then
//      drawn at a whole scale too) and on Wayland the first output's scale,
//      or the window's fractional one where the compositor tells it;
//      the room the work area less the window manager's frame on X11, the
//      output's size on Wayland.
//  [x] Present: SDL's window framebuffer on plain X11 images (no OpenGL),
//      sending only the changed rectangle it is given, each present one
//      frame told to a compositing window manager, which shows the window
//      from its first whole picture on (sdl_x11.cpp); on Wayland shared
//      memory buffers (sdl_wayland.cpp).
//  [x] Events: keys by their place and as virtual-key codes (the keypad by
//      NumLock), close requests, exposes, activation changes. The window
//      system is named once (Session): on X11 focus and keys are followed
//      in the raw X events (sdl_x11.cpp), on Wayland on a keyboard of our
//      own (sdl_wayland.cpp), both telling focus changes to and from other
//      programs as they happen, those of our own notice box, and the keys
//      held when focus came back.
//  [x] Knobs: fingers on a touch screen (SDL's finger events on X11, our
//      own on Wayland) and the wheel's and touchpad's scrolling, fine
//      deltas included (precise wheel values); the mouse's buttons turn
//      nothing.
//  [x] Notice: the desktop's GTK information dialog (gtk_notice.cpp), else
//      SDL's message box; both owned by the window (on Wayland through
//      xdg-foreign, where the compositor offers it).
//  [x] Sound: one SDL audio device (sdl_sound.cpp).
//  [x] Clock: the POSIX monotonic clock and sleep.
//  [x] Files: POSIX; the executable's folder from /proc.
//  [x] Ending: SIGINT and SIGTERM as a close request (platform/posix/quit_signals);
//      a lost X connection ends the program with one line and status 1.
//  [x] Game controllers (sdl_gamepad.cpp): their events from SDL's queue.
//  [x] Pending: whether anything waits, with no pump: SDL's own queue (its
//      audio thread posts a lost device there, the open game controllers'
//      news is read into it), a quit signal, and the window system's
//      connection (sdl_x11.cpp, sdl_wayland.cpp).
// Missing features:
//  [ ] Pens: SDL 2 tells a pen as the mouse, which turns nothing.
//  [ ] A timer resolution to raise (Linux sleeps are accurate to well under
//      1 ms already).
//  [ ] A desktop scale changed while the toy runs (X11 tells it to no
//      window; on Wayland, moving to an output of another whole scale).
// DEPENDENCIES: SDL2 (video on X11, events), libX11 for its X11 part,
// libwayland-client with libxkbcommon and libdecor for its Wayland part,
// GTK 3 loaded at run time for the notice box (gtk_notice.cpp).
#include <SDL.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend.hpp"
#include "platform/posix/quit_signals.hpp"
#include "platform/sdl/gtk_notice.hpp"
#include "platform/sdl/sdl_gamepad.hpp"
#include "platform/sdl/sdl_keymap.hpp"
#include "platform/sdl/sdl_sound.hpp"
#include "platform/sdl/sdl_wayland.hpp"
#include "platform/sdl/sdl_x11.hpp"

namespace platform::backend {
namespace {

// The window system the window is shown through, decided when the backend
// starts: Wayland where our connection to a compositor opens, else X11
// through SDL's video. X11 and Wayland each have a part of their own
// (sdl_x11.cpp, sdl_wayland.cpp) that follows focus and keys more closely
// than SDL does; where SDL's X11 part cannot follow its window, SDL's own
// events are taken.
enum class Session { Other, X11, Wayland };

struct State {
    SDL_Window* window = nullptr;
    Size client;  // the client area in device pixels
    Session session = Session::Other;
    double x11_scale = 1.0;  // Xft.dpi / 96, as last read
    bool shown = false;      // show_window() put the window on the screen
};

State& state() {
    static State s;
    return s;
}

std::string sdl_error(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

void on_key(const SDL_KeyboardEvent& e) {
    const int code = sdl::vk_of_keysym(e.keysym);
    switch (state().session) {
        case Session::Wayland: break;  // told by our own keyboard
        case Session::X11:
            // Releases come from the X events: SDL drops them for keys it
            // let go of itself when the focus went.
            if (e.type == SDL_KEYDOWN) sdl::x11::on_key_down(code, e.repeat != 0);
            break;
        case Session::Other:
            if (e.type == SDL_KEYDOWN)
                events::key_pressed({int(e.keysym.scancode), code}, e.repeat != 0);
            else
                events::key_released({int(e.keysym.scancode), code});
            break;
    }
}

// A finger on the window's touch screen: SDL gives its place in fractions
// of the window. The mouse SDL makes of a
// touch, and the real mouse's buttons, turn nothing.
void on_finger(const SDL_TouchFingerEvent& e) {
    const State& s = state();
    const int pointer = int((e.touchId << 16) ^ e.fingerId);
    const double x = double(e.x) * s.client.width, y = double(e.y) * s.client.height;
    switch (e.type) {
        case SDL_FINGERDOWN: events::pointer_down(pointer, x, y); break;
        case SDL_FINGERMOTION: events::pointer_move(pointer, x, y); break;
        default: events::pointer_up(pointer); break;
    }
}

void on_window_event(const SDL_WindowEvent& e) {
    switch (e.event) {
        case SDL_WINDOWEVENT_CLOSE: events::close_request(); break;
        case SDL_WINDOWEVENT_EXPOSED: events::expose(); break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            // X11 and Wayland focus changes are followed more closely.
            if (state().session == Session::Other) events::activation(e.event == SDL_WINDOWEVENT_FOCUS_GAINED, false);
            break;
        default: break;
    }
}

}  // namespace

void enter_executable_folder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return;
    path[n] = '\0';
    if (char* slash = std::strrchr(path, '/')) {
        *slash = '\0';
        if (chdir(path[0] != '\0' ? path : "/") != 0) std::perror("twindial: chdir");
    }
}

namespace {

bool is_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

bool start(std::string& why) {
    posix::catch_quit_signals();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl::x11::end_on_lost_connection();
    // Where both are there (XWayland), Wayland first: the compositor tells
    // a Wayland window its output's scale (an X window is scaled up
    // blurred), and it costs less CPU than through XWayland.
    std::string wayland_why;
    if (is_set("WAYLAND_DISPLAY") && sdl::wayland::connect(wayland_why)) {
        if (SDL_Init(SDL_INIT_EVENTS) != 0) {
            why = sdl_error("cannot start SDL's events");
            return false;
        }
        state().session = Session::Wayland;
        sdl::gamepad::start();
        return true;
    }
    if (!is_set("DISPLAY")) {
        why = !wayland_why.empty() ? "cannot open the display: " + wayland_why
                                   : "no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return false;
    }
    // Plain X11 images for the window framebuffer: under a software
    // OpenGL the accelerated path costs several times the CPU.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A window among others, not a full-screen game: SDL would ask the
    // compositing window manager to stop compositing while it is up
    // (_NET_WM_BYPASS_COMPOSITOR), which KWin does, and the whole screen
    // is redrawn as the window comes and goes.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Only X11: SDL would otherwise fall back to drawing off screen, and
    // the toy would run unseen.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        why = sdl_error("cannot open the display");
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    state().session = driver != nullptr && std::strcmp(driver, "x11") == 0 ? Session::X11 : Session::Other;
    sdl::gamepad::start();
    return true;
}

namespace {

// The top-left corner that centres a client area of `size` on the primary
// display.
SDL_Point centred(Size size) {
    SDL_Rect display{0, 0, size.width, size.height};
    SDL_GetDisplayBounds(0, &display);
    return {(display.x + display.w) / 2 - size.width / 2, (display.y + display.h) / 2 - size.height / 2};
}

// How long the window manager may take to tell the frame it will put
// around the window before the map: generous, for a busy machine. Only one
// that says it tells frames is waited for.
constexpr int kFrameToldMs = 2000;

}  // namespace

Desktop desktop() {
    State& s = state();
    Desktop d;
    if (s.session == Session::Wayland) {
        d.scale = sdl::wayland::scale();
        d.room = sdl::wayland::output_size();
        // An output that told no mode sets no limit.
        if (d.room.width <= 0) d.room = {int(Screen::kWidth * d.scale), int(Screen::kHeight * d.scale)};
        return d;
    }
    SDL_Rect usable{0, 0, 0, 0};
    SDL_GetDisplayUsableBounds(0, &usable);
    d.room = {int(usable.w * d.scale), int(usable.h * d.scale)};
    if (s.session != Session::X11) return d;
    // The frame the window manager puts around the window, once it has
    // told it (before the map, where it can).
    sdl::x11::Extents frame;
    if (s.window != nullptr && sdl::x11::frame_extents(frame))
        d.room = {d.room.width - frame.left - frame.right, d.room.height - frame.top - frame.bottom};
    d.scale = s.x11_scale = sdl::x11::desktop_scale();
    return d;
}

bool open_window(const std::string& caption, Size client, std::string& why) {
    State& s = state();
    s.client = client;
    s.shown = false;
    if (s.session == Session::Wayland) return sdl::wayland::open_window(caption, client, why);
    // Made hidden: it goes on the screen with its first picture
    // (show_window()), once our X11 part follows it (the window manager
    // reads how to show it when it is mapped).
    const SDL_Point at = centred(client);
    s.window = SDL_CreateWindow(caption.c_str(), at.x, at.y, client.width, client.height, SDL_WINDOW_HIDDEN);
    if (s.window == nullptr) {
        why = SDL_GetError();
        return false;
    }
    if (s.session == Session::X11 && !sdl::x11::attach(s.window)) s.session = Session::Other;
    // The window manager tells the frame it will put around the window
    // (the room left for the client area, and where the window goes), in
    // its own time on a busy machine.
    if (s.session == Session::X11) sdl::x11::await_frame_extents(kFrameToldMs);
    if (SDL_GetWindowSurface(s.window) == nullptr) {
        why = sdl_error("no surface to draw into");
        return false;
    }
    return true;
}

void resize_client(Size client) {
    State& s = state();
    s.client = client;
    if (s.session == Session::Wayland) return sdl::wayland::resize(client);
    SDL_SetWindowSize(s.window, client.width, client.height);
    if (!s.shown) return;  // placed as it goes on the screen
    const SDL_Point at = centred(client);
    SDL_SetWindowPosition(s.window, at.x, at.y);
}

void show_window(const PixelView& picture) {
    State& s = state();
    if (s.shown || s.session == Session::Wayland) return;  // shown as it opened
    s.shown = true;
    const SDL_Point at = centred(s.client);
    if (s.session == Session::X11 && sdl::x11::show(picture, at.x, at.y)) return;
    // The window manager told no frame before the map, and may have put its
    // frame where the client area was asked for. Once it has told it (or
    // after a short while, for one that draws no frame), the client area
    // is placed.
    SDL_ShowWindow(s.window);
    int top = 0, left = 0, bottom = 0, right = 0;
    for (int tries = 0; tries < 50; ++tries) {
        SDL_PumpEvents();
        if (SDL_GetWindowBordersSize(s.window, &top, &left, &bottom, &right) == 0 && (top > 0 || left > 0)) break;
        SDL_Delay(4);
    }
    SDL_SetWindowPosition(s.window, at.x, at.y);
}

void hide_pointer() {
    if (state().session == Session::Wayland) return sdl::wayland::hide_pointer();
    SDL_ShowCursor(SDL_DISABLE);
}

void pump() {
    posix::report_quit_signals();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT: events::close_request(); break;
            case SDL_AUDIODEVICEREMOVED: sdl::sound::on_device_removed(e.adevice); break;
            case SDL_WINDOWEVENT: on_window_event(e.window); break;
            case SDL_SYSWMEVENT: sdl::x11::on_event(*e.syswm.msg); break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: on_key(e.key); break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: on_finger(e.tfinger); break;
            // Where the window system scrolls the other way (natural
            // scrolling), the notches come the other way too, as every
            // scrolled view of that desktop takes them.
            case SDL_MOUSEWHEEL: events::scroll(e.wheel.preciseX, -e.wheel.preciseY); break;
            default: sdl::gamepad::on_event(e); break;
        }
    }
    if (state().session == Session::Wayland) sdl::wayland::pump();
}

bool pending() {
    // SDL's own queue holds what its last pump made of the window system's
    // events, what its audio thread posted (a device removed) and what the
    // game controllers read now did.
    sdl::gamepad::poll();
    if (posix::quit_signal_pending() || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
    switch (state().session) {
        case Session::X11: return sdl::x11::pending();
        case Session::Wayland: return sdl::wayland::pending();
        case Session::Other: break;
    }
    return true;
}

namespace {

// Shows rectangle `r` of `picture` through SDL's window surface.
void present_on_surface(SDL_Window* window, const PixelView& picture, Rect r) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return;
    r = r.intersect({0, 0, surface->w, surface->h});
    if (r.empty()) return;
    auto* dst = static_cast<std::uint8_t*>(surface->pixels) + std::size_t(r.y0) * std::size_t(surface->pitch) +
                std::size_t(r.x0) * std::size_t(surface->format->BytesPerPixel);
    SDL_ConvertPixels(r.x1 - r.x0, r.y1 - r.y0, SDL_PIXELFORMAT_RGB888, picture.row(r.y0) + r.x0,
                      int(picture.stride * 4), surface->format->format, dst, surface->pitch);
    const SDL_Rect rect{r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0};
    SDL_UpdateWindowSurfaceRects(window, &rect, 1);
}

}  // namespace

void present(const PixelView& picture, const Rect& changed) {
    State& s = state();
    if (s.session == Session::Wayland) return sdl::wayland::present(picture, changed);
    const Rect r = changed.intersect(picture.bounds());
    const bool x11 = s.session == Session::X11;
    if (x11 && !r.empty()) sdl::x11::begin_frame();
    if (!r.empty() && !(x11 && sdl::x11::present(picture, r))) present_on_surface(s.window, picture, r);
    if (x11) sdl::x11::end_frame();
}

bool show_notice(const std::string& caption, const std::string& text) {
    State& s = state();
    const bool x11 = s.session == Session::X11, wayland = s.session == Session::Wayland;
    // On X11, focus changes the server makes from here until the focus is
    // back below are our box's, however late they are handled.
    const bool had_focus = x11 ? sdl::x11::notice_opening() : SDL_GetKeyboardFocus() == s.window;
    // The desktop's own dialog first; SDL's box where it cannot be shown.
    const int whole_scale = s.x11_scale == std::floor(s.x11_scale) ? int(s.x11_scale) : 1;
    const sdl::NoticeOwner owner{x11 ? sdl::x11::window() : 0, wayland,
                                 wayland ? sdl::wayland::exported_handle() : std::string(), whole_scale};
    // A controller's A closes the dialog.
    bool shown = sdl::show_native_notice(caption, text, owner, sdl::gamepad::notice_poll) == sdl::NativeNotice::Shown;
    if (!shown) {
        const SDL_MessageBoxButtonData ok{
            SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"};
        const SDL_MessageBoxData box{
            SDL_MESSAGEBOX_INFORMATION, s.window, caption.c_str(), text.c_str(), 1, &ok, nullptr};
        int pressed = -1;
        shown = SDL_ShowMessageBox(&box, &pressed) == 0;
    }
    switch (s.session) {
        case Session::Wayland: sdl::wayland::notice_closed(); break;
        case Session::X11: sdl::x11::notice_closed(had_focus); break;
        case Session::Other:
            if (had_focus) SDL_SetWindowInputFocus(s.window);
            break;
    }
    return shown;
}

std::uint32_t clock_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::uint32_t(std::uint64_t(t.tv_sec) * 1000u + std::uint64_t(t.tv_nsec) / 1000000u);
}

void sleep_ms(std::int32_t ms) {
    if (ms <= 0) return;
    timespec t{ms / 1000, long(ms % 1000) * 1000000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &t, &t) == EINTR) {}
}

void shutdown() {
    State& s = state();
    sdl::x11::detach();
    if (s.window != nullptr) SDL_DestroyWindow(s.window);
    s.window = nullptr;
    sdl::wayland::disconnect();
    sdl::gamepad::stop();
    SDL_Quit();
    posix::release_quit_signals();
}

}  // namespace platform::backend
