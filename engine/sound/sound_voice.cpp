/*
 * Moves the engine's voices between idle, playing, paused and stopped, and hands their levels to a
 * native voice when one is attached. The control calls act only from certain states, and update
 * does the recurring work: it drops the source of an idle voice and pushes levels that changed.
 * Sound effects and streams build on this shared path but end differently, while the PCM voice
 * mostly forwards to its native voice.
 */
#include "engine/sound/sound_voice.h"

#include "engine/app/resource.h"
#include "engine/sound/native_voice.h"
#include "engine/sound/sound_source.h"
#include "engine/sound/sound_system.h"
#include "port/sys/clock.h"

#include <cmath>

namespace {

u32 soundClock() {
    return sSound::mpInstance ? sSound::mpInstance->mSoundTime : 0;
}

// A freshly reset timer's reading: what pause times are kept in.
u32 timerReading() {
    return port::millisecondTime();
}

} // namespace

SoundVoice::SoundVoice(u32 kind) {
    mKind = kind;
}

SoundVoice::~SoundVoice() {
    releaseSource();
}

void SoundVoice::releaseSource() {
    if (mpSource)
        cResource::release(mpSource);
    mpSource = nullptr;
}

// Resets the record to its defaults but carries over the voice's identity and its source. The
// source is not released here, so whoever ends a sound must call releaseSource as well.
void SoundVoice::clear() {
    const SoundVoiceRecord old = *this;
    static_cast<SoundVoiceRecord&>(*this) = SoundVoiceRecord{};
    mKind = old.mKind;
    mCategory = old.mCategory;
    mPoolKey = old.mPoolKey;
    mPauseTime = old.mPauseTime;
    mpSource = old.mpSource;
    // Drops the low eight flag bits and marks the voice changed, so that the next update of a
    // playing voice sends its levels even without a new frame.
    mFlags = (old.mFlags & ~0xFFu) | kFlagChanged;
    mReverbNumber = old.mReverbNumber & ~0x7u;
    mNativeFlags = old.mNativeFlags & ~0xCu;
}

void SoundVoice::applyToNative() {
    if (!mpNativeVoice)
        return;
    mpNativeVoice->takeLevels(this);
    mpNativeVoice->applyOutputMatrix();
    mpNativeVoice->applyFrequencyRatio();
    mpNativeVoice->applyFilter();
}

// Sends the levels and sets the state, but does not start the native voice. A voice that starts
// paused goes on to kPaused within the same call.
void SoundVoice::start() {
    if (mState != kIdle)
        return;
    applyToNative();
    mState = kPlaying;
    if (mStartPaused) {
        mState = kPaused;
        if (mpNativeVoice)
            mpNativeVoice->pause();
        mPauseTime = timerReading();
    }
    mStartTime = soundClock();
}

void SoundVoice::stop() {
    if (mState != kPlaying && mState != kPaused && mState != kPreparing)
        return;
    if (mpNativeVoice)
        mpNativeVoice->stop();
    mState = kStopped;
}

void SoundVoice::pause() {
    if (mState != kPlaying)
        return;
    mState = kPaused;
    if (mpNativeVoice)
        mpNativeVoice->pause();
    mPauseTime = timerReading();
}

void SoundVoice::resume() {
    if (mState != kPaused)
        return;
    applyToNative();
    mState = kPlaying;
    if (mpNativeVoice)
        mpNativeVoice->resume();
    // Moves the start forward by the length of the pause: a start of 1000, paused at 5000 and
    // resumed at 5300, becomes 1300.
    mStartTime += timerReading() - mPauseTime;
}

void SoundVoice::release() {
    if (mpNativeVoice) {
        mpNativeVoice->stop();
        mpNativeVoice->reset();
        mpNativeVoice->destroySourceVoices();
    }
    mFlags &= ~kFlagStarted;
    // Forgotten only after the native voice has been stopped, reset and stripped of its source
    // voices.
    mpNativeVoice = nullptr;
    clear();
}

void SoundVoice::update() {
    if (mState == kIdle) {
        releaseSource();
        return;
    }
    if (mState != kPlaying && mState != kPaused)
        return;
    // Without an sSound, every update counts as a new frame.
    const bool newFrame =
        !sSound::mpInstance || sSound::mpInstance->mFrameCount.load(std::memory_order_acquire) !=
                                   sSound::mpInstance->mProcessedFrame;
    auto ratio = [this] {
        // Pitch is in cents, 1200 to the octave: a sum of 1200 gives a ratio of 2, and -1200 gives
        // 0.5.
        return std::exp2((static_cast<f32>(mDopplerCents + mPitch) + mEffectivePitch) / 1200.0f);
    };
    // Between frames an unchanged voice only continues its volume change and pitch envelope. The
    // envelope has to hand over the levels again because the ratio was just recomputed.
    if ((mFlags & kFlagChanged) == 0 && !newFrame) {
        if ((mFlags & kFlagVolumeChanging) && mpNativeVoice)
            mpNativeVoice->applyOutputMatrix();
        if (mFlags & kFlagPitchEnvelope) {
            mFrequencyRatio = ratio();
            if (mpNativeVoice) {
                mpNativeVoice->takeLevels(this);
                mpNativeVoice->applyFrequencyRatio();
            }
        }
        return;
    }
    // The listener mix that fills mOutput is the 3D layer's; the levels go over as they stand.
    mFrequencyRatio = ratio();
    if (mFlags & kFlagFilter)
        mFilterCutoff = mFilterScale * mFilterFrequency;
    applyToNative();
    mFlags &= ~kFlagChanged;
}

SoundSeVoice::SoundSeVoice() : SoundVoice(kKindSe) {
    clearSe();
}

SoundSeVoice::~SoundSeVoice() = default;

void SoundSeVoice::clearSe() {
    clear();
    mFlags &= ~kFlagStarted;
    mReleaseState = 0;
    mVolumeEnvelope = 1.0f;
    mPitchEnvelope = 0.0f;
    mStartDelay = 0;
    mReleaseTime = 0;
    mGroupKey = 0;
    mEntryIndex = 0;
    mEntryVolume = 1.0f;
    mEntryPitch = 0.0f;
    mEntryPan = 0.0f;
    mEntryFilterScale = 1.0f;
    // Keeps the low four bits and everything from bit 24 up, and sets bits 4 to 23 to 0x00FF:
    // 0x12345678 becomes 0x12000FF8.
    mNote = (mNote & ~0xFFFFF0u) | 0xFF0u;
}

// Goes straight to idle without a stopped phase. release keeps the source, so releaseSource has to
// follow it.
void SoundSeVoice::stop() {
    if ((mState == kPlaying || mState == kPaused || mState == kPreparing) && mpNativeVoice)
        mpNativeVoice->stop();
    mState = kIdle;
    release();
    releaseSource();
}

SoundStreamVoice::SoundStreamVoice() : SoundVoice(kKindStream) {
    clearStream();
}

SoundStreamVoice::~SoundStreamVoice() = default;

void SoundStreamVoice::clearStream() {
    clear();
    mStreamFlags &= ~1u;
    // clear keeps the old category, so it must be set again here.
    mCategory = 1;
    mEndRequest = 0;
}

void SoundStreamVoice::stop() {
    if (mState != kPlaying && mState != kPaused && mState != kPreparing)
        return;
    // Silences the stream through zero gains and leaves the native voice in place; the next update
    // sees kStopped and tears it down.
    for (f32& gain : mOutput)
        gain = 0.0f;
    if (mpNativeVoice) {
        mpNativeVoice->takeLevels(this);
        mpNativeVoice->applyOutputMatrix();
    }
    mState = kStopped;
}

void SoundStreamVoice::update() {
    // Without the load step (it comes with the stream sources) a stopped stream ends at once.
    if (mState == kStopped) {
        release();
        releaseSource();
        mStreamFlags &= ~1u;
        mState = kIdle;
        mEndRequest = 0;
        return;
    }
    SoundVoice::update();
}

SoundPcmStreamVoice::SoundPcmStreamVoice() : SoundVoice(kKindPcm) {
    clearPcm();
}

SoundPcmStreamVoice::~SoundPcmStreamVoice() {
    // The base destructor releases only the source, so the native side is closed here first.
    releaseNative();
}

void SoundPcmStreamVoice::clearPcm() {
    clear();
    // Must come before mpNativeVoice is set to null below, or the source voices would not be
    // destroyed.
    close();
    mPcmOwner = kNoOwner;
    mReserved[0] = mReserved[1] = 0;
    mBitsPerSample = 16;
    mSampleRate = 48000;
    mCategory = 1;
    mpNativeVoice = nullptr;
}

void SoundPcmStreamVoice::start() {
    if (mpNativeVoice)
        mpNativeVoice->startPcm();
}

void SoundPcmStreamVoice::stop() {
    if (mpNativeVoice)
        mpNativeVoice->closePcm();
}

// Does not call the base update, so the frame check and pitch ratio there play no part for PCM.
void SoundPcmStreamVoice::update() {
    if (mpNativeVoice)
        mpNativeVoice->refreshPcmLevels();
}

void SoundPcmStreamVoice::pausePcm() {
    if (mpNativeVoice)
        mpNativeVoice->pausePcm();
}

void SoundPcmStreamVoice::resumePcm() {
    if (mpNativeVoice)
        mpNativeVoice->resumePcm();
}

void SoundPcmStreamVoice::close() {
    if (mpNativeVoice)
        mpNativeVoice->destroySourceVoices();
}

void SoundPcmStreamVoice::releaseNative() {
    // closePcm resets this voice through the native voice's reset, which forgets the native voice.
    if (mpNativeVoice)
        mpNativeVoice->closePcm();
    mpNativeVoice = nullptr;
}
