// The SDL backend's frames on X11, through the real window the platform
// opens: the two counters it offers the window manager
// (_NET_WM_SYNC_REQUEST_COUNTER), the frame counter odd only while a
// present sends a picture, and the window manager's requests
// (_NET_WM_SYNC_REQUEST) answered by the next present, one that sends
// nothing too. A compositing window manager shows the window's content only
// at the frame's end. Run in a private X session by tests/e2e/sdl_unit_e2e.py
// (on Wayland every case skips).
// GoogleTest before Xlib, whose macros (None) would break its names.
#include <gtest/gtest.h>
// Xlib after it
#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/sync.h>
#include <poll.h>

#include <cstdint>
#include <vector>

#include "platform/platform.hpp"
#include "platform/sdl/sdl_x11.hpp"

namespace {

class SdlFrames : public testing::Test {
protected:
    void SetUp() override {
        platform::start();
        platform::set_app_title("Twin-Dial");
        platform::open_window(60);
        platform::present();  // the first pass's: the window goes on the screen
        window_ = Window(platform::sdl::x11::window());
        if (window_ == 0) GTEST_SKIP() << "not on X11";
        other_ = XOpenDisplay(nullptr);
        ASSERT_NE(other_, nullptr);
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        ASSERT_TRUE(XSyncQueryExtension(other_, &event_base, &error_base) && XSyncInitialize(other_, &major, &minor));
        alarm_event_ = event_base + XSyncAlarmNotify;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(other_, window_, XInternAtom(other_, "_NET_WM_SYNC_REQUEST_COUNTER", False), 0, 2, False,
                           XA_CARDINAL, &type, &format, &count, &left, &data);
        ASSERT_EQ(count, 2u) << "the window offers no two counters";
        basic_ = XSyncCounter(reinterpret_cast<long*>(data)[0]);
        frame_ = XSyncCounter(reinterpret_cast<long*>(data)[1]);
        XFree(data);
    }
    void TearDown() override {
        if (other_ != nullptr) XCloseDisplay(other_);
        platform::exit_steps();
    }

    std::int64_t value(XSyncCounter counter) {
        XSyncValue v;
        EXPECT_TRUE(XSyncQueryCounter(other_, counter, &v));
        return (std::int64_t(XSyncValueHigh32(v)) << 32) | XSyncValueLow32(v);
    }
    // The values the frame counter takes from now on, as a window manager
    // sees them: an alarm at each step up (Mutter's).
    void watch_frames() {
        XSyncAlarmAttributes a{};
        a.trigger.counter = frame_;
        a.trigger.value_type = XSyncRelative;
        XSyncIntToValue(&a.trigger.wait_value, 1);
        a.trigger.test_type = XSyncPositiveComparison;
        XSyncIntToValue(&a.delta, 1);
        a.events = True;
        alarm_ = XSyncCreateAlarm(
            other_, XSyncCACounter | XSyncCAValueType | XSyncCAValue | XSyncCATestType | XSyncCADelta | XSyncCAEvents,
            &a);
        XSync(other_, False);
    }
    std::vector<std::int64_t> frames_seen() {
        XSync(other_, False);
        std::vector<std::int64_t> seen;
        XEvent e;
        while (XCheckTypedEvent(other_, alarm_event_, &e)) {
            const auto& n = reinterpret_cast<const XSyncAlarmNotifyEvent&>(e);
            seen.push_back((std::int64_t(XSyncValueHigh32(n.counter_value)) << 32) | XSyncValueLow32(n.counter_value));
        }
        return seen;
    }
    // A pass of the loop: the queries pump what came, the present shows
    // what changed.
    void pass() {
        platform::close_requested();
        platform::present();
    }
    // The compositor tells it drew our frame `serial`, as Mutter does.
    void drawn(std::int64_t serial) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window_;
        e.xclient.message_type = XInternAtom(other_, "_NET_WM_FRAME_DRAWN", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(serial & 0xFFFFFFFF);
        e.xclient.data.l[1] = long(serial >> 32);
        XSendEvent(other_, window_, False, NoEventMask, &e);
        XSync(other_, False);
    }
    // The window manager asks for the counter (the frame counter when
    // `frame`) to reach `wanted` once the window has drawn: a request as
    // Mutter sends it before it resizes a window.
    void ask(std::int64_t wanted, bool frame) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window_;
        e.xclient.message_type = XInternAtom(other_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(other_, "_NET_WM_SYNC_REQUEST", False));
        e.xclient.data.l[1] = CurrentTime;
        e.xclient.data.l[2] = long(wanted & 0xFFFFFFFF);
        e.xclient.data.l[3] = long(wanted >> 32);
        e.xclient.data.l[4] = frame ? 1 : 0;
        XSendEvent(other_, window_, False, NoEventMask, &e);
        XSync(other_, False);
    }

    Display* other_ = nullptr;
    Window window_ = 0;
    XSyncCounter basic_ = 0, frame_ = 0;
    XSyncAlarm alarm_ = 0;
    int alarm_event_ = 0;
};

TEST_F(SdlFrames, TheProtocolIsOffered) {
    Atom* protocols = nullptr;
    int count = 0;
    ASSERT_TRUE(XGetWMProtocols(other_, window_, &protocols, &count));
    bool offered = false;
    for (int i = 0; i < count; ++i) offered = offered || protocols[i] == XInternAtom(other_, "_NET_WM_SYNC_REQUEST", 0);
    XFree(protocols);
    EXPECT_TRUE(offered);
}

// The window opened with its first picture shown: that frame has ended.
// Each present that sends something is one frame more, begun (odd) before
// the picture is sent and ended (even) after; one that sends nothing is
// none.
TEST_F(SdlFrames, OneFrameAPresentThatSendsSomething) {
    const std::int64_t opened = value(frame_);
    EXPECT_EQ(opened % 2, 0) << "the first frame never ended";
    EXPECT_GT(opened, 0);
    watch_frames();
    platform::Screen& screen = platform::screen();
    for (const int colour : {0x112233, 0x445566}) {
        const std::int64_t before = value(frame_);
        screen.fill(std::uint32_t(colour));
        pass();
        EXPECT_EQ(frames_seen(), (std::vector<std::int64_t>{before + 1, before + 2})) << std::hex << colour;
    }
    for (int i = 0; i < 5; ++i) pass();
    EXPECT_TRUE(frames_seen().empty()) << "frames while nothing changed";
}

// A request is answered at the next present, also one with nothing to
// send: the frame counter (even) or the basic counter at the value asked.
TEST_F(SdlFrames, ARequestIsAnsweredByTheNextPresent) {
    for (const bool frame : {true, false}) {
        SCOPED_TRACE(frame ? "frame counter" : "basic counter");
        const XSyncCounter counter = frame ? frame_ : basic_;
        const std::int64_t wanted = value(counter) + 240;
        ask(wanted, frame);
        for (int i = 0; i < 10 && value(counter) != wanted; ++i) pass();
        EXPECT_EQ(value(counter), wanted);
        // The frames go on from there.
        if (frame) {
            platform::screen().fill(0x778899);
            pass();
            EXPECT_EQ(value(frame_), wanted + 2);
        }
    }
}

// The compositor's first two drawn frames after the window was mapped each
// bring the whole picture again, nothing changed on the Screen: its copy of
// the window may be older than our picture. Later ones bring nothing.
TEST_F(SdlFrames, TheCompositorsFirstDrawnFramesBringThePictureAgain) {
    for (const bool remapped : {false, true}) {
        SCOPED_TRACE(remapped ? "after a minimise and a restore" : "after the start");
        if (remapped) {
            XIconifyWindow(other_, window_, DefaultScreen(other_));
            XSync(other_, False);
            for (int i = 0; i < 10; ++i) pass();
            XMapRaised(other_, window_);
            XSync(other_, False);
            for (int i = 0; i < 20; ++i) pass();
        }
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const std::int64_t before = value(frame_);
            drawn(before);
            for (int j = 0; j < 5; ++j) pass();
            EXPECT_EQ(value(frame_), i < 2 ? before + 2 : before);
        }
    }
}

}  // namespace
