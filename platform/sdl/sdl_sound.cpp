// SDL backend: sound, through one SDL audio device.
//
// Implemented features:
//  [x] Output: the first of SDL's audio drivers whose default device opens
//      (not the pretending dummy and disk ones; ALSA and sndio only where
//      there are sound device nodes, PipeWire only where its server's socket
//      is there, so that nothing is printed where they cannot play), at
//      44.1 kHz (or the device's own rate) in 16-bit stereo.
//  [x] Mixing: the shared software mixer (platform/mixer), fed from SDL's
//      audio thread; a play is mixed in from the next buffer on.
//  [x] A device that goes away (its sound server ended) is told lost at the
//      next pump, and its voices are dropped.
// Missing features:
//  [ ] Hardware mixing.
//  [ ] Following a change of the default output device.
// DEPENDENCIES: SDL2 (audio).
#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "platform/backend.hpp"
#include "platform/mixer.hpp"
#include "platform/sdl/sdl_sound.hpp"

namespace platform {
namespace {

struct State {
    SDL_AudioDeviceID audio = 0;
    Mixer mixer;
};

State& state() {
    static State s;
    return s;
}

void audio_callback(void* user, Uint8* stream, int bytes) {
    static_cast<Mixer*>(user)->mix(reinterpret_cast<std::int16_t*>(stream), bytes / 4);
}

}  // namespace

namespace sdl::sound {

// Our audio device went away (its sound server ended). SDL goes on calling
// the mixer at the device's pace all the same, into a buffer it throws
// away, so that the voices there would play out unheard: they are dropped
// now, and the platform starts none from now on.
void on_device_removed(const SDL_AudioDeviceEvent& e) {
    State& s = state();
    if (e.iscapture != 0 || s.audio == 0 || e.which != s.audio) return;
    SDL_LockAudioDevice(s.audio);
    s.mixer.clear();
    SDL_UnlockAudioDevice(s.audio);
    events::sound_lost();
}

}  // namespace sdl::sound

namespace backend {

struct Voice {
    PcmSample sample;
};

// Opens the first audio driver's default device that works; the drivers
// that only pretend (dummy, disk) do not count.
bool sound_open() {
    State& s = state();
    // Without device nodes ALSA (and sndio, which plays through it) cannot
    // play and only prints its failure.
    const bool alsa_devices = access("/dev/snd", F_OK) == 0;
    // PipeWire's client library prints configuration warnings as soon as it
    // starts where no PipeWire is set up, before it even looks for a server;
    // so it is tried only when the server's socket is there: the name in
    // PIPEWIRE_REMOTE (default pipewire-0), in PIPEWIRE_RUNTIME_DIR, else
    // XDG_RUNTIME_DIR, or in the system-wide folder.
    const bool pipewire_server = [] {
        const auto is_socket = [](const std::string& path) {
            struct stat st {};
            return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
        };
        const char* remote = std::getenv("PIPEWIRE_REMOTE");
        const std::string name = remote != nullptr && remote[0] != '\0' ? remote : "pipewire-0";
        if (name[0] == '/') return is_socket(name);
        const char* dir = std::getenv("PIPEWIRE_RUNTIME_DIR");
        if (dir == nullptr) dir = std::getenv("XDG_RUNTIME_DIR");
        return (dir != nullptr && is_socket(std::string(dir) + "/" + name)) || is_socket("/run/pipewire/" + name);
    }();
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = audio_callback;
    want.userdata = &s.mixer;
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
        const std::string name = SDL_GetAudioDriver(i);
        if (name == "dummy" || name == "disk" || ((name == "alsa" || name == "sndio") && !alsa_devices) ||
            (name == "pipewire" && !pipewire_server))
            continue;
        if (SDL_AudioInit(name.c_str()) != 0) continue;
        SDL_AudioSpec have{};
        s.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (s.audio != 0) {
            s.mixer = Mixer(have.freq);
            SDL_PauseAudioDevice(s.audio, 0);
            return true;
        }
        SDL_AudioQuit();
    }
    return false;
}

Voice* sound_create(const PcmSample& sample) {
    static std::deque<Voice> voices;  // kept until the process ends
    return &voices.emplace_back(Voice{sample});
}

void sound_play(Voice* voice) {
    State& s = state();
    // Gone, but not yet told by the next pump (the removal comes as an
    // event): a voice now would be mixed for nobody.
    if (SDL_GetAudioDeviceStatus(s.audio) == SDL_AUDIO_STOPPED) return;
    SDL_LockAudioDevice(s.audio);
    s.mixer.play(voice->sample);
    SDL_UnlockAudioDevice(s.audio);
}

void sound_close() {
    State& s = state();
    if (s.audio != 0) SDL_CloseAudioDevice(s.audio);
    s.audio = 0;
}

}  // namespace backend
}  // namespace platform
