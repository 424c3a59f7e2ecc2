#pragma once

#include "engine/sound/effect/native_effect_settings.h"
#include "engine/sound/effect/sound_effect.h"
#include "engine/sound/system/sound_system.h"
#include "port/audio/reverb.h"
#include "port/sys/types.h"

#include <functional>
#include <memory>

namespace port::audio {
class Engine;
class Voice;
} // namespace port::audio

class rSoundSource;
class SoundStreamVoice;

// One entry of a source's period table: position and period length, in sample frames.
struct PitchPeriodEntry {
    s32 position;
    s32 length;
};

// A pitch-shifter unit as the native system holds it. This one is empty: the silent layer's units
// shift nothing and are never active; the audio engine's units carry the effect.
class SoundPitchShifterUnit {
public:
    SoundPitchShifterUnit() = default;
    virtual ~SoundPitchShifterUnit() = default;
    SoundPitchShifterUnit(const SoundPitchShifterUnit&) = delete;
    SoundPitchShifterUnit& operator=(const SoundPitchShifterUnit&) = delete;

    virtual void restart() {}
    virtual void setPitch(s32 cents) { (void)cents; }
    virtual void setPosition(u32 position) { (void)position; }
    // The table stays the caller's; it must outlive the unit's use of it.
    virtual void setPeriodTable(u32 count, const PitchPeriodEntry* table) {
        (void)count;
        (void)table;
    }
    virtual void setLoop(bool on, u32 start, u32 end) {
        (void)on;
        (void)start;
        (void)end;
    }
    virtual bool isActive() { return false; }
    virtual void lock() {}
    virtual void unlock() {}
    virtual void setNumber(u32 number) { (void)number; }
};

// The silent native layer: a build without an audio platform runs the whole sound system on it.
class sSound::NativeSystem : public NativeEffectSettingsAccess {
public:
    static constexpr u32 kPitchShifters = 4;

    explicit NativeSystem(sSound& owner) : mOwner(owner) {}
    // Deletes the pitch-shifter units.
    virtual ~NativeSystem();
    NativeSystem(const NativeSystem&) = delete;
    NativeSystem& operator=(const NativeSystem&) = delete;

    virtual void setUpdateThreadPriority() {}
    virtual void setLoadThreadPriority() {}
    virtual void move() {}
    // The thread loops' bodies: the base only sleeps.
    virtual void updateThreadStep();
    virtual void loadThreadStep();
    virtual void commandStep();
    virtual bool initialize() { return false; }
    virtual void terminate() {}
    virtual void setOption(u32 index, u32 value) {
        (void)index;
        (void)value;
    }
    void setEffectSettings(NativeEffectSettings* settings) override { (void)settings; }
    void getEffectSettings(NativeEffectSettings* settings) override { (void)settings; }
    virtual s32 getReverbState(u32 reverb) {
        (void)reverb;
        return -1;
    }
    virtual bool hasOutput() { return false; }
    // Total times the category's master volume (0 sound effects .. 5 event); 0 for others.
    virtual f32 getMasterVolume(u32 category);
    virtual void setReverbOutput(u32 reverb, u32 speaker, bool on) {
        (void)reverb;
        (void)speaker;
        (void)on;
    }
    virtual bool isReverbOutputOn(u32 reverb, u32 speaker) {
        (void)reverb;
        (void)speaker;
        return false;
    }
    virtual u32 getSpeakerMode() { return 0; }

    // Pitch shifters (update thread). Units are made for the numbers without one (here empty
    // ones); `enable` allows stream voices to take them.
    virtual void createPitchShifters(bool enable);
    // Forgets the units without deleting them; disables shifting.
    virtual void clearPitchShifters();
    // Deletes the units.
    virtual void destroyPitchShifterVoices();
    // True without a source; else a mono source with a period table.
    virtual bool isPitchShiftable(u32 index, rSoundSource* source);
    // Gives the stream voice a free unit when it has a pitch shift and shifting is enabled.
    virtual void assignPitchShifter(SoundStreamVoice& voice);
    // Hands unit `index` the source's period table, loop and start position, and restarts it.
    // False for a source without a period table.
    virtual bool startPitchShifter(u32 index, rSoundSource* source, u32 position);
    virtual void lockPitchShifter(u32 index);
    virtual void unlockPitchShifter(u32 index);
    SoundPitchShifterUnit* getPitchShifterUnit(u32 index) const {
        return index < kPitchShifters ? mpPitchShifterUnit[index] : nullptr;
    }

    sSound& getOwner() const { return mOwner; }

    bool mPitchShiftEnabled = false;
    s32 mPitchShiftParameter = -1; // the stream request parameter that gives a shift; -1 none

protected:
    sSound& mOwner;
    SoundPitchShifterUnit* mpPitchShifterUnit[kPitchShifters] = {}; // owned
};

// The native layer on the audio engine: the mastering voice and a fixed graph of submixes at
// 48000 Hz (a final submix with the down-mix, the master-EQ submix, four category submixes, four
// reverbs with four equalised feeds each).
class sSound::NativeSystemXAudio2 : public sSound::NativeSystem {
public:
    class Voice;
    class SeVoice;
    class StreamVoice;
    class PcmVoice;
    class VoicePool;
    class MixProcessor;
    class PitchShifter;
    class PitchShifterUnit;
    using Effect = nSoundEffects::Effect;
    using MultiBandEQ = nSoundEffects::MultiBandEQ;
    using VoiceFilter = nSoundEffects::VoiceFilter;

    static constexpr u32 kReverbs = 4;
    static constexpr u32 kCategories = 4;
    static constexpr u32 kSpeakerModeStereo = 2;
    static constexpr u32 kMasterEqNumber = 8;

    // Makes the engine initialize() builds on. Null (the default) opens the output that the
    // AUDIO_OUTPUT setting chooses. A factory that returns null leaves the layer without an engine.
    using EngineFactory = std::function<std::unique_ptr<port::audio::Engine>()>;
    static void setEngineFactory(EngineFactory factory);

    explicit NativeSystemXAudio2(sSound& owner);
    ~NativeSystemXAudio2() override;

    void setUpdateThreadPriority() override;
    void setLoadThreadPriority() override;
    void updateThreadStep() override;
    void loadThreadStep() override;
    // False, with nothing created, when there is no engine or no mastering voice.
    bool initialize() override;
    // Destroys every source voice, the graph, the mastering voice and the engine.
    void terminate() override;
    void setEffectSettings(NativeEffectSettings* settings) override;
    void getEffectSettings(NativeEffectSettings* settings) override;
    s32 getReverbState(u32 reverb) override { return reverb < kReverbs ? mReverbState[reverb] : -1; }
    bool hasOutput() override { return true; }
    void setReverbOutput(u32 reverb, u32 speaker, bool on) override;
    bool isReverbOutputOn(u32 reverb, u32 speaker) override;
    u32 getSpeakerMode() override { return mSpeakerMode; }

    // The PCM stream's dry target: category submix "ExternalEQNo" when 0..3, else the mastering voice.
    port::audio::Voice* getPcmTarget() const;
    port::audio::Engine* getEngine() const { return mpEngine.get(); }
    bool isEngineReady() const { return mEngineReady; }
    port::audio::Voice* getMasteringVoice() const { return mpMasteringVoice; }
    port::audio::Voice* getFinalSubmix() const { return mpFinalSubmix; }
    port::audio::Voice* getMasterEqSubmix() const { return mpMasterEqSubmix; }
    port::audio::Voice* getCategorySubmix(u32 k) const {
        return k < kCategories ? mpCategorySubmix[k] : nullptr;
    }
    port::audio::Voice* getReverbSubmix(u32 r) const { return r < kReverbs ? mpReverbSubmix[r] : nullptr; }
    port::audio::Voice* getReverbFeedSubmix(u32 r, u32 k) const {
        return r < kReverbs && k < kCategories ? mpReverbFeedSubmix[r][k] : nullptr;
    }
    f32 getReverbOutputLevel(u32 r) const { return r < kReverbs ? mReverbOutputLevel[r] : 0.0f; }
    const ReverbI3DL2Params& getReverbParams(u32 r) const { return mReverbParams[r & 3]; }
    // The DSP of reverb r; null before it is made.
    port::audio::Reverb* getReverbEffect(u32 r) const {
        return r < kReverbs ? mpReverbEffect[r].get() : nullptr;
    }
    // Equaliser 0-3 the category's, 8 the master; null for another number.
    MultiBandEQ* getEqualiser(u32 number);
    MultiBandEQ* getReverbFeedEqualiser(u32 reverb, u32 category) {
        return reverb < kReverbs && category < kCategories ? &mReverbFeedEq[4 * reverb + category] : nullptr;
    }

    // Pitch shifters: each unit carries the effect on a mono submix of its own.
    void createPitchShifters(bool enable) override;
    // Also forgets the submixes.
    void clearPitchShifters() override;
    // Destroys the submixes; the units go with the native system.
    void destroyPitchShifterVoices() override;
    // Every unit of this layer is one of its own.
    PitchShifterUnit* getPitchShifterUnit(u32 index) const;
    port::audio::Voice* getPitchShifterSubmix(u32 index) const {
        return index < kPitchShifters ? mpPitchShifterSubmix[index] : nullptr;
    }

private:
    port::audio::Voice* mpPitchShifterSubmix[kPitchShifters] = {};
    void createReverb(u32 reverb);
    void applyReverb(u32 reverb);
    void resetReverbs();

    std::unique_ptr<port::audio::Engine> mpEngine;
    port::audio::Voice* mpMasteringVoice = nullptr;
    u32 mSpeakerMode = 0;
    port::audio::Voice* mpFinalSubmix = nullptr;
    port::audio::Voice* mpMasterEqSubmix = nullptr;
    port::audio::Voice* mpCategorySubmix[kCategories] = {};
    port::audio::Voice* mpReverbFeedSubmix[kReverbs][kCategories] = {};
    port::audio::Voice* mpReverbSubmix[kReverbs] = {};
    std::unique_ptr<MixProcessor> mpMixProcessor;
    MultiBandEQ mMasterEq;
    MultiBandEQ mCategoryEq[kCategories];
    MultiBandEQ mReverbFeedEq[kReverbs * kCategories];
    std::unique_ptr<port::audio::Reverb> mpReverbEffect[kReverbs];
    ReverbI3DL2Params mReverbParams[kReverbs];
    f32 mReverbOutputLevel[kReverbs] = {1.0f, 1.0f, 1.0f, 1.0f};
    f32 mReverbOutputMatrix[kReverbs][6];
    s32 mReverbState[kReverbs] = {0, -1, -1, -1};
    bool mEngineReady = false;
};

// The final submix's effect: folds the six-channel mix into the front pair with sSound's down-mix
// gains while the speaker mode is stereo.
class sSound::NativeSystemXAudio2::MixProcessor : public nSoundEffects::Effect {
public:
    explicit MixProcessor(NativeSystemXAudio2& native);
    void process(f32* samples, port::audio::BufferFlags input, u32 frames, u32 channels,
                 port::audio::BufferFlags& output) override;

private:
    NativeSystemXAudio2& mNative;
};
