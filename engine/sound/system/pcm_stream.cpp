// The PCM stream: raw 16-bit blocks from callers outside the sound system (the board's audio, the
// movie unit), played through the PCM native voice.
#include "engine/app/pcm_stream_hooks.h"
#include "engine/sound/native/native_voice.h"
#include "engine/sound/system/sound_system.h"

namespace {

// The stream as the application layer's callers (the movie unit) reach it: the active system's.
class SoundPcmStreamHooks final : public PcmStreamHooks {
public:
    // The hooks look up mpInstance on each call instead of keeping it, so they can be called while
    // no sound system exists; the request is then dropped.
    void openPcmStream(uintptr_t owner, u32 bits) override {
        if (sSound* sound = sSound::mpInstance)
            sound->openPcmStream(owner, bits);
    }
    void setPcmStreamFormat(uintptr_t owner, u32 channels) override {
        if (sSound* sound = sSound::mpInstance)
            sound->setPcmStreamFormat(owner, channels);
    }
    void setPcmStreamVolume(uintptr_t owner, f32 value, bool inDecibels) override {
        if (sSound* sound = sSound::mpInstance)
            sound->setPcmStreamVolume(owner, value, inDecibels);
    }
    void startPcmStream(uintptr_t owner) override {
        if (sSound* sound = sSound::mpInstance)
            sound->startPcmStream(owner);
    }
    void stopPcmStream(uintptr_t owner) override {
        if (sSound* sound = sSound::mpInstance)
            sound->stopPcmStream(owner);
    }
    void submitPcm(uintptr_t owner, const void* data, u32 bytes) override {
        if (sSound* sound = sSound::mpInstance)
            sound->submitPcm(owner, data, bytes);
    }
    // Flushing pads the stream with silence through padPcmStream; it does not go through stop or
    // close.
    void flushPcm(uintptr_t owner) override {
        if (sSound* sound = sSound::mpInstance)
            sound->padPcmStream(owner);
    }
    // With no sound system the answer is true, so a caller waiting for room does not wait forever;
    // its blocks are dropped in submitPcm. isPcmPlaying answers false in the same situation.
    bool canQueuePcm(uintptr_t owner, u32 maxQueued) override {
        sSound* sound = sSound::mpInstance;
        return !sound || sound->canQueuePcm(owner, maxQueued);
    }
    bool isPcmPlaying(uintptr_t owner) override {
        sSound* sound = sSound::mpInstance;
        return sound && sound->isPcmStreamPlaying(owner);
    }
};

// Installed and cleared by address, so it has static storage and outlives any single sound system.
SoundPcmStreamHooks gSoundPcmStreamHooks;

} // namespace

void sSound::installPcmStreamHooks() {
    setPcmStreamHooks(&gSoundPcmStreamHooks);
}

void sSound::removePcmStreamHooks() {
    clearPcmStreamHooks(&gSoundPcmStreamHooks);
}

// The first owner keeps the stream: unless the state is idle, the call does nothing and returns no
// sign of it. A second caller's later requests then fail the owner comparison.
void sSound::openPcmStream(uintptr_t owner, u32 bitsPerSample) {
    port::ScopedLock pcm(mPcmStream.mLock);
    if (mPcmStream.mState != SoundVoice::kIdle)
        return;
    mPcmStream.clearPcm();
    // The owner is recorded only once a native voice has been found. Without a pool or a voice the
    // function ends with the stream cleared but not taken.
    NativeVoice* native = mpVoicePool ? mpVoicePool->getVoice(NativeVoicePool::kKindPcm, 0) : nullptr;
    if (!native)
        return;
    native->reset();
    native->attach(&mPcmStream);
    mPcmStream.mpNativeVoice = native;
    mPcmStream.mPcmOwner = owner;
    // Any other depth, such as 8, leaves mBitsPerSample as it was, and the stream still opens.
    if (bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32)
        mPcmStream.mBitsPerSample = bitsPerSample;
}

// A caller that is not the owner gets true, as its blocks would be dropped anyway and waiting
// would be pointless. The owner gets false when there is no native voice.
bool sSound::canQueuePcm(uintptr_t owner, u32 maxQueued) {
    port::ScopedLock pcm(mPcmStream.mLock);
    if (owner != mPcmStream.mPcmOwner)
        return true;
    return mPcmStream.mpNativeVoice && mPcmStream.mpNativeVoice->canQueue(maxQueued);
}

void sSound::setPcmStreamFormat(uintptr_t owner, u32 channels) {
    port::ScopedLock pcm(mPcmStream.mLock);
    if (owner != mPcmStream.mPcmOwner)
        return;
    // Stored even without a native voice; the voice is told only if there is one.
    mPcmStream.mChannels = channels;
    if (mPcmStream.mpNativeVoice)
        mPcmStream.mpNativeVoice->setChannels(channels);
}

void sSound::setPcmStreamVolume(uintptr_t owner, f32 value, bool inDecibels) {
    port::ScopedLock pcm(mPcmStream.mLock);
    if (owner != mPcmStream.mPcmOwner)
        return;
    // Decibels are converted to a gain, while a linear value is stored unchanged, so 2.0 stays
    // 2.0. The update is called directly because refreshPcmStream would take the lock a second
    // time.
    mPcmStream.mVolume = inDecibels ? levelToGain(value) : value; // no clamp
    // At once, not only at the next update step, so the next block plays at the new level.
    mPcmStream.update();
}

// The owner comparison and the action share one lock, so the stream cannot change hands between
// them. The same holds for stop, pause, resume and close.
void sSound::startPcmStream(uintptr_t owner) {
    port::ScopedLock pcm(mPcmStream.mLock);
    if (owner == mPcmStream.mPcmOwner)
        mPcmStream.start();
}

void sSound::stopPcmStream(uintptr_t owner) {
    port::ScopedLock pcm(mPcmStream.mLock);
    if (owner == mPcmStream.mPcmOwner)
        mPcmStream.stop();
}

void sSound::pausePcmStream(uintptr_t owner) {
    port::ScopedLock pcm(mPcmStream.mLock);
    if (owner == mPcmStream.mPcmOwner)
        mPcmStream.pausePcm();
}

void sSound::resumePcmStream(uintptr_t owner) {
    port::ScopedLock pcm(mPcmStream.mLock);
    if (owner == mPcmStream.mPcmOwner)
        mPcmStream.resumePcm();
}

void sSound::closePcmStream(uintptr_t owner) {
    port::ScopedLock pcm(mPcmStream.mLock);
    if (owner == mPcmStream.mPcmOwner)
        mPcmStream.close();
}

// Blocks from another owner, or with no native voice, are dropped without a result. The lock is
// separate from the one taken in canQueuePcm, so that answer describes only the moment it was
// given.
void sSound::submitPcm(uintptr_t owner, const void* data, u32 bytes) {
    port::ScopedLock pcm(mPcmStream.mLock);
    if (owner == mPcmStream.mPcmOwner && mPcmStream.mpNativeVoice)
        mPcmStream.mpNativeVoice->submit(data, bytes);
}

void sSound::padPcmStream(uintptr_t owner) {
    port::ScopedLock pcm(mPcmStream.mLock);
    if (owner == mPcmStream.mPcmOwner && mPcmStream.mpNativeVoice)
        mPcmStream.mpNativeVoice->padSilence();
}

bool sSound::isPcmStreamPlaying(uintptr_t owner) {
    port::ScopedLock pcm(mPcmStream.mLock);
    if (owner != mPcmStream.mPcmOwner || !mPcmStream.mpNativeVoice)
        return false;
    return mPcmStream.mpNativeVoice->isPlaying();
}

// Takes no owner because it updates the stream whoever holds it, under the same lock as the
// owners' calls.
void sSound::refreshPcmStream() {
    port::ScopedLock pcm(mPcmStream.mLock);
    mPcmStream.update();
}
