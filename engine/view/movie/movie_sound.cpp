// The player's side of the clip's sound: the PCM stream it opens, feeds and stops.

#include "engine/app/pcm_stream_hooks.h"
#include "engine/view/movie/movie_player.h"

// The range 0 to 127 is sent on as 0.0 to 1.0. The number is also kept in mVolume, because
// openSoundStream() reads it again whenever the stream is opened afresh.
void MoviePlayer::setVolume(u32 volume) {
    port::ScopedLock lock(mLock);
    mVolume = volume;
    pcmStreamHooks()->setPcmStreamVolume(pcmOwner(), static_cast<f32>(volume) / 127.0f, false);
}

void MoviePlayer::setCategory(u32 category) {
    port::ScopedLock lock(mLock);
    mCategory = category;
}

bool MoviePlayer::audioStarted() {
    port::ScopedLock lock(mLock);
    return mAudioStarted;
}

// The caller holds mLock. The start flag and start time go back to their first values, so
// audioStarted() is false again after a stop.
void MoviePlayer::stopSoundLocked() {
    if (!hasAudioStream())
        return;
    pcmStreamHooks()->stopPcmStream(pcmOwner());
    mAudioStarted = false;
    mAudioStartTime = -1;
}

void MoviePlayer::openSoundStream() {
    PcmStreamHooks* pcm = pcmStreamHooks();
    pcm->openPcmStream(pcmOwner(), mBitsPerSample);
    pcm->setPcmStreamFormat(pcmOwner(), mChannels);
    pcm->setPcmStreamVolume(pcmOwner(), static_cast<f32>(mVolume) / 127.0f, false);
}
