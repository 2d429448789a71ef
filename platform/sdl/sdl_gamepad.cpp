// SDL backend: game controllers, through SDL's game controller API.
//
// Implemented features:
//  [x] Controllers: every one SDL maps as a game controller (Xbox,
//      PlayStation, Switch and most others, by their drivers or SDL's
//      mapping database), connected before the start or while the toy
//      runs; one unplugged is told removed. Each is told by its instance id.
//  [x] Sticks: the left and right stick's axes as positions, y down; the
//      D-pad, A (South), Y (North), Start and Back as buttons.
//  [x] Motion: a controller's accelerometer (SDL's sensor events: the
//      ones with gyros, where SDL reads their sensors), so that shaking it
//      shakes the toy.
//  [x] Notice: A closes the GTK dialog; the box's loop reads the
//      controllers every 50 ms. SDL drops a controller's presses while the
//      window has no focus, but learns of the focus only when it pumps, and
//      nothing pumps it while the box is up: a box only ever opens while
//      the window has the focus (a key or a button asked for it).
//  [x] Cost: with no controller open nothing is read between SDL's own
//      pumps (which find new ones). With one open, before a pass's first
//      look for waiting events (the platform's pace for reading
//      controllers), one poll() of the files SDL reads it from
//      (its event node, its hidraw node) tells whether it said anything,
//      and only then does SDL read it (its read also looks for new devices,
//      some system calls more); one whose file is not known (a virtual
//      one, libusb's), or whose motion sensor streams, is read every pass.
// Missing features:
//  [ ] A closing SDL's own box (shown where GTK cannot be): it runs in a
//      child process that SDL waits for, where no poll reaches.
//  [ ] Joysticks that SDL maps as no game controller.
// DEPENDENCIES: SDL2 (game controllers, with its joystick drivers).
#include "platform/sdl/sdl_gamepad.hpp"

#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.hpp"

namespace platform::sdl::gamepad {
namespace {

struct Controller {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
    // The sticks' axes as last told: left x, y, right x, y; -1 to 1.
    double axes[4] = {};
    // The files SDL reads it from; none known: it is read every pass.
    std::vector<int> files;
    bool motion = false;  // its accelerometer streams
};

struct State {
    bool started = false;
    std::vector<Controller> open;
    std::vector<pollfd> watch;  // the open controllers' files, while each has some
};

State& state() {
    static State s;
    return s;
}

Controller* find(SDL_JoystickID id) {
    for (Controller& c : state().open)
        if (c.id == id) return &c;
    return nullptr;
}

// The files of this process open on the one `path` names: those SDL opened
// to read a controller from.
std::vector<int> files_open_on(const char* path) {
    std::vector<int> files;
    char real[PATH_MAX];
    if (path == nullptr || realpath(path, real) == nullptr) return files;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return files;
    while (const dirent* entry = readdir(dir)) {
        char link[PATH_MAX];
        const std::string fd = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = readlink(fd.c_str(), link, sizeof link - 1);
        if (n <= 0) continue;
        link[n] = '\0';
        if (std::strcmp(link, real) == 0) files.push_back(std::atoi(entry->d_name));
    }
    closedir(dir);
    return files;
}

// The files to poll: all the open controllers', or none when one of them
// is to be read every pass.
void watch_files() {
    State& s = state();
    s.watch.clear();
    for (const Controller& c : s.open) {
        if (c.files.empty() || c.motion) {
            s.watch.clear();
            return;
        }
        for (const int fd : c.files) s.watch.push_back({fd, POLLIN, 0});
    }
}

void opened(int device_index) {
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (controller == nullptr) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    // Told twice (SDL tells those there at the start and as they come):
    // its second opening is dropped again.
    if (find(id) != nullptr) return SDL_GameControllerClose(controller);
    const bool motion = SDL_GameControllerHasSensor(controller, SDL_SENSOR_ACCEL) &&
                        SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_ACCEL, SDL_TRUE) == 0;
    state().open.push_back({controller, id, {}, files_open_on(SDL_GameControllerPath(controller)), motion});
    watch_files();
}

void removed(SDL_JoystickID id) {
    std::vector<Controller>& open = state().open;
    const auto it = std::find_if(open.begin(), open.end(), [&](const Controller& c) { return c.id == id; });
    if (it == open.end()) return;
    SDL_GameControllerClose(it->controller);
    open.erase(it);
    watch_files();
    events::pad_removed(id);
}

void on_axis(const SDL_ControllerAxisEvent& e) {
    Controller* c = find(e.which);
    if (c == nullptr || e.axis > SDL_CONTROLLER_AXIS_RIGHTY) return;  // the triggers do nothing
    c->axes[e.axis] = std::clamp(e.value / 32767.0, -1.0, 1.0);
    const bool left = e.axis <= SDL_CONTROLLER_AXIS_LEFTY;
    const double* stick = left ? c->axes : c->axes + 2;
    events::pad_stick(e.which, left ? pad::Stick::Left : pad::Stick::Right, stick[0], stick[1]);
}

void on_button(const SDL_ControllerButtonEvent& e) {
    if (find(e.which) == nullptr) return;
    pad::Button button;
    switch (e.button) {
        case SDL_CONTROLLER_BUTTON_A: button = pad::Button::South; break;
        case SDL_CONTROLLER_BUTTON_Y: button = pad::Button::North; break;
        case SDL_CONTROLLER_BUTTON_START: button = pad::Button::Start; break;
        case SDL_CONTROLLER_BUTTON_BACK: button = pad::Button::Back; break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: button = pad::Button::Up; break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: button = pad::Button::Down; break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: button = pad::Button::Left; break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: button = pad::Button::Right; break;
        default: return;
    }
    events::pad_button(e.which, button, e.type == SDL_CONTROLLERBUTTONDOWN);
}

// The accelerometer, in m/s^2 along the controller's own axes, gravity
// included; its time when SDL read it, on the clock of clock_ms().
void on_sensor(const SDL_ControllerSensorEvent& e) {
    if (e.sensor != SDL_SENSOR_ACCEL || find(e.which) == nullptr) return;
    const std::uint32_t age = SDL_GetTicks() - e.timestamp;
    const double seconds = double(backend::clock_ms() - age) / 1000;
    events::motion(seconds, e.data[0], e.data[1], e.data[2]);
}

}  // namespace

void start() {
    State& s = state();
    s = {};
    s.started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

void poll() {
    State& s = state();
    if (s.open.empty() || !events::pads_read_due()) return;
    if (s.watch.empty() || ::poll(s.watch.data(), nfds_t(s.watch.size()), 0) > 0) SDL_GameControllerUpdate();
}

void on_event(const SDL_Event& e) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED: opened(e.cdevice.which); break;
        case SDL_CONTROLLERDEVICEREMOVED: removed(e.cdevice.which); break;
        case SDL_CONTROLLERAXISMOTION: on_axis(e.caxis); break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: on_button(e.cbutton); break;
        case SDL_CONTROLLERSENSORUPDATE: on_sensor(e.csensor); break;
        default: break;
    }
}

// The controllers' events are taken from SDL's queue here, the rest left
// for the pump after the box: the joysticks' own, which SDL makes the
// controllers' events of, are dropped.
bool notice_poll() {
    if (!state().started) return false;
    SDL_GameControllerUpdate();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERSENSORUPDATE) == 1) on_event(e);
    SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_JOYBUTTONUP);
    return events::notice_dismissed();
}

void stop() {
    State& s = state();
    for (Controller& c : s.open) SDL_GameControllerClose(c.controller);
    s.open.clear();
    s.watch.clear();
    if (s.started) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    s.started = false;
}

}  // namespace platform::sdl::gamepad
