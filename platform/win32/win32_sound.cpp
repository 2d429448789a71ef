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
// Missing features:
//  [ ] Following a change of the default output device (the sound stays on
//      the device it was opened on).
#include "platform/win32/win32.hpp"  // windows.h first

#include <mmsystem.h>
#include <dsound.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/backend.hpp"

namespace platform::backend {

struct Voice {
    IDirectSoundBuffer* original = nullptr;
    std::vector<IDirectSoundBuffer*> copies;  // original first, then duplicates
    std::vector<std::uint8_t> bytes;          // the sample, for a lost buffer
    DWORD rate = 0;
};

namespace {

using win32::release;

struct Sound {
    HMODULE library = nullptr;
    IDirectSound* dsound = nullptr;
    std::deque<Voice> voices;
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
    HRESULT result = buffer->Lock(0, DWORD(bytes.size()), &first, &first_bytes, &second,
                                  &second_bytes, 0);
    if (result == DSERR_BUFFERLOST && SUCCEEDED(buffer->Restore())) {
        result = buffer->Lock(0, DWORD(bytes.size()), &first, &first_bytes, &second,
                              &second_bytes, 0);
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
    description.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY |
                          DSBCAPS_GLOBALFOCUS | DSBCAPS_STATIC;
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
    voice.copies.push_back(buffer);
    voice.bytes = std::move(kept);
    voice.rate = sample.rate;
    return &voice;
}

void sound_play(Voice* voice) {
    Sound& s = sound();
    if (voice == nullptr || s.dsound == nullptr) return;
    IDirectSoundBuffer* copy = nullptr;
    for (IDirectSoundBuffer* candidate : voice->copies) {
        DWORD status = 0;
        if (SUCCEEDED(candidate->GetStatus(&status)) && (status & DSBSTATUS_PLAYING) == 0) {
            copy = candidate;
            break;
        }
    }
    if (copy == nullptr) {
        if (FAILED(s.dsound->DuplicateSoundBuffer(voice->original, &copy))) return;
        voice->copies.push_back(copy);
    }
    if (start(copy, voice->rate) == DSERR_BUFFERLOST && SUCCEEDED(copy->Restore()) &&
        SUCCEEDED(write_sample(copy, voice->bytes))) {
        start(copy, voice->rate);
    }
}

}  // namespace platform::backend

namespace platform::win32 {

void sound_shutdown() {
    backend::Sound& s = backend::sound();
    for (backend::Voice& voice : s.voices) {
        for (IDirectSoundBuffer*& copy : voice.copies) {
            copy->Stop();
            release(copy);
        }
        voice.copies.clear();
        voice.original = nullptr;
    }
    release(s.dsound);
    if (s.library != nullptr) FreeLibrary(s.library);
    s.library = nullptr;
}

}  // namespace platform::win32
