/*
 * Turns a sound bank entry into the pitch, level, pan, filter and envelope values of a
 * sound-effect voice, then moves its envelopes along with the sound clock. playNote sets the base
 * pitch in cents and hands over to setupFromEntry, which adds the tuning and fills in the rest.
 * After the start, stepEnvelopes advances the volume and then the pitch. keyOff only raises a
 * request bit, which stepEnvelopes turns into a running release, and a volume that reaches zero
 * ends the voice. releaseExclusive uses the same key-off path to silence voices that may not sound
 * together.
 */
#include "engine/core/math/curve_types.h"
#include "engine/core/math/random.h"
#include "engine/sound/native/native_voice.h"
#include "engine/sound/source/sound_source.h"
#include "engine/sound/system/sound_system.h"
#include "engine/sound/system/sound_voice.h"
#include "engine/sound/tables/sound_bank.h"

#include <cmath>

namespace {

// These bits are tested against the entry's flags field; the same values in flags2 mean something
// else.
constexpr u8 kEntryFixedKey = 0x01, kEntryRandomLevel = 0x02, kEntryRandomTune = 0x04, kEntryRandomPan = 0x08,
             kEntryVolumeEnvelope = 0x10, kEntryPitchEnvelope = 0x20;
constexpr u8 kEntryFilterFromEntry = 0x02, kEntryRandomFilter = 0x04; // flags2

// The kind is checked before the downcast, so a voice holding another sort of bank yields null, as
// does one with no bank.
const rSoundBank* synthesisBank(const SoundSeVoice& voice) {
    return voice.mpBank && voice.mpBank->isKindOf(&rSoundBank::sDTI)
               ? static_cast<const rSoundBank*>(voice.mpBank)
               : nullptr;
}

const rSoundBank::Entry* synthesisEntry(const SoundSeVoice& voice) {
    const rSoundBank* bank = synthesisBank(voice);
    return bank && voice.mEntryIndex < bank->getEntryCount() ? bank->getEntry(voice.mEntryIndex) : nullptr;
}

f32 synthesisRandom() {
    return randomFloat(gRandom);
}

// A time of 0 gives rate 1 instead of a division by zero. For a release this means silence after
// one clock step.
f32 envelopeRate(u32 time) {
    return time == 0 ? 1.0f : 1.0f / static_cast<f32>(time);
}

u32 soundClockNow() {
    return sSound::mpInstance ? sSound::mpInstance->mSoundTime : 0;
}

} // namespace

// Does nothing for a missing bank or an index past its end. mNote is packed: bits 0 to 3 hold the
// key mode, 4 to 11 the note and 12 to 23 the retrigger interval, so each write masks out just its
// own field.
void SoundSeVoice::playNote(u16 groupKey, u16 entryIndex, u32 keyValue, u32 note) {
    const rSoundBank* bank = synthesisBank(*this);
    if (!bank || entryIndex >= bank->getEntryCount())
        return;
    const rSoundBank::Entry& entry = *bank->getEntry(entryIndex);
    const u32 mode = entry.keyMode & 0xFu;
    mNote = (mNote & ~0xFu) | mode;
    // A non-zero mode takes its pitch from the note number and needs no mpSource, unlike the path
    // further down.
    if (mode != 0) {
        const s32 n = static_cast<s32>((entry.flags & kEntryFixedKey) ? entry.rootKey : (note & 0xFF));
        mNote = (mNote & ~0xFF0u) | (static_cast<u32>(n) << 4);
        const f32 base0 = sSound::mpInstance ? sSound::mpInstance->mPitchBaseCents[0] : 0.0f;
        const f32 base1 = sSound::mpInstance ? sSound::mpInstance->mPitchBaseCents[1] : 0.0f;
        // Mode 7 counts from note 33 and uses the second base. In the other modes, notes 48 to 95
        // fold into one octave: 60 and 72 both give -900 cents. The outer ranges join on without a
        // jump, with 47 at -1000 and 96 at 300.
        if (mode == 7)
            mEntryPitch = static_cast<f32>((n - 33) * 100) + base1;
        else if (n < 48)
            mEntryPitch = static_cast<f32>((n - 57) * 100) + base0;
        else if (n < 96)
            mEntryPitch = static_cast<f32>((n % 12 - 9) * 100) + base0; // the same octave repeats
        else
            mEntryPitch = static_cast<f32>((n - 93) * 100) + base0;
        // Must follow the pitch assignment, since setupFromEntry adds to mEntryPitch.
        setupFromEntry(groupKey, entryIndex, keyValue, static_cast<u32>(n));
        return;
    }
    if (!mpSource || mpSource->mDataSize == 0)
        return;
    // Pitch is the distance from the root key at 100 cents a semitone: note 72 on root 60 gives
    // 1200.
    if ((entry.flags & kEntryFixedKey) == 0)
        mEntryPitch =
            static_cast<f32>((static_cast<s32>(note & 0xFF) - static_cast<s32>(entry.rootKey)) * 100);
    mNote = (mNote & ~0xFF0u) | ((note & 0xFF) << 4);
    setupFromEntry(groupKey, entryIndex, keyValue, note & 0xFF);
}

void SoundSeVoice::setupFromEntry(u16 groupKey, u16 entryIndex, u32 keyValue, u32 note) {
    const rSoundBank* bank = synthesisBank(*this);
    if (!bank || entryIndex >= bank->getEntryCount())
        return;
    mGroupKey = groupKey;
    mEntryIndex = entryIndex;
    const rSoundBank::Group* group = bank->findGroup(groupKey);
    const rSoundBank::Entry& entry = *bank->getEntry(entryIndex);
    // Tuning is optional: an unknown group or tuning key leaves gain and pitch untouched.
    const rSoundBank::TuningRecord* tuning = group ? bank->findTuningRecord(group->tuningKey()) : nullptr;

    f32 v = static_cast<f32>(entry.level) / 127.0f;
    f32 h = 1.0f;
    // h is the position of keyValue within the key range and picks a level on the ease curve
    // between the low and high levels. With range 0 to 100 and keyValue 25 it is 0.25. An empty
    // range would divide by zero, so it keeps h at 1 and takes the high level.
    if (entry.keyHigh > entry.keyLow) {
        h = (static_cast<f32>(keyValue) - entry.keyLow) / static_cast<f32>(entry.keyHigh - entry.keyLow);
        const f32 low = entry.keyLevelLow / 127.0f, high = entry.keyLevelHigh / 127.0f;
        const EaseCurve ease{entry.keyLevelCurve[0], entry.keyLevelCurve[1]};
        v *= low + ease.evaluate(h) * (high - low);
    } else {
        v *= static_cast<f32>(entry.keyLevelHigh) / 127.0f;
    }
    if (entry.flags & kEntryRandomLevel) {
        const f32 r = synthesisRandom();
        // Scales the level by a random factor. With limits 64 and 127 the factor lies between
        // about 0.5 and 1.
        v = v * (entry.randomLevelLow + r * (entry.randomLevelHigh - entry.randomLevelLow)) / 127.0f;
    }

    f32 q = entry.fineTune;
    if (entry.flags & kEntryRandomTune)
        q += entry.randomTuneLow +
             synthesisRandom() * static_cast<f32>(entry.randomTuneHigh - entry.randomTuneLow);
    mEntryPitch += q;
    if (tuning) {
        v *= tuning->gain;
        mEntryPitch += tuning->pitch;
    }
    mEntryVolume = v;
    mEffectiveVolume = v;
    mEffectivePitch = mEntryPitch;
    const s32 keyOffset = static_cast<s32>(note) - static_cast<s32>(entry.rootKey);

    if (entry.flags & kEntryRandomPan) {
        const f32 lo = entry.randomPanLow / 128.0f, hi = entry.randomPanHigh / 128.0f;
        mEntryPan = lo + synthesisRandom() * (hi - lo);
    } else {
        mEntryPan = entry.pan / 128.0f;
    }
    mEffectivePan = mEntryPan;
    // sSound::isEntryBlocked reads this field back; the mask keeps a larger interval from spilling
    // into higher bits.
    mNote = (mNote & ~0xFFF000u) | ((entry.retriggerInterval & 0xFFFu) << 12);

    f32 u = 0.0f;
    // Maps the random number to a symmetric offset in cents: a range of 200 gives -200 to 200.
    if ((mDryCategory >= 0 || (entry.flags2 & kEntryFilterFromEntry)) && (entry.flags2 & kEntryRandomFilter))
        u = (2.0f * synthesisRandom() - 1.0f) * entry.randomFilterRange;
    // The entry's filter applies only while mDryCategory is negative.
    if (mDryCategory < 0 && (entry.flags2 & kEntryFilterFromEntry)) {
        // The type sits in bits 5 to 7, and the old type is cleared first because OR alone would
        // mix the two.
        mFlags = (mFlags & ~0xE0u) | kFlagFilter | ((entry.filterType & 0x7u) << 5);
        // Offsets are summed in cents and turned into a ratio, 1200 cents being a factor of 2. Key
        // follow counts down from the top of the range: with follow 12, h = 0 lowers the cutoff by
        // 1200 cents, half the frequency, and h = 1 changes nothing.
        mFilterFrequency =
            std::exp2((entry.filterKeyFollow * (h - 1.0f) * 100.0f + u + mEntryPitch) / 1200.0f) *
            entry.filterFrequency;
        mFilterGain = entry.filterGain * 24.0f * (1.0f / 32767.0f);
        mFilterQ = entry.filterQ * 10.0f / 255.0f;
    }

    const bool keyFollows = (entry.flags & kEntryFixedKey) == 0;
    // Gives 2 to the power of octaves from the root times follow / 32. An octave up with follow 32
    // gives 2, and a negative follow gives less than 1.
    auto followFactor = [keyOffset](s32 follow) {
        return std::exp2(static_cast<f32>(keyOffset) / 12.0f * static_cast<f32>(follow) * (1.0f / 32.0f));
    };
    if (entry.flags & kEntryVolumeEnvelope) {
        mAttack = entry.envAttack;
        mDecay = entry.envDecay;
        mRelease = entry.envRelease;
        mSustainLevel = entry.envSustainLevel / 127.0f;
        mSustainSlope = entry.envSustainSlope * (1.0f / 4096.0f) * 0.001f;
        // Without an attack the envelope begins at full level, not silent.
        mVolumeEnvelope = mAttack != 0 ? 0.0f : 1.0f;
        // Times are divided by the factor and the slope multiplied, so the envelope keeps its
        // shape but runs faster. With a factor of 2, an attack of 100 becomes 50. The release time
        // isn't scaled.
        if (keyFollows && entry.envKeyFollow != 0) {
            const f32 f = followFactor(entry.envKeyFollow);
            mAttack = static_cast<u32>(static_cast<f32>(mAttack) / f);
            mSustainSlope *= f;
            mDecay = static_cast<u32>(static_cast<f32>(mDecay) / f);
        }
        // The rates must be derived after key follow, or they would no longer fit the scaled
        // times.
        mAttackRate = envelopeRate(mAttack);
        mDecayRate = envelopeRate(mDecay);
        mReleaseRate = envelopeRate(mRelease);
        mFlags |= kFlagVolumeChanging;
    }
    if (entry.flags & kEntryPitchEnvelope) {
        mPitchTime[0] = entry.envBTime1;
        mPitchTime[1] = entry.envBTime2;
        mPitchTime[2] = entry.envBRelease;
        // Depth becomes cents, and envelope values are fractions of it over 127: a depth of 2 with
        // value 127 gives 200 cents.
        const f32 depth = static_cast<f32>(entry.envBDepth) * 100.0f;
        for (u32 i = 0; i < 4; ++i)
            mPitchLevel[i] = entry.envBValue[i] * depth / 127.0f;
        mPitchEnvelope = mPitchLevel[0];
        mPitchSlope = entry.envBSlope * depth * (1.0f / 4096.0f) * 0.001f;
        // The cast makes the follow signed, so 0xE0 counts as -32 and lengthens the times on
        // higher notes.
        if (keyFollows && static_cast<s8>(entry.envBKeyFollow) != 0) {
            const f32 f = followFactor(static_cast<s8>(entry.envBKeyFollow));
            mPitchTime[0] = static_cast<u32>(static_cast<f32>(mPitchTime[0]) / f);
            mPitchTime[1] = static_cast<u32>(static_cast<f32>(mPitchTime[1]) / f);
            mPitchSlope *= f;
        }
        for (u32 i = 0; i < 3; ++i)
            mPitchRate[i] = envelopeRate(mPitchTime[i]);
        mFlags |= kFlagPitchEnvelope;
    }
    if (group && rSoundBank::remembersAsLastPlayed(*group, entry) && sSound::mpInstance) {
        sSound::mpInstance->forgetLastPlayed(bank, groupKey);
        sSound::mpInstance->recordLastPlayed(bank, groupKey, entryIndex);
    }
}

// Without a volume envelope there is no release to play, so the voice stops at once. With one,
// only a started voice is marked, and the fade itself is left to stepEnvelopes.
void SoundSeVoice::keyOff() {
    const rSoundBank::Entry* entry = synthesisEntry(*this);
    if (!entry || (entry->flags & kEntryVolumeEnvelope) == 0) {
        stop();
        return;
    }
    if (mFlags & kFlagStarted)
        mReleaseState |= 1u;
}

// Order matters here: volume first, because it may end the voice, then pitch, then the switch into
// release.
void SoundSeVoice::stepEnvelopes() {
    const rSoundBank::Entry* entry = synthesisEntry(*this);
    if (!entry || (mFlags & kFlagStarted) == 0)
        return;
    const u32 now = soundClockNow();
    // Time since the delayed start: with clock 1500, start 1000 and delay 100, t is 400. Unsigned
    // subtraction stays correct when the clock wraps.
    const u32 t = now - mStartDelay - mStartTime;
    // False means that the voice has been ended and its resources dropped, so nothing further may
    // be done with it.
    if ((entry->flags & kEntryVolumeEnvelope) && !stepVolumeEnvelope(now, t))
        return;
    if (entry->flags & kEntryPitchEnvelope)
        stepPitchEnvelope(now, t);
    // Bit 0 asks for the release and bit 1 marks it as running, so the values are captured once.
    // Taking the current levels avoids a jump: a key-off during the attack at 0.4 fades from 0.4.
    // The release curve takes over on the next step.
    if ((mReleaseState & 3u) == 1u) {
        mReleaseVolume = mVolumeEnvelope;
        mReleaseTime = now;
        mReleasePitch = mPitchEnvelope;
        mReleaseState |= 2u;
    }
}

bool SoundSeVoice::stepVolumeEnvelope(u32 now, u32 t) {
    f32 v;
    if (mReleaseState & 2u) {
        // Falls in a straight line from the captured level. From 0.8 with a release time of 200,
        // it is at 0.6 after 50 steps.
        v = mReleaseVolume * (1.0f - static_cast<f32>(now - mReleaseTime) * mReleaseRate);
    } else if (t < mAttack) {
        v = static_cast<f32>(t) * mAttackRate;
        if (v == 0.0f)
            v = 0.001f; // the attack's first step must not end the voice
    } else if (t - mAttack < mDecay) {
        // Moves from 1 to the sustain level: halfway through a decay to 0.5 it is at 0.75.
        v = 1.0f + static_cast<f32>(t - mAttack) * mDecayRate * (mSustainLevel - 1.0f);
    } else {
        // A sustain slope of 0 holds the level until key-off, while a positive slope lets the
        // voice die out by itself.
        v = mSustainLevel - static_cast<f32>(t - mAttack - mDecay) * mSustainSlope;
    }
    // Zero or less in any phase ends the voice, so an entry with sustain level 0 finishes with its
    // decay and needs no key-off.
    if (v <= 0.0f) {
        mVolumeEnvelope = 0.0f;
        mState = kIdle;
        release();
        dropResources();
        return false;
    }
    mVolumeEnvelope = v;
    return true;
}

// Runs from level 0 to 1 to 2 over the first two times, then drifts by the slope. A release heads
// for level 3 from the captured pitch, whichever phase it interrupted. Unlike the volume, a pitch
// of 0 has no special meaning here.
void SoundSeVoice::stepPitchEnvelope(u32 now, u32 t) {
    const f32* L = mPitchLevel;
    if (mReleaseState & 2u)
        mPitchEnvelope =
            mReleasePitch + static_cast<f32>(now - mReleaseTime) * mPitchRate[2] * (L[3] - mReleasePitch);
    else if (t < mPitchTime[0])
        mPitchEnvelope = L[0] + static_cast<f32>(t) * mPitchRate[0] * (L[1] - L[0]);
    else if (t - mPitchTime[0] < mPitchTime[1])
        mPitchEnvelope = L[1] + static_cast<f32>(t - mPitchTime[0]) * mPitchRate[1] * (L[2] - L[1]);
    else
        mPitchEnvelope = L[2] + static_cast<f32>(t - mPitchTime[0] - mPitchTime[1]) * mPitchSlope;
}

// Run this before the new voice is marked as started, because the scan makes no exception for a
// voice playing the same entry.
void sSound::releaseExclusive(const rSoundBank* bank, u16 groupKey, u16 entryIndex) {
    if (!bank || entryIndex >= bank->getEntryCount())
        return;
    const rSoundBank::Group* group = bank->findGroup(groupKey);
    const u8 exclusiveClass = bank->getEntry(entryIndex)->exclusiveClass;
    // An exclusive group silences any of its sounding voices. Otherwise only voices with the same
    // class are hit, and class 0 means no restriction.
    const bool exclusiveGroup = group && group->isExclusive();
    if (!exclusiveGroup && exclusiveClass == 0)
        return;
    for (u32 i = 0; i < mSeVoiceNum; ++i) {
        SoundSeVoice& voice = mSeVoice[i];
        if ((voice.mFlags & SoundVoice::kFlagStarted) == 0 || voice.mState == SoundVoice::kIdle ||
            voice.mpBank != bank || voice.mGroupKey != groupKey)
            continue;
        // The voice's own index is checked against the bank before the lookup. Using keyOff lets
        // entries with a volume envelope fade instead of being cut.
        if (exclusiveGroup || (voice.mEntryIndex < bank->getEntryCount() &&
                               bank->getEntry(voice.mEntryIndex)->exclusiveClass == exclusiveClass))
            voice.keyOff();
    }
}
