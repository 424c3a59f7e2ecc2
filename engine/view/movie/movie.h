#pragma once

// The movie unit: plays one clip into a render-target texture and its sound into the sound
// system's PCM stream. A player thread decodes ahead into a ring of 16 frames; the unit takes the
// frame that is due once a frame, copies its three planes into one of three texture sets and draws
// them as a full-screen quad whose shader converts them to colour.

#include "engine/app/resource/resource.h"
#include "engine/app/unit/unit.h"
#include "engine/view/movie/movie_player.h"

class rRenderTargetTexture;
namespace nDraw {
class Texture;
}

// A clip the movie unit plays: its bytes in memory, or a file. No resource class of the engine
// is one; a game or a test derives its own.
class rMovieSource : public cResource {
    DV_DECLARE_ABSTRACT_CLASS(rMovieSource)
public:
    rMovieSource() = default;
    ~rMovieSource() override = default;

    virtual void reservedMovieQuery0() {}
    virtual void reservedMovieQuery1() {}
    // The clip's bytes when it is held in memory, else null.
    virtual const void* getClipData() = 0;
    // The size of those bytes.
    virtual u32 getClipSize() = 0;
    // The clip's file (engine path form) when it is not in memory.
    virtual const char* getClipPath() = 0;
};

class uMovie : public cUnit {
    DV_DECLARE_CLASS(uMovie)
public:
    // mStatus.
    enum Status : u32 {
        kNoClip = 0,
        kSourceChanged = 1,
        kOpening = 2,
        kReady = 3,
        kPlaying = 4,
        kPausing = 5,
        kPaused = 6,
        kStopping = 7,
        kStopped = 8,
        kShuttingDown = 9,
        kSeeking = 10,
        kReadyAtSeek = 11,
    };
    static constexpr u32 kTextureSets = 3;
    static constexpr u32 kPlaneFormat = 18; // one byte per texel
    static constexpr u32 kTakeLimit = 8;    // frames taken per move at most
    // Shader parameters of the Y, U and V planes.
    static constexpr u32 kPlaneParameter[3] = {934, 935, 936};
    // The utility technique's pass that turns the planes to colour.
    static constexpr u32 kTechniquePass = 25;

    uMovie();
    // Deletes the player, releases the sources and the target, frees the textures and planes.
    ~uMovie() override;

    void registerProperties(DvPropertyList* list) override;
    void move() override;
    void draw(cDraw* recorder) override;

    // Unit manager's thread. Only in status 0, 3 or 8 (else ignored): becomes the pending source,
    // taken over at the next move.
    void setSource(rMovieSource* source);
    rMovieSource* getSource() const { return mpSource; }
    // Releases the old target and keeps the new one with a reference added.
    void setRenderTarget(rRenderTargetTexture* target);
    rRenderTargetTexture* getRenderTarget() const { return mpRenderTarget; }

    // The events.
    void play();
    void pause();
    void stop();
    void shutDown();
    void seek();

    u32 getVolume() const { return mVolume; }
    // 0-127; the PCM stream's volume is volume / 127.
    void setVolume(u32 volume);
    u32 getCategory() const { return mCategory; }
    void setCategory(u32 category);
    // The player's state, 0 without a player.
    u32 getPlayerStatus() const;
    bool getDelaySound() const { return mDelaySound; }

    MoviePlayer* getPlayer() const { return mpPlayer; }
    // Texture set `set`'s plane `plane` (0 Y, 1 U, 2 V); null when none is made.
    nDraw::Texture* getPlaneTexture(u32 set, u32 plane) const { return mpPlaneTexture[set % 3][plane % 3]; }
    u32 getTextureSetIndex() const { return mTextureSet; }
    bool isFrameReady() const { return mFrameReady; }

    bool mLoop = false;
    bool mAudioEnable = true;
    bool mClear = true;
    u32 mDrawFrame = 0xFFFFFFFFu;
    u32 mStatus = kNoClip;
    u32 mPresentationMode = 0;
    u32 mVideoWidth = 0;
    u32 mVideoHeight = 0;
    f32 mVideoFrameRate = 0.0f;
    f32 mClipDuration = 0.0f;
    u32 mAudioChannels = 0;
    u32 mAudioSampleRate = 0;
    u32 mAudioBitsPerSample = 0;
    bool mDelayVideo = false;
    f32 mSeekTime = 0.0f;

private:
    cResource** sourceRef(cResource** scratch) const;
    void setSourceRef(cResource* const& resource);
    cResource** targetRef(cResource** scratch) const;
    void setTargetRef(cResource* const& resource);
    u32 readVolume() const { return mVolume; }
    void writeVolume(u32 volume) { setVolume(volume); }
    u32 readCategory() const { return mCategory; }
    void writeCategory(u32 category) { setCategory(category); }
    u32 readPlayerStatus() const { return getPlayerStatus(); }
    bool readDelaySound() const { return mDelaySound; }

    bool playerClosed() const;
    void startPlayer();
    void deletePlayer();
    // Deletes the player, releases the current source and empties the description.
    void release();
    void clearDescription();
    // False (nothing kept) when a texture or a staging plane cannot be made.
    bool createPlanes();
    void freePlanes();
    void frameStep();
    void copyHeldFrame();

    u32 mVolume = 127;
    u32 mCategory = 1;
    rMovieSource* mpSource = nullptr;
    rMovieSource* mpPendingSource = nullptr;
    rRenderTargetTexture* mpRenderTarget = nullptr;
    MoviePlayer* mpPlayer = nullptr;
    nDraw::Texture* mpPlaneTexture[kTextureSets][3] = {};
    s32 mLastTakeTime = -1; // ms
    s32 mFrameWait = -1;    // ms after the last take; -1 none due
    u32 mPauseStart = 0;
    u8* mpStaging[3] = {};
    u32 mTextureSet = 0;
    bool mFrameReady = false;
    bool mFrameHeld = false;
    bool mDelaySound = false;
};
