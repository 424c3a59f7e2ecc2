#include "port/audio/audio_output.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#if defined(PROJECT_SANITIZE)
// SDL keeps a few small blocks when its audio device fails to open (no device on a headless
// machine, where the output falls back to null); they are SDL's own and live until the exit. Here,
// beside the only code that opens the device, so that every program with sound gets it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2\n";
}
#endif

namespace port::audio {
namespace {

// Four quanta of room: enough to ride over a late mixer step, little enough to keep latency low.
constexpr u32 kRingFrames = 4 * kQuantumFrames;
// A device that stops pulling (unplugged, suspended) must not hang the mixer thread.
constexpr auto kWriteTimeout = std::chrono::milliseconds(200);

class SdlAudioOutput final : public AudioOutput {
public:
    ~SdlAudioOutput() override {
        if (mDevice)
            SDL_CloseAudioDevice(mDevice);
        if (mStarted)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    const char* name() const override { return "sdl"; }
    bool paced() const override { return true; }
    std::string openError() const override { return mError; }

    bool open(const AudioFormat& format) override {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            mError = SDL_GetError();
            return false;
        }
        mStarted = true;
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(format.sampleRate);
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(format.channels);
        want.samples = kQuantumFrames;
        want.callback = &SdlAudioOutput::pull;
        want.userdata = this;
        SDL_AudioSpec have{};
        // SDL converts to the device's own format; ours stays fixed.
        mDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (mDevice == 0) {
            mError = SDL_GetError();
            return false;
        }
        mChannels = format.channels;
        mRing.assign(size_t{kRingFrames} * mChannels, 0);
        SDL_PauseAudioDevice(mDevice, 0);
        return true;
    }

    void write(const s16* samples, u32 frames) override {
        std::unique_lock<std::mutex> lock(mMutex);
        while (frames > 0) {
            if (!mRoom.wait_for(lock, kWriteTimeout, [&] { return mFilled < kRingFrames; }))
                return;
            u32 n = std::min(frames, kRingFrames - mFilled);
            for (u32 i = 0; i < n; ++i) {
                u32 at = (mHead + mFilled + i) % kRingFrames;
                std::memcpy(&mRing[size_t{at} * mChannels], samples + size_t{i} * mChannels, mChannels * 2);
            }
            mFilled += n;
            samples += size_t{n} * mChannels;
            frames -= n;
        }
    }

private:
    // SDL's audio thread.
    static void pull(void* user, Uint8* stream, int len) {
        auto* self = static_cast<SdlAudioOutput*>(user);
        u32 frames = static_cast<u32>(len) / (self->mChannels * 2);
        {
            std::lock_guard<std::mutex> lock(self->mMutex);
            u32 n = std::min(frames, self->mFilled);
            for (u32 i = 0; i < n; ++i) {
                std::memcpy(stream + size_t{i} * self->mChannels * 2,
                            &self->mRing[size_t{(self->mHead + i) % kRingFrames} * self->mChannels],
                            self->mChannels * 2);
            }
            self->mHead = (self->mHead + n) % kRingFrames;
            self->mFilled -= n;
            // An empty ring plays silence rather than stale samples.
            std::memset(stream + size_t{n} * self->mChannels * 2, 0,
                        size_t{frames - n} * self->mChannels * 2);
        }
        self->mRoom.notify_one();
    }

    std::string mError;
    bool mStarted = false;
    SDL_AudioDeviceID mDevice = 0;
    u32 mChannels = 2;
    // Guards the ring (mRing, mHead, mFilled) between the mixer thread and SDL's audio thread.
    std::mutex mMutex;
    std::condition_variable mRoom;
    std::vector<s16> mRing;
    u32 mHead = 0;
    u32 mFilled = 0;
};

} // namespace

std::unique_ptr<AudioOutput> createSdlAudioOutput() {
    return std::make_unique<SdlAudioOutput>();
}

} // namespace port::audio
