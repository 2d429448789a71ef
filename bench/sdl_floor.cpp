// The idle floor of the Linux build: an SDL window of the toy's size that
// does what every window does and nothing more. It shows the toy's body
// colour, and each pass pumps SDL's events once and sleeps to the toy's
// frame schedule (16, 17, 17 ms) with SDL's clock and sleep (the same
// system calls as the program's). tools/measure.py runs it beside the
// program: idle, the program costs no more than this.
//
//     sdl_floor      (on X11 or Wayland, chosen as the program chooses)
//
// It ends on a close request, SIGINT or SIGTERM.
#include <SDL.h>

#include <cstdlib>
#include <string>

#include "platform/frame_schedule.hpp"
#include "toy/toy.hpp"

namespace {

bool is_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

void show(SDL_Window* window) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) {
        SDL_Log("sdl_floor: no surface to draw into: %s", SDL_GetError());
        return;
    }
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, toy::kBody.r, toy::kBody.g, toy::kBody.b));
    SDL_UpdateWindowSurface(window);
}

}  // namespace

int main() {
    std::string drivers;
    if (is_set("WAYLAND_DISPLAY")) drivers = "wayland";
    if (is_set("DISPLAY")) drivers += drivers.empty() ? "x11" : ",x11";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        SDL_Log("sdl_floor: %s", SDL_GetError());
        return 1;
    }
    // Plain X11 images on X11, as the program draws there; on Wayland SDL
    // has no window surface but one drawn through OpenGL (the program
    // presents in shared memory of its own), drawn once here.
    if (std::string(SDL_GetCurrentVideoDriver()) == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Window* window = SDL_CreateWindow("Twin-Dial floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          toy::kWidth, toy::kHeight, SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        SDL_Log("sdl_floor: %s", SDL_GetError());
        return 1;
    }
    // Limits that keep a tiling compositor from giving it another size.
    SDL_SetWindowMinimumSize(window, toy::kWidth, toy::kHeight);
    SDL_SetWindowMaximumSize(window, toy::kWidth, toy::kHeight);
    show(window);
    platform::FrameSchedule schedule;
    schedule.start(60, SDL_GetTicks());
    for (bool quit = false; !quit;) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            quit = quit || e.type == SDL_QUIT;
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) show(window);
        }
        const std::int32_t wait = schedule.advance(SDL_GetTicks());
        if (wait > 0) SDL_Delay(Uint32(wait));
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
