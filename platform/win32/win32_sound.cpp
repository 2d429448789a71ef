// Win32 backend: sound through DirectSound.
//
// Implemented features:
//  [x] Output: dsound.dll loaded at run time, DirectSoundCreate on the
//      default device, priority cooperative level on the desktop window;
//      silent where any of it fails.
//  [x] Sounds: one static buffer per sound, holding the whole sample.
//  [x] Play: a copy of the buffer that is not playing is rewound and
//      started once at full volume, centred, at the sample's rate; while
//      every copy plays, a duplicate is made and kept for later plays.
//  [x] Lost buffers: when Lock or Play reports DSERR_BUFFERLOST (another
//      program took the device, the output device changed), the buffer is
//      restored, the sample written into it again and the play goes on. A
//      device gone for good leaves the shake silent, and nothing is said.
//  [x] A device that stopped mixing (its sound server ended: every copy
//      still plays long after its end) is told as lost at the next pump;
//      no copy is made for it, so shakes keep nothing.
// Missing features:
//  [ ] Following a change of the default output device (the sound stays on
//      the device it was opened on).
// DEPENDENCIES: dsound.dll, loaded at run time (DirectSoundCreate).
#include "platform/win32/win32.hpp"  // windows.h first

#include <mmsystem.h>  // before dsound.h, which uses its types

#include <dsound.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/backend.hpp"

namespace platform::backend {

struct Voice {
    struct Copy {
        IDirectSoundBuffer* buffer = nullptr;
        DWORD started = 0;  // timeGetTime() of its latest play
    };
    IDirectSoundBuffer* original = nullptr;
    std::vector<Copy> copies;         // original first, then duplicates
    std::vector<std::uint8_t> bytes;  // the sample, for a lost buffer
    DWORD rate = 0;
    DWORD stalled_after = 0;  // ms: twice the sample's length and half a second
};

namespace {

using win32::release;

struct Sound {
    HMODULE library = nullptr;
    IDirectSound* dsound = nullptr;
    std::deque<Voice> voices;
    bool stalled = false;  // the device stopped mixing: told once, then silent
    bool told = false;
};

Sound& sound() {
    static Sound s;
    return s;
}

// Writes the whole sample into `buffer` (a duplicate shares the original's
// memory, so writing one writes both).
HRESULT write_sample(IDirectSoundBuffer* buffer, const std::vector<std::uint8_t>& bytes) {
    void* first = nullptr;
    void* second = nullptr;
    DWORD first_bytes = 0;
    DWORD second_bytes = 0;
    HRESULT result = buffer->Lock(0, DWORD(bytes.size()), &first, &first_bytes, &second, &second_bytes, 0);
    if (result == DSERR_BUFFERLOST && SUCCEEDED(buffer->Restore())) {
        result = buffer->Lock(0, DWORD(bytes.size()), &first, &first_bytes, &second, &second_bytes, 0);
    }
    if (FAILED(result)) return result;
    std::memcpy(first, bytes.data(), first_bytes);
    if (second != nullptr) std::memcpy(second, bytes.data() + first_bytes, second_bytes);
    return buffer->Unlock(first, first_bytes, second, second_bytes);
}

// Starts `copy` from its first frame, once.
HRESULT start(IDirectSoundBuffer* copy, DWORD rate) {
    copy->SetCurrentPosition(0);
    copy->SetVolume(DSBVOLUME_MAX);
    copy->SetPan(DSBPAN_CENTER);
    copy->SetFrequency(rate);
    return copy->Play(0, 0, 0);
}

}  // namespace

bool sound_open() {
    Sound& s = sound();
    s.stalled = s.told = false;  // of a device opened before
    s.library = win32::system_libraries().load(L"dsound.dll");
    if (s.library == nullptr) return false;
    using Create = HRESULT(WINAPI*)(LPCGUID, LPDIRECTSOUND*, LPUNKNOWN);
    const auto create = win32::library_function<Create>(s.library, "DirectSoundCreate");
    if (create != nullptr && SUCCEEDED(create(nullptr, &s.dsound, nullptr)) &&
        SUCCEEDED(s.dsound->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY))) {
        return true;
    }
    release(s.dsound);
    FreeLibrary(s.library);
    s.library = nullptr;
    return false;
}

Voice* sound_create(const PcmSample& sample) {
    Sound& s = sound();
    if (s.dsound == nullptr) return nullptr;
    if ((sample.channels != 1 && sample.channels != 2) || (sample.bits != 8 && sample.bits != 16)) {
        return nullptr;
    }
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = WORD(sample.channels);
    format.nSamplesPerSec = sample.rate;
    format.wBitsPerSample = WORD(sample.bits);
    format.nBlockAlign = WORD(sample.channels * sample.bits / 8);
    format.nAvgBytesPerSec = sample.rate * format.nBlockAlign;
    const std::size_t bytes = sample.data.size() - sample.data.size() % format.nBlockAlign;
    if (bytes < DSBSIZE_MIN || bytes > DSBSIZE_MAX) return nullptr;

    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    description.dwFlags =
        DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GLOBALFOCUS | DSBCAPS_STATIC;
    description.dwBufferBytes = DWORD(bytes);
    description.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    if (FAILED(s.dsound->CreateSoundBuffer(&description, &buffer, nullptr))) return nullptr;
    std::vector<std::uint8_t> kept(sample.data.begin(), sample.data.begin() + std::ptrdiff_t(bytes));
    if (FAILED(write_sample(buffer, kept))) {
        buffer->Release();
        return nullptr;
    }

    Voice& voice = s.voices.emplace_back();
    voice.original = buffer;
    voice.copies.push_back({buffer, 0});
    voice.bytes = std::move(kept);
    voice.rate = sample.rate;
    voice.stalled_after = DWORD(std::uint64_t(bytes) * 2000 / format.nAvgBytesPerSec + 500);
    return &voice;
}

void sound_play(Voice* voice) {
    Sound& s = sound();
    if (voice == nullptr || s.dsound == nullptr || s.stalled) return;
    const DWORD now = timeGetTime();
    Voice::Copy* copy = nullptr;
    for (Voice::Copy& candidate : voice->copies) {
        DWORD status = 0;
        if (FAILED(candidate.buffer->GetStatus(&status))) continue;
        if ((status & DSBSTATUS_PLAYING) == 0) {
            copy = &candidate;
            break;
        }
        // Still playing long after its end: the device mixes no more, and
        // copies made for it would pile up unheard.
        if (now - candidate.started > voice->stalled_after) {
            s.stalled = true;
            return;
        }
    }
    if (copy == nullptr) {
        IDirectSoundBuffer* duplicate = nullptr;
        if (FAILED(s.dsound->DuplicateSoundBuffer(voice->original, &duplicate))) return;
        copy = &voice->copies.emplace_back(Voice::Copy{duplicate, 0});
    }
    copy->started = now;
    if (start(copy->buffer, voice->rate) == DSERR_BUFFERLOST && SUCCEEDED(copy->buffer->Restore()) &&
        SUCCEEDED(write_sample(copy->buffer, voice->bytes))) {
        start(copy->buffer, voice->rate);
    }
}

void sound_close() {
    Sound& s = sound();
    for (Voice& voice : s.voices) {
        for (Voice::Copy& copy : voice.copies) {
            copy.buffer->Stop();
            win32::release(copy.buffer);
        }
        voice.copies.clear();
        voice.original = nullptr;
    }
    win32::release(s.dsound);
    if (s.library != nullptr) FreeLibrary(s.library);
    s.library = nullptr;
}

}  // namespace platform::backend

namespace platform::win32 {

bool sound_stall_to_tell() {
    const backend::Sound& s = backend::sound();
    return s.stalled && !s.told;
}

bool sound_stalled_untold() {
    if (!sound_stall_to_tell()) return false;
    backend::sound().told = true;
    return true;
}

}  // namespace platform::win32
