#pragma once

#include "engine/core/math/math_types.h"
#include "port/sys/sync.h"
#include "port/sys/types.h"

#include <cstdint>

class cResource;
class rSoundSource;
class cUnit;
class SoundNativeVoice; // sSound::NativeVoice
class SoundVoice;

// The fields every voice begins with, as one copyable record: clearing a voice assigns a fresh
// record and puts back the few fields a clear keeps.
struct SoundVoiceRecord {
    enum State : u32 { kIdle = 0, kPlaying = 1, kPaused = 2, kPreparing = 3, kStopped = 4 };
    enum Control : u32 {
        kControlNone = 0,
        kControlStart = 1,
        kControlStop = 2,
        kControlPause = 3,
        kControlResume = 4,
        kControlPrepare = 5
    };
    enum Kind : u32 { kKindSe = 0, kKindStream = 1, kKindPcm = 2 };
    // mFlags bits.
    static constexpr u32 kFlagStarted = 0x1, kFlagChanged = 0x2, kFlagVolumeChanging = 0x4,
                         kFlagPitchEnvelope = 0x8, kFlagFilter = 0x10;
    static constexpr u32 kPausedBySystem = 0x8; // mStartPaused
    using Callback = void (*)(SoundVoice** voice, u32 user);

    u32 mState = kIdle;
    u32 mControl = kControlNone;
    void* mpRequest = nullptr;
    s32 mRequestIndex = -1;
    s32 mOwner = -1;
    u32 mMatchMode = 0;
    s32 mGroup[3] = {};
    u32 mPriority = 0;
    u32 mUserFlag = 0;
    u32 mSequence = 0xFFFFFFFFu;
    u32 mCategory = 0; // 0 sound effects, 1 music, 2 environment, 3 voice, 4 system, 5 event
    Vector4 mPosition = {};
    Vector4 mOffset = {};
    Vector4 mOrientation = {0.0f, 0.0f, 0.0f, 1.0f};
    cUnit* mpUnit = nullptr;
    s32 mJoint = -1;
    f32 mVolume = 1.0f;
    s32 mAngle = -1;
    s32 mPitch = 0; // cents
    f32 mVolumeScale = 1.0f;
    f32 mSendScale = 1.0f;
    f32 mSendVolume = 0.0f;
    u32 mChannels = 0;
    s32 mVolumeCurve = -1;
    s32 mSendCurve = -1;
    s32 mDirectional = -1;
    u32 mMinPlayTime = 0;
    u32 mStartPaused = 0;
    u32 m3DMode = 0;
    f32 mFrequencyRatio = 1.0f;
    Callback mCallback = nullptr;
    u32 mCallbackUser = 0;
    f32 mFilterParam[2] = {};
    f32 mDirectLevel = 1.0f;
    f32 mSendLevel = 1.0f;
    u32 mKind = kKindSe;
    u32 mPoolKey = 0;
    u32 mStartTime = 0; // sound clock, ms
    u32 mPauseTime = 0; // timer reading, ms
    u32 mStartDelay = 0;
    u32 mFlags = kFlagChanged;
    f32 mFilterFrequency = 0.0f;
    f32 mFilterGain = 0.0f;
    f32 mFilterQ = 0.0f;
    f32 mFilterCutoff = 0.0f;
    f32 mSendOut = 0.0f;
    f32 mLfeVolume = 0.0f;
    f32 mLfeScale = 1.0f;
    u32 mCenterMix = 100;
    s32 mLfeCurve = -1;
    s32 mDryCategory = -1;
    s32 mWetCategory = -1;
    u32 mListenerMask = 0;
    f32 mDistance[4] = {};
    f32 mOutput[6] = {}; // front left, front right, centre, LFE, rear left, rear right
    f32 mDirectGain = 1.0f;
    f32 mChannelGain[6] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    f32 mListenerGain[4] = {};
    f32 mListenerCurve[3][4] = {};
    f32 mLfeLevel = 1.0f;
    f32 mPreviousDistance = 0.0f;
    f32 mDoppler = 0.0f;
    s32 mDopplerCents = 0;
    f32 mSpreadDistance = 0.0f;
    u8 mTrackAngle = 1;
    const void* mpSpeakerSet = nullptr;    // rSoundRequest::SpeakerSet
    const void* mpSpeakerTables = nullptr; // rSoundRequest::SpeakerTables that mpSpeakerSet lies in
    // The speaker-set mix's work, per source channel (up to 6) and listener (4).
    struct SpeakerWork {
        f32 mPosition[6][4][4] = {}; // listener-space x, y, z and the speaker's directional gain
        f32 mDistance[6][4] = {};
        f32 mPreviousDistance[6][4] = {};
        f32 mListenerGain[6][4] = {}; // 1.0 from play
        f32 mMatrix[6][6] = {};       // [channel][speaker]: front left .. rear right
        f32 mSend[6] = {};
        f32 mCurve[6][4][3] = {}; // direct, send, LFE
        u16 mAngle[6][4] = {};
    };
    SpeakerWork mSpeakerWork;
    u16 mListenerAngle[4] = {};
    f32 mEffectiveVolume = 1.0f;
    f32 mEffectivePitch = 0.0f;
    f32 mEffectivePan = 0.0f;
    f32 mFilterScale = 1.0f;
    u32 mReverbNumber = 0;
    rSoundSource* mpSource = nullptr; // counted
    SoundNativeVoice* mpNativeVoice = nullptr;
    u32 mNativeFlags = 0;
};

// The sound system's record of one playing sound. Touched by the update thread only, except the
// PCM stream voice, which its callers drive under its own lock.
class SoundVoice : public SoundVoiceRecord {
public:
    explicit SoundVoice(u32 kind);
    virtual ~SoundVoice();
    SoundVoice(const SoundVoice&) = delete;
    SoundVoice& operator=(const SoundVoice&) = delete;

    virtual void start();
    virtual void stop();
    virtual void update();
    virtual void release();

    // The after-clear values of the common fields.
    void clear();
    // Paused voices only: gains and pitch again, playing, the pause not counted in mStartTime.
    void resume();
    // The command step's pause: playing voices only.
    void pause();
    // Hands the levels, ratio and filter to the native voice and applies them.
    void applyToNative();
    // The command step for this voice: consumes the pending control code, acts on it, updates.
    void stepControl();
    // Position step (game main thread, in sSound's move): follows the unit, measures the
    // distances to the listeners, computes the Doppler shift.
    void updatePosition();
    // The listener mix (update thread): mOutput, mSendOut and mDirectGain from the volumes,
    // distance curves, direction and the listeners in the mask.
    void computeMix();
    void mixMono(f32 a, f32 b, f32 c);
    void mixStereo(f32 a, f32 b, f32 c);
    void mixSixChannel(f32 a, f32 b, f32 c);
    // Each source channel placed by the speaker setting: the rows of mSpeakerWork.mMatrix and its
    // sends.
    void mixSpeakerSet(f32 a, f32 b, f32 c);
    // Non-finite gains become 0, gains above 2 become 2.
    static void clampOutputs(f32 out[6], f32& send);

protected:
    void releaseSource();
};

// A sound-effect voice: waits out its start delay, then sounds on a native voice of its own until
// its source ends (a looping one never does) or it is stopped.
class SoundSeVoice : public SoundVoice {
public:
    SoundSeVoice();
    ~SoundSeVoice() override;

    // Stops and releases everything: back to idle.
    void stop() override;
    // Synthesis, the base update, then the start and end tests.
    void update() override;
    // Base clear, then the synthesis state.
    void clearSe();
    // Takes the pool's native voice for this voice and hands it the source. False when none.
    bool acquireNativeVoice();
    // Releases the request, the bank and the source.
    void dropResources();
    // The pitch of the note and the synthesis state of bank entry `entryIndex` of group
    // `groupKey`; nothing without a bank.
    void playNote(u16 groupKey, u16 entryIndex, u32 keyValue, u32 note);
    void setupFromEntry(u16 groupKey, u16 entryIndex, u32 keyValue, u32 note);
    // Stops at once without a volume envelope; otherwise requests the release once started.
    void keyOff();
    // The envelopes at the sound clock; the volume envelope may end the voice.
    void stepEnvelopes();
    bool stepVolumeEnvelope(u32 now, u32 t);
    void stepPitchEnvelope(u32 now, u32 t);

    cResource* mpBank = nullptr; // counted
    cResource* mpHeld = nullptr; // counted: the request resource, taken at play

    u16 mGroupKey = 0;
    u16 mEntryIndex = 0;
    u32 mNote = 0xFF0;
    f32 mVolumeEnvelope = 1.0f;
    f32 mPitchEnvelope = 0.0f;
    u32 mRelease = 0;
    f32 mReleaseRate = 0.0f;
    u32 mReleaseState = 0;
    u32 mReleaseTime = 0;
    u32 mAttack = 0, mDecay = 0; // ms
    f32 mAttackRate = 1.0f, mDecayRate = 1.0f;
    f32 mSustainLevel = 1.0f;
    f32 mSustainSlope = 0.0f; // per ms
    u32 mPitchTime[3] = {};   // ms: stage 1, stage 2, release
    f32 mPitchRate[3] = {1.0f, 1.0f, 1.0f};
    f32 mPitchLevel[4] = {}; // cents
    f32 mPitchSlope = 0.0f;  // cents per ms
    f32 mReleaseVolume = 0.0f;
    f32 mReleasePitch = 0.0f;
    f32 mEntryVolume = 1.0f;
    f32 mEntryPitch = 0.0f;
    f32 mEntryPan = 0.0f;
    f32 mEntryFilterScale = 1.0f;
};

// A stream voice: prepared on a native voice that decodes ahead, started once its first buffers
// are ready, faded by commands, ended through its end request.
class SoundStreamVoice : public SoundVoice {
public:
    // setFade kinds.
    enum FadeKind : u32 {
        kFadeKindIn = 5,
        kFadeKindOut = 6,
        kFadeKindSet = 7,
        kFadeKindScale = 8,
        kFadeKindRequest = 9
    };

    SoundStreamVoice();
    ~SoundStreamVoice() override;

    // Takes a native voice first when idle with a stream entry; clears mFadeInOnResume when playing.
    void start() override;
    // Mutes and rests in the stopped state; the native voice keeps its buffers.
    void stop() override;
    // The failure and end tests, the fade, then the base update.
    void update() override;
    void resume();
    void clearStream();
    // Fade `kind` over `time` ms towards (a, b, c) for (volume, send, LFE); ignored during a fade-out.
    void setFade(u32 kind, u32 time, f32 a, f32 b, f32 c);
    // Advances the fade by mElapsed ms.
    void stepFade();
    // The start position from the start marker; configures the native voice.
    void applyStartMarker();
    // Released, back to idle.
    void finish();
    // A stream native voice from the pool; given one, it takes the gains and pitch.
    bool acquireNativeVoice();

    // The direct, send and LFE levels (dB) of the voice's stream request record, set by the
    // stream play command; fade kind 9 reads them.
    struct RequestLevels {
        bool mValid = false;
        f32 mDb[3] = {};
    };
    RequestLevels mRequestLevels;

    enum FadeMode : u32 { kFadeNone = 0, kFadeIn = 1, kFadeToTargets = 2, kFadeOut = 3 };
    enum MarkerMode : u16 { kMarkerById = 0, kMarkerFromPosition = 1, kMarkerByIndex = 2 };
    enum EndRequest : u32 { kEndNone = 0, kEnd = 1, kEndNowAndRelease = 2 };
    static constexpr u32 kStreamFailed = 0x1; // mStreamFlags

    u32 mFadeMode = kFadeNone;
    f32 mFadeTarget[3] = {}; // volume, send, LFE
    f32 mFadeValue[3] = {};
    f32 mFadeStep[3] = {}; // per ms
    s32 mStreamParam = 0;  // pitch shift in cents for the pitch shifter; 0 none given
    u32 mFadeTime = 0;     // ms
    u32 mStartPosition = 0;
    u32 mElapsed = 0;  // ms since the previous update
    u32 mLastTime = 0; // sound clock at the previous update
    u8 mTaken = 0;
    u8 mStreamByteFlags = 0;
    u8 mSourceEnded = 0;
    u8 mFadeInOnResume = 0;
    u8 mUnprepared = 1; // until the first applyStartMarker
    s32 mStartMarker = -1;
    u16 mMarkerMode = 0xFFFF;
    u16 mMarkerIndex = 0xFFFF;
    const void* mpStreamEntry = nullptr; // what supplies the source for the load step
    u32 mNativeStart = 0;
    cResource* mpHeld = nullptr; // counted: the stream request
    u32 mStreamFlags = 0;
    port::CriticalSection mLock; // the load thread's guard of this voice
    u32 mEndRequest = kEndNone;
};

// The raw PCM stream that callers feed (the board's audio, the movie unit). Every operation runs
// under mLock, held by the caller (sSound's PCM functions, the update step).
class SoundPcmStreamVoice : public SoundVoice {
public:
    SoundPcmStreamVoice();
    ~SoundPcmStreamVoice() override;

    void start() override;
    void stop() override;
    // Refreshes the native voice's output levels.
    void update() override;
    // The idle defaults: owner -1, volume 1, channels 0, 16 bits, 48000 Hz, music, no native voice.
    void clearPcm();
    void pausePcm();
    void resumePcm();
    void close();
    // Returns the native voice to its pool.
    void releaseNative();

    static constexpr uintptr_t kNoOwner = ~uintptr_t{0};

    // The caller that opened the stream, compared by value (its object address); kNoOwner when none.
    uintptr_t mPcmOwner = kNoOwner;
    u32 mReserved[2] = {};
    u32 mBitsPerSample = 16;
    u32 mSampleRate = 48000;
    port::CriticalSection mLock;
};
