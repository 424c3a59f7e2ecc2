#pragma once

// The sound system's own in-place effects on the audio port: the effect base, the four-band
// equaliser the native system embeds 21 times, and the voice filter each native voice carries.
// sSound::NativeSystemXAudio2 names them as its members Effect, MultiBandEQ and VoiceFilter.

#include "engine/core/classes/object.h"
#include "engine/sound/effect/native_effect_settings.h"
#include "port/audio/effect.h"

#include <array>
#include <atomic>

namespace port::audio {
class SourceVoice;
}

namespace nSoundEffects {

using ClassId = std::array<u8, 16>;

// Compares two 16-byte blocks as four 32-bit words.
bool equalBytes16(const void* a, const void* b);

// Class identifiers of the own effects, in the byte order of the registration records.
extern const ClassId kEqualiserClassId;
extern const ClassId kMixProcessorClassId;
extern const ClassId kPitchShifterClassId;
extern const ClassId kVoiceFilterClassId;

// The channels and rate an effect was placed with.
struct EffectFormat {
    u32 channels = 0;
    u32 sampleRate = 0;
};

// Base of the own effects: a parameter effect of the port that keeps the format it was locked
// with. The derived effect implements port::audio::Effect::process (in place, mixer thread) and,
// when its blocks mean something, onParameters.
class Effect : public port::audio::ParameterEffect {
public:
    Effect(const ClassId& classId, u32 parameterBytes, const void* initial = nullptr);

    const ClassId& classId() const { return mClassId; }
    // The format of the last lockForProcess; zeros until the effect is placed.
    EffectFormat format() const { return {mChannels.load(), mSampleRate.load()}; }

    void lockForProcess(u32 channels, u32 sampleRate) override;

private:
    const ClassId& mClassId;
    std::atomic<u32> mChannels{0};
    std::atomic<u32> mSampleRate{0};
};

// One band's normalised biquad: y = mB0 x + mB1 x1 + mB2 x2 + mA1 y1 + mA2 y2 (mA1, mA2 hold the
// negated feedback -a1/a0, -a2/a0). The identity is mB0 = 1, the rest 0.
struct Biquad {
    f32 mB0 = 1.0f;
    f32 mB1 = 0.0f;
    f32 mB2 = 0.0f;
    f32 mA1 = 0.0f;
    f32 mA2 = 0.0f;
};

// Filter shapes. The equaliser's low band takes Peaking, LowShelf, HighPass; its high band
// Peaking, HighShelf, LowPass; the two middle bands are always Peaking.
namespace EqType {
inline constexpr u32 Peaking = 0;
inline constexpr u32 LowShelf = 1;
inline constexpr u32 HighPass = 2;
inline constexpr u32 HighShelf = 3;
inline constexpr u32 LowPass = 4;
} // namespace EqType

// The smallest Q the filters use: a Q of 0 (a bank's Q byte 0) would divide by zero.
inline constexpr f32 kMinimumQ = 0.01f;

// The four-band equaliser (low, mid-low, mid-high, high). Its settings are changed by one thread at
// a time (the main thread through the native system, or whichever thread sets properties); each
// change is published whole to the mixer thread, which swaps it in at the start of a process, so
// a buffer is never filtered with a half-written set.
class MultiBandEQ : public DvObject {
    DV_DECLARE_CLASS(MultiBandEQ)
public:
    static constexpr u32 kBands = 4;
    static constexpr u32 kMaxChannels = 6;
    static constexpr f32 kSampleRate = 48000.0f;
    static constexpr f32 kMaxFrequency = 23900.0f; // Hz

    MultiBandEQ();
    ~MultiBandEQ() override;
    MultiBandEQ(const MultiBandEQ&) = delete;
    MultiBandEQ& operator=(const MultiBandEQ&) = delete;

    bool isAlive() override { return true; }
    void registerProperties(DvPropertyList* list) override;

    // The effect to put on the submix's chain; owned by the equaliser.
    port::audio::Effect* effect();

    // Channels filtered (1 to 6; more are limited to 6); 0, nothing filtered, until set.
    void setChannels(u32 channels);
    u32 channels() const { return mChannels; }

    // Band k (0 low .. 3 high) on or off. On: recomputes it. Off: makes it an identity. The history
    // is cleared when the equaliser is off or has no band, when the choice between one band and the
    // cascade changes, and when a band is newly enabled.
    void setBandEnable(u32 band, bool on);
    bool isBandEnabled(u32 band) const { return band < kBands && (mBandMask >> band & 1u) != 0; }
    u32 bandMask() const { return mBandMask; }
    // Recomputes band k's coefficients from its type, frequency, gain and Q when it is enabled. A
    // type outside the band's list keeps the coefficients it had.
    void recomputeBand(u32 band);

    // Store the value, then recompute the band when it is enabled.
    void setBandFrequency(u32 band, f32 hz);
    void setBandGain(u32 band, f32 db);
    void setBandQ(u32 band, f32 q);
    void setLowType(u32 type);
    void setHighType(u32 type);
    f32 bandFrequency(u32 band) const { return mFreq[band]; }
    f32 bandGain(u32 band) const { return mGain[band]; }
    f32 bandQ(u32 band) const { return mQ[band]; }
    u32 lowType() const { return mLowType; }
    u32 highType() const { return mHighType; }
    Biquad coefficients(u32 band) const { return mBand[band]; }

    // Storing false clears the history.
    void setBypass(bool on);
    bool bypass() const { return mBypass; }
    // Storing false, or any value while no band is enabled, clears the history.
    void setEnable(bool on);
    bool enable() const { return mEnable; }

    // An equaliser record (kind 1) applied to this equaliser, published as one set: the enable
    // flag from the mask (a mask of 0 turns it off and clears the history), then the four bands'
    // enables, values and types.
    void applySettings(const NativeEffectSettings& settings);
    // Writes words 2-16 of an equaliser record: the enable flag, the types, the twelve band values.
    void readSettings(NativeEffectSettings* settings) const;

    // History clears requested so far; the mixer carries each out before its next buffer.
    u32 historyClears() const { return mClearSerial; }

private:
    class EqualiserEffect;
    struct Published;

    // The edits without publishing; the public calls publish once at their end.
    void editBandEnable(u32 band, bool on);
    void editRecomputeBand(u32 band);
    void editEnable(bool on);
    void clearHistory() { ++mClearSerial; }
    void publish();

    Biquad mBand[kBands];
    f32 mFreq[kBands] = {100.0f, 400.0f, 1000.0f, 4000.0f};
    f32 mGain[kBands] = {};
    f32 mQ[kBands] = {0.70710677f, 0.70710677f, 0.70710677f, 0.70710677f};
    u32 mChannels = 0;
    bool mBypass = false;
    bool mEnable = false;
    u32 mBandMask = 0;
    u32 mLowType = EqType::Peaking;
    u32 mHighType = EqType::Peaking;
    // Counts requests to clear the history; the mixer clears it when the count it sees changes.
    u32 mClearSerial = 0;
    EqualiserEffect* mpEffect = nullptr;
};

// Registers MultiBandEQ and the settings resources rSoundEQ and rSoundReverb with their entry
// classes. Called by the sound library's registration function in its fixed place; once.
void registerSoundEffectClasses();

// The voice filter's 20-byte parameter block.
struct VoiceFilterParams {
    u32 enable = 0;    // only the low byte counts
    u32 type = 0;      // VoiceFilterType
    u32 frequency = 0; // Hz
    f32 gain = 0.0f;   // dB
    f32 q = 0.0f;
};
static_assert(sizeof(VoiceFilterParams) == 20);

namespace VoiceFilterType {
inline constexpr u32 OnePoleLowPass = 0;
inline constexpr u32 Peaking = 1;
inline constexpr u32 LowShelf = 2;
inline constexpr u32 HighPass = 3;
inline constexpr u32 HighShelf = 4;
inline constexpr u32 LowPass = 5;
} // namespace VoiceFilterType

// What a sound voice asks of its filter (the native voice's filter request).
struct VoiceFilterRequest {
    bool on = false;
    u32 type = 0;
    f32 frequency = 0.0f; // Hz; sent truncated towards zero
    f32 gain = 0.0f;      // dB
    f32 q = 0.0f;
};

// A one-pole low-pass or a biquad on a mono or stereo source voice. Attached and fed on the update
// thread; its parameters reach the mixer thread as whole blocks before a process.
class VoiceFilter : public Effect {
public:
    static constexpr u32 kMaxChannels = 2;

    VoiceFilter();
    ~VoiceFilter() override;

    // Update thread, at each sound-effect play: forgets any earlier voice, clears both blocks, the
    // coefficients and the history, and installs the filter as `voice`'s effect chain. The filter
    // must not be on the chain of another voice that still exists.
    void attachFilter(port::audio::SourceVoice* voice, u32 channels);
    // Update thread, before the attached voice is destroyed: takes the filter off its chain.
    void detachFilter();
    // Update thread, when the native voice has a source voice: stores the request and, when it
    // changed the block, sends it to the mixer.
    void applyFilter(const VoiceFilterRequest& request);

    port::audio::SourceVoice* voice() const { return mpVoice; }
    const VoiceFilterParams& requested() const { return mRequested; }
    bool isDirty() const { return mDirty; }

    void process(f32* samples, port::audio::BufferFlags input, u32 frames, u32 channels,
                 port::audio::BufferFlags& output) override;

protected:
    void onParameters(const void* block, u32 bytes) override;

private:
    void send();

    // Update thread.
    bool mDirty = false;
    VoiceFilterParams mRequested;
    port::audio::SourceVoice* mpVoice = nullptr;
    // The requested enable, read by the mixer's process.
    std::atomic<u32> mRequestedEnable{0};
    // The channel count attached, read by the mixer's process.
    std::atomic<u32> mChannels{0};

    // Mixer thread.
    VoiceFilterParams mApplied;
    Biquad mCoefficient;                // every channel's
    f32 mHistory[kMaxChannels][4] = {}; // x1, x2, y1, y2; the one-pole filter keeps y_prev in [0]
};

} // namespace nSoundEffects
