// One update step of the sound system with 128 playing 3D sound-effect voices heard by four
// listeners: every voice's full path (mix with distance curves for each listener, pitch, levels
// handed on), as the first step after a game frame takes it. Target: 0.25 ms, 5% of the 5 ms cycle.

#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/sound/native/native_system.h"
#include "engine/sound/sound_classes.h"
#include "engine/sound/system/sound_system.h"
#include "engine/sound/tables/sound_curves.h"
#include "port/audio/audio_engine.h"
#include "port/sys/log.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

void quietBenchLog(port::LogLevel, const char*, const char*, void*) {}

// A curve set with one entry whose direct, send and LFE curves have a few points in each half.
std::vector<u8> benchCurveSet() {
    std::vector<u8> bytes;
    auto word = [&bytes](u32 v) {
        for (u32 i = 0; i < 4; ++i)
            bytes.push_back(static_cast<u8>(v >> (8 * i)));
    };
    auto real = [&word](f32 f) {
        u32 w;
        std::memcpy(&w, &f, 4);
        word(w);
    };
    word(rSoundCurveSet::kMagic);
    word(1);
    word(1);
    word(1);
    word(0); // reserved, direct curve 0
    word(0); // send 0, LFE 0
    word(28);
    word(3);
    word(3);
    real(20000.0f);
    real(1.0f);
    real(0.8f);
    real(0.0f);
    real(0.0f);
    for (u32 half = 0; half < 2; ++half)
        for (f32 x : {0.1f, 0.4f, 0.7f}) {
            real(x);
            real(1.0f - x);
        }
    return bytes;
}

class UpdateRig {
public:
    UpdateRig() {
        port::setLogSink(&quietBenchLog, nullptr);
        registerCoreClasses();
        registerAppClasses();
        registerSoundClasses();
        sSound::NativeSystemXAudio2::setEngineFactory([] { return std::unique_ptr<port::audio::Engine>(); });
        mpSound = std::make_unique<sSound>(0, 0);
        mpSound->getUpdateThread().join();
        mpSound->getLoadThread().join();
        mCurveBytes = benchCurveSet();
        DvMemoryStream stream(mCurveBytes.data(), static_cast<u32>(mCurveBytes.size()),
                              DvMemoryStream::kModeReadable);
        mCurves.load(&stream);
        mpSound->setCurveSet(&mCurves);
        for (u32 j = 1; j < 4; ++j) {
            Matrix44 m = identityMatrix();
            m.m[3][0] = 500.0f * static_cast<f32>(j);
            m.m[3][2] = -300.0f * static_cast<f32>(j);
            mpSound->setListeningMatrix(j, m);
        }
        std::mt19937 random(99);
        std::uniform_real_distribution<f32> at(-8000.0f, 8000.0f);
        for (SoundSeVoice& voice : mpSound->mSeVoice) {
            voice.clearSe();
            voice.mState = SoundVoice::kPlaying;
            voice.mFlags |= SoundVoice::kFlagStarted;
            voice.mChannels = 1;
            voice.m3DMode = 1;
            voice.mListenerMask = 0xF;
            voice.mVolumeCurve = voice.mSendCurve = voice.mLfeCurve = 0;
            voice.mSpreadDistance = 1500.0f;
            voice.mSendVolume = 0.5f;
            voice.mLfeVolume = 0.25f;
            for (f32& gain : voice.mListenerGain)
                gain = 1.0f;
            voice.mPosition = Vector4{at(random), 0.0f, at(random), 0.0f};
            voice.updatePosition();
        }
    }
    ~UpdateRig() {
        mpSound->setCurveSet(nullptr);
        for (SoundSeVoice& voice : mpSound->mSeVoice)
            voice.mState = SoundVoice::kIdle;
        mpSound.reset();
        sSound::NativeSystemXAudio2::setEngineFactory(nullptr);
        port::setLogSink(nullptr, nullptr);
    }
    sSound& sound() { return *mpSound; }

private:
    std::vector<u8> mCurveBytes;
    rSoundCurveSet mCurves;
    std::unique_ptr<sSound> mpSound;
};

void SoundUpdateStep(benchmark::State& state) {
    UpdateRig rig;
    sSound& sound = rig.sound();
    for (auto _ : state) {
        // A new game frame: every voice takes its full path.
        sound.mFrameCount.fetch_add(1, std::memory_order_release);
        sound.updateStep();
        benchmark::DoNotOptimize(sound.mSeVoice[127].mOutput[0]);
    }
    state.counters["cycle_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 0.005,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SoundUpdateStep)->Unit(benchmark::kMicrosecond);

// The game thread's side: the position step of the 128 voices for four listeners.
void SoundPositionStep(benchmark::State& state) {
    UpdateRig rig;
    sSound& sound = rig.sound();
    for (auto _ : state) {
        for (SoundSeVoice& voice : sound.mSeVoice)
            voice.updatePosition();
        benchmark::DoNotOptimize(sound.mSeVoice[0].mDistance[3]);
    }
}
BENCHMARK(SoundPositionStep)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
