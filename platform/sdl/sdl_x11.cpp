// The SDL backend's X11 part: focus, keys, the desktop's scale and a lost
// connection, from the raw X events of SDL's own connection.
//
// Implemented features:
//  [x] Focus: FocusIn and FocusOut of the window as activation changes as
//      they happen (SDL tells them late); those the server numbered between
//      the requests made around our notice box are the box's.
//  [x] Keys: presses by the X key code of the KeyPress SDL reports them
//      after, releases from the KeyRelease events (SDL lets go of held keys
//      itself when the focus goes and then drops their real releases), the
//      keys held when focus came back from KeymapNotify; the presses SDL
//      makes up for the modifiers among them are dropped.
//  [x] Scale: Xft.dpi / 96 from the server's resource database.
//  [x] A lost connection: one line on standard error, status 1.
//  [x] Pending: events Xlib holds and the connection polled with no wait.
//  [x] Frames for a compositing window manager: each present is one frame
//      of the extended frame synchronisation (_NET_WM_SYNC_REQUEST_COUNTER
//      with two counters), begun before the window is mapped, so that the
//      window is shown once its first picture is whole; the window
//      manager's requests around a resize are answered after the next
//      present. The compositor's first two drawn frames after each map
//      (_NET_WM_FRAME_DRAWN) bring the whole picture again.
//  [x] The first moment: the window is mapped with its first picture as its
//      background, which the server paints as it shows (no black, nothing
//      of what is behind), dropped once the window was painted; placed
//      once, inside the frame the window manager told before the map
//      (_NET_REQUEST_FRAME_EXTENTS), so that it never moves once seen.
// Missing features:
//  [ ] The first picture as background where the window's visual is not
//      the Screen's XRGB8888 (SDL's surface presents then).
//  [ ] A scale changed while the toy runs: X11 tells it to no window.
// DEPENDENCIES: libX11 (Xlib and its resource manager), through SDL2's own
// connection.
#include "platform/sdl/sdl_x11.hpp"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/sync.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/backend.hpp"

namespace platform::sdl::x11 {
namespace {

struct State {
    SDL_Window* sdl_window = nullptr;
    Display* display = nullptr;
    Window window = 0;
    bool keymap_due = false;  // a KeymapNotify follows the FocusIn just seen
    int press = -1;           // X key code of the KeyPress just seen
    // Requests made right before our notice box opened and once the focus
    // was back after it closed: focus changes the server numbered in
    // between are the box's.
    unsigned long box_first = 1, box_last = 0;
    // Presents: the visual the Screen's pixels are shown in as they are
    // (null where the window's is another), and the window's graphics
    // context.
    Visual* visual = nullptr;
    GC gc = nullptr;
    // The picture presents come from, described to Xlib once: it stays
    // where it is until the client area changes size.
    XImage* image = nullptr;
    PixelView pictured;
    // Frame synchronisation with the window manager (None where the server
    // has no SYNC extension). The frame counter is odd while a picture is
    // being sent and even once it is whole: a compositing window manager
    // shows the window's content only then. The basic counter answers the
    // requests of a window manager that knows only that one.
    XSyncCounter basic = None, frame = None;
    std::int64_t frame_value = 0;
    std::int64_t asked = 0;    // a request's value, not answered yet (0: none)
    bool asked_frame = false;  // ... for the frame counter, else the basic one
    Atom protocols = None, sync_request = None, frame_drawn = None;
    // Frames the compositor has told it drew since the window was last
    // mapped, counted up to kResentWhole.
    int drawn = 0;
    // The window is kept off the screen until show(): the window manager
    // was asked for the frame it will put around it (where it tells
    // frames), and the first picture is its background at the map.
    bool extents_asked = false;
    bool shown = false;
    Pixmap first = None;   // the first picture, the background until exposed
    bool exposed = false;  // the server has painted the window since show()
};

void forget_image(State& s) {
    if (s.image == nullptr) return;
    s.image->data = nullptr;  // the picture's own
    XDestroyImage(s.image);
    s.image = nullptr;
}

State& state() {
    static State s;
    return s;
}

// Describes `picture` to Xlib as the image presents are sent from, unless
// it is the one described already. False where Xlib cannot.
bool describe(State& s, const PixelView& picture) {
    const PixelView& was = s.pictured;
    if (s.image != nullptr && was.pixels == picture.pixels && was.width == picture.width &&
        was.height == picture.height && was.stride == picture.stride)
        return true;
    forget_image(s);
    s.image = XCreateImage(s.display, s.visual, 24, ZPixmap, 0,
                           reinterpret_cast<char*>(const_cast<std::uint32_t*>(picture.pixels)), unsigned(picture.width),
                           unsigned(picture.height), 32, int(picture.stride * 4));
    if (s.image == nullptr) return false;
    s.pictured = picture;
    return true;
}

// The background of the first picture goes once the server has painted the
// window with it and a present has sent the picture: exposures show the
// window's own pixels from then on (or the compositor's copy of them), and
// the server keeps no copy of the picture for nothing.
void drop_first_picture(State& s) {
    if (s.first == None || !s.exposed) return;
    XSetWindowBackgroundPixmap(s.display, s.window, None);
    XFreePixmap(s.display, s.first);
    s.first = None;
}

pid_t owner = 0;  // our process; SDL's message box runs in a fork of it

// How many of the compositor's first drawn frames after a map bring the
// whole picture again.
constexpr int kResentWhole = 2;

// How long show() waits for the window manager to map the window's frame:
// generous, for a busy machine.
constexpr int kViewableMs = 2000;

void set_counter(Display* display, XSyncCounter counter, std::int64_t value) {
    XSyncValue v;
    XSyncIntsToValue(&v, unsigned(value & 0xFFFFFFFF), int(value >> 32));
    XSyncSetCounter(display, counter, v);
}

// Takes part in the window manager's frame synchronisation: the two
// counters on the window and the protocol among WM_PROTOCOLS. Done before
// the window is mapped, the frame counter odd: a window manager that
// composites shows the window once the first present has made it even.
void offer_frames(State& s) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XSyncQueryExtension(s.display, &event_base, &error_base) || !XSyncInitialize(s.display, &major, &minor))
        return;
    XSyncValue zero;
    XSyncIntToValue(&zero, 0);
    s.basic = XSyncCreateCounter(s.display, zero);
    s.frame = XSyncCreateCounter(s.display, zero);
    s.frame_value = 1;
    set_counter(s.display, s.frame, s.frame_value);
    const long counters[2] = {long(s.basic), long(s.frame)};
    XChangeProperty(s.display, s.window, XInternAtom(s.display, "_NET_WM_SYNC_REQUEST_COUNTER", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(counters), 2);
    s.protocols = XInternAtom(s.display, "WM_PROTOCOLS", False);
    s.sync_request = XInternAtom(s.display, "_NET_WM_SYNC_REQUEST", False);
    s.frame_drawn = XInternAtom(s.display, "_NET_WM_FRAME_DRAWN", False);
    Atom* listed = nullptr;
    int count = 0;
    std::vector<Atom> protocols;
    if (XGetWMProtocols(s.display, s.window, &listed, &count) != 0) {
        protocols.assign(listed, listed + count);
        XFree(listed);
    }
    protocols.push_back(s.sync_request);
    XSetWMProtocols(s.display, s.window, protocols.data(), int(protocols.size()));
}

// Whether the window manager tells that it does `what` (_NET_SUPPORTED).
bool supported(Display* display, const char* what) {
    const Atom want = XInternAtom(display, what, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTED", False), 0, 4096,
                           False, XA_ATOM, &type, &format, &count, &after, &data) != Success)
        return false;
    bool found = false;
    if (data != nullptr && type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const unsigned long*>(data);
        found = std::find(atoms, atoms + count, want) != atoms + count;
    }
    if (data != nullptr) XFree(data);
    return found;
}

// Asks the window manager, before the map, for the frame it will put
// around the window: it tells it in _NET_FRAME_EXTENTS, and the window is
// placed with it from the start (placed without it, the frame would go
// where the client area was asked for, and the window move once framed).
void ask_frame_extents(State& s) {
    if (!supported(s.display, "_NET_REQUEST_FRAME_EXTENTS")) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = s.window;
    e.xclient.message_type = XInternAtom(s.display, "_NET_REQUEST_FRAME_EXTENTS", False);
    e.xclient.format = 32;
    XSendEvent(s.display, DefaultRootWindow(s.display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(s.display);
    s.extents_asked = true;
}

// The X server went away (it ended, or the connection broke). Xlib cannot
// go on with that display: say so in one line and end at once. Nothing of
// the window is left to close, and the system ends the sound with the
// process; returning would let Xlib print its own lines and exit. The
// message box's process ends silently: ours tells.
int on_lost_connection(Display* display) {
    if (getpid() == owner) {
        const char* name = display != nullptr ? DisplayString(display) : nullptr;
        std::fprintf(stderr, "twindial: lost the connection to the display %s\n", name != nullptr ? name : "");
        std::fflush(stderr);
    }
    _exit(1);
}

// Whether our window has the X input focus, asking the server until it has
// or `ms` milliseconds have passed.
bool focus_ours(int ms) {
    const State& s = state();
    for (int waited = 0;; waited += 5) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(s.display, &focus, &revert);
        if (focus == s.window) return true;
        if (waited >= ms) return false;
        SDL_Delay(5);
    }
}

double scale_of(Display* display) {
    const char* resources = display != nullptr ? XResourceManagerString(display) : nullptr;
    if (resources == nullptr) return 1.0;
    XrmInitialize();
    const XrmDatabase database = XrmGetStringDatabase(resources);
    char* type = nullptr;
    XrmValue value{};
    double dpi = 0;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr)
        dpi = std::strtod(value.addr, nullptr);
    XrmDestroyDatabase(database);
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

}  // namespace

void end_on_lost_connection() {
    owner = getpid();
    XSetIOErrorHandler(on_lost_connection);
}

double desktop_scale() {
    const State& s = state();
    Display* display = s.display != nullptr ? s.display : XOpenDisplay(nullptr);
    const double scale = scale_of(display);
    if (display != nullptr && display != s.display) XCloseDisplay(display);
    return scale;
}

bool attach(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    State& s = state();
    s = State{};
    s.sdl_window = window;
    s.display = info.info.x11.display;
    s.window = info.info.x11.window;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    // 24-bit colour stored in 32 bits, red, green and blue from the top
    // byte down in the machine's order: the Screen's XRGB8888. (A direct
    // colour window has SDL's straight ramps, as Xvfb's default visual.)
    XWindowAttributes attributes{};
    int formats = 0;
    XPixmapFormatValues* format = XListPixmapFormats(s.display, &formats);
    int bits = 0;
    for (int i = 0; i < formats; ++i)
        if (format[i].depth == 24) bits = format[i].bits_per_pixel;
    if (format != nullptr) XFree(format);
    const int machine = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    if (XGetWindowAttributes(s.display, s.window, &attributes) != 0 && attributes.depth == 24 && bits == 32 &&
        (attributes.visual->c_class == TrueColor || attributes.visual->c_class == DirectColor) &&
        attributes.visual->red_mask == 0xFF0000 && attributes.visual->green_mask == 0xFF00 &&
        attributes.visual->blue_mask == 0xFF && ImageByteOrder(s.display) == machine) {
        s.visual = attributes.visual;
        s.gc = XCreateGC(s.display, s.window, 0, nullptr);
    }
    offer_frames(s);
    ask_frame_extents(s);
    return true;
}

bool frame_extents(Extents& frame) {
    const State& s = state();
    if (s.display == nullptr) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(s.display, s.window, XInternAtom(s.display, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) != Success)
        return false;
    const bool told = data != nullptr && type == XA_CARDINAL && format == 32 && count == 4;
    if (told) {
        const auto* sides = reinterpret_cast<const long*>(data);
        frame = {int(sides[0]), int(sides[1]), int(sides[2]), int(sides[3])};
    }
    if (data != nullptr) XFree(data);
    return told;
}

bool await_frame_extents(int ms) {
    const State& s = state();
    Extents frame;
    for (int waited = 0; s.extents_asked; waited += 2) {
        if (frame_extents(frame)) return true;
        if (waited >= ms) break;
        SDL_Delay(2);
    }
    return false;
}

bool show(const PixelView& picture, int x, int y) {
    State& s = state();
    // NorthWest gravity: the window manager puts the frame's corner where
    // the window is, the client area inside it.
    Extents frame;
    const bool framed = frame_extents(frame);
    if (framed) {
        x -= frame.left;
        y -= frame.top;
    }
    XMoveWindow(s.display, s.window, x, y);
    // The server paints a window's background where it shows first: the
    // first picture, never black or what lies behind. A picture only the
    // window's own visual can take.
    if (s.gc != nullptr && describe(s, picture)) {
        s.first = XCreatePixmap(s.display, s.window, unsigned(picture.width), unsigned(picture.height), 24);
        XPutImage(s.display, s.first, s.gc, s.image, 0, 0, 0, 0, unsigned(picture.width), unsigned(picture.height));
        XSetWindowBackgroundPixmap(s.display, s.window, s.first);
    }
    s.shown = true;
    s.exposed = false;
    // A frame of its own is not needed: the window is whole from the map.
    SDL_ShowWindow(s.sdl_window);  // returns once the window manager has mapped it
    // ... inside its frame, which it maps in its own time: the window is on
    // the screen once viewable (focus can go to it then).
    XWindowAttributes seen{};
    for (int waited = 0; waited < kViewableMs; waited += 2) {
        if (XGetWindowAttributes(s.display, s.window, &seen) != 0 && seen.map_state == IsViewable) break;
        SDL_Delay(2);
    }
    return framed;
}

void begin_frame() {
    State& s = state();
    if (s.frame == None || s.frame_value % 2 != 0) return;
    set_counter(s.display, s.frame, ++s.frame_value);
}

void end_frame() {
    State& s = state();
    drop_first_picture(s);
    const bool begun = s.frame_value % 2 != 0;
    if (s.frame == None || (!begun && s.asked == 0)) return;
    if (s.asked != 0 && !s.asked_frame) set_counter(s.display, s.basic, s.asked);
    if (begun || s.asked_frame) {
        // The frame ends at the next even value, at least at the one asked.
        const std::int64_t asked = s.asked_frame ? s.asked : 0;
        s.frame_value = std::max(s.frame_value + 1, asked);
        s.frame_value += s.frame_value % 2;
        set_counter(s.display, s.frame, s.frame_value);
    }
    s.asked = 0;
    XFlush(s.display);
}

bool present(const PixelView& picture, const Rect& r) {
    State& s = state();
    if (s.gc == nullptr) return false;
    // Before show() the window is off the screen: the server would drop
    // the pixels.
    if (r.empty() || !s.shown) return true;
    if (!describe(s, picture)) return false;
    XPutImage(s.display, s.window, s.gc, s.image, r.x0, r.y0, r.x0, r.y0, unsigned(r.x1 - r.x0), unsigned(r.y1 - r.y0));
    if (s.frame == None) XFlush(s.display);  // else the frame's end goes with it
    return true;
}

unsigned long window() { return state().window; }

bool pending() {
    const State& s = state();
    if (s.display == nullptr || XEventsQueued(s.display, QueuedAlready) > 0) return true;
    pollfd fd{ConnectionNumber(s.display), POLLIN, 0};
    return poll(&fd, 1, 0) != 0;
}

void on_event(const SDL_SysWMmsg& message) {
    if (message.subsystem != SDL_SYSWM_X11) return;
    const XEvent& e = message.msg.x11.event;
    State& s = state();
    const bool keymap_due = s.keymap_due;
    s.keymap_due = false;
    s.press = -1;
    switch (e.type) {
        case FocusIn:
        case FocusOut: {
            const XFocusChangeEvent& f = e.xfocus;
            if (f.window != s.window || f.mode == NotifyGrab || f.mode == NotifyUngrab || f.detail == NotifyInferior ||
                f.detail == NotifyPointer)
                break;
            events::activation(e.type == FocusIn, f.serial >= s.box_first && f.serial <= s.box_last);
            s.keymap_due = e.type == FocusIn;
            break;
        }
        case KeymapNotify: {
            // The keys held at the moment focus arrived; a key pressed after
            // that is a fresh press, whenever its event is handled.
            if (!keymap_due) break;
            std::vector<int> held;
            for (int code = 0; code < 256; ++code)
                if ((e.xkeymap.key_vector[code / 8] >> (code % 8)) & 1) held.push_back(code);
            events::keys_held(held);
            break;
        }
        case MapNotify:
            if (e.xmap.window == s.window) s.drawn = 0;
            break;
        case Expose:
            if (e.xexpose.window == s.window) s.exposed = true;
            break;
        case ClientMessage:
            if (e.xclient.window != s.window || e.xclient.format != 32 || s.frame == None) break;
            // The window manager asks for the counter to reach a value once
            // the window has drawn what the coming configure asks for.
            if (e.xclient.message_type == s.protocols && Atom(e.xclient.data.l[0]) == s.sync_request) {
                s.asked = std::int64_t(std::uint32_t(e.xclient.data.l[2])) |
                          (std::int64_t(std::int32_t(e.xclient.data.l[3])) << 32);
                s.asked_frame = e.xclient.data.l[4] != 0;
            }
            // The compositor drew a frame of ours: what it shows is its own
            // copy of the window. While it takes in a new window it can miss
            // a change, and even draw a frame of ours from an older copy
            // (Mutter, now and then): the first frames it tells drawn after
            // a map each bring the whole picture again, the last of them
            // sent well after it has drawn us.
            if (e.xclient.message_type == s.frame_drawn && s.drawn < kResentWhole) {
                ++s.drawn;
                events::expose();
            }
            break;
        case KeyPress: s.press = int(e.xkey.keycode & 0xFF); break;
        case KeyRelease: events::key_released({int(e.xkey.keycode & 0xFF), 0}); break;
        default: break;
    }
}

void on_key_down(int code, bool repeat) {
    State& s = state();
    if (s.press >= 0) events::key_pressed({s.press, code}, repeat);
    s.press = -1;
}

bool notice_opening() {
    State& s = state();
    XSync(s.display, False);
    s.box_first = NextRequest(s.display) - 1;
    return focus_ours(0);
}

void notice_closed(bool had_focus) {
    State& s = state();
    // The window manager gives the focus back once the box has gone, in its
    // own time: the range ends when the focus is here again. Where it does
    // not come back, it is taken back.
    if (had_focus && !focus_ours(250)) {
        SDL_SetWindowInputFocus(s.sdl_window);
        focus_ours(250);
    }
    XSync(s.display, False);
    s.box_last = NextRequest(s.display) - 1;
}

void detach() {
    State& s = state();
    forget_image(s);
    if (s.first != None) XFreePixmap(s.display, s.first);
    if (s.gc != nullptr) XFreeGC(s.display, s.gc);
    if (s.basic != None) XSyncDestroyCounter(s.display, s.basic);
    if (s.frame != None) XSyncDestroyCounter(s.display, s.frame);
    s = State{};
}

}  // namespace platform::sdl::x11
