#pragma once

// The native system's pitch shifters: an own effect on a mono submix that shifts a stream by
// whole semitones without changing its speed, pitch-synchronously by the source's period table.

#include "engine/sound/effect/sound_effect.h"
#include "engine/sound/native/native_system.h"
#include "port/sys/sync.h"

#include <array>
#include <memory>

// One resampling table: `span` input samples read over the 480 output samples with a 3-tap filter.
struct PitchResampleTable {
    static constexpr u32 kOutput = 480;
    explicit PitchResampleTable(s32 semitones);
    u32 span = kOutput;
    f32 step = 1.0f; // 480 / span
    f32 tap[3] = {0.0f, 1.0f, 0.0f};
};

class sSound::NativeSystemXAudio2::PitchShifter : public nSoundEffects::Effect {
public:
    static constexpr u32 kBlock = 480;
    static constexpr u32 kCarried = 288;
    static constexpr u32 kHistoryBlocks = 9;
    static constexpr u32 kStretchedSamples = 2880;
    static constexpr u32 kMinPeriod = 192, kMaxPeriod = 960;
    static constexpr u32 kTables = 25; // semitones -12 .. +12
    static constexpr u32 kTailBlocks = 5;

    using PeriodEntry = PitchPeriodEntry;

    PitchShifter();

    // Under lock(): from the update thread.
    void restart();
    // Limited to +-1200 and rounded to whole semitones (halves away from zero).
    void setPitch(s32 cents);
    void setPosition(u32 position) { mPosition = static_cast<s32>(position); }
    // The table stays the caller's; it must outlive the shifter's use of it.
    void setPeriodTable(u32 count, const PeriodEntry* table);
    void setLoop(bool on, u32 start, u32 end);
    bool isActive() const { return mActive; }
    void lock() { mLock.enter(); }
    void unlock() { mLock.leave(); }

    // Mixer thread: 480 mono frames in place.
    void process(f32* samples, port::audio::BufferFlags input, u32 frames, u32 channels,
                 port::audio::BufferFlags& output) override;

    s32 getCents() const { return mCents; }
    u32 getStretchLength() const { return mStretchLength; }
    f32 getRatio() const { return mRatio; }
    const PitchResampleTable* getCurrentTable() const { return mpCurrentTable; }
    u32 getSpliceInterval() const { return mSpliceInterval; }
    u32 getBlockCount() const { return mBlockCount; }
    s32 getPosition() const { return mPosition; }
    u32 mNumber = 0;

private:
    void readPeriod();
    void stretch();
    void resample(f32* out) const;
    void clearBuffers();
    f32 history(s32 index) const;
    f32 stretched(s32 index) const;

    port::CriticalSection mLock;
    std::array<f32, kBlock + kCarried> mDelayLine{};
    std::array<f32, kBlock * kHistoryBlocks> mHistory{};
    std::array<f32, kStretchedSamples> mStretched{};
    u32 mStretchLength = kBlock;
    f32 mRatio = 1.0f;
    s32 mCents = 0;
    u32 mPeriod = 0;
    f32 mPeriodRate = 0.0f;
    u32 mSpliceInterval = 0;
    f32 mSpliceFraction = 0.0f;
    f32 mFractionCarry = 0.0f;
    u32 mSpliceCounter = 0;
    u32 mFadeIndex = 0;
    s32 mReadOffset = 0;
    u32 mRemaining = 0; // samples the running splice still produces
    u32 mInterval = 0;  // the interval and period the running splice uses
    u32 mSplicePeriod = 0;
    s32 mPosition = 0;
    u32 mPeriodCount = 0;
    const PeriodEntry* mpPeriodTable = nullptr;
    bool mLoopOn = false;
    s32 mLoopStart = 0, mLoopEnd = 0;
    u32 mBlockCount = 0;
    u32 mTailBlocks = 0;
    bool mActive = false;
    std::array<std::unique_ptr<PitchResampleTable>, kTables> mTable;
    const PitchResampleTable* mpCurrentTable = nullptr;
};

// What the audio engine's native system holds for each of its four shifters.
class sSound::NativeSystemXAudio2::PitchShifterUnit : public SoundPitchShifterUnit {
public:
    PitchShifterUnit() = default;
    void restart() override { mEffect.restart(); }
    void setPitch(s32 cents) override { mEffect.setPitch(cents); }
    void setPosition(u32 position) override { mEffect.setPosition(position); }
    void setPeriodTable(u32 count, const PitchPeriodEntry* table) override {
        mEffect.setPeriodTable(count, table);
    }
    void setLoop(bool on, u32 start, u32 end) override { mEffect.setLoop(on, start, end); }
    bool isActive() override { return mEffect.isActive(); }
    void lock() override { mEffect.lock(); }
    void unlock() override { mEffect.unlock(); }
    void setNumber(u32 number) override { mEffect.mNumber = number; }
    PitchShifter& effect() { return mEffect; }

private:
    PitchShifter mEffect;
};
