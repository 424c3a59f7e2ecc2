#pragma once

#include "engine/app/shell/system.h"
#include "engine/core/math/math_types.h"
#include "engine/core/system/dv_performance.h"
#include "engine/core/system/dv_thread.h"
#include "engine/sound/system/sound_command.h"
#include "engine/sound/system/sound_voice.h"
#include "port/sys/sync.h"

#include <atomic>

class cResource;
class cUnit;
class rSoundBank;
class rSoundRequest;
class rSoundStreamRequest;
class sSound;
namespace nSoundEffects {
class EqTransition;
class ReverbTransition;
} // namespace nSoundEffects

// One of the sound system's two worker threads: it loops over its step until asked to exit.
class SoundThread : public DvThread {
public:
    enum Role { kUpdate, kLoad };
    SoundThread(sSound& owner, Role role, u32 stackSize, const char* name);
    // Joins here: the body uses this object's members.
    ~SoundThread() override;
    void run(u32 argument) override;

private:
    sSound& mOwner;
    Role mRole;
};

// The engine's sound system: every playing sound, the master volumes, the listeners and speaker
// layout, the PCM stream, and two threads of its own. One active instance, reached through
// mpInstance; a second one made while it lives stays inert (no native layer, no threads).
class sSound : public cSystem {
    DV_DECLARE_CLASS(sSound)
public:
    class NativeSystem;
    class NativeSystemXAudio2;
    class NativeVoicePool;
    using NativeVoice = SoundNativeVoice;

    static constexpr u32 kSeVoices = 128;
    static constexpr u32 kStreamVoices = 8;
    static constexpr u32 kSeCommands = 128;
    static constexpr u32 kStreamCommands = 32;
    static constexpr u32 kLastPlayed = 16;
    static constexpr f32 kMaxGain = 1.9953f;                // +6 dB
    static constexpr f32 kDefaultDownMixGain = 0.70794576f; // -3 dB
    // mMasterVolume indices.
    enum MasterVolume : u32 { kTotal = 0, kSe, kBgm, kEnv, kVoice, kSystemSound, kEvent, kMasterVolumes };

    struct Listener {
        Vector4 mPosition;
        f32 mValue = 0.0f;
        Matrix44 mMatrix;
        Matrix44 mInverse;
    };
    struct LastPlayed {
        const void* mpBank = nullptr;
        u16 mGroupKey = 0;
        u16 mEntryIndex = 0;
    };

    // Game main thread. The arguments are handed to the native layer, which ignores them.
    explicit sSound(u32 nativeSetting0 = 0, u32 nativeSetting1 = 0);
    ~sSound() override;

    void registerProperties(DvPropertyList* list) override;
    void reset() override;
    // Once a frame, after the camera system.
    void move() override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    // False for an index above 3 or a matrix whose rows 1 and 2 are not of unit length.
    bool setListeningMatrix(u32 index, const Matrix44& matrix);
    const Matrix44& getListeningMatrix(u32 index) const { return mListener[index & 3].mMatrix; }
    // Fractions of a half turn from straight ahead; fronts kept to 0..0.5, rears to 0.5..1.
    void setSpeakerAngles(f32 leftFront, f32 rightFront, f32 leftRear, f32 rightRear);

    // Under mUpdateLock.
    void stopAll();
    void pauseAll();
    void resumeAll();

    // A level in decibels as a gain: 0 at -96 dB and below, else 10^(dB / 20) in double precision.
    static f32 levelToGain(f32 dB);

    // Master volumes: any thread, no lock. Decibels at -96 or below give 0; kept to 0..kMaxGain.
    void setTotalMasterVolume(f32 value, bool inDecibels);
    void setSeMasterVolume(f32 value, bool inDecibels);
    void setBgmMasterVolume(f32 value, bool inDecibels);
    void setMasterVolume(u32 index, f32 value, bool inDecibels);
    f32 getMasterVolumeGain(u32 index) const {
        return index < kMasterVolumes ? mMasterVolume[index].load(std::memory_order_relaxed) : 0.0f;
    }
    // In decibels: -96 for a gain of 0.
    f32 getMasterVolumeDb(u32 index) const;

    // The PCM stream. Any thread; each takes the stream's lock. Only the owner that opened the
    // stream acts (an owner is the caller's object address).
    void openPcmStream(uintptr_t owner, u32 bitsPerSample);
    bool canQueuePcm(uintptr_t owner, u32 maxQueued);
    void setPcmStreamFormat(uintptr_t owner, u32 channels);
    void setPcmStreamVolume(uintptr_t owner, f32 value, bool inDecibels);
    void startPcmStream(uintptr_t owner);
    void stopPcmStream(uintptr_t owner);
    void pausePcmStream(uintptr_t owner);
    void resumePcmStream(uintptr_t owner);
    void closePcmStream(uintptr_t owner);
    // Copies the block into the stream's 1 MiB ring; a block larger than the ring is refused.
    void submitPcm(uintptr_t owner, const void* data, u32 bytes);
    void padPcmStream(uintptr_t owner);
    bool isPcmStreamPlaying(uintptr_t owner);
    // The update step's PCM refresh on the caller's thread: the output levels from the stream
    // volume and the master volumes now.
    void refreshPcmStream();
    // The active system's stream becomes the application layer's PCM stream, and stops being it.
    static void installPcmStreamHooks();
    static void removePcmStreamHooks();

    // Update thread (also callable by tests): one update step; skipped when mUpdateLock is taken.
    void updateStep();
    // The native layer's command step: the published commands, the voices' controls and updates,
    // the PCM refresh and the stream voices' block update.
    void commandStep();
    // Load thread (also callable by tests): opens the stream voices' sources and decodes ahead.
    void loadStep();

    // Command execution (update thread, under mUpdateLock).
    void processCommands();
    void playCommand(const SoundCommand& command);
    void playBankEntryCommand(const SoundCommand& command);
    void stopCommand(const SoundCommand& command);
    void pauseCommand(const SoundCommand& command);
    void resumeCommand(const SoundCommand& command);
    void setParameterCommand(const SoundCommand& command);
    void playStreamCommand(const SoundStreamCommand& command);
    void stopStreamCommand(const SoundStreamCommand& command);
    void pauseStreamCommand(const SoundStreamCommand& command);
    void resumeStreamCommand(const SoundStreamCommand& command);
    void setStreamParameterCommand(const SoundStreamCommand& command);
    void fadeStreamCommand(const SoundStreamCommand& command);
    void driveSeVoices();
    void driveStreamVoices();

    // What a play command hands through the bank to every selected entry.
    struct StartContext {
        sSound* mpSound;
        const SoundCommand* mpCommand;
        rSoundRequest* mpRequest;
        const void* mpRecord; // rSoundRequest::RequestInfo
        s32 mFirstIndex;
        u32 mPriorityOverride; // 255: none
        u32 mUserFlagOverride; // 255: none
    };
    // The bank's callback: true when a voice was started for the entry.
    static bool startSeVoice(const void* entry, void* context, u32 indexInGroup);
    // 1 started; -1 no record, -2 no stream, -3 held by a minimum play time, -4 the instance
    // limit holds, -5 no voice.
    s32 startStreamVoice(const SoundStreamCommand& command, const void* record, u32 priorityOverride,
                         u32 userFlagOverride);

    // Voice matching. Live: (not idle and no pending stop) or a pending start or prepare.
    static bool isLiveVoice(const SoundVoice& voice);
    // -1 groups and owner match anything, a null request any request.
    static bool voiceMatches(const SoundVoice& voice, const void* request, u32 matchMode, s32 g0, s32 g1,
                             s32 g2, s32 owner);
    // `release`: 0 stop, 1 release, other values leave the voices alone.
    void stopVoicesOfRequest(const rSoundRequest* request, const void* record, s32 owner, u32 release);
    void stopStreamVoices(const rSoundStreamRequest* request, const void* record, s32 owner, bool keep);
    void pauseStreamVoices(const rSoundStreamRequest* request, const void* record, s32 owner);
    void resumeStreamVoices(const rSoundStreamRequest* request, const void* record, s32 owner);
    void fadeStreamVoices(const rSoundStreamRequest* request, const void* record, s32 owner, u32 kind);
    // The voice to displace: lowest priority, then smallest sequence; unless `force`, voices
    // releasing (sound effects) or taken (streams) are passed over. Null when none qualifies.
    SoundSeVoice* findSeVoice(const void* request, u32 matchMode, s32 g0, s32 g1, s32 g2, s32 owner,
                              bool force);
    SoundStreamVoice* findStreamVoice(const void* request, u32 matchMode, s32 g0, s32 g1, s32 g2, s32 owner,
                                      bool force);
    // A user parameter of a stream request record (0-7 nibbles, 8-11 bytes, 12-15 halves); 0 else.
    static s32 getStreamRequestParam(const rSoundStreamRequest* request, s32 number, u32 index);
    // An idle voice, a stopping one, or the lowest-priority live voice when `priority` beats it
    // (equal only with `mayReplaceEqual`); null otherwise. A voice taken over is stopped.
    SoundSeVoice* allocateSeVoice(u32 priority, bool mayReplaceEqual);
    // Whether the entry is held back by its retrigger interval.
    bool isEntryBlocked(const rSoundBank* bank, u32 entryIndex) const;
    // Stop every live matching voice, following the request's links. Any thread.
    void stopSeVoicesByRequest(rSoundRequest* request, s32 index, s32 owner, bool followLinks);
    void stopStreamVoicesByRequest(rSoundStreamRequest* request, s32 index, s32 owner, bool followLinks);
    // Once a frame from move: the voices' callbacks, then their position steps.
    void runSeCallbacks();
    void runStreamCallbacks();
    // Key-off for the started voices of the same bank group that the starting entry excludes.
    void releaseExclusive(const rSoundBank* bank, u16 groupKey, u16 entryIndex);

    // 3D helpers. The direction step (0..4095, 1024 straight ahead) of a world point.
    static s32 angleFromListener(const Matrix44& worldToListener, const Vector4& point);
    void panWeights(f32 out[6], s32 step) const;
    void spreadWeights(f32 out[6], f32 nearness, s32 step) const;
    void correctVolume(f32 out[6], u32 centerPercent, f32 factor) const;
    // The volume-correction bump: entry i of 128.
    static f32 volumeCorrection(u32 index);
    // The native layer's master volume of a category (1 without one).
    f32 categoryVolume(u32 category) const;
    cResource* getCurveSet() const { return mpCurveSet; }
    cResource* getDirectionalSet() const { return mpDirectionalSet; }
    const Listener& getListener(u32 index) const { return mListener[index & 3]; }

    // Requests (game main thread). `request` is not counted by the caller; a command holds its own
    // reference until it has run. A full ring (127 waiting) drops the command without a word.
    void pushCommand(rSoundRequest* request, s32 index, s32 owner, const u32 param[5], bool followLinks,
                     u32 kind, u32 mode, SoundVoice::Callback voiceCallback, u32 callbackData);
    void pushCommand(rSoundRequest* request, s32 index, s32 owner, const SoundParamBlock& param,
                     bool followLinks, u32 kind, u32 mode, SoundVoice::Callback voiceCallback,
                     u32 callbackData);
    // Play at the world position in f0..f2 of `param`.
    void requestSe(rSoundRequest* request, s32 index, s32 owner, const u32 param[5],
                   SoundVoice::Callback voiceCallback, u32 callbackData);
    // Play following joint `joint` of `unit` (a uCoord, or null: position and unit words 0).
    void requestSeAtJoint(rSoundRequest* request, s32 index, s32 owner, cUnit* unit, s32 joint,
                          SoundVoice::Callback voiceCallback, u32 callbackData);
    // Stop at once / with the release phase.
    void stopRequest(rSoundRequest* request, s32 index, s32 owner, bool followLinks);
    void releaseRequest(rSoundRequest* request, s32 index, s32 owner, bool followLinks);
    // Drop every queued and published command of the ring.
    void clearCommands();
    void clearStreamCommands();
    // Joint plays whose unit has died since the request lose their unit word.
    void forgetDeadUnits();
    void forgetDeadStreamUnits();
    // Whether the sound of request record `index` loops. No lock, no ring.
    static bool isLoopRequest(rSoundRequest* request, s32 index);
    // Set-parameter `number` on `voice`, then the values brought back into range and the
    // parameters flagged as changed (whatever the number).
    static void applyParameter(SoundVoice& voice, u32 number, const SoundParamBlock& param);

    // Last-played history (update thread).
    s32 findLastPlayed(const void* bank, u16 groupKey) const;
    void recordLastPlayed(const void* bank, u16 groupKey, u16 entryIndex);
    void forgetLastPlayed(const void* bank, u16 groupKey);

    // Six-channel frames (FL, FR, C, LFE, RL, RR) folded into the front pair; `out` may be `in`.
    void downMix(f32* out, const f32* in, u32 frames) const;

    // Once a frame from move: each reverb transition is handed the "Reverb" resource, each
    // equaliser transition the "EQ" resource.
    void refreshEffects();
    static constexpr u32 kReverbTransitions = 4;
    nSoundEffects::ReverbTransition* getReverbTransition(u32 index) const {
        return index < kReverbTransitions ? mpReverbTransition[index] : nullptr;
    }
    static constexpr u32 kEqTransitions = 9;
    nSoundEffects::EqTransition* getEqTransition(u32 index) const {
        return index < kEqTransitions ? mpEqTransition[index] : nullptr;
    }

    void setReverb(cResource* resource);
    void setEq(cResource* resource);
    cResource* getReverb() const { return mpReverb; }
    cResource* getEq() const { return mpEq; }
    void setCurveSet(cResource* resource);
    void setDirectionalSet(cResource* resource);

    // Property accessors.
    bool getCorrectVolume() const { return mCorrectVolume; }
    void setCorrectVolume(bool on) { mCorrectVolume = on; }
    f32 getDopplerMasterScaler() const { return mDopplerMasterScaler; }
    void setDopplerMasterScaler(f32 value);
    f32 getSpeakerAngle(u32 index) const { return mSpeakerAngle[index & 3]; }
    void setSpeakerAngle(u32 index, f32 value);
    s32 getSpeakerStep(u32 index) const { return mSpeakerStep[index & 3]; }
    const Vector4& getSpeakerDirection(u32 index) const { return mSpeakerDirection[index & 3]; }
    // Down-mix gains in decibels (-96 for 0); the setter acts only while "EditEnable" is on.
    f32 getDownMixGainDb(u32 index) const;
    void setDownMixGainDb(u32 index, f32 dB);
    f32 getDownMixGain(u32 index) const { return mDownMixGain[index & 3].load(std::memory_order_relaxed); }
    void setDefaultDownMixGains();
    bool getDownMixEdit() const { return mDownMixEdit; }
    void setDownMixEdit(bool on) { mDownMixEdit = on; }

    NativeSystemXAudio2* getNative() const { return mpNative; }
    NativeVoicePool* getVoicePool() const { return mpVoicePool; }
    bool hasThreads() const { return mThreadsStarted; }
    DvThread& getUpdateThread() { return mUpdateThread; }
    DvThread& getLoadThread() { return mLoadThread; }

    static sSound* mpInstance;

    NativeVoicePool* mpVoicePool = nullptr;
    NativeSystemXAudio2* mpNative = nullptr;
    DvPerformanceTimer mTimer;
    SoundSeVoice mSeVoice[kSeVoices];
    SoundStreamVoice mStreamVoice[kStreamVoices];
    SoundPcmStreamVoice mPcmStream;
    u32 mSeVoiceNum = kSeVoices;
    u32 mStreamVoiceNum = kStreamVoices;
    u32 mSeLinkMax = 127;
    u32 mStreamLinkMax = 7;
    // Master volumes are plain stores read by the update thread without a lock.
    std::atomic<f32> mMasterVolume[kMasterVolumes];
    Listener mListener[4];
    bool mCorrectVolume = false;
    u32 mDefaultListenerMask = 1;
    f32 mSpeakerAngle[4] = {};
    s32 mSpeakerStep[4] = {};
    Vector4 mSpeakerDirection[4];
    bool mDownMixEdit = true;
    // Read by the mixer thread's down-mix.
    std::atomic<f32> mDownMixGain[4];
    f32 mSonicSpeed = 340029.0f;
    f32 mDopplerMasterScaler = 1.0f;
    f32 mFrameTime = 1.0f; // ms
    std::atomic<u32> mFrameCount{0};
    std::atomic<u32> mProcessedFrame{0xFFFFFFFFu};
    u32 mSoundTime = 0; // ms
    u32 mPlaySequence = 0;
    bool mPaused = false;
    bool mIsStereoLFE = false;
    s32 mExternalEQNo = -1;
    f32 mPitchBaseCents[2] = {};
    // The command rings. Execution is the update thread's; until it comes, published commands wait.
    // Each ring holds its read, write and published positions (for sound effects mSeRead, mSeWrite,
    // mSePublished) and its two locks (mSeQueueLock over the write position, mSePublishLock over
    // the published one); the stream ring likewise.
    SoundCommandRing<SoundCommand, kSeCommands> mSeCommand;
    SoundCommandRing<SoundStreamCommand, kStreamCommands> mStreamCommand;
    LastPlayed mLastPlayed[kLastPlayed];
    LastPlayed* mpLastPlayedWrite = mLastPlayed;

private:
    void reinitialise();
    template <u32 I> f32 getMasterVolumeDbAt() const { return getMasterVolumeDb(I); }
    template <u32 I> void setMasterVolumeDbAt(f32 dB) { setMasterVolume(I, dB, true); }
    template <u32 I> const Matrix44& getListeningMatrixAt() const { return mListener[I].mMatrix; }
    template <u32 I> void setListeningMatrixAt(const Matrix44& m) { setListeningMatrix(I, m); }
    template <u32 I> f32 getSpeakerAngleAt() const { return mSpeakerAngle[I]; }
    template <u32 I> void setSpeakerAngleAt(f32 v) { setSpeakerAngle(I, v); }
    template <u32 I> f32 getDownMixGainDbAt() const { return getDownMixGainDb(I); }
    template <u32 I> void setDownMixGainDbAt(f32 dB) { setDownMixGainDb(I, dB); }
    cResource* const& curveSetRef() const { return mpCurveSet; }
    cResource* const& directionalSetRef() const { return mpDirectionalSet; }
    cResource* const& reverbRef() const { return mpReverb; }
    cResource* const& eqRef() const { return mpEq; }
    void setCurveSetRef(cResource* const& r) { setCurveSet(r); }
    void setDirectionalSetRef(cResource* const& r) { setDirectionalSet(r); }
    void setReverbRef(cResource* const& r) { setReverb(r); }
    void setEqRef(cResource* const& r) { setEq(r); }
    bool alwaysFalse() const { return false; }
    void ignoreBool(bool) {}
    void setDefaultAngles() { setSpeakerAngles(0.25f, 0.25f, 0.75f, 0.75f); }
    void setItuAngles() { setSpeakerAngles(0.1666667f, 0.1666667f, 0.611111f, 0.611111f); }
    void stopAllSeEvent();
    void stopAllStreamEvent();
    u32 getSeLinkMax() const { return mSeLinkMax; }
    void setSeLinkMax(u32 v) { mSeLinkMax = v; }
    u32 getStreamLinkMax() const { return mStreamLinkMax; }
    void setStreamLinkMax(u32 v) { mStreamLinkMax = v; }
    bool getIsStereoLfe() const { return mIsStereoLFE; }
    void setIsStereoLfe(bool on) { mIsStereoLFE = on; }
    s32 getExternalEqNo() const { return mExternalEQNo; }
    void setExternalEqNo(s32 v) { mExternalEQNo = v; }

    // Guards the voices and the rings' consumer side: move, reset, stop-all and the update step.
    port::CriticalSection mUpdateLock;
    SoundThread mUpdateThread;
    SoundThread mLoadThread;
    bool mThreadsStarted = false;
    cResource* mpCurveSet = nullptr;
    cResource* mpDirectionalSet = nullptr;
    cResource* mpReverb = nullptr;
    cResource* mpEq = nullptr;
    nSoundEffects::EqTransition* mpEqTransition[kEqTransitions] = {};
    nSoundEffects::ReverbTransition* mpReverbTransition[kReverbTransitions] = {};
};
