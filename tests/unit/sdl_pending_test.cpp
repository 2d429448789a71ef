// The SDL backend's look for waiting events (backend::pending()), through
// the real window the platform opens, on X11 and on Wayland: each kind of
// event the look could miss is pushed into the backend (by another client
// or the compositor, by another thread into SDL's queue, by a signal), found
// waiting, and then handled by the next query, after which nothing is found.
// Run in a private X session and on a private headless sway by
// tests/e2e/sdl_unit_e2e.py; the cases of the other window system skip.
// GoogleTest before Xlib, whose macros (None) would break its names.
#include <gtest/gtest.h>
// Xlib after it
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <wayland-client.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/backend.hpp"
#include "platform/platform.hpp"
#include "platform/sdl/sdl_wayland.hpp"
#include "platform/sdl/sdl_x11.hpp"

namespace {

namespace vk = platform::vk;
using platform::backend::pending;

// Whether something can be read from a connection within `ms` milliseconds.
bool readable(int connection, int ms) {
    pollfd fd{connection, POLLIN, 0};
    return poll(&fd, 1, ms) > 0;
}

// The window, opened as the program opens it; its window system's handles.
class SdlPending : public testing::Test {
protected:
    void SetUp() override {
        platform::start();
        platform::set_app_title("Twin-Dial");
        platform::open_window(60);
        platform::present();  // the first pass's: the window goes on the screen
        SDL_VERSION(&info_.version);
        for (Uint32 id = 1; id < 16 && info_.subsystem == SDL_SYSWM_UNKNOWN; ++id) {
            SDL_Window* window = SDL_GetWindowFromID(id);
            if (window != nullptr) SDL_GetWindowWMInfo(window, &info_);
        }
    }
    void TearDown() override { platform::exit_steps(); }

    // Whatever the window system still has to say about the new window is
    // handled, until a look finds nothing waiting.
    void settle() {
        for (int i = 0; i < 100 && (i < 10 || pending()); ++i) {
            platform::close_requested();
            SDL_Delay(20);
        }
        ASSERT_FALSE(pending()) << "the window never settled";
        platform::close_requested();
    }
    // A look after the event was handled finds nothing more.
    void handled() {
        platform::close_requested();
        EXPECT_FALSE(pending()) << "still waiting after a pump";
    }

    SDL_SysWMinfo info_{};
};

// Whatever the window system.
class OnEither : public SdlPending {
protected:
    void SetUp() override {
        SdlPending::SetUp();
        settle();
    }
};

// SDL's audio thread posts a lost device into SDL's queue, not through the
// window system; another thread may post a quit.
TEST_F(OnEither, AnEventAnotherThreadPutInSdlsQueue) {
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

TEST_F(OnEither, AQuitSignal) {
    std::raise(SIGTERM);
    EXPECT_TRUE(pending());
    EXPECT_TRUE(platform::close_requested());
    handled();
}

// --- X11: events another X client makes the server send ---------------------------

class OnX11 : public SdlPending {
protected:
    void SetUp() override {
        SdlPending::SetUp();
        if (info_.subsystem != SDL_SYSWM_X11) GTEST_SKIP() << "not on X11";
        ours_ = info_.info.x11.display;
        window_ = Window(platform::sdl::x11::window());
        other_ = XOpenDisplay(nullptr);
        ASSERT_NE(other_, nullptr);
        XSetInputFocus(other_, window_, RevertToParent, CurrentTime);
        XSync(other_, False);
        settle();
    }
    void TearDown() override {
        if (other_ != nullptr) XCloseDisplay(other_);
        SdlPending::TearDown();
    }

    // Returns once what the other client asked for has reached our
    // connection, unread.
    void arrived() {
        XSync(other_, False);
        ASSERT_TRUE(readable(ConnectionNumber(ours_), 5000)) << "nothing reached the program's connection";
    }
    void send(XEvent e) {
        e.xany.window = window_;
        XSendEvent(other_, window_, False, NoEventMask, &e);
        arrived();
    }
    void send_key(int type, KeySym key) {
        XEvent e{};
        e.xkey = {type, 0, True, other_, window_, DefaultRootWindow(other_),     None, CurrentTime,
                  1,    1, 1,    1,      0,       XKeysymToKeycode(other_, key), True};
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

    Display* ours_ = nullptr;   // SDL's connection
    Display* other_ = nullptr;  // another client's
    Window window_ = 0;
};

TEST_F(OnX11, AKeyOnTheConnection) {
    send_key(KeyPress, XK_Right);
    EXPECT_TRUE(pending());
    EXPECT_EQ(platform::key_down(vk::kRight), 1);
    send_key(KeyRelease, XK_Right);
    EXPECT_TRUE(pending());
    EXPECT_EQ(platform::key_down(vk::kRight), 0);
    handled();
}

TEST_F(OnX11, AFocusChangeOnTheConnection) {
    send_key(KeyPress, XK_Right);
    ASSERT_EQ(platform::key_down(vk::kRight), 1);
    XSetInputFocus(other_, PointerRoot, RevertToParent, CurrentTime);
    arrived();
    EXPECT_TRUE(pending());
    EXPECT_EQ(platform::key_down(vk::kRight), 0) << "losing the focus releases the keys";
    handled();
}

TEST_F(OnX11, ACloseRequestOnTheConnection) {
    send_close();
    EXPECT_TRUE(pending());
    EXPECT_TRUE(platform::close_requested());
    handled();
}

TEST_F(OnX11, AnExposeOnTheConnection) {
    XClearArea(other_, window_, 0, 0, 10, 10, True);
    arrived();
    EXPECT_TRUE(pending());
    handled();
}

// Xlib reads what has come while it waits for a reply (here XSync's; a
// present makes one): the event waits in Xlib's queue, not on the socket.
TEST_F(OnX11, AnEventXlibHasReadAlready) {
    send_close();
    XSync(ours_, False);
    ASSERT_FALSE(readable(ConnectionNumber(ours_), 0)) << "Xlib left it on the socket";
    EXPECT_TRUE(pending());
    EXPECT_TRUE(platform::close_requested());
    handled();
}

// --- Wayland: events the compositor sends ----------------------------------------

class OnWayland : public SdlPending {
protected:
    void SetUp() override {
        SdlPending::SetUp();
        display_ = platform::sdl::wayland::display();
        if (display_ == nullptr) GTEST_SKIP() << "not on Wayland";
        settle();
    }
    void TearDown() override {
        if (away_) {
            sway("workspace 1");
            settle();
        }
        SdlPending::TearDown();
    }

    // Reads everything the compositor has sent so far into the program's
    // queue, handling none of it: a round trip of a queue of the test's own.
    void read_unhandled() {
        wl_event_queue* queue = wl_display_create_queue(display_);
        auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
        wl_callback* done = wl_display_sync(wrapper);
        wl_proxy_wrapper_destroy(wrapper);
        ASSERT_GE(wl_display_roundtrip_queue(display_, queue), 0);
        wl_callback_destroy(done);
        wl_event_queue_destroy(queue);
    }
    void sway(const std::string& command) {
        ASSERT_EQ(std::system(("swaymsg -q '" + command + "'").c_str()), 0) << command;
    }
    // The keyboard's focus leaves the window; once sway has told it, it
    // is on the connection.
    void focus_away() {
        sway("workspace 2");
        away_ = true;
        ASSERT_TRUE(readable(connection(), 5000)) << "sway told the program nothing";
    }
    int connection() const { return wl_display_get_fd(display_); }

    wl_display* display_ = nullptr;
    bool away_ = false;  // the focus is on another workspace
};

TEST_F(OnWayland, AFocusChangeOnTheConnection) {
    focus_away();
    EXPECT_TRUE(pending());
    handled();
}

// Read off the connection (as a present's look for buffers handed back
// reads it), waiting in the queue.
TEST_F(OnWayland, AFocusChangeReadButNotHandled) {
    focus_away();
    read_unhandled();
    ASSERT_FALSE(readable(connection(), 0));
    EXPECT_TRUE(pending());
    handled();
}

// What tells the program nothing (a round trip's answer, a buffer handed
// back) is handled by the look itself: no pump is due.
TEST_F(OnWayland, AnAnswerThatTellsNothing) {
    wl_callback* done = wl_display_sync(display_);
    wl_display_flush(display_);
    ASSERT_TRUE(readable(connection(), 5000)) << "nothing reached the program's connection";
    EXPECT_FALSE(pending());
    EXPECT_FALSE(readable(connection(), 0)) << "the look left it on the connection";
    wl_callback_destroy(done);
}

}  // namespace
