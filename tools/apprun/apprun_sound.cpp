/*
 * Runs the engine's sound system once a frame and can keep a generated sine queued on one of its
 * PCM streams. Each move steps the system first, then tops the queue up to what the clock says has
 * been played plus a lead. The object's own address identifies the stream in each call, from
 * opening to closing.
 */
#include "tools/apprun/apprun_sound.h"

#include "engine/sound/native/native_system.h"
#include "engine/sound/system/sound_system.h"
#include "port/audio/audio_engine.h"
#include "port/sys/clock.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr f64 kToneHz = 440.0;
constexpr f64 kToneAmplitude = 0.25 * 32767.0;
constexpr u32 kQueueRoom = 8;

} // namespace

// `fps` must be above zero and low enough to give at least one sample frame per move, as the feed
// loop advances by that count.
AppRunSound::AppRunSound(bool tone, f32 fps)
    : mpSound(std::make_unique<sSound>(0, 0)), mTone(tone),
      mFramesPerMove(static_cast<u32>(std::lround(port::audio::kSampleRate / fps))) {}

AppRunSound::~AppRunSound() {
    const uintptr_t owner = reinterpret_cast<uintptr_t>(this);
    mpSound->stopPcmStream(owner);
    mpSound->closePcmStream(owner);
}

void AppRunSound::move() {
    mpSound->move();
    if (mTone)
        feedTone();
}

void AppRunSound::feedTone() {
    const uintptr_t owner = reinterpret_cast<uintptr_t>(this);
    const u64 now = port::performanceCounter();
    // Until the stream opens the start is moved to now, so elapsed is 0 and the first fill aims at
    // exactly three blocks.
    if (!mStreamOpen)
        mStartCount = now;
    // What the output has taken since the start, and a lead of three blocks on top of it.
    const f64 elapsed = static_cast<f64>(now - mStartCount) / static_cast<f64>(port::performanceFrequency());
    const u64 wanted = static_cast<u64>(elapsed * port::audio::kSampleRate) + 3 * u64{mFramesPerMove};
    std::vector<s16> block(2 * mFramesPerMove);
    while (mFramesQueued < wanted && mpSound->canQueuePcm(owner, kQueueRoom)) {
        for (u32 i = 0; i < mFramesPerMove; ++i) {
            const s16 sample = static_cast<s16>(std::lround(kToneAmplitude * std::sin(mPhase)));
            // Left and right are interleaved with the same value, so a block takes four bytes per
            // sample frame.
            block[2 * i] = block[2 * i + 1] = sample;
            mPhase += 2.0 * std::numbers::pi * kToneHz / port::audio::kSampleRate;
        }
        // Dropping whole turns keeps the phase small and precise without a jump in the wave
        // between blocks.
        mPhase = std::fmod(mPhase, 2.0 * std::numbers::pi);
        if (!mStreamOpen) {
            mpSound->openPcmStream(owner, 16);
            mpSound->setPcmStreamFormat(owner, 2);
            mpSound->setPcmStreamVolume(owner, 1.0f, false);
        }
        mpSound->submitPcm(owner, block.data(), static_cast<u32>(block.size() * sizeof(s16)));
        mFramesQueued += mFramesPerMove;
        // Started only once the first block has been submitted, so playback has data from the
        // outset.
        if (!mStreamOpen) {
            mpSound->startPcmStream(owner);
            mStreamOpen = true;
        }
    }
}

std::string AppRunSound::outputName() const {
    const port::audio::Engine* engine = mpSound->getNative() ? mpSound->getNative()->getEngine() : nullptr;
    return engine ? engine->outputName() : "none";
}

u64 AppRunSound::quantaMixed() const {
    const port::audio::Engine* engine = mpSound->getNative() ? mpSound->getNative()->getEngine() : nullptr;
    return engine ? engine->quantaRendered() : 0;
}
