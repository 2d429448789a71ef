// Web backend: sound through the page's WebAudio.
//
// Implemented features:
//  [x] One AudioContext at the browser's output rate; each sound one
//      AudioBuffer at the sample's own rate, filled from the decoded sample;
//      each play one new source node, started at once and mixed by the
//      browser, so that plays overlap.
//  [x] Browsers let a page's audio start only after a user gesture: the
//      context is resumed on the first key press, or the first touch or
//      click, in the event that grants the page its activation (a key's
//      keydown, a touch's or a pen's pointerup, the mouse's pointerdown).
//      A shake from a key press or the Shake button rattles even as the
//      first gesture: a play made while the context is still starting
//      begins, whole, once it runs. A play without any gesture before it (a
//      phone shaken before it was touched) is dropped, so that no plays
//      pile up to start together later.
// Missing features:
//  [ ] Sounds other than 8- and 16-bit PCM (the decoders give no others).
// DEPENDENCIES: the browser's WebAudio (AudioContext), through Emscripten
// (web_sound.js).
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/backend.hpp"

// The page's side, in JavaScript (web_sound.js).
extern "C" {
int js_sound_open();
int js_sound_buffer(const float* planes, int channels, int frames, int rate);
void js_sound_play(int id);
void js_sound_close();
}

namespace platform::backend {

struct Voice {
    int buffer;
};

bool sound_open() { return js_sound_open() != 0; }

Voice* sound_create(const PcmSample& sample) {
    const int channels = sample.channels, bytes = sample.bits / 8;
    const std::size_t frames = sample.frames;
    if (frames == 0 || sample.data.size() < frames * std::size_t(channels * bytes)) return nullptr;
    std::vector<float> planes(frames * std::size_t(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const std::uint8_t* at =
                sample.data.data() + (i * std::size_t(channels) + std::size_t(c)) * std::size_t(bytes);
            const float value = bytes == 1 ? float(int(at[0]) - 128) / 128.0f
                                           : float(std::int16_t(std::uint16_t(at[0] | (at[1] << 8)))) / 32768.0f;
            planes[std::size_t(c) * frames + i] = value;
        }
    }
    static std::deque<Voice> voices;  // kept until the page ends
    return &voices.emplace_back(Voice{js_sound_buffer(planes.data(), channels, int(frames), int(sample.rate))});
}

void sound_play(Voice* voice) {
    if (voice != nullptr) js_sound_play(voice->buffer);
}

void sound_close() { js_sound_close(); }

}  // namespace platform::backend
