// A DirectSound buffer that is lost (another program took the device, the
// output device changed), and a device that stopped mixing (its sound server
// ended). Wine never loses a buffer, so DirectSoundCreate is replaced by one
// whose device can lose its buffers, lose itself for good, or stop mixing:
// the program's own code decides to restore, refill, play or keep nothing.
#include "tests/unit/win32_test_support.hpp"  // windows.h first

#include <mmsystem.h>  // before dsound.h, which uses its types

#include <dsound.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.hpp"

namespace {

using win32_test::Loads;
using win32_test::ReplacedLoads;

// The device the buffers play on: whether its buffers are lost and whether
// a restore can bring them back.
struct Device {
    bool lost = false;
    bool gone = false;     // restores fail for good
    bool stopped = false;  // no play ever ends
};

// A buffer of the device. Duplicates share the memory of the original. A
// lost buffer refuses Lock and Play with DSERR_BUFFERLOST; a restored one
// holds noise until it is written again.
class Buffer final : public IDirectSoundBuffer {
public:
    Buffer(Device& device, std::shared_ptr<std::vector<std::uint8_t>> memory)
        : device_(device), memory_(std::move(memory)) {}

    std::vector<std::uint8_t>& memory() { return *memory_; }
    std::shared_ptr<std::vector<std::uint8_t>> shared_memory() const { return memory_; }
    int plays = 0;     // plays that started
    int restores = 0;  // restores that succeeded

    HRESULT WINAPI QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG WINAPI AddRef() override { return ++references_; }
    ULONG WINAPI Release() override { return --references_; }
    HRESULT WINAPI GetCaps(LPDSBCAPS) override { return DS_OK; }
    HRESULT WINAPI GetCurrentPosition(LPDWORD, LPDWORD) override { return DS_OK; }
    HRESULT WINAPI GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) override { return DS_OK; }
    HRESULT WINAPI GetVolume(LPLONG) override { return DS_OK; }
    HRESULT WINAPI GetPan(LPLONG) override { return DS_OK; }
    HRESULT WINAPI GetFrequency(LPDWORD) override { return DS_OK; }
    HRESULT WINAPI GetStatus(LPDWORD status) override {
        // Every play has ended at once, or never ends.
        *status = device_.lost ? DSBSTATUS_BUFFERLOST : device_.stopped && plays > 0 ? DSBSTATUS_PLAYING : 0;
        return DS_OK;
    }
    HRESULT WINAPI Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return DS_OK; }
    HRESULT WINAPI Lock(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD first_bytes, LPVOID* second,
                        LPDWORD second_bytes, DWORD) override {
        if (device_.lost) return DSERR_BUFFERLOST;
        *first = memory_->data() + offset;
        *first_bytes = bytes;
        *second = nullptr;
        *second_bytes = 0;
        return DS_OK;
    }
    HRESULT WINAPI Play(DWORD, DWORD, DWORD) override {
        if (device_.lost) return DSERR_BUFFERLOST;
        ++plays;
        return DS_OK;
    }
    HRESULT WINAPI SetCurrentPosition(DWORD) override { return device_.lost ? DSERR_BUFFERLOST : DS_OK; }
    HRESULT WINAPI SetFormat(LPCWAVEFORMATEX) override { return DS_OK; }
    HRESULT WINAPI SetVolume(LONG) override { return DS_OK; }
    HRESULT WINAPI SetPan(LONG) override { return DS_OK; }
    HRESULT WINAPI SetFrequency(DWORD) override { return DS_OK; }
    HRESULT WINAPI Stop() override { return DS_OK; }
    HRESULT WINAPI Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return DS_OK; }
    HRESULT WINAPI Restore() override {
        if (device_.gone) return DSERR_BUFFERLOST;
        device_.lost = false;
        ++restores;
        for (std::uint8_t& b : *memory_) b = 0xA5;
        return DS_OK;
    }

private:
    Device& device_;
    std::shared_ptr<std::vector<std::uint8_t>> memory_;
    ULONG references_ = 1;
};

class Sound final : public IDirectSound {
public:
    Device device;
    std::vector<std::unique_ptr<Buffer>> buffers;

    HRESULT WINAPI QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG WINAPI AddRef() override { return 2; }
    ULONG WINAPI Release() override { return 1; }
    HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC description, LPLPDIRECTSOUNDBUFFER made, IUnknown*) override {
        auto memory = std::make_shared<std::vector<std::uint8_t>>(description->dwBufferBytes, 0);
        *made = buffers.emplace_back(std::make_unique<Buffer>(device, memory)).get();
        return DS_OK;
    }
    HRESULT WINAPI GetCaps(LPDSCAPS) override { return DS_OK; }
    HRESULT WINAPI DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPLPDIRECTSOUNDBUFFER made) override {
        *made = buffers.emplace_back(std::make_unique<Buffer>(device, static_cast<Buffer*>(original)->shared_memory()))
                    .get();
        return DS_OK;
    }
    HRESULT WINAPI SetCooperativeLevel(HWND, DWORD) override { return DS_OK; }
    HRESULT WINAPI Compact() override { return DS_OK; }
    HRESULT WINAPI GetSpeakerConfig(LPDWORD) override { return DS_OK; }
    HRESULT WINAPI SetSpeakerConfig(DWORD) override { return DS_OK; }
    HRESULT WINAPI Initialize(LPCGUID) override { return DS_OK; }
};

Sound* the_sound = nullptr;

HRESULT WINAPI create_sound(LPCGUID, LPDIRECTSOUND* made, LPUNKNOWN) {
    *made = the_sound;
    return DS_OK;
}

platform::PcmSample sample() {
    platform::PcmSample s;
    s.channels = 1;
    s.bits = 16;
    s.rate = 11025;
    s.frames = 2000;
    for (std::uint32_t i = 0; i < s.frames * 2; ++i) s.data.push_back(std::uint8_t(i * 37 + 11));
    return s;
}

class LostBuffer : public ReplacedLoads {
protected:
    void SetUp() override {
        ReplacedLoads::SetUp();
        the_sound = &sound_;
        Loads::now().replaced = {
            {"DirectSoundCreate", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(create_sound))}};
        platform::start();
    }
    void TearDown() override {
        ReplacedLoads::TearDown();
        the_sound = nullptr;
    }
    Buffer& buffer() { return *sound_.buffers.at(0); }

    Sound sound_;
};

TEST_F(LostBuffer, IsRestoredRefilledAndPlayed) {
    platform::Sound* shake = platform::create_sound(sample());
    ASSERT_EQ(sound_.buffers.size(), 1u);
    platform::play_sound(shake);
    EXPECT_EQ(buffer().plays, 1);

    sound_.device.lost = true;
    platform::play_sound(shake);
    EXPECT_EQ(buffer().restores, 1);
    EXPECT_EQ(buffer().memory(), sample().data) << "the restored buffer holds the sample again";
    EXPECT_EQ(buffer().plays, 2) << "the shake after the loss is heard";
}

TEST_F(LostBuffer, LostBeforeItWasFilledIsRestoredThenFilled) {
    sound_.device.lost = true;
    platform::Sound* shake = platform::create_sound(sample());
    ASSERT_EQ(sound_.buffers.size(), 1u);
    EXPECT_EQ(buffer().memory(), sample().data);
    platform::play_sound(shake);
    EXPECT_EQ(buffer().plays, 1);
}

// A device that never comes back: the shakes are silent, nothing is said,
// and once the device is back they are heard again.
TEST_F(LostBuffer, DeviceGoneForGoodIsSilentAndQuiet) {
    platform::Sound* shake = platform::create_sound(sample());
    sound_.device.lost = true;
    sound_.device.gone = true;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) platform::play_sound(shake);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(buffer().plays, 0);

    sound_.device.gone = false;
    platform::play_sound(shake);
    EXPECT_EQ(buffer().plays, 1);
    EXPECT_EQ(buffer().memory(), sample().data);
}

// The sound server went away and the device plays on without end: shakes
// that overlap get their copies as long as plays still end, and once a play
// has lasted far longer than the sample no copy is made any more, however
// many shakes follow.
TEST_F(LostBuffer, ADeviceThatStoppedMixingGetsNoMoreCopies) {
    sound_.device.stopped = true;
    platform::Sound* shake = platform::create_sound(sample());  // 0.18 s
    platform::play_sound(shake);
    platform::play_sound(shake);
    EXPECT_EQ(sound_.buffers.size(), 2u) << "a second shake at once plays beside the first";
    Sleep(1000);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 300; ++i) platform::play_sound(shake);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(sound_.buffers.size(), 2u) << "copies pile up for a device that mixes no more";
    int plays = 0;
    for (const auto& b : sound_.buffers) plays += b->plays;
    EXPECT_EQ(plays, 2);
}

// A shake finds the device stalled, outside any pump: the next look finds
// that waiting, and the pump after it tells it, once.
TEST_F(LostBuffer, AStalledDeviceWaitsUntilAPumpTellsIt) {
    sound_.device.stopped = true;
    platform::Sound* shake = platform::create_sound(sample());  // 0.18 s
    platform::play_sound(shake);
    // What earlier tests left in the thread's queue is handled first.
    for (int i = 0; i < 50 && platform::backend::pending(); ++i) platform::close_requested();
    ASSERT_FALSE(platform::backend::pending()) << "a device just opened is no stalled one";
    Sleep(1000);
    platform::play_sound(shake);
    EXPECT_TRUE(platform::backend::pending());
    platform::close_requested();
    EXPECT_FALSE(platform::backend::pending());
}

}  // namespace
