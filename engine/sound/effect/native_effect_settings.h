#pragma once

// The records through which the sound system reads and writes its equaliser and reverb settings.

#include "port/sys/types.h"

#include <array>
#include <bit>

// 18 words; word 0 is the kind. Kind 1 (equaliser): word 1 the equaliser number (0-3 category,
// 4-7 reverb feed of category n - 4, 8 master), word 2 the band mask (bit 0 low .. bit 3 high; on
// reading, the enable flag), words 3 and 4 the low and high types, words 5-16 frequency (Hz), gain
// (dB) and Q of the four bands, low to high. Kind 0 (reverb): word 1 the reverb number, word 3 the
// output level, words 4-17 Room .. RoomLF in the order of ReverbI3DL2Params and the reverb entry.
struct NativeEffectSettings {
    static constexpr u32 kWords = 18;
    static constexpr u32 kKindReverb = 0;
    static constexpr u32 kKindEqualiser = 1;

    // Word numbers.
    static constexpr u32 kKind = 0;
    static constexpr u32 kNumber = 1;
    static constexpr u32 kEqMask = 2;
    static constexpr u32 kEqLowType = 3;
    static constexpr u32 kEqHighType = 4;
    static constexpr u32 kEqFirstBand = 5; // band b: frequency 5 + 3b, gain 6 + 3b, Q 7 + 3b
    static constexpr u32 kReverbOutputLevel = 3;
    static constexpr u32 kReverbFirstValue = 4;
    static constexpr u32 kReverbValues = 14;

    std::array<u32, kWords> mWord{};

    u32 word(u32 i) const { return mWord[i]; }
    void setWord(u32 i, u32 value) { mWord[i] = value; }
    s32 integer(u32 i) const { return static_cast<s32>(mWord[i]); }
    void setInteger(u32 i, s32 value) { mWord[i] = static_cast<u32>(value); }
    f32 real(u32 i) const { return std::bit_cast<f32>(mWord[i]); }
    void setReal(u32 i, f32 value) { mWord[i] = std::bit_cast<u32>(value); }

    static constexpr u32 bandFrequency(u32 band) { return kEqFirstBand + 3 * band; }
    static constexpr u32 bandGain(u32 band) { return kEqFirstBand + 3 * band + 1; }
    static constexpr u32 bandQ(u32 band) { return kEqFirstBand + 3 * band + 2; }
};
static_assert(sizeof(NativeEffectSettings) == 72);

// The I3DL2 settings a reverb keeps, in the platform record's field order.
struct ReverbI3DL2Params {
    f32 mWetDryMix = 100.0f; // percent
    s32 mRoom = -10000;      // millibels
    s32 mRoomHF = 0;         // millibels
    f32 mRoomRolloffFactor = 0.0f;
    f32 mDecayTime = 1.0f; // seconds
    f32 mDecayHFRatio = 0.5f;
    s32 mReflections = -10000;     // millibels
    f32 mReflectionsDelay = 0.02f; // seconds
    s32 mReverb = -10000;          // millibels
    f32 mReverbDelay = 0.04f;      // seconds
    f32 mDiffusion = 100.0f;       // percent
    f32 mDensity = 100.0f;         // percent
    f32 mHFReference = 5000.0f;    // Hz
};
static_assert(sizeof(ReverbI3DL2Params) == 52);

// The default-constructed set is the I3DL2 default preset every reverb starts from.
inline constexpr ReverbI3DL2Params kDefaultReverbParams{};
inline constexpr f32 kDefaultReverbOutputLevel = 1.0f;
// Reading a reverb back gives these for EarlyReflectionScaler, LFReference and RoomLF, which the
// reverb carries but does not apply.
inline constexpr f32 kReverbReadEarlyReflectionScaler = 100.0f;
inline constexpr f32 kReverbReadLFReference = 20000.0f;
inline constexpr f32 kReverbReadRoomLF = -400.0f;

// What an effect transition reads and writes: the native system's setEffectSettings and
// getEffectSettings. Main thread.
class NativeEffectSettingsAccess {
public:
    virtual void setEffectSettings(NativeEffectSettings* settings) = 0;
    virtual void getEffectSettings(NativeEffectSettings* settings) = 0;

protected:
    ~NativeEffectSettingsAccess() = default;
};
