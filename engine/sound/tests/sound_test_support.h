#pragma once

// What the sound tests share: an audio engine whose output the test renders itself, installed for
// the sound systems made while the scope lives.

#include "engine/app/shell/main_services.h"
#include "engine/sound/native/native_system.h"
#include "engine/sound/system/sound_system.h"
#include "port/audio/audio_engine.h"
#include "port/audio/audio_output.h"

#include <memory>
#include <vector>

// How the next sound system gets its engine.
enum class SoundEngineKind {
    Manual,          // the test renders quanta and reads the samples
    None,            // no engine at all
    NoMasteringVoice // an engine whose mastering voice is taken, so the layer gets none
};

class ScopedSoundEngine {
public:
    explicit ScopedSoundEngine(SoundEngineKind kind = SoundEngineKind::Manual) {
        sSound::NativeSystemXAudio2::setEngineFactory([this, kind]() -> std::unique_ptr<port::audio::Engine> {
            if (kind == SoundEngineKind::None)
                return nullptr;
            auto output = port::audio::createManualAudioOutput();
            mpOutput = output.get();
            auto engine = port::audio::createEngine(std::move(output));
            if (kind == SoundEngineKind::NoMasteringVoice)
                engine->createMasteringVoice(2);
            mpEngine = engine.get();
            return engine;
        });
    }
    ~ScopedSoundEngine() { sSound::NativeSystemXAudio2::setEngineFactory(nullptr); }
    ScopedSoundEngine(const ScopedSoundEngine&) = delete;
    ScopedSoundEngine& operator=(const ScopedSoundEngine&) = delete;

    // Renders `quanta` quanta and gives their interleaved stereo samples.
    std::vector<s16> render(u32 quanta) {
        if (!mpEngine || !mpOutput)
            return {};
        mpEngine->renderQuanta(quanta);
        return mpOutput->takeSamples();
    }
    port::audio::Engine* engine() const { return mpEngine; }

private:
    port::audio::ManualAudioOutput* mpOutput = nullptr;
    port::audio::Engine* mpEngine = nullptr;
};

// A main system that is paused or not, as the test says.
class PausableMain final : public MainServices {
public:
    f32 getDeltaTime() const override { return 1.0f; }
    bool isMoveStopped() const override { return paused; }
    u32 getThreadCount() const override { return 1; }
    u32 addJob(void*, JobFunction) override { return kJobRefused; }
    void runJobs(u32) override {}
    void setThreadArgument(u32, void*) override {}
    bool paused = false;
};

class ScopedMainServices {
public:
    explicit ScopedMainServices(MainServices& services) { setMainServices(&services); }
    ~ScopedMainServices() { setMainServices(nullptr); }
};
