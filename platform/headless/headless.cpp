#include "platform/headless/headless.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <set>
#include <system_error>

#include "platform/backend.hpp"
#include "platform/platform.hpp"
#include "platform/posix/quit_signals.hpp"

namespace platform::headless {
namespace {

struct Timed {
    int when;  // pump index or present count
    Event event;
};

struct State {
    std::uint32_t clock = 1000;
    int pumps = 0;      // pumps and looks that found nothing pending, so far
    int pumps_run = 0;  // of them, the pumps
    int pad_reads = 0;  // of the controllers, as the platform let them be read
    PolledPads polled;  // the controllers read whole
    int presents = -1;  // the opening present makes it 0
    int present_limit = 100000;
    std::vector<Timed> by_pump;
    std::vector<Timed> by_pass;
    bool close_query_next = false;  // the pump right after a present
    std::vector<Event> during_notice;
    BoxActivation box_activation = BoxActivation::DuringBox;
    std::set<int> held;  // places of the keys pressed and not released in the script
    std::function<void(int, const PixelView&)> present_hook;
    bool box_available = true;
    bool device_available = true;
    bool window_available = true;
    backend::Desktop desktop{1.0, {1 << 20, 1 << 20}};
    std::vector<Size> client_sizes;
    bool desktop_due = false;            // the next pump tells of a changed desktop
    std::vector<std::uint32_t> picture;  // what the presents have shown
    std::vector<Rect> rects;
    std::vector<std::int32_t> answers;
    std::string folder;
    std::vector<std::uint32_t> present_times;
    std::vector<Notice> notices;
    std::vector<SoundPlay> plays;
    bool window = false;
    int shown_after = -1;  // presents before the window was shown (-1: never)
    std::vector<std::uint32_t> shown_picture;
    bool pointer_hidden = false;
    bool device_opened = false;
    int shutdowns = 0;
};

State& state() {
    static State s;
    return s;
}

void deliver(const Event& e) {
    std::set<int>& held = state().held;
    if (e.kind == Event::Kind::KeyDown) held.insert(e.place);
    if (e.kind == Event::Kind::KeyUp) held.erase(e.place);
    switch (e.kind) {
        case Event::Kind::KeyDown: events::key_pressed({e.place, e.code}, e.repeat); break;
        case Event::Kind::KeyUp: events::key_released({e.place, e.code}); break;
        case Event::Kind::KeysHeld: events::keys_held(e.places); break;
        case Event::Kind::Close: events::close_request(); break;
        case Event::Kind::FocusLost: events::activation(false, false); break;
        case Event::Kind::FocusGained: events::activation(true, false); break;
        case Event::Kind::BoxFocusLost: events::activation(false, true); break;
        case Event::Kind::BoxFocusGained: events::activation(true, true); break;
        case Event::Kind::Expose: events::expose(); break;
        case Event::Kind::SoundLost: events::sound_lost(); break;
        case Event::Kind::Stall: state().clock += std::uint32_t(e.ms); break;
        case Event::Kind::Query: state().answers.push_back(platform::key_down(e.code)); break;
        case Event::Kind::PointerDown: events::pointer_down(e.pointer, e.x, e.y); break;
        case Event::Kind::PointerMove: events::pointer_move(e.pointer, e.x, e.y); break;
        case Event::Kind::PointerUp: events::pointer_up(e.pointer); break;
        case Event::Kind::Scroll: events::scroll(e.x, e.y); break;
        case Event::Kind::Motion: events::motion(e.seconds, e.x, e.y, e.z); break;
        case Event::Kind::PadStick: events::pad_stick(e.pad, e.stick, e.x, e.y); break;
        case Event::Kind::PadButton: events::pad_button(e.pad, e.button, e.pressed); break;
        case Event::Kind::PadRemoved: events::pad_removed(e.pad); break;
        case Event::Kind::PadRead: state().polled.read(e.pad, e.reading); break;
    }
}

// Delivers, in script order, every event whose moment has come. They are
// taken off the script first: delivering one may pump again.
void deliver_due(std::vector<Timed>& events, int now) {
    std::vector<Timed> due, later;
    for (const Timed& t : events) (t.when <= now ? due : later).push_back(t);
    events.swap(later);
    for (const Timed& t : due) deliver(t.event);
}

// Whether the next pump would deliver anything: an event scripted for it or
// for the pass it begins, a changed desktop, a quit signal.
bool due(const State& s) {
    if (s.desktop_due || posix::quit_signal_pending()) return true;
    const auto any = [](const std::vector<Timed>& events, int now) {
        return std::any_of(events.begin(), events.end(), [&](const Timed& t) { return t.when <= now; });
    };
    return any(s.by_pump, s.pumps) || (!s.close_query_next && any(s.by_pass, s.presents + 1));
}

// The next pump's place in the script: its index, and whether it begins a
// pass (the pump right after a present is that pass's close-request query;
// the next pass begins with the pump after it).
struct Turn {
    int index;
    bool pass_begins;
};
// The controllers read, when the platform says a read is due.
void read_pads(State& s) {
    if (events::pads_read_due()) ++s.pad_reads;
}

Turn take_turn(State& s) {
    const Turn turn{s.pumps++, !s.close_query_next};
    s.close_query_next = false;
    return turn;
}

}  // namespace

void reset(std::uint32_t clock_ms) {
    state() = State{};
    state().clock = clock_ms;
}

void at_pump(int pump, Event event) { state().by_pump.push_back({pump, event}); }
void in_pass(int pass, Event event) { state().by_pass.push_back({pass, event}); }
void during_next_notice(Event event) { state().during_notice.push_back(event); }
void set_box_activation(BoxActivation when) { state().box_activation = when; }
void on_present(std::function<void(int, const PixelView&)> hook) { state().present_hook = std::move(hook); }
void set_present_limit(int presents) { state().present_limit = presents; }
void set_notice_box_available(bool available) { state().box_available = available; }
void set_sound_device_available(bool available) { state().device_available = available; }
void set_executable_folder(std::string folder) { state().folder = std::move(folder); }
void set_window_available(bool available) { state().window_available = available; }

void set_desktop(double scale, Size room) {
    State& s = state();
    s.desktop = {scale, room};
    s.desktop_due = s.window;
}

std::uint32_t clock() { return state().clock; }
const std::vector<std::uint32_t>& present_times() { return state().present_times; }
const std::vector<Notice>& notices() { return state().notices; }
const std::vector<SoundPlay>& sound_plays() { return state().plays; }

void forget_recordings() {
    State& s = state();
    s.answers = {};
    s.rects = {};
    s.present_times = {};
    s.notices = {};
    s.plays = {};
}
bool window_open() { return state().window; }
int shown_after_frames() { return state().shown_after; }
const std::vector<std::uint32_t>& shown_picture() { return state().shown_picture; }
bool pointer_hidden() { return state().pointer_hidden; }
bool sound_device_opened() { return state().device_opened; }
int shutdowns() { return state().shutdowns; }
int pumps_run() { return state().pumps_run; }
int pad_reads() { return state().pad_reads; }
const std::vector<std::int32_t>& query_answers() { return state().answers; }
const std::vector<Rect>& presented_rects() { return state().rects; }
const std::vector<Size>& client_sizes() { return state().client_sizes; }

}  // namespace platform::headless

namespace platform::backend {

using headless::state;

struct Voice {
    std::uint32_t frames = 0;
};

void enter_executable_folder() {
    std::error_code failed;
    if (!state().folder.empty()) std::filesystem::current_path(state().folder, failed);
    if (failed) state().folder.clear();
}

bool start(std::string&) {
    posix::catch_quit_signals();
    return true;
}

Desktop desktop() { return state().desktop; }

bool open_window(const std::string&, Size client, std::string& why) {
    if (!state().window_available) {
        why = "no window in this test";
        return false;
    }
    state().window = true;
    resize_client(client);
    return true;
}

void resize_client(Size client) {
    headless::State& s = state();
    s.client_sizes.push_back(client);
    s.picture.assign(std::size_t(client.width) * std::size_t(client.height), 0);
}

void show_window(const PixelView& picture) {
    headless::State& s = state();
    s.shown_after = s.presents;
    s.shown_picture.clear();
    for (int y = 0; y < picture.height; ++y)
        s.shown_picture.insert(s.shown_picture.end(), picture.row(y), picture.row(y) + picture.width);
}

void hide_pointer() { state().pointer_hidden = true; }

void pump() {
    headless::State& s = state();
    ++s.pumps_run;
    // Numbered before anything is delivered, so that a pump started from
    // inside this one is the next.
    const headless::Turn turn = headless::take_turn(s);
    if (s.desktop_due) {
        s.desktop_due = false;
        events::desktop_changed();
    }
    headless::read_pads(s);
    headless::deliver_due(s.by_pump, turn.index);
    if (turn.pass_begins) headless::deliver_due(s.by_pass, s.presents + 1);
    s.polled.tell();
    posix::report_quit_signals();
}

// Exactly when the pump would deliver something; a look that finds nothing
// takes that pump's place in the script.
bool pending() {
    headless::State& s = state();
    headless::read_pads(s);
    if (headless::due(s)) return true;
    headless::take_turn(s);
    return false;
}

void present(const PixelView& picture, const Rect& changed) {
    headless::State& s = state();
    s.rects.push_back(changed);
    const Size size = s.client_sizes.back();
    const Rect r = changed.intersect(picture.bounds()).intersect({0, 0, size.width, size.height});
    for (int y = r.y0; y < r.y1; ++y)
        std::memcpy(s.picture.data() + std::size_t(y) * std::size_t(size.width) + std::size_t(r.x0),
                    picture.row(y) + r.x0, std::size_t(r.x1 - r.x0) * sizeof(std::uint32_t));
    ++s.presents;
    if (s.presents == 0) return;  // the opening present of the black Screen
    s.close_query_next = true;
    s.present_times.push_back(s.clock);
    if (s.present_hook)
        s.present_hook(s.presents - 1, {s.picture.data(), size.width, size.height, std::size_t(size.width)});
    if (s.presents >= s.present_limit) events::close_request();
}

bool show_notice(const std::string& caption, const std::string& text) {
    headless::State& s = state();
    if (!s.box_available) return false;
    const std::size_t notice = s.notices.size();
    s.notices.push_back({caption, text, s.presents});
    const bool late = s.box_activation == headless::BoxActivation::AfterBox;
    // The box takes activation from the window and gives it back, as a
    // window system that cannot tell our box from another program's says.
    if (!late) events::activation(false, false);
    for (const headless::Event& e : s.during_notice) headless::deliver(e);
    s.during_notice.clear();
    for (int read = 0; read < 2; ++read) headless::read_pads(s);
    s.polled.tell();
    s.notices[notice].dismissed = events::notice_dismissed();
    if (!late) {
        events::activation(true, false);
        return true;
    }
    // Told at the next pump, before anything scripted for it.
    using headless::Event;
    const std::vector<headless::Timed> told = {{s.pumps, Event::box_focus_lost()},
                                               {s.pumps, Event::box_focus_gained()},
                                               {s.pumps, Event::held({s.held.begin(), s.held.end()})}};
    s.by_pump.insert(s.by_pump.begin(), told.begin(), told.end());
    return true;
}

std::uint32_t clock_ms() { return state().clock; }

void sleep_ms(std::int32_t ms) {
    if (ms > 0) state().clock += std::uint32_t(ms);
}

bool sound_open() {
    state().device_opened = state().device_available;
    return state().device_opened;
}

Voice* sound_create(const PcmSample& sample) {
    static std::deque<Voice> voices;  // like the sounds, kept until the process ends
    return &voices.emplace_back(Voice{sample.frames});
}

void sound_play(Voice* voice) { state().plays.push_back({state().clock, voice->frames}); }

void sound_close() {}

void shutdown() {
    posix::release_quit_signals();
    state().window = false;
    ++state().shutdowns;
}

}  // namespace platform::backend
