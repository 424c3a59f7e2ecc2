#pragma once

#include "port/audio/effect.h"

#include <vector>

namespace port::audio {

// An I3DL2 reverb setting: levels in millibels, times in seconds, percentages 0-100.
struct ReverbI3dl2Parameters {
    f32 wetDryMix;
    s32 room;
    s32 roomHF;
    f32 roomRolloffFactor;
    f32 decayTime;
    f32 decayHFRatio;
    s32 reflections;
    f32 reflectionsDelay;
    s32 reverb;
    f32 reverbDelay;
    f32 diffusion;
    f32 density;
    f32 hfReference;
};
static_assert(sizeof(ReverbI3dl2Parameters) == 52);

// The I3DL2 default: room, reflections and reverb at -10000 mB, all wet, so no sound comes out.
inline constexpr ReverbI3dl2Parameters kI3dl2DefaultReverb{
    100.0f, -10000, 0, 0.0f, 1.0f, 0.5f, -10000, 0.02f, -10000, 0.04f, 100.0f, 100.0f, 5000.0f};

// The reverb's own record, what the DSP runs on. Gains in dB, delays in ms, EQ gains in steps of
// the decay HF ratio (8 is flat), diffusions 0-15.
struct ReverbParameters {
    f32 wetDryMix; // percent
    u32 reflectionsDelay;
    u8 reverbDelay;
    u8 rearDelay;
    u8 positionLeft;
    u8 positionRight;
    u8 positionMatrixLeft;
    u8 positionMatrixRight;
    u8 earlyDiffusion;
    u8 lateDiffusion;
    u8 lowEqGain;
    u8 lowEqCutoff;
    u8 highEqGain;
    u8 highEqCutoff;
    f32 roomFilterFreq; // Hz
    f32 roomFilterMain; // dB
    f32 roomFilterHF;   // dB
    f32 reflectionsGain;
    f32 reverbGain;
    f32 decayTime; // s
    f32 density;   // percent
    f32 roomSize;  // percent
};
static_assert(sizeof(ReverbParameters) == 52);

// The I3DL2 setting as the reverb's record: levels from millibels, the decay HF ratio as EQ
// steps, delays in whole ms within the reverb's range; the room rolloff is not used.
ReverbParameters convertI3dl2(const ReverbI3dl2Parameters& in);

// An algorithmic mono reverb: room filter, pre-delay, early reflections, a diffuse tail of
// damped feedback combs and all-passes, then the wet/dry mix. A level at or below -100 dB is
// silence, so the I3DL2 default gives exactly none.
class Reverb final : public ParameterEffect {
public:
    Reverb();
    // Any thread: the parameters last set.
    ReverbParameters parameters() const;
    bool setReverbParameters(const ReverbParameters& parameters);

    void lockForProcess(u32 channels, u32 sampleRate) override;
    void process(f32* samples, BufferFlags input, u32 frames, u32 channels, BufferFlags& output) override;

private:
    void onParameters(const void* block, u32 bytes) override;
    void clearState();

    static constexpr u32 kCombs = 4, kAllPasses = 2, kEarlyTaps = 6;
    // Mixer-thread state.
    u32 mRate = 48000;
    std::vector<f32> mDelay; // pre-delay and early reflections
    u32 mDelayWrite = 0;
    std::vector<f32> mComb[kCombs];
    u32 mCombLength[kCombs] = {};
    u32 mCombPos[kCombs] = {};
    f32 mCombFeedback[kCombs] = {};
    f32 mCombDamp[kCombs] = {};
    std::vector<f32> mAllPass[kAllPasses];
    u32 mAllPassLength[kAllPasses] = {};
    u32 mAllPassPos[kAllPasses] = {};
    u32 mEarlyTap[kEarlyTaps] = {};
    u32 mLateTap = 0;
    f32 mRoomGain = 0.0f, mRoomHFGain = 1.0f, mRoomPole = 0.0f, mRoomState = 0.0f;
    f32 mEarlyGain = 0.0f, mLateGain = 0.0f, mDampPole = 0.0f, mAllPassGain = 0.5f, mWet = 1.0f;
    ReverbParameters mParameters{};
    u32 mSinceInput = 0xFFFFFFFFu; // frames since the last input above the tail floor
    bool mTail = false;
};

} // namespace port::audio
