#pragma once

#include "engine/sound/effect/sound_effect.h"
#include "engine/sound/native/native_system.h"
#include "engine/sound/system/sound_system.h"
#include "port/sys/types.h"

#include <atomic>
#include <memory>

namespace port::audio {
class Voice;
class SourceVoice;
} // namespace port::audio

class rSoundSource;
class OggDecoderState;
class SoundStreamVoice;

// sSound::NativeVoice: what every sound voice drives. The base does nothing; the native system's
// voices below play through the audio engine.
class SoundNativeVoice {
public:
    SoundNativeVoice() = default;
    virtual ~SoundNativeVoice() = default;
    SoundNativeVoice(const SoundNativeVoice&) = delete;
    SoundNativeVoice& operator=(const SoundNativeVoice&) = delete;

    virtual void reset() {}
    virtual void attach(SoundVoice* voice) { (void)voice; }
    virtual void destroySourceVoices() {}
    virtual void prepare() {}
    virtual void start() {}
    virtual void stop() {}
    virtual void forceStop() { stop(); }
    virtual void pause() {}
    virtual void resume() {}
    virtual void startPcm() {}
    virtual void closePcm() {}
    virtual void pausePcm() {}
    virtual void resumePcm() {}
    virtual void refreshPcmLevels() {}
    virtual void takeLevels(SoundVoice* voice) { (void)voice; }
    virtual void applyOutputMatrix() {}
    virtual void applyFrequencyRatio() {}
    virtual void applyFilter() {}
    virtual bool isIdle() { return true; }
    virtual bool isPrepared() { return true; }
    virtual void fillBlocks() {}
    virtual void update() {}
    virtual void updatePosition() {}
    virtual void play() {}
    virtual bool openSource() { return true; }
    virtual bool closeSource() { return true; }
    virtual bool canQueue(u32 buffers) {
        (void)buffers;
        return false;
    }
    virtual void submit(const void* data, u32 bytes) {
        (void)data;
        (void)bytes;
    }
    virtual void padSilence() {}
    virtual bool isPlaying() { return true; }
    virtual void setChannels(u32 channels) { (void)channels; }
    virtual s32 getPitchShifterIndex() { return -1; }
    virtual void setPitchShifterIndex(s32 index) { (void)index; }
};

// The 137 native voices: 128 for sound effects, 8 for streams, 1 for the PCM stream.
class sSound::NativeVoicePool {
public:
    static constexpr u32 kVoices = kSeVoices + kStreamVoices + 1;
    static constexpr u32 kKindSe = 0, kKindStream = 1, kKindPcm = 2;

    NativeVoicePool() = default;
    virtual ~NativeVoicePool() = default;
    NativeVoicePool(const NativeVoicePool&) = delete;
    NativeVoicePool& operator=(const NativeVoicePool&) = delete;

    // Kind 0: sound-effect voice `index`; 1: stream voice `index`; 2: the PCM voice (index 0).
    // Null, with one log line, for another kind or an index past that kind's voices.
    virtual NativeVoice* getVoice(u32 kind, u32 index);

protected:
    NativeVoice* mpVoice[kVoices] = {};
};

// The audio engine's part common to the three kinds of native voice.
class sSound::NativeSystemXAudio2::Voice : public sSound::NativeVoice {
public:
    Voice(NativeSystemXAudio2& native, u32 number);
    ~Voice() override;

    void reset() override;
    void attach(SoundVoice* voice) override;
    void start() override;
    void stop() override;
    void pause() override;
    void resume() override;
    void takeLevels(SoundVoice* voice) override;
    void applyOutputMatrix() override;
    void applyFrequencyRatio() override;
    void applyFilter() override;
    bool isIdle() override;

    u32 getNumber() const { return mNumber; }
    port::audio::SourceVoice* getSource() const { return mpSource; }
    port::audio::Voice* getDryTarget() const { return mpDryTarget; }
    port::audio::Voice* getWetTarget() const { return mpWetTarget; }
    const f32* getMatrix() const { return mMatrix; }
    SoundVoice* getOwner() const { return mpOwner; }
    const nSoundEffects::VoiceFilter& getFilter() const { return mFilter; }

    // Destroys every source voice this native voice made (the native system's terminate).
    virtual void destroyAllSources();

protected:
    // Dry to the category submix (or the master-EQ submix), wet to the reverb feed (or the
    // reverb submix) when that reverb exists.
    void route(port::audio::SourceVoice* source);
    void destroySource(port::audio::SourceVoice*& source);

    NativeSystemXAudio2& mNative;
    port::audio::Voice* mpDryTarget = nullptr;
    port::audio::Voice* mpWetTarget = nullptr;
    port::audio::SourceVoice* mpSource = nullptr;
    port::audio::SourceVoice* mpSourceMono = nullptr;
    port::audio::SourceVoice* mpSourceStereo = nullptr;
    port::audio::SourceVoice* mpSourceSix = nullptr;
    nSoundEffects::VoiceFilter mFilter; // on the sound effect's source voice
    SoundVoice* mpOwner = nullptr;
    rSoundSource* mpSourceData = nullptr; // counted
    u32 mNumber;
    u32 mChannels = 0;
    f32 mMatrix[36] = {}; // [speaker x channels + channel]
    f32 mWetLevel[6] = {};
    f32 mFrequencyRatio = 1.0f;
    u32 mReverb = 0;
    s32 mDryCategory = -1;
    s32 mWetCategory = -1;
    u32 mFilterType = 0;
    f32 mFilterFrequency = 0.0f;
    f32 mFilterGain = 0.0f;
    f32 mFilterQ = 0.0f;
    bool mFilterOn = false;
};

// Plays a resident MS-ADPCM sound effect in one buffer.
class sSound::NativeSystemXAudio2::SeVoice : public sSound::NativeSystemXAudio2::Voice {
public:
    using Voice::Voice;
    void destroySourceVoices() override;
    // Creates the source voice from the source's own format block, routes it and submits the
    // source's data chunk (looping forever when the source has a loop). Starting is start()'s.
    void play() override;
};

// A stream voice: plain and music source voices by channel count, and a ring of four 128 KB blocks
// that the load thread decodes ahead and the update thread queues, each block as the end of a
// stream. The load thread moves only the decoded end of the ring, the update thread the submitted,
// playing and queued ends.
class sSound::NativeSystemXAudio2::StreamVoice : public sSound::NativeSystemXAudio2::Voice {
public:
    static constexpr u32 kBlocks = 4;
    static constexpr u32 kBlockBytes = 0x20000;
    static constexpr u32 kPreDecodeBlocks = 3;

    StreamVoice(NativeSystemXAudio2& native, u32 number);
    ~StreamVoice() override;
    void reset() override;
    void destroyAllSources() override;
    // Also asks the native system for a pitch shifter and sizes the pre-decode.
    void attach(SoundVoice* voice) override;
    void destroySourceVoices() override;
    // Load thread, under the stream voice's lock: seeks to the start frame and decodes and queues
    // the first blocks.
    void prepare() override;
    bool isPrepared() override { return mPrepared.load(std::memory_order_acquire); }
    // Load thread: up to four blocks decoded ahead.
    void fillBlocks() override;
    // Update thread: queues decoded blocks and retires played ones.
    void update() override;
    // Update thread: advances the stream voice's play position by what the platform played.
    void updatePosition() override;
    bool isIdle() override;
    void applyOutputMatrix() override;
    bool openSource() override;
    bool closeSource() override;
    s32 getPitchShifterIndex() override { return mPitchShifter; }
    void setPitchShifterIndex(s32 index) override { mPitchShifter = index; }

    // Sample frames of the source played, from the start frame on (following the loop).
    u32 getPlayPosition() const { return mPlayPosition; }
    u32 getStartFrame() const { return mStartFrame; }
    u32 getPreDecodeCount() const { return mPreDecodeCount; }
    u32 getQueuedBlocks() const { return static_cast<u32>(mQueued.load()); }

private:
    // Decodes the next block of the ring; false when the source failed.
    void decodeNextBlock();
    void submitNextBlock();
    void routeStream();
    void clearRing();
    SoundStreamVoice* stream() const;
    port::audio::Voice* pitchShifterSubmix() const;

    port::audio::SourceVoice* mpMusicMono = nullptr;
    port::audio::SourceVoice* mpMusicStereo = nullptr;
    port::audio::SourceVoice* mpMusicSix = nullptr;
    u8* mpBlockBuffer = nullptr; // kBlocks x kBlockBytes
    std::atomic<u32> mBlockFrames[kBlocks] = {};
    std::atomic<bool> mPrepared = false;
    u32 mReadPosition = 0;
    u32 mStartFrame = 0;
    u32 mPlayPosition = 0;
    u32 mPreDecodeCount = kPreDecodeBlocks;
    // The ring: block numbers 0-3, -1 none.
    std::atomic<s32> mLastDecoded = -1;
    std::atomic<s32> mLastSubmitted = -1;
    std::atomic<s32> mPlaying = -1;
    std::atomic<s32> mQueued = 0;
    std::atomic<bool> mEndOfData = false;
    u32 mSamplesAtStart = 0;
    u32 mSamplesPlayed = 0;
    std::unique_ptr<OggDecoderState> mpDecoder;
    bool mSourceOpen = false;
    s32 mPitchShifter = -1;
};

// The PCM stream's native voice: a 1 MiB ring of the caller's samples, queued as it is written.
// Every call runs under the PCM stream's lock.
class sSound::NativeSystemXAudio2::PcmVoice : public sSound::NativeSystemXAudio2::Voice {
public:
    static constexpr u32 kRingBytes = 1u << 20;
    static constexpr u32 kPadBytes = 2880;
    static constexpr u32 kPadRoom = 262144;

    PcmVoice(NativeSystemXAudio2& native, u32 number);
    ~PcmVoice() override;

    void reset() override;
    void attach(SoundVoice* voice) override;
    void startPcm() override;
    void closePcm() override;
    void pausePcm() override;
    void resumePcm() override;
    void refreshPcmLevels() override;
    bool canQueue(u32 buffers) override;
    void submit(const void* data, u32 bytes) override;
    void padSilence() override;
    bool isPlaying() override;
    void setChannels(u32 channels) override { mChannels = channels; }
    void applyOutputMatrix() override;

    u32 getWritePosition() const { return mWritePosition; }
    u32 getWrapPosition() const { return mWrapPosition; }
    u32 getBitsPerSample() const { return mBitsPerSample; }
    const u8* getRing() const { return mpRing; }
    // Buffers handed to the source voice since it was made (a test's view of the queueing).
    u32 getBuffersSubmitted() const { return mBuffersSubmitted; }

private:
    void queue(const u8* data, u32 bytes);

    u8* mpRing = nullptr;
    u32 mWritePosition = 0;
    u32 mWrapPosition = 0;
    u32 mBitsPerSample = 16;
    u32 mBuffersSubmitted = 0;
    bool mOversizeWarned = false;
};

class sSound::NativeSystemXAudio2::VoicePool : public sSound::NativeVoicePool {
public:
    explicit VoicePool(NativeSystemXAudio2& native);
    ~VoicePool() override;
};
