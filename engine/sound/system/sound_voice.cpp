/*
 * Drives playing sounds in three kinds: sound effects, streams and PCM streams. stepControl()
 * carries out one pending request and then calls update(), which advances timing, envelopes or
 * fades, works out the levels and hands them to a native voice taken from the pool. Effects and
 * streams move between idle, preparing, playing, paused and stopped, and most methods do nothing
 * outside the states they accept. PCM voices skip that machinery and forward to the native voice.
 * Source, held resource and bank are counted references, so each path that ends a voice has to
 * release them once and null the pointer.
 */
#include "engine/sound/system/sound_voice.h"

#include "engine/app/resource/resource.h"
#include "engine/sound/native/native_voice.h"
#include "engine/sound/source/sound_source.h"
#include "engine/sound/system/sound_system.h"
#include "engine/sound/tables/sound_bank.h"
#include "port/sys/clock.h"

#include <algorithm>
#include <cmath>

namespace {

u32 soundClock() {
    return sSound::mpInstance ? sSound::mpInstance->mSoundTime : 0;
}

// A freshly reset timer's reading: what pause times are kept in.
u32 timerReading() {
    return port::millisecondTime();
}

// Nulling the caller's own pointer makes a second call harmless, so the end paths and the
// destructors may both run it.
void dropCounted(cResource*& resource) {
    if (resource)
        cResource::release(resource);
    resource = nullptr;
}

sSound::NativeVoice* poolVoice(u32 kind, u32 index) {
    sSound::NativeVoicePool* pool = sSound::mpInstance ? sSound::mpInstance->getVoicePool() : nullptr;
    return pool ? pool->getVoice(kind, index) : nullptr;
}

constexpr f32 kFadeMaxGain = 1.9953f;

// The test is written as gain >= 0 so that a NaN also ends up as 0. For example, 2.5 becomes
// 1.9953 and -0.2 becomes 0.
f32 clampFadeGain(f32 gain) {
    return gain >= 0.0f ? std::min(gain, kFadeMaxGain) : 0.0f;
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

// Resets the record but keeps the identity fields, the pause time and the source. Flag bits above
// the low byte survive: 0x1A3 becomes 0x100 plus the changed bit, which makes the next playing or
// paused update recompute everything.
void SoundVoice::clear() {
    const SoundVoiceRecord old = *this;
    static_cast<SoundVoiceRecord&>(*this) = SoundVoiceRecord{};
    mKind = old.mKind;
    mCategory = old.mCategory;
    mPoolKey = old.mPoolKey;
    mPauseTime = old.mPauseTime;
    // The pointer is carried over with its reference count untouched. The voice still owns that
    // reference, and releaseSource() must drop it later.
    mpSource = old.mpSource;
    mFlags = (old.mFlags & ~0xFFu) | kFlagChanged;
    mReverbNumber = old.mReverbNumber & ~0x7u;
    mNativeFlags = old.mNativeFlags & ~0xCu;
}

// The native voice has to take the new levels before the apply calls, which work from them.
void SoundVoice::applyToNative() {
    if (!mpNativeVoice)
        return;
    mpNativeVoice->takeLevels(this);
    mpNativeVoice->applyOutputMatrix();
    mpNativeVoice->applyFrequencyRatio();
    mpNativeVoice->applyFilter();
}

// Runs one request, then always updates the voice, even when nothing was requested.
void SoundVoice::stepControl() {
    const u32 control = mControl;
    // Cleared before the request is handled, because update() may post a new one: a finished
    // fade-out sets kControlStop, which must survive until the next step.
    mControl = kControlNone;
    // The cast trusts mKind, so only SoundStreamVoice may be constructed with kKindStream.
    auto* stream = mKind == kKindStream ? static_cast<SoundStreamVoice*>(this) : nullptr;
    switch (control) {
    case kControlStart:
        start();
        break;
    case kControlStop:
        stop();
        break;
    case kControlPause:
        pause();
        break;
    case kControlResume:
        if (stream)
            stream->resume();
        else
            resume();
        break;
    // Preparing applies only to an idle stream. Its update() later moves it to paused, once the
    // native voice reports that it is prepared.
    case kControlPrepare:
        if (stream && mState == kIdle) {
            mState = kPreparing;
            if (stream->mpStreamEntry)
                stream->acquireNativeVoice();
        }
        break;
    default:
        break;
    }
    update();
}

void SoundVoice::start() {
    if (mState != kIdle)
        return;
    applyToNative();
    mState = kPlaying;
    // A voice that starts paused needs a pause time as well, since resume() measures the pause
    // from it.
    if (mStartPaused) {
        mState = kPaused;
        if (mpNativeVoice)
            mpNativeVoice->pause();
        mPauseTime = timerReading();
    }
    // Origin for the start delay and the minimum play time.
    mStartTime = soundClock();
}

// Leaves the native voice attached; release() is what gives it up.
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
    // Moves the start forward by the length of the pause, so paused time does not count as played.
    // Paused at 5000 and resumed at 8000, the start moves by 3000.
    mStartTime += timerReading() - mPauseTime;
}

// The native voice is stopped, reset and stripped of its source voices while the pointer is still
// held. The source reference survives, so callers must drop it themselves.
void SoundVoice::release() {
    if (mpNativeVoice) {
        mpNativeVoice->stop();
        mpNativeVoice->reset();
        mpNativeVoice->destroySourceVoices();
    }
    mFlags &= ~kFlagStarted;
    mpNativeVoice = nullptr;
    clear();
}

void SoundVoice::update() {
    // An idle voice keeps no source. A source set on it is lost unless a start or prepare request
    // is handled before this point.
    if (mState == kIdle) {
        releaseSource();
        return;
    }
    if (mState != kPlaying && mState != kPaused)
        return;
    // Without a sound system every update counts as a new frame and takes the full path.
    const bool newFrame =
        !sSound::mpInstance || sSound::mpInstance->mFrameCount.load(std::memory_order_acquire) !=
                                   sSound::mpInstance->mProcessedFrame;
    // There are 1200 cents to an octave: Doppler 100, pitch 500 and effective pitch 600 add up to
    // 1200, a ratio of 2.0.
    auto ratio = [this] {
        return std::exp2((static_cast<f32>(mDopplerCents + mPitch) + mEffectivePitch) / 1200.0f);
    };
    // Within an already processed frame, an unchanged voice skips computeMix() and refreshes only
    // the volume or pitch that is moving.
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
    computeMix();
    mFrequencyRatio = ratio();
    if (mFlags & kFlagFilter)
        mFilterCutoff = mFilterScale * mFilterFrequency;
    applyToNative();
    mFlags &= ~kFlagChanged;
}

SoundSeVoice::SoundSeVoice() : SoundVoice(kKindSe) {
    clearSe();
}

SoundSeVoice::~SoundSeVoice() {
    dropCounted(mpHeld);
    dropCounted(mpBank);
}

// Leaves mpHeld and mpBank alone; dropResources() handles those.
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
    // Clears bits 4 to 23, then sets bits 4 to 11: 0x12345678 becomes 0x12000FF8.
    mNote = (mNote & ~0xFFFFF0u) | 0xFF0u;
}

void SoundSeVoice::dropResources() {
    dropCounted(mpHeld);
    dropCounted(mpBank);
    releaseSource();
}

// Unlike the base version, an effect goes straight to idle and gives up everything at once, with
// no stopped state in between.
void SoundSeVoice::stop() {
    if ((mState == kPlaying || mState == kPaused || mState == kPreparing) && mpNativeVoice)
        mpNativeVoice->stop();
    mState = kIdle;
    release();
    dropResources();
}

bool SoundSeVoice::acquireNativeVoice() {
    mpNativeVoice = poolVoice(sSound::NativeVoicePool::kKindSe, mPoolKey);
    if (!mpNativeVoice)
        return false;
    mpNativeVoice->attach(this);
    mpNativeVoice->play();
    return true;
}

// Entry values and envelopes are combined before the base update, which reads the effective pitch
// and the filter scale. The native voice is taken only once the start delay has passed.
void SoundSeVoice::update() {
    if (mState == kPlaying) {
        if (mFlags & (kFlagVolumeChanging | kFlagPitchEnvelope)) {
            stepEnvelopes();
            mEffectiveVolume = mEntryVolume * mVolumeEnvelope;
            mEffectivePitch = mEntryPitch + mPitchEnvelope;
        }
        mEffectivePan = mEntryPan;
        mFilterScale = mEntryFilterScale;
    }
    SoundVoice::update();
    if (mState != kPlaying)
        return;
    const u32 played = soundClock() - mStartTime;
    if ((mFlags & kFlagStarted) == 0) {
        // With a start at 1000 and a delay of 200, a clock of 1150 still waits and 1200 goes on.
        if (played < mStartDelay)
            return;
        // The kind check guards the static_cast, as mpBank may hold another resource type.
        if (sSound::mpInstance && mpBank && mpBank->isKindOf(&rSoundBank::sDTI))
            sSound::mpInstance->releaseExclusive(static_cast<const rSoundBank*>(mpBank), mGroupKey,
                                                 mEntryIndex);
        // With no native voice available the sound is dropped rather than retried.
        if (!acquireNativeVoice()) {
            mState = kIdle;
            dropResources();
            return;
        }
        // The levels worked out above had no voice to go to yet: the first quantum needs them.
        applyToNative();
        mpNativeVoice->start();
        mFlags |= kFlagStarted;
        return;
    }
    // A looping source never ends here. Otherwise the native voice must be idle and the time past
    // delay plus minimum: with 200 and 500, 700 is too early and 701 ends it. The sum is 64-bit so
    // that large values cannot wrap.
    const bool loops = mpSource && mpSource->hasLoop();
    if (!loops && mpNativeVoice && mpNativeVoice->isIdle() &&
        static_cast<u64>(played) > static_cast<u64>(mStartDelay) + mMinPlayTime) {
        mState = kIdle;
        release();
        dropResources();
    }
}

SoundStreamVoice::SoundStreamVoice() : SoundVoice(kKindStream) {
    clearStream();
}

SoundStreamVoice::~SoundStreamVoice() {
    dropCounted(mpHeld);
}

void SoundStreamVoice::clearStream() {
    clear();
    mStreamFlags &= ~kStreamFailed;
    mFadeMode = kFadeNone;
    for (u32 i = 0; i < 3; ++i)
        mFadeTarget[i] = mFadeValue[i] = mFadeStep[i] = 0.0f;
    mFadeTime = 0;
    mStartPosition = 0;
    mElapsed = 0;
    mLastTime = 0;
    mCategory = 1;
    mTaken = mStreamByteFlags = mSourceEnded = mFadeInOnResume = 0;
    mStreamParam = 0;
    mStartMarker = -1;
    mMarkerMode = 0xFFFF;
    mMarkerIndex = 0xFFFF;
    mpStreamEntry = nullptr;
    mNativeStart = 0;
    mEndRequest = kEndNone;
    mRequestLevels = RequestLevels{};
}

// Passes on levels only. attach() happens in applyStartMarker(), once the start position is known.
bool SoundStreamVoice::acquireNativeVoice() {
    mpNativeVoice = poolVoice(sSound::NativeVoicePool::kKindStream, mPoolKey);
    if (!mpNativeVoice)
        return false;
    mpNativeVoice->takeLevels(this);
    mpNativeVoice->applyOutputMatrix();
    mpNativeVoice->applyFrequencyRatio();
    return true;
}

void SoundStreamVoice::start() {
    // The voice is acquired before the base start, which applies the levels and may pause it.
    if (mState == kIdle && mpStreamEntry)
        acquireNativeVoice();
    SoundVoice::start();
    if (mState == kPlaying)
        mFadeInOnResume = 0;
}

void SoundStreamVoice::resume() {
    SoundVoice::resume();
    if (mState == kPlaying)
        mFadeInOnResume = 0;
}

// Silences the output instead of stopping the native voice; finish() does the actual stop and
// release.
void SoundStreamVoice::stop() {
    if (mState != kPlaying && mState != kPaused && mState != kPreparing)
        return;
    for (f32& gain : mOutput)
        gain = 0.0f;
    for (auto& row : mSpeakerWork.mMatrix)
        std::fill(std::begin(row), std::end(row), 0.0f);
    if (mpNativeVoice) {
        mpNativeVoice->takeLevels(this);
        mpNativeVoice->applyOutputMatrix();
    }
    mState = kStopped;
}

void SoundStreamVoice::finish() {
    // The load thread decodes into the native voice under this lock; the release resets it.
    port::ScopedLock hold(mLock);
    release();
    dropCounted(mpHeld);
    releaseSource();
    mStreamFlags &= ~kStreamFailed;
    mState = kIdle;
    mEndRequest = kEndNone;
}

// Sets a target and a step per unit of elapsed time for three gains; stepFade() moves them. A
// running fade-out cannot be replaced, so later calls are ignored until it ends.
void SoundStreamVoice::setFade(u32 kind, u32 time, f32 a, f32 b, f32 c) {
    if (mFadeMode == kFadeOut)
        return;
    f32* gains[3] = {&mVolume, &mSendVolume, &mLfeVolume};
    const f32 ms = static_cast<f32>(time);
    mFadeTime = time;
    switch (kind) {
    case kFadeKindIn: {
        const f32 targets[3] = {a, b, c};
        mFadeMode = kFadeIn;
        for (u32 i = 0; i < 3; ++i) {
            mFadeTarget[i] = targets[i];
            *gains[i] = mFadeValue[i] = 0.0f;
            // A target of 0.8 over 400 gives a step of 0.002. Zero time would divide by zero, so a
            // step of 1 is used instead.
            mFadeStep[i] = time == 0 ? 1.0f : targets[i] / ms;
        }
        return;
    }
    case kFadeKindOut: {
        // Nothing is audible yet, so a stop is requested in place of a fade.
        if ((mFlags & kFlagStarted) == 0) {
            mControl = kControlStop;
            return;
        }
        mFadeMode = kFadeOut;
        bool allZero = true;
        for (u32 i = 0; i < 3; ++i) {
            mFadeTarget[i] = 0.0f;
            mFadeValue[i] = *gains[i];
            mFadeStep[i] = time == 0 ? -1.0f : -mFadeValue[i] / ms;
            allZero = allZero && mFadeStep[i] == 0.0f;
        }
        // If all gains are already 0, no step is negative and stepFade() would never see the end.
        // Steps of -1 force it.
        if (allZero) {
            for (f32& step : mFadeStep)
                step = -1.0f;
        }
        return;
    }
    case kFadeKindSet:
    case kFadeKindScale:
    case kFadeKindRequest: {
        f32 targets[3] = {a, b, c};
        if (kind == kFadeKindScale) {
            // Relative to the current gain: 0.5 scaled by 0.5 gives a target of 0.25.
            for (u32 i = 0; i < 3; ++i)
                targets[i] = *gains[i] * targets[i];
        } else if (kind == kFadeKindRequest) {
            // Here the arguments are percentages of the requested level, so 50 halves its gain.
            // Without valid levels the targets are 0.
            for (u32 i = 0; i < 3; ++i)
                targets[i] = mRequestLevels.mValid
                                 ? sSound::levelToGain(mRequestLevels.mDb[i]) * targets[i] * 0.01f
                                 : 0.0f;
        }
        mFadeMode = kFadeToTargets;
        bool allZero = true;
        for (u32 i = 0; i < 3; ++i) {
            mFadeTarget[i] = clampFadeGain(targets[i]);
            mFadeValue[i] = *gains[i];
            mFadeStep[i] = time == 0 ? 1.0f : (mFadeTarget[i] - mFadeValue[i]) / ms;
            allZero = allZero && mFadeStep[i] == 0.0f;
        }
        // With every gain already at its target, a step of 1 lets the next stepFade() count as
        // arrived.
        if (allZero) {
            for (f32& step : mFadeStep)
                step = 1.0f;
        }
        return;
    }
    default:
        return;
    }
}

// The first gain to arrive ends the fade for all three, and the rest snap to their targets. This
// hides rounding differences between steps meant to finish together.
void SoundStreamVoice::stepFade() {
    if (mFadeMode == kFadeNone)
        return;
    const f32 elapsed = static_cast<f32>(mElapsed);
    for (u32 i = 0; i < 3; ++i)
        mFadeValue[i] += mFadeStep[i] * elapsed;
    if (mFadeMode == kFadeOut) {
        bool ended = false;
        for (u32 i = 0; i < 3; ++i)
            ended = ended || (mFadeStep[i] < 0.0f && mFadeValue[i] <= 0.0f);
        if (ended) {
            for (f32& value : mFadeValue)
                value = 0.0f;
            mFadeMode = kFadeNone;
            // Acted on by the next stepControl(), not in this update.
            mControl = kControlStop;
        }
    } else {
        bool reached = false;
        for (u32 i = 0; i < 3; ++i) {
            reached = reached || (mFadeStep[i] > 0.0f && mFadeValue[i] >= mFadeTarget[i]) ||
                      (mFadeStep[i] < 0.0f && mFadeValue[i] <= mFadeTarget[i]);
        }
        if (reached) {
            for (u32 i = 0; i < 3; ++i)
                mFadeValue[i] = mFadeTarget[i];
            mFadeMode = kFadeNone;
        }
        for (f32& value : mFadeValue)
            value = clampFadeGain(value);
    }
    mVolume = mFadeValue[0];
    mSendVolume = mFadeValue[1];
    mLfeVolume = mFadeValue[2];
}

// A marker of -1 keeps the current start position. In a mode not listed, mMarkerIndex is used as
// it stands.
void SoundStreamVoice::applyStartMarker() {
    if (mStartMarker != -1 && mpSource) {
        switch (mMarkerMode) {
        case kMarkerById:
            mMarkerIndex = mpSource->markerIndexById(static_cast<u16>(mStartMarker));
            break;
        case kMarkerFromPosition:
            mMarkerIndex = mpSource->nextMarkerIndex(static_cast<u32>(mStartMarker));
            break;
        case kMarkerByIndex:
            mMarkerIndex = static_cast<u16>(mStartMarker);
            break;
        default:
            break;
        }
        mStartPosition = mpSource->markerPosition(mMarkerIndex);
    }
    mNativeStart = mStartPosition;
    if (mpNativeVoice) {
        mpNativeVoice->attach(this);
        applyToNative();
    }
    // While this is nonzero, update() turns a stopped stream into an end request.
    mUnprepared = 0;
}

void SoundStreamVoice::update() {
    const u32 now = soundClock();
    // A failed stream skips normal progress. If its source has not ended, finish() runs in this
    // same update.
    if (mStreamFlags & kStreamFailed) {
        if (mEndRequest == kEndNone)
            mEndRequest = mSourceEnded ? kEnd : kEndNowAndRelease;
    } else if (mState == kPreparing) {
        if (mpNativeVoice && mpNativeVoice->isPrepared()) {
            // A prepared stream waits as paused, so a resume request sets it playing.
            mState = kPaused;
            mPauseTime = timerReading();
        }
    } else if (mState == kPlaying) {
        if ((mFlags & kFlagStarted) == 0) {
            if (now - mStartTime >= mStartDelay && mpNativeVoice && mpNativeVoice->isPrepared()) {
                mpNativeVoice->start();
                mFlags |= kFlagStarted;
                // Makes the first elapsed time start from here, so the start delay does not
                // advance a fade.
                mLastTime = now;
            }
        } else if (mpNativeVoice) {
            mpNativeVoice->updatePosition();
            if (mpNativeVoice->isIdle() &&
                static_cast<u64>(now - mStartTime) > static_cast<u64>(mStartDelay) + mMinPlayTime)
                stop();
        }
    }
    if (mState == kStopped && mUnprepared && mEndRequest == kEndNone)
        mEndRequest = kEnd;
    // The last time also advances while paused; otherwise the first update after a resume would
    // make a fade jump by the whole pause.
    if (mState == kPlaying || mState == kPaused) {
        mElapsed = now - mLastTime;
        mLastTime = now;
    }
    if (mState == kPlaying && (mFlags & kFlagStarted)) {
        // Sampled before stepFade() so that the flag stays set for the update in which the fade
        // ends, and the final volume still reaches the native voice.
        const bool fading = mFadeMode != kFadeNone;
        stepFade();
        mFlags = fading ? (mFlags | kFlagVolumeChanging) : (mFlags & ~kFlagVolumeChanging);
    }
    // finish() leaves the voice idle, so the base update below returns early.
    if (mEndRequest == kEndNowAndRelease)
        finish();
    SoundVoice::update();
}

SoundPcmStreamVoice::SoundPcmStreamVoice() : SoundVoice(kKindPcm) {
    clearPcm();
}

SoundPcmStreamVoice::~SoundPcmStreamVoice() {
    releaseNative();
}

void SoundPcmStreamVoice::clearPcm() {
    clear();
    close();
    mPcmOwner = kNoOwner;
    mReserved[0] = mReserved[1] = 0;
    mBitsPerSample = 16;
    mSampleRate = 48000;
    mCategory = 1;
    mpNativeVoice = nullptr;
}

// No state check is made here: each call goes to the native voice if there is one.
void SoundPcmStreamVoice::start() {
    if (mpNativeVoice)
        mpNativeVoice->startPcm();
}

// Closes the PCM output. pausePcm() is the call to pair with resumePcm().
void SoundPcmStreamVoice::stop() {
    if (mpNativeVoice)
        mpNativeVoice->closePcm();
}

// Bypasses the base update, so neither the mix nor the idle release of the source runs for this
// kind.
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

// Destroys the source voices but keeps the native voice pointer, unlike releaseNative().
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
