// The SDL backend's look for waiting events (backend::pending()) on X11,
// through the real window the platform opens: each kind of event the look
// could miss is pushed into the backend (by another X client, by another
// thread into SDL's queue, by a signal), found waiting, and then handled by
// the next query. Run in a private X session by tests/e2e/x11_unit_e2e.py.
// GoogleTest before Xlib, whose macros (None) would break its names.
#include <gtest/gtest.h>
// Xlib after it
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>

#include <csignal>
#include <thread>

#include "platform/backend.hpp"
#include "platform/platform.hpp"
#include "platform/sdl/sdl_x11.hpp"

namespace {

namespace vk = platform::vk;
using platform::backend::pending;

// The display SDL's window is on, as SDL opened it.
Display* sdl_display() {
    for (Uint32 id = 1; id < 16; ++id) {
        SDL_Window* window = SDL_GetWindowFromID(id);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (window != nullptr && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
            return info.info.x11.display;
    }
    return nullptr;
}

// Whether something can be read from a connection within `ms` milliseconds.
bool readable(Display* display, int ms) {
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    return poll(&fd, 1, ms) > 0;
}

class SdlPending : public testing::Test {
protected:
    void SetUp() override {
        platform::start();
        platform::set_app_title("Twin-Dial");
        platform::open_window(60);
        ours_ = sdl_display();
        ASSERT_NE(ours_, nullptr) << "no X11 window";
        window_ = Window(platform::sdl::x11::window());
        other_ = XOpenDisplay(nullptr);
        ASSERT_NE(other_, nullptr);
        XSetInputFocus(other_, window_, RevertToParent, CurrentTime);
        XSync(other_, False);
        // Whatever the window system still has to say about the new window
        // is handled, until a look finds nothing waiting.
        for (int i = 0; i < 100 && (i < 10 || pending()); ++i) {
            platform::close_requested();
            SDL_Delay(20);
        }
        ASSERT_FALSE(pending()) << "the window never settled";
        platform::close_requested();
    }
    void TearDown() override {
        if (other_ != nullptr) XCloseDisplay(other_);
        platform::exit_steps();
    }

    // Sends an event to the window from the other client; returns once it
    // has reached our connection, unread.
    void send(XEvent e) {
        e.xany.window = window_;
        XSendEvent(other_, window_, False, NoEventMask, &e);
        XSync(other_, False);
        ASSERT_TRUE(readable(ours_, 5000)) << "the event never reached the program's connection";
    }
    void send_key(int type, KeySym key) {
        XEvent e{};
        e.xkey = {type, 0, True, other_, window_, DefaultRootWindow(other_), None, CurrentTime, 1, 1, 1, 1, 0,
                  XKeysymToKeycode(other_, key), True};
        send(e);
    }
    void send_close() {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.message_type = XInternAtom(other_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(other_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        send(e);
    }
    // A look after the event was handled finds nothing more.
    void handled() {
        platform::close_requested();
        EXPECT_FALSE(pending()) << "still waiting after a pump";
    }

    Display* ours_ = nullptr;   // SDL's connection
    Display* other_ = nullptr;  // another client's
    Window window_ = 0;
};

TEST_F(SdlPending, AKeyOnTheConnection) {
    send_key(KeyPress, XK_Right);
    EXPECT_TRUE(pending());
    EXPECT_EQ(platform::key_down(vk::kRight), 1);
    send_key(KeyRelease, XK_Right);
    EXPECT_TRUE(pending());
    EXPECT_EQ(platform::key_down(vk::kRight), 0);
    handled();
}

TEST_F(SdlPending, AFocusChangeOnTheConnection) {
    send_key(KeyPress, XK_Right);
    ASSERT_EQ(platform::key_down(vk::kRight), 1);
    XSetInputFocus(other_, PointerRoot, RevertToParent, CurrentTime);
    XSync(other_, False);
    ASSERT_TRUE(readable(ours_, 5000)) << "no focus change reached the program";
    EXPECT_TRUE(pending());
    EXPECT_EQ(platform::key_down(vk::kRight), 0) << "losing the focus releases the keys";
    handled();
}

TEST_F(SdlPending, ACloseRequestOnTheConnection) {
    send_close();
    EXPECT_TRUE(pending());
    EXPECT_TRUE(platform::close_requested());
    handled();
}

TEST_F(SdlPending, AnExposeOnTheConnection) {
    XClearArea(other_, window_, 0, 0, 10, 10, True);
    XSync(other_, False);
    ASSERT_TRUE(readable(ours_, 5000)) << "no expose reached the program";
    EXPECT_TRUE(pending());
    handled();
}

// Xlib reads what has come while it waits for a reply (here XSync's; a
// present makes one): the event waits in Xlib's queue, not on the socket.
TEST_F(SdlPending, AnEventXlibHasReadAlready) {
    send_close();
    XSync(ours_, False);
    ASSERT_FALSE(readable(ours_, 0)) << "Xlib left it on the socket";
    EXPECT_TRUE(pending());
    EXPECT_TRUE(platform::close_requested());
    handled();
}

// SDL's audio thread posts a lost device into SDL's queue, not through the
// window system; another thread may post a quit.
TEST_F(SdlPending, AnEventAnotherThreadPutInSdlsQueue) {
    for (const Uint32 type : {Uint32(SDL_AUDIODEVICEREMOVED), Uint32(SDL_QUIT)}) {
        SCOPED_TRACE(type);
        std::thread([type] {
            SDL_Event e{};
            e.type = type;
            SDL_PushEvent(&e);
        }).join();
        EXPECT_TRUE(pending());
        EXPECT_EQ(platform::close_requested(), type == SDL_QUIT);
        handled();
    }
}

TEST_F(SdlPending, AQuitSignal) {
    std::raise(SIGTERM);
    EXPECT_TRUE(pending());
    EXPECT_TRUE(platform::close_requested());
    handled();
}

}  // namespace
