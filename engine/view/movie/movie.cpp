/*
 * Plays a clip through a MoviePlayer, driven by mStatus. The control calls check the status, set a
 * new one and, where needed, pass a request to the player; move() then waits for the player to
 * reach the matching state and completes the change. A player found closed sends the unit back to
 * kNoClip through release(). While playing, frameStep() takes a frame into the staging planes,
 * holds it until it is due and then copies it out.
 */
#include "engine/view/movie/movie.h"

#include "engine/app/pcm_stream_hooks.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/view/movie/movie_local.h"
#include "port/sys/clock.h"

DV_DEFINE_ABSTRACT_CLASS(rMovieSource)
DV_DEFINE_CLASS(uMovie)

// Buffers of the unit and the player come from the movie class's memory; null when refused.
u8* movieAllocate(u64 bytes) {
    if (bytes > 0xFFFFFFF0u)
        return nullptr;
    // An empty request still takes one byte, so null means a refusal and nothing else.
    return static_cast<u8*>(allocateClassObject(&uMovie::sDTI, bytes ? bytes : 1, 16));
}

// Takes the pointer by reference and clears it, so the owner keeps no stale address.
void movieFree(u8*& p) {
    freeClassObject(&uMovie::sDTI, p);
    p = nullptr;
}

// A 32-bit count that wraps after about 49.7 days; unsigned differences between two readings stay
// right across the wrap.
u32 movieNow() {
    return port::millisecondTime();
}

// Clip times count units of 100 ns, 10000 to the millisecond: 15000000 gives 1500. The remainder
// is dropped.
u32 movieMs(u64 time) {
    return static_cast<u32>(time / 10000);
}

uMovie::uMovie() {
    mDrawMode = 1;
}

uMovie::~uMovie() {
    // The player was built on mpSource, so it goes before the source is released.
    deletePlayer();
    if (mpSource)
        cResource::release(mpSource);
    if (mpPendingSource)
        cResource::release(mpPendingSource);
    if (mpRenderTarget)
        cResource::release(mpRenderTarget);
    mpSource = mpPendingSource = nullptr;
    mpRenderTarget = nullptr;
    freePlanes();
}

void uMovie::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cUnit::registerProperties(list);
    const auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, attributesOf(0x60000)));
    };
    const auto groupEnd = [&] {
        list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", attributesOf(0x20000)));
    };
    constexpr u32 kShown = attributesOf(0x30000);
    constexpr u32 kEvent = attributesOf(0xA0000);
    group("Attribute");
    list->append(DvProperty(this, "mPresentationMode", PT::U32, 0, &mPresentationMode));
    list->append(DvProperty(this, "mLoop", PT::Bool, 0, &mLoop));
    list->append(DvProperty(this, "mAudioEnable", PT::Bool, 0, &mAudioEnable));
    list->append(DvProperty(this, "mClear", PT::Bool, 0, &mClear));
    groupEnd();
    // Goes through accessors instead of the field, so that an assignment takes the references and
    // the status change of setSource().
    list->append(DvProperty(this, "Movie", "resource", propertyGetter<PT::Custom, &uMovie::sourceRef>(),
                            propertySetter<PT::Custom, &uMovie::setSourceRef>()));
    list->append(DvProperty(this, "mpRenderTarget", "resource",
                            propertyGetter<PT::Custom, &uMovie::targetRef>(),
                            propertySetter<PT::Custom, &uMovie::setTargetRef>()));
    group("VideoDesc");
    list->append(DvProperty(this, "mVideoWidth", PT::U32, kShown, &mVideoWidth));
    list->append(DvProperty(this, "mVideoHeight", PT::U32, kShown, &mVideoHeight));
    list->append(DvProperty(this, "mVideoFrameRate", PT::F32, kShown, &mVideoFrameRate));
    groupEnd();
    group("AudioDesc");
    list->append(DvProperty(this, "mAudioChannels", PT::U32, kShown, &mAudioChannels));
    list->append(DvProperty(this, "mAudioSampleRate", PT::U32, kShown, &mAudioSampleRate));
    list->append(DvProperty(this, "mAudioBitsPerSample", PT::U32, kShown, &mAudioBitsPerSample));
    groupEnd();
    list->append(DvProperty(this, "mDrawFrame", PT::U32, kShown, &mDrawFrame));
    list->append(DvProperty(this, "mClipDuration", PT::F32, kShown, &mClipDuration));
    list->append(DvProperty(this, "mStatus", PT::U32, kShown, &mStatus));
    group("Control");
    list->append(DvProperty::makeEvent(this, "Play", PT::Event, propertyEvent<&uMovie::play>(), kEvent));
    list->append(DvProperty::makeEvent(this, "Pause", PT::Event, propertyEvent<&uMovie::pause>(), kEvent));
    list->append(DvProperty::makeEvent(this, "Stop", PT::Event, propertyEvent<&uMovie::stop>(), kEvent));
    list->append(
        DvProperty::makeEvent(this, "ShutDown", PT::Event, propertyEvent<&uMovie::shutDown>(), kEvent));
    list->append(DvProperty(this, PT::U32, "Volume", propertyGetter<PT::U32, &uMovie::readVolume>(),
                            propertySetter<PT::U32, &uMovie::writeVolume>(), attributesOf(0x800000)));
    list->append(DvProperty(this, PT::U32, "Category", propertyGetter<PT::U32, &uMovie::readCategory>(),
                            propertySetter<PT::U32, &uMovie::writeCategory>(), attributesOf(0x800000)));
    list->append(DvProperty::makeEvent(this, "Seek", PT::Event, propertyEvent<&uMovie::seek>(), kEvent));
    list->append(DvProperty(this, "mSeekTime", PT::F32, attributesOf(0x20000), &mSeekTime));
    groupEnd();
    group("Debug");
    list->append(DvProperty(this, PT::U32, "PlayerStatus",
                            propertyGetter<PT::U32, &uMovie::readPlayerStatus>(), nullptr,
                            attributesOf(0x830000)));
    list->append(DvProperty(this, "mDelayVideo", PT::Bool, kShown, &mDelayVideo));
    list->append(DvProperty(this, PT::Bool, "DelaySound", propertyGetter<PT::Bool, &uMovie::readDelaySound>(),
                            nullptr, attributesOf(0x830000)));
    groupEnd();
}

// Hands out a copy of the pointer in the caller's slot, without adding a reference. After
// setSource() this is still the old clip until move() switches over.
cResource** uMovie::sourceRef(cResource** scratch) const {
    *scratch = mpSource;
    return scratch;
}

void uMovie::setSourceRef(cResource* const& resource) {
    // A resource of another kind becomes null here, which setSource() takes as a request to have
    // no clip.
    setSource(dynamic_cast<rMovieSource*>(resource));
}

cResource** uMovie::targetRef(cResource** scratch) const {
    *scratch = mpRenderTarget;
    return scratch;
}

void uMovie::setTargetRef(cResource* const& resource) {
    setRenderTarget(dynamic_cast<rRenderTargetTexture*>(resource));
}

void uMovie::setSource(rMovieSource* source) {
    // A new clip is taken only while none is loaded or the current one is idle. kSourceChanged is
    // not among these, so a second call before the next move() is ignored.
    if (mStatus != kNoClip && mStatus != kReady && mStatus != kStopped)
        return;
    if (source)
        cResource::addRef(source);
    if (mpPendingSource)
        cResource::release(mpPendingSource);
    // The reference taken above travels with this pointer into mpSource when move() picks it up.
    // The old player runs on until then.
    mpPendingSource = source;
    mStatus = kSourceChanged;
}

void uMovie::setRenderTarget(rRenderTargetTexture* target) {
    if (target == mpRenderTarget)
        return;
    // Added before the old target is released; an unchanged target has already returned above.
    if (target)
        cResource::addRef(target);
    if (mpRenderTarget)
        cResource::release(mpRenderTarget);
    mpRenderTarget = target;
}

void uMovie::play() {
    if (!mpSource || !mpPlayer)
        return;
    const u32 now = movieNow();
    // A fresh start forgets the timing of the earlier run. A wait of -1 is already over, so the
    // next frameStep() tries to take a frame at once.
    if (mStatus == kReady || mStatus == kStopped || mStatus == kReadyAtSeek) {
        mDrawFrame = 0;
        mLastTakeTime = static_cast<s32>(now);
        mFrameWait = -1;
        mFrameReady = false;
        mFrameHeld = false;
        mDelayVideo = false;
        mDelaySound = false;
        mStatus = kPlaying;
    } else if (mStatus == kPaused) {
        // The held frame keeps its place in clip time: it is due the pause's length later.
        if (mFrameWait >= 0)
            mFrameWait += static_cast<s32>(now - mPauseStart);
        mStatus = kPlaying;
    }
}

void uMovie::pause() {
    if (!mpSource || !mpPlayer || mStatus != kPlaying)
        return;
    mStatus = kPausing;
    // Kept for play(), which adds the pause's length to the held frame's wait: 40 ms left with a
    // pause of 500 ms becomes 540.
    mPauseStart = movieNow();
    mpPlayer->pause(mPauseStart);
}

void uMovie::stop() {
    if (!mpSource || !mpPlayer || (mStatus != kPlaying && mStatus != kPaused))
        return;
    mStatus = kStopping;
    mpPlayer->stop();
}

// Only asks. move() frees the player and the source once the player reports itself closed.
void uMovie::shutDown() {
    if (!mpSource || !mpPlayer || mStatus == kNoClip || mStatus == kShuttingDown)
        return;
    mStatus = kShuttingDown;
    mpPlayer->requestClose();
}

void uMovie::seek() {
    if (!mpSource || !mpPlayer)
        return;
    if (mStatus != kReady && mStatus != kPlaying && mStatus != kPaused && mStatus != kStopped &&
        mStatus != kReadyAtSeek)
        return;
    // Ends in kReadyAtSeek even when the clip was playing, so playback goes on only after another
    // play().
    mStatus = kSeeking;
    mpPlayer->seek(mSeekTime);
}

void uMovie::setVolume(u32 volume) {
    // Remembered even without a player: move() hands it over once the next one is ready. The
    // category reaches a new player through its constructor instead.
    mVolume = volume;
    if (mpPlayer)
        mpPlayer->setVolume(volume);
}

void uMovie::setCategory(u32 category) {
    mCategory = category;
    if (mpPlayer)
        mpPlayer->setCategory(category);
}

u32 uMovie::getPlayerStatus() const {
    return mpPlayer ? mpPlayer->getState() : 0;
}

// No player counts as closed, so after a false answer mpPlayer can be used without a test of its
// own.
bool uMovie::playerClosed() const {
    return !mpPlayer || mpPlayer->peekState() == MoviePlayer::kClosed;
}

void uMovie::startPlayer() {
    void* memory = allocateClassObject(&uMovie::sDTI, sizeof(MoviePlayer), 16);
    // A refusal leaves mpPlayer null, which move() checks to give the clip up.
    if (!memory)
        return;
    mpPlayer = new (memory) MoviePlayer(mpSource, mLoop, mAudioEnable, mCategory);
    mpPlayer->start();
}

void uMovie::deletePlayer() {
    if (!mpPlayer)
        return;
    // The player was built in place in class memory, so its destructor is called by hand before
    // the memory returns to the same class.
    mpPlayer->~MoviePlayer();
    freeClassObject(&uMovie::sDTI, mpPlayer);
    mpPlayer = nullptr;
}

void uMovie::clearDescription() {
    mVideoWidth = mVideoHeight = 0;
    mVideoFrameRate = 0.0f;
    mClipDuration = 0.0f;
    mAudioChannels = mAudioSampleRate = mAudioBitsPerSample = 0;
    mDrawFrame = 0xFFFFFFFFu;
}

// Ends at kNoClip from whichever status called it. The render target and a pending source keep
// their references.
void uMovie::release() {
    deletePlayer();
    if (mpSource)
        cResource::release(mpSource);
    mpSource = nullptr;
    mStatus = kNoClip;
    clearDescription();
    freePlanes();
}

void uMovie::move() {
    switch (mStatus) {
    case kSourceChanged:
        deletePlayer();
        if (mpSource)
            cResource::release(mpSource);
        mpSource = nullptr;
        mStatus = kNoClip;
        clearDescription();
        freePlanes();
        // The reference moves along with the pointer, so none is added. Clearing the pending one
        // keeps it from being released twice. A null source leaves the unit at kNoClip.
        mpSource = mpPendingSource;
        mpPendingSource = nullptr;
        if (mpSource) {
            startPlayer();
            // Set before the player is checked, because release() must have the last word with
            // kNoClip.
            mStatus = kOpening;
            if (!mpPlayer)
                release();
        }
        return;
    case kOpening:
        // A player that closes while opening has failed, and the unit gives up the clip.
        if (playerClosed()) {
            release();
            return;
        }
        if (mpPlayer->getState() == MoviePlayer::kReady) {
            mStatus = kReady;
            mVideoWidth = mpPlayer->width();
            mVideoHeight = mpPlayer->height();
            mVideoFrameRate = mpPlayer->frameRate();
            mAudioChannels = mpPlayer->channels();
            mAudioSampleRate = mpPlayer->sampleRate();
            mAudioBitsPerSample = mpPlayer->bitsPerSample();
            mClipDuration = mpPlayer->duration();
            // A clip whose planes cannot be made cannot be shown: the player goes.
            if (!createPlanes()) {
                release();
                return;
            }
            // Sends the volume that was set before this player existed.
            setVolume(mVolume);
        }
        return;
    case kPlaying:
        // Once raised, the flag stays until play() starts afresh. It means that the clip's sound
        // had started but its stream is no longer playing.
        if (!mDelaySound)
            mDelaySound = mpPlayer && mpPlayer->audioEnabled() && mpPlayer->audioStarted() &&
                          !pcmStreamHooks()->isPcmPlaying(mpPlayer->pcmOwner());
        if (playerClosed()) {
            release();
            return;
        }
        frameStep();
        return;
    case kPausing:
        if (playerClosed()) {
            release();
        } else {
            // A player still at the start (paused before any frame was taken) has nothing to stop.
            const u32 state = mpPlayer->getState();
            if (state == MoviePlayer::kPaused || state == MoviePlayer::kReady)
                mStatus = kPaused;
        }
        return;
    case kStopping:
    case kSeeking:
        if (playerClosed()) {
            release();
        } else if (mpPlayer->getState() == MoviePlayer::kReady) {
            // Both requests end with the player ready again; the status that was waiting tells
            // which one it was.
            mStatus = mStatus == kStopping ? kStopped : kReadyAtSeek;
            mpPlayer->dropStaleFrames();
        }
        return;
    case kReady:
    case kPaused:
    case kStopped:
    case kShuttingDown:
    case kReadyAtSeek:
        // Nothing is pending in these statuses except a shutdown, which ends here when the player
        // has closed.
        if (playerClosed())
            release();
        return;
    default:
        return;
    }
}

void uMovie::frameStep() {
    const u32 now = movieNow();
    // The held frame is not due yet. One taken at 1000 with a wait of 33 is still held at 1033 and
    // goes out at 1034.
    if (mFrameWait >= static_cast<s32>(now - static_cast<u32>(mLastTakeTime)))
        return;
    // Must come before getFrame(), which writes the next frame over the staging planes. -1 means
    // that the last step took nothing to show.
    if (mLastTakeTime != -1)
        copyHeldFrame();
    mFrameWait = -1;
    bool took = false;
    // Catches up when playback is late: a frame whose time has passed is overwritten by the next,
    // up to kTakeLimit in one step. A presentation mode other than 0 ignores the times and takes a
    // single frame.
    for (u32 i = 0; i < kTakeLimit; ++i) {
        s32 wait = -1;
        if (mpPlayer->getFrame(mpStaging[0], mpStaging[1], mpStaging[2], &wait, now)) {
            mFrameWait = mPresentationMode != 0 ? 0 : wait;
            mLastTakeTime = static_cast<s32>(now);
            mFrameHeld = true;
            took = true;
            if (wait < 0 && mPresentationMode == 0)
                continue;
            break;
        }
        if (mpPlayer->reachedEnd(now)) {
            mpPlayer->rewindToStart();
            // Joins the path of stop(): move() turns this into kStopped when the player is ready
            // again.
            mStatus = kStopping;
            mLastTakeTime = -1;
            mFrameWait = -1;
        } else if (!took) {
            // Nothing came, so there is nothing to copy next time. Had a late frame been taken
            // before the player ran out, its time would stay and the next step would show it.
            mLastTakeTime = -1;
            mFrameWait = -1;
        }
        break;
    }
    // Raised when the step ended without a frame or with a late one.
    mDelayVideo = mFrameWait < 0;
}
