/*
 * Runs the engine's sound system: it builds the native layer and two worker threads, moves the
 * voices on each frame, and takes everything down again in a fixed order. On the game thread, move
 * settles the pause state, publishes the queued commands and runs the voices' callbacks; the
 * update thread then carries those commands out in updateStep, while the load thread serves the
 * streams. mUpdateLock keeps move, the stops and a reset apart from the update step, which gives
 * up its turn instead of waiting. Master volumes and down-mix gains are atomics, so they need no
 * lock. The threads start last in the constructor, and the load thread outlives the update thread
 * because stopping a stream depends on it.
 */
#include "engine/sound/system/sound_system.h"

#include "engine/app/resource/resource.h"
#include "engine/app/shell/main_services.h"
#include "engine/app/shell/main_system.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/sound/effect/eq_transition.h"
#include "engine/sound/effect/reverb_transition.h"
#include "engine/sound/native/native_system.h"
#include "engine/sound/native/native_voice.h"
#include "engine/sound/system/sound_allocation.h"
#include "engine/sound/tables/sound_settings_resources.h"
#include "port/sys/clock.h"

#include <cmath>
#include <numbers>

DV_DEFINE_CLASS(sSound)

sSound* sSound::mpInstance = nullptr;

namespace {

constexpr u32 kUpdateStackBytes = 16384;
constexpr u32 kLoadStackBytes = 32768;
// Carried by the page and group markers only; the event entries take Transient alone, and the
// value entries are appended without either flag.
constexpr u32 kSoundGroupAttributes = PropertyAttribute::Transient | PropertyAttribute::Tool0004;

// Makes the slot own one reference to the resource and gives back the one it held. Null empties
// the slot.
void holdResource(cResource*& slot, cResource* resource) {
    // Setting the same resource again must not reach the release below: if the slot held the last
    // reference, the object could be gone before addRef took a new one.
    if (slot == resource)
        return;
    if (slot)
        cResource::release(slot);
    slot = resource;
    if (slot)
        cResource::addRef(slot);
}

void dropResource(cResource*& slot) {
    if (slot)
        cResource::release(slot);
    slot = nullptr;
}

// The floor keeps log10 away from zero and negative gains, which would give minus infinity or NaN.
// A gain of 0.5 gives about -6.02, a gain of 0 gives -96.
f32 gainToDecibels(f32 gain) {
    return gain <= 0.0f ? -96.0f : 20.0f * std::log10(gain);
}

} // namespace

SoundThread::SoundThread(sSound& owner, Role role, u32 stackSize, const char* name)
    : DvThread(stackSize, 0, name), mOwner(owner), mRole(role) {}

SoundThread::~SoundThread() {
    join();
}

// The native layer is fetched again on every turn and the loop does not sleep once there is one,
// so the pacing between steps is left to the step functions. An exit request is noticed only
// between steps.
void SoundThread::run(u32) {
    while (!isExitRequested()) {
        sSound::NativeSystemXAudio2* native = mOwner.getNative();
        if (!native) {
            // Without a native layer the thread stays alive and looks again after a short nap,
            // shorter for the update role than for the load role.
            port::sleepMs(mRole == kUpdate ? 5 : 50);
            continue;
        }
        if (mRole == kUpdate)
            native->updateThreadStep();
        else
            native->loadThreadStep();
    }
}

// The thread objects are only constructed in the initialiser list; nothing runs on them until
// start is called at the end of the body, so the members can be filled in without a lock.
sSound::sSound(u32 nativeSetting0, u32 nativeSetting1)
    : mUpdateThread(*this, SoundThread::kUpdate, kUpdateStackBytes, "sSound::UpdateThread"),
      mLoadThread(*this, SoundThread::kLoad, kLoadStackBytes, "sSound::LoadThread") {
    // The gains, volumes and matrices are set ahead of the instance check, because an atomic float
    // without an initialiser has no usable value and a second, inert system can still be asked for
    // them.
    for (auto& gain : mDownMixGain)
        gain.store(kDefaultDownMixGain, std::memory_order_relaxed);
    for (auto& volume : mMasterVolume)
        volume.store(1.0f, std::memory_order_relaxed);
    for (Listener& listener : mListener) {
        listener.mMatrix = identityMatrix();
        listener.mInverse = identityMatrix();
    }
    if (mpInstance)
        return; // inert: the active system keeps the native layer and the threads

    for (SoundSeVoice& voice : mSeVoice)
        voice.clearSe();
    for (SoundStreamVoice& voice : mStreamVoice)
        voice.clearStream();
    // Turns a frequency ratio into cents, 1200 to the octave: a ratio of 0.5 would give -1200.
    // Both ratios are below 1, so both bases are negative.
    mPitchBaseCents[0] = static_cast<f32>(1200.0 * std::log2(0.8604253238816916));
    mPitchBaseCents[1] = static_cast<f32>(1200.0 * std::log2(0.0033610364214128577));
    // Set before the hooks go in, since they stand for the active system's stream; the destructor
    // undoes the two in the opposite order.
    mpInstance = this;
    installPcmStreamHooks();

    mFrameTime = 1.0f;
    mFrameCount = 0;
    // Differs from the frame count of 0, so no frame counts as processed until the first update
    // step has run.
    mProcessedFrame = 0xFFFFFFFFu;
    mTimer.reset();
    mSoundTime = mTimer.mCount;
    mPlaySequence = 0;
    mPaused = false;
    // A starting value only: reinitialise, called further down, switches the correction on.
    mCorrectVolume = false;
    mDownMixEdit = true;
    mIsStereoLFE = false;
    mExternalEQNo = -1;

    for (u32 r = 0; r < kReverbTransitions; ++r)
        mpReverbTransition[r] = createSoundGlobal<nSoundEffects::ReverbTransition>(r);
    for (auto*& transition : mpEqTransition)
        transition = createSoundGlobal<nSoundEffects::EqTransition>();
    mpNative = createSoundGlobal<NativeSystemXAudio2>(*this);
    // The pool is built on the native system, so it is made after it, is left null without it, and
    // is destroyed before it.
    if (mpNative)
        mpVoicePool = createSoundGlobal<NativeSystemXAudio2::VoicePool>(*mpNative);
    if (mpNative) {
        mpNative->hasOutput();
        mpNative->setOption(0, nativeSetting0);
        mpNative->setOption(1, nativeSetting1);
    }
    // As fractions of a half turn these are 30 degrees for the fronts and 110 degrees for the
    // rears, the same layout that setItuAngles applies.
    setSpeakerAngles(0.1666667f, 0.1666667f, 0.611111f, 0.611111f);
    reinitialise();
    if (mpNative) {
        mpNative->initialize();
        mpNative->setUpdateThreadPriority();
        mpNative->setLoadThreadPriority();
    }
    // The threads come last because run calls into the native layer as soon as it sees one, and by
    // then the voices, rings and transitions must be in their initial state.
    mUpdateThread.start();
    mLoadThread.start();
    mThreadsStarted = true;
}

sSound::~sSound() {
    // With the update thread gone, no update step can run commands or drive voices any more, so
    // the teardown below does not take mUpdateLock.
    mUpdateThread.join();
    clearCommands();
    clearStreamCommands();
    // An inert second system skips this block; otherwise it would remove the hooks and clear
    // mpInstance while the active system still uses them.
    if (mpInstance == this) {
        for (SoundSeVoice& voice : mSeVoice)
            voice.release();
        // The load thread carries the stops through (it closes each stream's source); once they
        // are idle it is ended, before the voices' records are cleared under it.
        for (SoundStreamVoice& voice : mStreamVoice) {
            voice.stop();
            while (voice.mState != SoundVoice::kIdle) {
                voice.update();
                port::sleepMs(1);
            }
        }
        mLoadThread.join();
        for (SoundStreamVoice& voice : mStreamVoice)
            voice.release();
        {
            // The PCM calls can come from any thread and take this lock, so the native side is
            // released under it as well.
            port::ScopedLock pcm(mPcmStream.mLock);
            mPcmStream.releaseNative();
        }
        dropResource(mpCurveSet);
        dropResource(mpDirectionalSet);
        if (mpNative)
            mpNative->terminate();
        destroySoundGlobal(mpVoicePool);
        mpVoicePool = nullptr;
        destroySoundGlobal(mpNative);
        mpNative = nullptr;
        removePcmStreamHooks();
        mpInstance = nullptr;
    }
    // For the active system the thread has already ended above. This call serves the inert one,
    // which skipped that block.
    mLoadThread.join();
    for (auto*& transition : mpEqTransition) {
        destroySoundGlobal(transition);
        transition = nullptr;
    }
    for (auto*& transition : mpReverbTransition) {
        destroySoundGlobal(transition);
        transition = nullptr;
    }
    // These two references last until here: stopAll, and so a reset, drops the curve and
    // directional sets but keeps the equaliser and reverb resources.
    dropResource(mpEq);
    dropResource(mpReverb);
}

// Stores the matrix with its inverse. A refused matrix leaves the listener's previous pair in
// place, and a NaN in the rows tested is refused too, since every comparison with it is false.
bool sSound::setListeningMatrix(u32 index, const Matrix44& matrix) {
    if (index >= 4)
        return false;
    const f32* m = &matrix.m[0][0];
    // Squared lengths of rows 1 and 2 over all four elements, so a fourth element other than 0
    // counts as well. Row 0 is not tested.
    const f32 s1 = m[4] * m[4] + m[5] * m[5] + m[6] * m[6] + m[7] * m[7];
    const f32 s2 = m[8] * m[8] + m[9] * m[9] + m[10] * m[10] + m[11] * m[11];
    auto within = [](f32 value, s32 low, s32 high) {
        // Cutting off after three decimals accepts squared lengths from 0.999 up to just under
        // 1.002.
        const f32 scaled = std::trunc(value * 1000.0f);
        return scaled >= static_cast<f32>(low) && scaled <= static_cast<f32>(high);
    };
    // The test on the sum is tighter than the two single ones: 0.9995 and 0.9993 both cut to 999
    // and pass, but their sum of 1.9988 cuts to 1998 and is refused.
    if (!within(s1, 999, 1001) || !within(s2, 999, 1001) || !within(s1 + s2, 1999, 2001))
        return false;
    Listener& listener = mListener[index];
    listener.mMatrix = matrix;
    // A matrix that passed the row tests can still have no inverse, because row 0 is free. The
    // identity then stands in for the inverse, and the call still reports success.
    if (!invert(matrix, listener.mInverse))
        listener.mInverse = identityMatrix();
    return true;
}

void sSound::setSpeakerAngles(f32 leftFront, f32 rightFront, f32 leftRear, f32 rightRear) {
    leftFront = std::clamp(leftFront, 0.0f, 0.5f);
    rightFront = std::clamp(rightFront, 0.0f, 0.5f);
    leftRear = std::clamp(leftRear, 0.5f, 1.0f);
    rightRear = std::clamp(rightRear, 0.5f, 1.0f);
    mSpeakerAngle[0] = leftFront;
    mSpeakerAngle[1] = rightFront;
    mSpeakerAngle[2] = leftRear;
    mSpeakerAngle[3] = rightRear;
    // Angles become steps on a circle of 4096, with 1024 straight ahead and 2048 steps to a half
    // turn. With 1/6 for the fronts and 0.611111 for the rears, the steps are 682 for left front,
    // 1365 for right front, 3868 for left rear and 2275 for right rear.
    auto steps = [](f32 v) { return static_cast<s32>(v * 2048.0f); };
    // Each speaker is held to its own quarter of the circle, so the four steps never meet and keep
    // the order left front, right front, right rear, left rear. With both fronts at 0 they become
    // 1023 and 1025, one step either side of straight ahead.
    mSpeakerStep[0] = std::clamp(steps(1.0f - leftFront) - 1024, 0, 1023);
    mSpeakerStep[1] = std::clamp(1024 + steps(rightFront), 1025, 2047);
    mSpeakerStep[2] = std::clamp(3072 + steps(1.0f - leftRear), 3072, 4095);
    mSpeakerStep[3] = std::clamp(1024 + steps(rightRear), 2048, 3071);
    for (u32 i = 0; i < 4; ++i) {
        const f32 a = static_cast<f32>(mSpeakerStep[i]) * (1.0f / 2048.0f) * std::numbers::pi_v<f32>;
        // Step 1024 gives an angle of pi / 2 and so the direction (0, 0, 1). Step 1365 gives x of
        // about +0.5 and z of about 0.87, so +x is the right-hand side.
        mSpeakerDirection[i] = Vector4{-std::cos(a), 0.0f, std::sin(a), 0.0f};
    }
}

// Goes through setSpeakerAngles so that the limits, steps and directions are worked out again
// together. The other three angles are already within their limits and pass through unchanged.
void sSound::setSpeakerAngle(u32 index, f32 value) {
    f32 angles[4] = {mSpeakerAngle[0], mSpeakerAngle[1], mSpeakerAngle[2], mSpeakerAngle[3]};
    angles[index & 3] = value;
    setSpeakerAngles(angles[0], angles[1], angles[2], angles[3]);
}

void sSound::setDopplerMasterScaler(f32 value) {
    mDopplerMasterScaler = std::clamp(value, 0.0f, 1.0f);
}

f32 sSound::getDownMixGainDb(u32 index) const {
    return gainToDecibels(getDownMixGain(index));
}

// Does nothing while editing is switched off. There is no floor as in levelToGain: -96 stores
// about 0.000016, not 0.
void sSound::setDownMixGainDb(u32 index, f32 dB) {
    if (mDownMixEdit)
        mDownMixGain[index & 3].store(static_cast<f32>(std::pow(10.0, dB / 20.0)), std::memory_order_relaxed);
}

// Acts whatever mDownMixEdit says, unlike the setter for a single gain.
void sSound::setDefaultDownMixGains() {
    for (auto& gain : mDownMixGain)
        gain.store(kDefaultDownMixGain, std::memory_order_relaxed);
}

// For example, -6 gives 10^-0.3, about 0.501, and +6 gives about 1.9953, the level at which
// setMasterVolume caps.
f32 sSound::levelToGain(f32 dB) {
    return dB <= -96.0f ? 0.0f : static_cast<f32>(std::pow(10.0, static_cast<f64>(dB) * 0.05));
}

// An index outside the table is ignored. Both units end in the same limits: +12 dB is a gain of
// about 3.98 and is stored as kMaxGain.
void sSound::setMasterVolume(u32 index, f32 value, bool inDecibels) {
    if (index >= kMasterVolumes)
        return;
    const f32 gain = inDecibels ? levelToGain(value) : value;
    // Below 0, or not a number, is silence.
    mMasterVolume[index].store(gain >= 0.0f ? std::min(gain, kMaxGain) : 0.0f, std::memory_order_relaxed);
}

void sSound::setTotalMasterVolume(f32 value, bool inDecibels) {
    setMasterVolume(kTotal, value, inDecibels);
}

void sSound::setSeMasterVolume(f32 value, bool inDecibels) {
    setMasterVolume(kSe, value, inDecibels);
}

void sSound::setBgmMasterVolume(f32 value, bool inDecibels) {
    setMasterVolume(kBgm, value, inDecibels);
}

// An index outside the table reads as a gain of 0 and so gives -96, the same answer as silence.
f32 sSound::getMasterVolumeDb(u32 index) const {
    const f32 gain = getMasterVolumeGain(index);
    return gain == 0.0f ? -96.0f : 20.0f * std::log10(gain);
}

void sSound::move() {
    // At 60 frames a second and a delta of 1 the frame time is about 16.7 ms. The same 60 is
    // assumed while there is no sMain.
    const f32 fps = sMain::spInstance ? sMain::spInstance->mFps : 60.0f;
    MainServices& main = mainServices();
    mFrameTime = 1000.0f / fps * main.getDeltaTime();
    port::ScopedLock update(mUpdateLock);
    const bool paused = main.isMoveStopped();
    if (paused && !mPaused) {
        // The flag changes before the call because pauseAll reads it to decide whether to mark the
        // voices as paused by the system; resumeAll likewise needs it already cleared.
        mPaused = true;
        pauseAll();
    } else if (!paused && mPaused) {
        mPaused = false;
        resumeAll();
    }
    if (mPaused) {
        // Requests made during a pause are discarded, not kept for later, so they do not all start
        // at once on resuming.
        clearCommands();
        clearStreamCommands();
    } else {
        // Published commands cannot run yet, because updateStep needs the lock held here. That
        // leaves time to take dead units out of them before the update thread sees them.
        mSeCommand.publish();
        mStreamCommand.publish();
        forgetDeadUnits();
        forgetDeadStreamUnits();
        runSeCallbacks();
        runStreamCallbacks();
        refreshEffects();
    }
    if (mpNative)
        mpNative->move();
    // Raised while mUpdateLock is still held, so the count cannot change in the middle of an
    // update step.
    mFrameCount.fetch_add(1, std::memory_order_release);
}

// Touches only voices that are playing. The system's pause bit is added only when mPaused is set,
// so a direct call pauses the voices without leaving that mark.
void sSound::pauseAll() {
    auto pauseOne = [this](SoundVoice& voice) {
        if (voice.mState != SoundVoice::kPlaying)
            return;
        voice.pause();
        if (mPaused)
            voice.mStartPaused |= SoundVoice::kPausedBySystem;
    };
    for (SoundSeVoice& voice : mSeVoice)
        pauseOne(voice);
    for (SoundStreamVoice& voice : mStreamVoice)
        pauseOne(voice);
}

void sSound::resumeAll() {
    auto resumeOne = [this](SoundVoice& voice) {
        if (!mPaused)
            voice.mStartPaused &= ~SoundVoice::kPausedBySystem;
        // A voice paused for another reason still has a bit set and stays paused. Voices with no
        // bit left all get the call, including those that pauseAll passed over.
        if (voice.mStartPaused == 0)
            voice.resume();
    };
    for (SoundSeVoice& voice : mSeVoice)
        resumeOne(voice);
    for (SoundStreamVoice& voice : mStreamVoice)
        resumeOne(voice);
}

// The stop must come first: it gives back the curve and directional sets, which reinitialise then
// clears without a release. Speaker angles, down-mix gains, and the equaliser and reverb resources
// survive a reset.
void sSound::reset() {
    cSystemLock system(*this);
    stopAll();
    reinitialise();
}

void sSound::stopAll() {
    port::ScopedLock update(mUpdateLock);
    clearCommands();
    clearStreamCommands();
    for (SoundSeVoice& voice : mSeVoice)
        voice.stop();
    for (SoundStreamVoice& voice : mStreamVoice) {
        voice.stop();
        // While this thread holds mUpdateLock the update step returns at once, so the voice has to
        // be updated from here or it might never become idle.
        while (voice.mState != SoundVoice::kIdle) {
            voice.update();
            port::sleepMs(1);
        }
    }
    dropResource(mpCurveSet);
    dropResource(mpDirectionalSet);
}

// Shared by the constructor and reset. It clears voices without stopping them, so they must
// already be stopped or never have been started.
void sSound::reinitialise() {
    {
        port::ScopedLock update(mUpdateLock);
        clearCommands();
        clearStreamCommands();
        for (auto& volume : mMasterVolume)
            volume.store(1.0f, std::memory_order_relaxed);
        for (u32 i = 0; i < kSeVoices; ++i) {
            mSeVoice[i].clearSe();
            // The key repeats the voice's array index and is written after the clear.
            mSeVoice[i].mPoolKey = i;
        }
        for (u32 i = 0; i < kStreamVoices; ++i) {
            // The load thread reads the voice under its lock.
            port::ScopedLock hold(mStreamVoice[i].mLock);
            mStreamVoice[i].clearStream();
            mStreamVoice[i].mPoolKey = i;
        }
        for (Listener& listener : mListener) {
            listener.mPosition = Vector4{};
            listener.mValue = 0.0f;
            listener.mMatrix = identityMatrix();
            listener.mInverse = identityMatrix();
        }
        for (LastPlayed& record : mLastPlayed)
            record = LastPlayed{};
        mpLastPlayedWrite = mLastPlayed;
        // Cleared without a release, so neither slot may still hold a reference: the constructor
        // finds them null, and reset has just dropped them in stopAll.
        mpCurveSet = nullptr;
        mpDirectionalSet = nullptr;
    }
    mDopplerMasterScaler = 1.0f;
    mDefaultListenerMask = 1;
    mSonicSpeed = 340029.0f;
    mCorrectVolume = true;
}

// Moves the stored positions of voices whose m3DMode is 1 along with the world; other modes keep
// theirs, and the listeners are not touched here. The second argument is not used.
void sSound::shiftOrigin(Vector3& offset, Vector3&) {
    if (offset.x == 0.0f && offset.y == 0.0f && offset.z == 0.0f)
        return;
    auto shift = [&offset](SoundVoice& voice) {
        if (voice.m3DMode != 1)
            return;
        voice.mPosition.x += offset.x;
        voice.mPosition.y += offset.y;
        voice.mPosition.z += offset.z;
    };
    for (SoundSeVoice& voice : mSeVoice)
        shift(voice);
    for (SoundStreamVoice& voice : mStreamVoice)
        shift(voice);
}

// Walks back from the newest record, so the latest match wins. With the write position at slot 0
// the walk begins at slot 15. It looks at 15 records at most, leaving out the slot to be written
// next, and ends at the first empty one; -1 means nothing was found.
s32 sSound::findLastPlayed(const void* bank, u16 groupKey) const {
    const LastPlayed* record = mpLastPlayedWrite;
    for (u32 step = 0; step < kLastPlayed - 1; ++step) {
        record = record == mLastPlayed ? mLastPlayed + kLastPlayed - 1 : record - 1;
        if (record == mpLastPlayedWrite || !record->mpBank)
            break;
        if (record->mpBank == bank && record->mGroupKey == groupKey)
            return record->mEntryIndex;
    }
    return -1;
}

void sSound::recordLastPlayed(const void* bank, u16 groupKey, u16 entryIndex) {
    *mpLastPlayedWrite = LastPlayed{bank, groupKey, entryIndex};
    // The write position always points at the slot to fill next, so once the table is full each
    // new record replaces the oldest.
    if (++mpLastPlayedWrite == mLastPlayed + kLastPlayed)
        mpLastPlayedWrite = mLastPlayed;
}

void sSound::forgetLastPlayed(const void* bank, u16 groupKey) {
    for (LastPlayed& record : mLastPlayed) {
        if (record.mpBank == bank && record.mGroupKey == groupKey)
            record.mpBank = nullptr;
    }
}

// The gains are read once, so a whole block is mixed with one set even if a setter runs meanwhile.
void sSound::downMix(f32* out, const f32* in, u32 frames) const {
    const f32 gC = getDownMixGain(0), gLfe = getDownMixGain(1), gLs = getDownMixGain(2),
              gRs = getDownMixGain(3);
    for (u32 i = 0; i < frames; ++i, in += 6, out += 6) {
        // All six samples are copied before anything is written, which is what lets out and in be
        // the same buffer.
        const f32 fl = in[0], fr = in[1], c = in[2], lfe = in[3], rl = in[4], rr = in[5];
        // Centre and LFE go equally to both sides: a centre sample of 1 at the default gain adds
        // about 0.708 to the left and to the right.
        const f32 common = c * gC + lfe * gLfe;
        out[0] = fl + common + rl * gLs;
        out[1] = fr + common + rr * gRs;
        // The frame keeps its six channels; the folded ones are silenced so that they are not
        // heard twice.
        out[2] = out[3] = out[4] = out[5] = 0.0f;
    }
}

void sSound::updateStep() {
    // A skipped step loses no time, because mLastTime stays as it was: with steps at 100 and 110
    // ms and one skipped at 105, the later step counts 10 ms.
    if (!mUpdateLock.tryEnter())
        return;
    const u32 now = port::millisecondTime();
    mTimer.mStartTime = now;
    // Unsigned subtraction stays right when the millisecond clock wraps round to 0.
    mTimer.mCount = now - mTimer.mLastTime;
    mTimer.mLastTime = now;
    mSoundTime += mTimer.mCount;
    if (mpNative)
        mpNative->commandStep();
    // Taken after the command step, so the value names the frame whose published commands this
    // step has had the chance to run.
    mProcessedFrame = mFrameCount.load(std::memory_order_acquire);
    mUpdateLock.leave();
}

// Does nothing without a native layer, since the transitions take it by reference.
void sSound::refreshEffects() {
    if (!mpNative)
        return;
    // A resource of another class is treated as none at all: the transitions are then given null
    // and the cast never sees a wrong type.
    const rSoundEQ* eq =
        mpEq && mpEq->isKindOf(&rSoundEQ::sDTI) ? static_cast<const rSoundEQ*>(mpEq) : nullptr;
    const rSoundReverb* reverb = mpReverb && mpReverb->isKindOf(&rSoundReverb::sDTI)
                                     ? static_cast<const rSoundReverb*>(mpReverb)
                                     : nullptr;
    for (nSoundEffects::ReverbTransition* transition : mpReverbTransition) {
        if (transition)
            transition->update(reverb, *mpNative, mFrameTime);
    }
    for (nSoundEffects::EqTransition* transition : mpEqTransition) {
        if (transition)
            transition->update(eq, *mpNative, mFrameTime);
    }
}

void sSound::setReverb(cResource* resource) {
    holdResource(mpReverb, resource);
}

void sSound::setEq(cResource* resource) {
    holdResource(mpEq, resource);
}

void sSound::setCurveSet(cResource* resource) {
    holdResource(mpCurveSet, resource);
}

void sSound::setDirectionalSet(cResource* resource) {
    holdResource(mpDirectionalSet, resource);
}

// Only asks the voices to stop and does not wait for them, unlike the stream version. The command
// rings are left alone, so a play already waiting there can still start afterwards.
void sSound::stopAllSeEvent() {
    port::ScopedLock update(mUpdateLock);
    for (SoundSeVoice& voice : mSeVoice)
        voice.stop();
}

// Returns only when every stream voice is idle, updating each one itself as stopAll does. The
// queued commands, the curve set and the directional set are kept.
void sSound::stopAllStreamEvent() {
    port::ScopedLock update(mUpdateLock);
    for (SoundStreamVoice& voice : mStreamVoice) {
        voice.stop();
        while (voice.mState != SoundVoice::kIdle) {
            voice.update();
            port::sleepMs(1);
        }
    }
}

void sSound::registerProperties(DvPropertyList* list) {
    namespace PA = PropertyAttribute;
    using PT = PropertyType;
    cSystem::registerProperties(list);
    auto structural = [&](PT type, const char* name) {
        list->append(DvProperty::makeStructural(this, type, name, kSoundGroupAttributes));
    };
    static constexpr const char* kListenerPages[4] = {"Listener0", "Listener1", "Listener2", "Listener3"};
    static constexpr const char* kMatrixNames[4] = {"ListeningMatrix[0]", "ListeningMatrix[1]",
                                                    "ListeningMatrix[2]", "ListeningMatrix[3]"};
    // The accessors take the listener number as a template argument, which a loop variable cannot
    // supply, so the four instances are listed in tables that the loop can index.
    const PropertyFunction matrixGetters[4] = {
        propertyGetter<PT::Matrix44, &sSound::getListeningMatrixAt<0>>(),
        propertyGetter<PT::Matrix44, &sSound::getListeningMatrixAt<1>>(),
        propertyGetter<PT::Matrix44, &sSound::getListeningMatrixAt<2>>(),
        propertyGetter<PT::Matrix44, &sSound::getListeningMatrixAt<3>>()};
    // These setters drop the result of setListeningMatrix, so a refused matrix simply leaves the
    // old one showing.
    const PropertyFunction matrixSetters[4] = {
        propertySetter<PT::Matrix44, &sSound::setListeningMatrixAt<0>>(),
        propertySetter<PT::Matrix44, &sSound::setListeningMatrixAt<1>>(),
        propertySetter<PT::Matrix44, &sSound::setListeningMatrixAt<2>>(),
        propertySetter<PT::Matrix44, &sSound::setListeningMatrixAt<3>>()};
    for (u32 i = 0; i < 4; ++i) {
        structural(PT::PageBegin, kListenerPages[i]);
        list->append(DvProperty(this, PT::Matrix44, kMatrixNames[i], matrixGetters[i], matrixSetters[i]));
        structural(PT::PageEnd, "");
    }

    structural(PT::Group, "Volume");
    // The template numbers in the calls below are MasterVolume indices and must follow that enum's
    // order. The values are shown and set in decibels.
    auto volume = [&](const char* name, PropertyFunction get, PropertyFunction set) {
        list->append(DvProperty(this, PT::F32, name, get, set));
    };
    volume("TotalMasterVol", propertyGetter<PT::F32, &sSound::getMasterVolumeDbAt<0>>(),
           propertySetter<PT::F32, &sSound::setMasterVolumeDbAt<0>>());
    volume("SeMasterVol", propertyGetter<PT::F32, &sSound::getMasterVolumeDbAt<1>>(),
           propertySetter<PT::F32, &sSound::setMasterVolumeDbAt<1>>());
    volume("BgmMasterVol", propertyGetter<PT::F32, &sSound::getMasterVolumeDbAt<2>>(),
           propertySetter<PT::F32, &sSound::setMasterVolumeDbAt<2>>());
    volume("EnvMasterVol", propertyGetter<PT::F32, &sSound::getMasterVolumeDbAt<3>>(),
           propertySetter<PT::F32, &sSound::setMasterVolumeDbAt<3>>());
    volume("VoiceMasterVol", propertyGetter<PT::F32, &sSound::getMasterVolumeDbAt<4>>(),
           propertySetter<PT::F32, &sSound::setMasterVolumeDbAt<4>>());
    volume("SystemMasterVol", propertyGetter<PT::F32, &sSound::getMasterVolumeDbAt<5>>(),
           propertySetter<PT::F32, &sSound::setMasterVolumeDbAt<5>>());
    volume("EventMasterVol", propertyGetter<PT::F32, &sSound::getMasterVolumeDbAt<6>>(),
           propertySetter<PT::F32, &sSound::setMasterVolumeDbAt<6>>());
    list->append(DvProperty(this, PT::Bool, "CorrectVolume",
                            propertyGetter<PT::Bool, &sSound::getCorrectVolume>(),
                            propertySetter<PT::Bool, &sSound::setCorrectVolume>()));
    structural(PT::GroupEnd, "");

    // The setters behind these entries end in holdResource, so assigning a property moves the
    // reference counts just as a direct call does.
    auto resource = [&](const char* name, PropertyFunction get, PropertyFunction set) {
        list->append(DvProperty(this, name, "resource", get, set));
    };
    resource("mpCurveSet", propertyGetter<PT::Custom, &sSound::curveSetRef>(),
             propertySetter<PT::Custom, &sSound::setCurveSetRef>());
    resource("mpDirectionalSet", propertyGetter<PT::Custom, &sSound::directionalSetRef>(),
             propertySetter<PT::Custom, &sSound::setDirectionalSetRef>());
    resource("Reverb", propertyGetter<PT::Custom, &sSound::reverbRef>(),
             propertySetter<PT::Custom, &sSound::setReverbRef>());
    resource("EQ", propertyGetter<PT::Custom, &sSound::eqRef>(),
             propertySetter<PT::Custom, &sSound::setEqRef>());

    structural(PT::Group, "Doppler");
    list->append(DvProperty(this, PT::F32, "DopplerMasterScaler",
                            propertyGetter<PT::F32, &sSound::getDopplerMasterScaler>(),
                            propertySetter<PT::F32, &sSound::setDopplerMasterScaler>()));
    // Bound to the member's address, so a value written here passes through no setter and no range
    // limit, unlike the scaler above.
    list->append(DvProperty(this, "mSonicSpeed", PT::F32, 0, &mSonicSpeed));
    structural(PT::GroupEnd, "");

    structural(PT::Group, "SpeakerAngle");
    list->append(DvProperty(this, PT::F32, "LeftFront",
                            propertyGetter<PT::F32, &sSound::getSpeakerAngleAt<0>>(),
                            propertySetter<PT::F32, &sSound::setSpeakerAngleAt<0>>()));
    list->append(DvProperty(this, PT::F32, "RightFront",
                            propertyGetter<PT::F32, &sSound::getSpeakerAngleAt<1>>(),
                            propertySetter<PT::F32, &sSound::setSpeakerAngleAt<1>>()));
    list->append(DvProperty(this, PT::F32, "LeftRear",
                            propertyGetter<PT::F32, &sSound::getSpeakerAngleAt<2>>(),
                            propertySetter<PT::F32, &sSound::setSpeakerAngleAt<2>>()));
    list->append(DvProperty(this, PT::F32, "RightRear",
                            propertyGetter<PT::F32, &sSound::getSpeakerAngleAt<3>>(),
                            propertySetter<PT::F32, &sSound::setSpeakerAngleAt<3>>()));
    // Puts all speakers on the diagonals: 0.25 and 0.75 of a half turn give the steps 512, 1536,
    // 3584 and 2560.
    list->append(DvProperty::makeEvent(this, "Default Angle", PT::Event,
                                       propertyEvent<&sSound::setDefaultAngles>(), PA::Transient));
    list->append(DvProperty::makeEvent(this, "ITU-R Angle", PT::Event, propertyEvent<&sSound::setItuAngles>(),
                                       PA::Transient));
    structural(PT::GroupEnd, "");

    structural(PT::Group, "DownMix");
    list->append(DvProperty(this, PT::Bool, "EditEnable", propertyGetter<PT::Bool, &sSound::getDownMixEdit>(),
                            propertySetter<PT::Bool, &sSound::setDownMixEdit>()));
    list->append(DvProperty::makeEvent(this, "Default Gain", PT::Event,
                                       propertyEvent<&sSound::setDefaultDownMixGains>(), PA::Transient));
    // The four gain entries discard what is written while EditEnable is off; reading them always
    // works.
    list->append(DvProperty(this, PT::F32, "CenterGain",
                            propertyGetter<PT::F32, &sSound::getDownMixGainDbAt<0>>(),
                            propertySetter<PT::F32, &sSound::setDownMixGainDbAt<0>>()));
    list->append(DvProperty(this, PT::F32, "LFEGain",
                            propertyGetter<PT::F32, &sSound::getDownMixGainDbAt<1>>(),
                            propertySetter<PT::F32, &sSound::setDownMixGainDbAt<1>>()));
    list->append(DvProperty(this, PT::F32, "LsGain",
                            propertyGetter<PT::F32, &sSound::getDownMixGainDbAt<2>>(),
                            propertySetter<PT::F32, &sSound::setDownMixGainDbAt<2>>()));
    list->append(DvProperty(this, PT::F32, "RsGain",
                            propertyGetter<PT::F32, &sSound::getDownMixGainDbAt<3>>(),
                            propertySetter<PT::F32, &sSound::setDownMixGainDbAt<3>>()));
    structural(PT::GroupEnd, "");

    structural(PT::Group, "Request");
    // Reads as false and discards what is written, as do the next entry and the Dry and Wet
    // switches.
    list->append(DvProperty(this, PT::Bool, "SeRequestKill", propertyGetter<PT::Bool, &sSound::alwaysFalse>(),
                            propertySetter<PT::Bool, &sSound::ignoreBool>()));
    list->append(DvProperty(this, PT::Bool, "StreamRequestKill",
                            propertyGetter<PT::Bool, &sSound::alwaysFalse>(),
                            propertySetter<PT::Bool, &sSound::ignoreBool>()));
    list->append(DvProperty::makeEvent(this, "SE All Stop", PT::Event,
                                       propertyEvent<&sSound::stopAllSeEvent>(), PA::Transient));
    list->append(DvProperty::makeEvent(this, "Stream All Stop", PT::Event,
                                       propertyEvent<&sSound::stopAllStreamEvent>(), PA::Transient));
    structural(PT::GroupEnd, "");

    structural(PT::Group, "Mute Dry/Wet");
    list->append(DvProperty(this, PT::Bool, "Dry", propertyGetter<PT::Bool, &sSound::alwaysFalse>(),
                            propertySetter<PT::Bool, &sSound::ignoreBool>()));
    list->append(DvProperty(this, PT::Bool, "Wet", propertyGetter<PT::Bool, &sSound::alwaysFalse>(),
                            propertySetter<PT::Bool, &sSound::ignoreBool>()));
    structural(PT::GroupEnd, "");

    structural(PT::Group, "LinkLimit");
    // Both link limits are stored exactly as given, with no range applied.
    list->append(DvProperty(this, PT::U32, "SeLinkMax", propertyGetter<PT::U32, &sSound::getSeLinkMax>(),
                            propertySetter<PT::U32, &sSound::setSeLinkMax>()));
    list->append(DvProperty(this, PT::U32, "StreamLinkMax",
                            propertyGetter<PT::U32, &sSound::getStreamLinkMax>(),
                            propertySetter<PT::U32, &sSound::setStreamLinkMax>()));
    structural(PT::GroupEnd, "");

    structural(PT::Group, "Other");
    list->append(DvProperty(this, PT::Bool, "IsStereoLFE",
                            propertyGetter<PT::Bool, &sSound::getIsStereoLfe>(),
                            propertySetter<PT::Bool, &sSound::setIsStereoLfe>()));
    list->append(DvProperty(this, PT::S32, "ExternalEQNo",
                            propertyGetter<PT::S32, &sSound::getExternalEqNo>(),
                            propertySetter<PT::S32, &sSound::setExternalEqNo>()));
    structural(PT::GroupEnd, "");
}
