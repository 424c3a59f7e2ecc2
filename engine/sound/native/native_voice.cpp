/*
 * Plays sound through the audio engine in three ways: effects held in one buffer, streams decoded
 * block by block into a ring, and PCM samples written by the caller. A pool creates the native
 * voices once and hands them out by kind and index. attach resets a voice before tying it to its
 * owner; takeLevels then copies the owner's gains, and the apply methods push them to the current
 * source voice. Levels reach only targets already chosen, so routing has to come first. A stream's
 * decoding and queueing sides meet only in atomic ring indices, and the flag set at the end of
 * prepare opens that exchange.
 */
#include "engine/sound/native/native_voice.h"

#include "engine/app/resource/resource.h"
#include "engine/core/memory/allocator.h"
#include "engine/sound/native/native_system.h"
#include "engine/sound/source/sound_source.h"
#include "engine/sound/source/sound_source_ogg.h"
#include "engine/sound/system/sound_allocation.h"
#include "port/audio/audio_engine.h"
#include "port/audio/source_format.h"
#include "port/sys/log.h"

#include <algorithm>
#include <cstring>

using port::audio::SourceBuffer;
using port::audio::SourceFormat;
using port::audio::SourceVoice;

namespace {

// Both factors serve PcmVoice::applyOutputMatrix when a six-channel stream plays in stereo speaker
// mode: kFoldCentre scales channels 2 and 3, kFoldFront the others.
constexpr f32 kFoldFront = 0.3f;
constexpr f32 kFoldCentre = 2.0f * 0.15f;

// The layout every sound-effect file of this program holds: 48 kHz MS-ADPCM, 128 frames a block.
SourceFormat fixedAdpcmFormat(u16 channels) {
    SourceFormat format;
    format.formatTag = port::audio::kFormatMsAdpcm;
    format.channels = channels;
    format.sampleRate = 48000;
    format.bitsPerSample = 4;
    // A mono block has a 7-byte header that carries two samples, then 63 bytes of two 4-bit
    // samples each: 2 + 126 = 128 frames in 70 bytes. Stereo doubles the bytes, not the frames.
    format.blockAlign = channels == 1 ? 70 : 140;
    format.samplesPerBlock = 128;
    // The standard MS-ADPCM predictor pairs, in 8-bit fixed point (256 is 1.0). Each block header
    // picks a pair by its index, so their order matters.
    format.coefficients = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    return format;
}

// The stream blocks and the PCM ring are both taken from this allocator and must go back to it.
DvAllocator* soundClassAllocator() {
    return getClassAllocator(&sSound::sDTI);
}

} // namespace

// Maps a kind and an index within that kind to one slot of the flat array. Stream voice 2 is slot
// 128 + 2 = 130; stream index 8 is refused, since slot 136 belongs to the PCM voice.
sSound::NativeVoice* sSound::NativeVoicePool::getVoice(u32 kind, u32 index) {
    // Each kind has its own block of the pool: an index past its block must not reach the next.
    u32 first = 0, count = 0;
    switch (kind) {
    case kKindSe:
        count = kSeVoices;
        break;
    case kKindStream:
        first = kSeVoices;
        count = kStreamVoices;
        break;
    case kKindPcm:
        first = kSeVoices + kStreamVoices;
        count = 1;
        break;
    default:
        PORT_LOG_WARNING("sound", "native voice kind %u does not exist", kind);
        return nullptr;
    }
    if (index >= count) {
        PORT_LOG_WARNING("sound", "native voice %u of kind %u is past its %u voices", index, kind, count);
        return nullptr;
    }
    return mpVoice[first + index];
}

// Fills the slots in the order getVoice assumes: effects, streams, then PCM. Each voice is
// numbered within its own kind, so the numbers start again at 0 for the streams.
sSound::NativeSystemXAudio2::VoicePool::VoicePool(NativeSystemXAudio2& native) {
    for (u32 i = 0; i < kSeVoices; ++i)
        mpVoice[i] = createSoundGlobal<SeVoice>(native, i);
    for (u32 i = 0; i < kStreamVoices; ++i)
        mpVoice[kSeVoices + i] = createSoundGlobal<StreamVoice>(native, i);
    mpVoice[kSeVoices + kStreamVoices] = createSoundGlobal<PcmVoice>(native, 0u);
}

sSound::NativeSystemXAudio2::VoicePool::~VoicePool() {
    // Taken by reference so that each slot is really nulled after its voice is destroyed.
    for (NativeVoice*& voice : mpVoice) {
        destroySoundGlobal(voice);
        voice = nullptr;
    }
}

// ---- the common part ----

sSound::NativeSystemXAudio2::Voice::Voice(NativeSystemXAudio2& native, u32 number)
    : mNative(native), mNumber(number) {}

// A virtual call in a destructor does not reach a derived class, so this destroys only the source
// voices of the base part. StreamVoice's destructor therefore calls its own destroyAllSources
// before this one runs.
sSound::NativeSystemXAudio2::Voice::~Voice() {
    destroyAllSources();
    if (mpSourceData)
        cResource::release(mpSourceData);
}

// Takes the slot by reference and leaves it null, so a second call does nothing. The other two
// places that may refer to the same source voice, mpSource and the filter, let go of it before the
// engine destroys it.
void sSound::NativeSystemXAudio2::Voice::destroySource(SourceVoice*& source) {
    if (!source)
        return;
    if (source == mpSource)
        mpSource = nullptr;
    if (source == mFilter.voice())
        mFilter.detachFilter();
    if (port::audio::Engine* engine = mNative.getEngine())
        engine->destroyVoice(source);
    source = nullptr;
}

// mpSource is an alias of one of the slots, not an owner. Destroying the slot it points to has
// already nulled it, so the last call normally returns at once.
void sSound::NativeSystemXAudio2::Voice::destroyAllSources() {
    destroySource(mpSourceMono);
    destroySource(mpSourceStereo);
    destroySource(mpSourceSix);
    destroySource(mpSource);
}

// Forgets the owner and its settings but keeps the source voices in their slots, which lets a
// stream voice use them again. With mpSource null and mChannels 0, the apply methods do nothing
// until a new source voice is chosen.
void sSound::NativeSystemXAudio2::Voice::reset() {
    mpDryTarget = nullptr;
    mpWetTarget = nullptr;
    mpSource = nullptr;
    mpOwner = nullptr;
    mChannels = 0;
    std::fill(std::begin(mMatrix), std::end(mMatrix), 0.0f);
    std::fill(std::begin(mWetLevel), std::end(mWetLevel), 0.0f);
    // Gives back the reference that attach took.
    if (mpSourceData)
        cResource::release(mpSourceData);
    mpSourceData = nullptr;
    mFrequencyRatio = 1.0f;
    mReverb = 0;
    // -1 is no category: route then falls back to the master-EQ submix for dry and to the reverb's
    // own submix for wet.
    mDryCategory = -1;
    mWetCategory = -1;
    mFilterOn = false;
}

// Attaching null just detaches. The reset call is virtual, so a stream voice closes its decoder
// here while the old source is still held.
void sSound::NativeSystemXAudio2::Voice::attach(SoundVoice* voice) {
    reset();
    if (!voice)
        return;
    mpSourceData = voice->mpSource;
    if (mpSourceData)
        cResource::addRef(mpSourceData);
    mChannels = voice->mChannels;
    // The low three bits give 0 to 7, but only reverbs 0 to 3 are used: 3 stays 3, while 5 becomes
    // 0.
    mReverb = voice->mReverbNumber & 0x7u;
    if (mReverb > 3)
        mReverb = 0;
    mDryCategory = voice->mDryCategory;
    mWetCategory = voice->mWetCategory;
    mpOwner = voice;
}

void sSound::NativeSystemXAudio2::Voice::start() {
    if (mpSource)
        mpSource->start();
}

// The flush drops what is still queued, so a later start does not resume the old sound.
void sSound::NativeSystemXAudio2::Voice::stop() {
    if (mpSource) {
        mpSource->stop();
        mpSource->flush();
    }
}

// Unlike stop, leaves the queue alone so that resume can go on from it.
void sSound::NativeSystemXAudio2::Voice::pause() {
    if (mpSource)
        mpSource->stop();
}

void sSound::NativeSystemXAudio2::Voice::resume() {
    if (mpSource)
        mpSource->start();
}

// Only copies the owner's values into this voice; applyOutputMatrix, applyFrequencyRatio and
// applyFilter send them on. The layout depends on mChannels, so attach must have run before. The
// owner's volume is not included here but multiplied in when the matrix is applied.
void sSound::NativeSystemXAudio2::Voice::takeLevels(SoundVoice* voice) {
    if (!voice)
        return;
    const f32 reverbLevel = mNative.getReverbOutputLevel(mReverb);
    const u32 n = mChannels;
    if (voice->mpSpeakerSet) {
        // Each channel is a virtual speaker of its own: a full row of gains and its own send.
        const SoundVoice::SpeakerWork& work = voice->mSpeakerWork;
        for (u32 s = 0; s < 6; ++s) {
            // The owner stores [channel][speaker] and the engine matrix is [speaker x n +
            // channel], so the indices swap. In stereo, channel 1 on speaker 3 lands at 3 * 2 + 1
            // = 7.
            for (u32 c = 0; c < n && c < 6; ++c)
                mMatrix[s * n + c] = work.mMatrix[c][s];
            // Sends are kept per channel, so here s counts channels. All six are filled, but only
            // the first mChannels are read.
            mWetLevel[s] = work.mSend[s] * reverbLevel;
        }
    } else if (n == 1) {
        // With one channel the matrix is a single column, so mOutput maps straight to the six
        // speakers.
        for (u32 s = 0; s < 6; ++s) {
            mMatrix[s] = voice->mOutput[s];
            mWetLevel[s] = voice->mSendOut * reverbLevel;
        }
    } else if (n == 2 || n == 6) {
        // Channel k feeds speaker k alone: k * (n + 1) is the diagonal, which is 0 and 3 for
        // stereo and 0, 7, 14 up to 35 for six channels. The other cells are not written and keep
        // what they held, which is zero after a reset.
        for (u32 k = 0; k < n; ++k) {
            mMatrix[k * (n + 1)] = voice->mOutput[k];
            mWetLevel[k] = voice->mSendOut * reverbLevel;
        }
        // Cells 6 and 7 are speaker 3's row in a stereo matrix: both channels feed it with the
        // same gain.
        if (n == 2)
            mMatrix[6] = mMatrix[7] = voice->mOutput[3];
    }
    mFrequencyRatio = voice->mFrequencyRatio;
    mFilterOn = (voice->mFlags & SoundVoice::kFlagFilter) != 0;
    if (mFilterOn) {
        // The filter type sits in bits 5 to 7 of the flags: 0x60 gives type 3.
        mFilterType = (voice->mFlags >> 5) & 0x7u;
        mFilterFrequency = voice->mFilterCutoff;
        mFilterGain = voice->mFilterGain;
        mFilterQ = voice->mFilterQ;
    }
}

// Scales copies by the owner's effective volume and leaves mMatrix and mWetLevel as they were, so
// repeated calls never compound the volume. The limit of six channels keeps 6 * mChannels within
// the 36 levels.
void sSound::NativeSystemXAudio2::Voice::applyOutputMatrix() {
    if (!mpSource || mChannels == 0 || mChannels > 6)
        return;
    const f32 volume = mpOwner ? mpOwner->mEffectiveVolume : 1.0f;
    if (mpDryTarget) {
        f32 levels[36];
        for (u32 i = 0; i < 6 * mChannels; ++i)
            levels[i] = mMatrix[i] * volume;
        mpSource->setOutputMatrix(mpDryTarget, mChannels, 6, levels);
    }
    // The reverb side takes one channel, so each source channel has just one send level.
    if (mpWetTarget) {
        f32 levels[6];
        for (u32 c = 0; c < mChannels; ++c)
            levels[c] = mWetLevel[c] * volume;
        mpSource->setOutputMatrix(mpWetTarget, mChannels, 1, levels);
    }
}

void sSound::NativeSystemXAudio2::Voice::applyFrequencyRatio() {
    if (mpSource)
        mpSource->setFrequencyRatio(mFrequencyRatio);
}

// The state is passed on even when mFilterOn is false, so that switching the filter off reaches
// mFilter too. Of the voices here only SeVoice::play attaches the filter to a source voice.
void sSound::NativeSystemXAudio2::Voice::applyFilter() {
    if (mpSource)
        mFilter.applyFilter({mFilterOn, mFilterType, mFilterFrequency, mFilterGain, mFilterQ});
}

// A voice without a source voice counts as idle. An endlessly looping effect keeps its buffer
// queued, so it stays busy until stop flushes it.
bool sSound::NativeSystemXAudio2::Voice::isIdle() {
    return !mpSource || mpSource->state().buffersQueued == 0;
}

// Chooses both targets and stores them for applyOutputMatrix, then connects the source voice to
// them. A null source stops after the choice, which routeStream uses when a pitch shifter sits in
// between.
void sSound::NativeSystemXAudio2::Voice::route(SourceVoice* source) {
    mpDryTarget = mDryCategory >= 0 && mDryCategory < 4
                      ? mNative.getCategorySubmix(static_cast<u32>(mDryCategory))
                      : mNative.getMasterEqSubmix();
    mpWetTarget = nullptr;
    if (mNative.getReverbState(mReverb) == 0) {
        mpWetTarget = mWetCategory >= 0 && mWetCategory < 4
                          ? mNative.getReverbFeedSubmix(mReverb, static_cast<u32>(mWetCategory))
                          : mNative.getReverbSubmix(mReverb);
    }
    if (!source)
        return;
    // Missing targets are left out, so the list passed on holds no null entry.
    port::audio::Voice* targets[2];
    u32 count = 0;
    if (mpDryTarget)
        targets[count++] = mpDryTarget;
    if (mpWetTarget)
        targets[count++] = mpWetTarget;
    source->setOutputVoices(std::span<port::audio::Voice* const>(targets, count));
}

// ---- sound effects ----

void sSound::NativeSystemXAudio2::SeVoice::destroySourceVoices() {
    destroySource(mpSourceMono);
    destroySource(mpSourceStereo);
    destroySource(mpSourceSix);
    mpSource = nullptr;
}

// Needs an attached source and a ready engine, else returns without a sound. The source voice is
// made anew on each call because its format comes from the source and may differ from the last
// one. Levels have to be applied afterwards: reset cleared the targets, and route sets them only
// here.
void sSound::NativeSystemXAudio2::SeVoice::play() {
    rSoundSource* source = mpSourceData;
    port::audio::Engine* engine = mNative.getEngine();
    if (!source || !engine || !mNative.isEngineReady())
        return;
    void* data = nullptr;
    u32 samples = 0;
    source->getDataInfo(&data, &samples);
    // The data chunk alone: the file's size from the data offset would run past the image.
    const u32 offset = source->getDataOffset();
    const u32 bytes = source->getEncodedSize();
    // The offset is tested first so that the subtraction cannot wrap below zero. With a length of
    // 1000 and an offset of 100, 950 bytes are refused because only 900 are left.
    if (!data || offset > source->mDataLength || bytes > source->mDataLength - offset) {
        PORT_LOG_WARNING("sound", "%s: the sample data lies outside the source; not played",
                         source->getPath());
        return;
    }
    SourceBuffer buffer;
    buffer.data = data;
    buffer.bytes = bytes;
    // A loop from 1000 to 5000 becomes begin 1000, length 4000. Only a sound without a loop is
    // marked as the end of the stream.
    if (source->hasLoop()) {
        buffer.loopBegin = static_cast<u32>(source->getLoopStart());
        buffer.loopLength = static_cast<u32>(source->getLoopEnd() - source->getLoopStart());
        buffer.loopCount = port::audio::kLoopInfinite;
    } else {
        buffer.flags = port::audio::kEndOfStream;
    }

    // The source's own format block: another layout than the usual one would play as noise.
    const u32 channels = source->getChannels();
    SourceFormat format;
    const u8* block = nullptr;
    u32 blockBytes = 0;
    // The block's channel count must agree with the source's, because the slot and the filter
    // below are chosen by the latter.
    if (source->getFormatBlock(&block, &blockBytes)) {
        if (!port::audio::readFormatBlock(block, blockBytes, format) || format.channels != channels) {
            PORT_LOG_WARNING("sound", "%s: a format block no voice plays; not played", source->getPath());
            return;
        }
    } else {
        format = fixedAdpcmFormat(static_cast<u16>(channels));
    }
    SourceVoice** slot = channels == 1 ? &mpSourceMono : channels == 2 ? &mpSourceStereo : nullptr;
    if (!slot)
        return; // six-channel sound effects do not play
    // Also clears mpSource and detaches the filter if they still refer to the old voice in this
    // slot.
    destroySource(*slot);
    *slot = engine->createSourceVoice(format, port::audio::kMaxFrequencyRatio);
    mpSource = *slot;
    if (!mpSource)
        return;
    route(mpSource);
    mFilter.attachFilter(mpSource, channels);
    mpSource->submitBuffer(buffer);
}

// ---- streams ----

using NativeStreamVoice = sSound::NativeSystemXAudio2::StreamVoice;

// The ring takes 4 x 131072 = 524288 bytes. If the allocation returns null, prepare and
// decodeNextBlock do nothing.
NativeStreamVoice::StreamVoice(NativeSystemXAudio2& native, u32 number) : Voice(native, number) {
    mpBlockBuffer = static_cast<u8*>(soundClassAllocator()->allocate(kBlocks * kBlockBytes, 16));
    clearRing();
}

NativeStreamVoice::~StreamVoice() {
    // The order matters: closing needs mpSourceData, which the base destructor releases, and the
    // source voices must be gone before the blocks their queued buffers point to are freed.
    closeSource();
    destroyAllSources();
    soundClassAllocator()->free(mpBlockBuffer);
}

// The cast is valid only for an owner of the stream kind; for another kind, or with no owner, this
// gives null and the callers back out.
SoundStreamVoice* NativeStreamVoice::stream() const {
    return mpOwner && mpOwner->mKind == SoundVoice::kKindStream ? static_cast<SoundStreamVoice*>(mpOwner)
                                                                : nullptr;
}

port::audio::Voice* NativeStreamVoice::pitchShifterSubmix() const {
    return mPitchShifter >= 0 ? mNative.getPitchShifterSubmix(static_cast<u32>(mPitchShifter)) : nullptr;
}

void NativeStreamVoice::clearRing() {
    if (mpBlockBuffer)
        std::memset(mpBlockBuffer, 0, kBlocks * kBlockBytes);
    for (auto& frames : mBlockFrames)
        frames.store(0);
    // With all three indices at -1, the first block decoded and the first one submitted are both
    // block 0.
    mLastDecoded = -1;
    mLastSubmitted = -1;
    mPlaying = -1;
    mQueued = 0;
    mEndOfData = false;
    // Back to the full count; attach may lower it afterwards for a short source.
    mPreDecodeCount = kPreDecodeBlocks;
}

// The music voices exist only in this class, so they go first; the base then destroys the plain
// ones.
void NativeStreamVoice::destroyAllSources() {
    destroySource(mpMusicMono);
    destroySource(mpMusicStereo);
    destroySource(mpMusicSix);
    Voice::destroyAllSources();
}

void NativeStreamVoice::reset() {
    closeSource(); // the decoder reads the source the base part releases
    Voice::reset();
    // Withdrawn before the ring is cleared: fillBlocks and update return at once until prepare
    // sets it again.
    mPrepared.store(false, std::memory_order_release);
    mReadPosition = mStartFrame = mPlayPosition = 0;
    mSamplesAtStart = mSamplesPlayed = 0;
    mPitchShifter = -1;
    clearRing();
}

// The base part runs this class's reset first, so the ring is empty and no shifter is assigned
// when the setup begins. Plain and music voices are made on first use for a channel count and then
// kept, which works because the format is 16-bit PCM and depends only on that count.
void NativeStreamVoice::attach(SoundVoice* voice) {
    Voice::attach(voice);
    port::audio::Engine* engine = mNative.getEngine();
    if (!voice || !engine || !mNative.isEngineReady())
        return;
    SourceVoice** plain = mChannels == 1   ? &mpSourceMono
                          : mChannels == 2 ? &mpSourceStereo
                          : mChannels == 6 ? &mpSourceSix
                                           : nullptr;
    SourceVoice** music = mChannels == 1   ? &mpMusicMono
                          : mChannels == 2 ? &mpMusicStereo
                          : mChannels == 6 ? &mpMusicSix
                                           : nullptr;
    if (!plain)
        return;
    const SourceFormat format = port::audio::pcm16Format(static_cast<u16>(mChannels));
    if (!*plain)
        *plain = engine->createSourceVoice(format, port::audio::kMaxFrequencyRatio);
    if (!*music)
        *music = engine->createSourceVoice(format, port::audio::kMaxFrequencyRatio);
    // reset left mPitchShifter at -1, so the check applies only to a unit assigned by this call;
    // one that cannot shift this source is given up before routing.
    if (SoundStreamVoice* owner = stream()) {
        mNative.assignPitchShifter(*owner);
        if (mPitchShifter >= 0 && !mNative.isPitchShiftable(static_cast<u32>(mPitchShifter), mpSourceData))
            mPitchShifter = -1;
    }
    // Category 1 plays on the music voice, the other categories on the plain one. Routing comes
    // after this choice because it connects mpSource.
    mpSource = voice->mCategory == 1 ? *music : *plain;
    routeStream();
    // A source voice used before may already report played samples; this baseline keeps them out
    // of the new stream's position.
    if (mpSource)
        mSamplesAtStart = mSamplesPlayed = static_cast<u32>(mpSource->state().samplesPlayed);
    if (mpSourceData && !mpSourceData->hasLoop()) {
        // A short source fills fewer blocks than the default three: 100000 mono samples are 200000
        // bytes, and 200000 / 131072 + 1 gives 2. The 64-bit product keeps the doubling from
        // overflowing. A looping source keeps the full count.
        const u32 needed = static_cast<u32>(u64{mpSourceData->mSamples} * 2 / kBlockBytes + 1);
        if (needed < mPreDecodeCount)
            mPreDecodeCount = needed;
    }
}

// Without a shifter the source voice sends to the dry and wet targets itself. With one, the chain
// is source voice, shifter submix, then targets.
void NativeStreamVoice::routeStream() {
    port::audio::Voice* submix = pitchShifterSubmix();
    if (!submix) {
        route(mpSource);
        return;
    }
    // The shifter's submix carries the sends; the source feeds only the shifter.
    route(nullptr);
    port::audio::Voice* targets[2];
    u32 count = 0;
    if (mpDryTarget)
        targets[count++] = mpDryTarget;
    if (mpWetTarget)
        targets[count++] = mpWetTarget;
    submix->setOutputVoices(std::span<port::audio::Voice* const>(targets, count));
    if (mpSource) {
        port::audio::Voice* shifter[1] = {submix};
        mpSource->setOutputVoices(shifter);
    }
}

// Where a shifter is used, the levels belong on its submix, because the source voice no longer
// sends to the dry and wet targets directly.
void NativeStreamVoice::applyOutputMatrix() {
    port::audio::Voice* submix = pitchShifterSubmix();
    if (!submix) {
        Voice::applyOutputMatrix();
        return;
    }
    if (!mpSource || mChannels != 1)
        return; // only mono streams are shifted
    const f32 volume = mpOwner ? mpOwner->mEffectiveVolume : 1.0f;
    if (mpDryTarget) {
        f32 levels[6];
        for (u32 i = 0; i < 6; ++i)
            levels[i] = mMatrix[i] * volume;
        submix->setOutputMatrix(mpDryTarget, 1, 6, levels);
    }
    if (mpWetTarget) {
        const f32 level = mWetLevel[0] * volume;
        submix->setOutputMatrix(mpWetTarget, 1, 1, &level);
    }
}

void NativeStreamVoice::destroySourceVoices() {
    destroyAllSources();
}

// Opening twice is harmless: mSourceOpen remembers the first success, and a failed attempt can be
// repeated. The decoder state is created for the first Vorbis source and kept for later ones.
bool NativeStreamVoice::openSource() {
    if (!stream() || !mpSourceData)
        return false;
    if (mSourceOpen)
        return true;
    if (mpSourceData->isKindOf(&rSoundSourceOggVorbis::sDTI)) {
        if (!mpDecoder)
            mpDecoder = std::make_unique<OggDecoderState>();
        mSourceOpen = static_cast<rSoundSourceOggVorbis*>(mpSourceData)->openDecoder(*mpDecoder);
    } else {
        mSourceOpen = mpSourceData->beginRead();
    }
    return mSourceOpen;
}

// Must run while mpSourceData is still held, since it picks the way of closing by the source's
// type. False means nothing was open.
bool NativeStreamVoice::closeSource() {
    if (!mSourceOpen || !mpSourceData)
        return false;
    if (mpSourceData->isKindOf(&rSoundSourceOggVorbis::sDTI) && mpDecoder)
        static_cast<rSoundSourceOggVorbis*>(mpSourceData)->closeDecoder(*mpDecoder);
    else
        mpSourceData->endRead();
    mSourceOpen = false;
    return true;
}

// Picks the start frame, fills the first blocks and starts the shifter. The ready flag comes last,
// so update does not touch the submitted end of the ring while this method is still queueing
// blocks itself.
void NativeStreamVoice::prepare() {
    SoundStreamVoice* owner = stream();
    if (!owner || !mpSourceData || !mpBlockBuffer)
        return;
    rSoundSource& source = *mpSourceData;
    // A start past the end is replaced. With a loop from 1000 to 5000, 6000 becomes 1000; in an
    // unlooped source of 8000 samples, 9000 becomes 0.
    const u32 asked = owner->mNativeStart;
    u32 start;
    if (!source.hasLoop() || asked < static_cast<u32>(source.getLoopEnd()))
        start = asked < source.mSamples ? asked : 0;
    else
        start = static_cast<u32>(source.getLoopStart());
    mStartFrame = mPlayPosition = mReadPosition = start;
    owner->mStartPosition = start;
    // The Vorbis decoder has a position of its own and must be moved before the first decode.
    // mpDecoder may remain from an earlier stream, so the source's type is tested as well.
    if (mSourceOpen && mpDecoder && source.isKindOf(&rSoundSourceOggVorbis::sDTI)) {
        source.lock();
        static_cast<rSoundSourceOggVorbis&>(source).seekDecoder(*mpDecoder, start);
        source.unlock();
    }
    for (u32 i = 0; i < mPreDecodeCount; ++i) {
        decodeNextBlock();
        submitNextBlock();
    }
    if (mPitchShifter >= 0) {
        const u32 unit = static_cast<u32>(mPitchShifter);
        mNative.lockPitchShifter(unit);
        const bool started = mNative.startPitchShifter(unit, mpSourceData, start);
        mNative.unlockPitchShifter(unit);
        if (!started) {
            // Plays unshifted: the source sends to its own targets again.
            mPitchShifter = -1;
            routeStream();
            applyOutputMatrix();
        }
    }
    mPrepared.store(true, std::memory_order_release);
}

// Fills the block after the last decoded one and returns without doing anything when the ring is
// full or the data has ended. Only this side writes mLastDecoded, so its own read can be relaxed,
// while mPlaying comes from the updating side.
void NativeStreamVoice::decodeNextBlock() {
    SoundStreamVoice* owner = stream();
    if (!owner || !mpSourceData || !mpBlockBuffer || mEndOfData)
        return;
    const s32 last = mLastDecoded.load(std::memory_order_relaxed);
    const s32 playing = mPlaying.load(std::memory_order_acquire);
    if (last == static_cast<s32>(kBlocks) - 1 && playing == -1)
        return; // all four full before any plays
    const s32 next = (last + 1) % static_cast<s32>(kBlocks);
    // The block being played must not be overwritten: with block 1 decoded last and block 2
    // playing, decoding waits until playback moves on.
    if (next == playing)
        return;
    DecodeRequest request;
    request.mpBuffer = mpBlockBuffer + static_cast<size_t>(next) * kBlockBytes;
    request.mBufferBytes = kBlockBytes;
    request.mPosition = mReadPosition;
    request.mpDecoder = mpDecoder.get();
    mpSourceData->lock();
    const bool ok = mpSourceData->decodeBlock(&request);
    mpSourceData->unlock();
    // Neither the read position nor the ring index has moved, so a later call tries the same block
    // again.
    if (!ok) {
        owner->mStreamFlags |= SoundStreamVoice::kStreamFailed;
        return;
    }
    // The frame count, and the samples before it, must be in place before the release store of
    // mLastDecoded; submitNextBlock's acquire load of that index then sees both.
    mBlockFrames[next].store(request.mDecoded, std::memory_order_relaxed);
    mReadPosition = request.mPosition;
    if (mReadPosition >= mpSourceData->mSamples)
        mEndOfData.store(true, std::memory_order_release);
    mLastDecoded.store(next, std::memory_order_release);
}

void NativeStreamVoice::fillBlocks() {
    if (!isPrepared())
        return;
    // Passes beyond the free blocks cost little, as decodeNextBlock returns when the ring is full.
    for (u32 i = 0; i < kBlocks; ++i)
        decodeNextBlock();
}

// Queues at most one block, the one after the last submitted, and does nothing when the decoder is
// not ahead.
void NativeStreamVoice::submitNextBlock() {
    const s32 decoded = mLastDecoded.load(std::memory_order_acquire);
    const s32 submitted = mLastSubmitted.load(std::memory_order_relaxed);
    if (decoded == submitted || decoded == -1)
        return;
    const s32 block = (submitted + 1) % static_cast<s32>(kBlocks);
    const u32 frames = mBlockFrames[block].load(std::memory_order_relaxed);
    // An empty block is not queued but still counts as submitted below, so it cannot hold up the
    // ring.
    if (mpSource && frames != 0) {
        SourceBuffer buffer;
        buffer.data = mpBlockBuffer + static_cast<size_t>(block) * kBlockBytes;
        // Two bytes per sample: 32768 stereo frames fill a whole block of 131072 bytes.
        buffer.bytes = mChannels * frames * 2;
        buffer.flags = port::audio::kEndOfStream;
        mpSource->submitBuffer(buffer);
        if (mpSource->state().buffersQueued == 0)
            mpSource->start(); // starved: the queue ran dry before this block came
        // After a starved queue the new block is the one playing, or the ring would never empty.
        if (mQueued.fetch_add(1) == 0 && mPlaying.load() != -1)
            mPlaying.store(block, std::memory_order_release);
    }
    mLastSubmitted.store(block, std::memory_order_release);
}

void NativeStreamVoice::update() {
    SoundStreamVoice* owner = stream();
    if (!owner || !mpSource || !isPrepared())
        return;
    for (u32 i = 0; i < kBlocks; ++i)
        submitNextBlock();
    // Blocks are queued in any state, but the playing index moves only while the owner is playing.
    if (owner->mState != SoundVoice::kPlaying || mLastDecoded.load() == -1)
        return;
    // The first pass only marks block 0 as playing; retiring starts with a later update.
    if (mPlaying.load() == -1) {
        if (mLastSubmitted.load() != -1)
            mPlaying.store(0, std::memory_order_release);
        return;
    }
    // One block retires per update.
    const s32 reported = static_cast<s32>(mpSource->state().buffersQueued);
    // With 3 counted and 2 reported, the count drops to 2 and the playing index moves on, which
    // frees the old block for decoding. When the count reaches 0, the index stays on the last
    // block, so that isIdle can find it equal to the last submitted one.
    if (reported < mQueued.load()) {
        const s32 queued = --mQueued;
        if (queued > 0)
            mPlaying.store((mPlaying.load() + 1) % static_cast<s32>(kBlocks), std::memory_order_release);
    }
}

// Not a pure query: if the queue is empty but the data has not ended, it starts the source voice
// again and reports busy.
bool NativeStreamVoice::isIdle() {
    if (!stream() || !mpSource)
        return true;
    if (mPlaying.load() != mLastSubmitted.load() || mpSource->state().buffersQueued != 0)
        return false;
    if (mEndOfData.load(std::memory_order_acquire))
        return true;
    mpSource->start(); // starved before the end
    return false;
}

// Works out finished blocks by comparing the platform's queue with mQueued, so it has to see them
// before update retires them.
void NativeStreamVoice::updatePosition() {
    if (!stream() || !mpSource || !mpSourceData)
        return;
    // Every block ends a stream, so the platform's count restarts at each block.
    const port::audio::SourceState state = mpSource->state();
    const u32 now = static_cast<u32>(state.samplesPlayed);
    u32 last = mSamplesPlayed;
    if (now == last)
        return;
    u32 advance = 0;
    const s32 counted = mQueued.load();
    const s32 reported = static_cast<s32>(state.buffersQueued);
    // A block has ended since the last call, so the count began again. With 32768 frames in the
    // block, 30000 counted and 500 now, the advance is 2768 + 500 = 3268.
    if (reported < counted) {
        const s32 finished = counted - reported;
        if (finished < static_cast<s32>(kBlocks)) {
            const s32 playing = std::max(mPlaying.load(), 0);
            const u32 playingFrames = mBlockFrames[playing].load();
            // A count larger than the block still includes samples from before this stream. With a
            // baseline of 50000, 80000 becomes 30000.
            if (playingFrames < last)
                last -= mSamplesAtStart;
            // The minimum keeps the unsigned difference from wrapping.
            advance = playingFrames - std::min(playingFrames, last);
            // Blocks that both began and ended between two calls count in full.
            for (s32 k = 1; k < finished; ++k)
                advance += mBlockFrames[(playing + k) % static_cast<s32>(kBlocks)].load();
            advance += now;
        }
    } else if (now > last) {
        advance = now - last;
    }
    mPlayPosition += advance;
    mSamplesPlayed = now;
    const s32 loopEnd = mpSourceData->getLoopEnd();
    // With a loop from 1000 to 5000, position 5200 becomes 200 + 1000 = 1200. The test for a
    // positive end also rules out a modulo by zero.
    if (mpSourceData->hasLoop() && loopEnd > 0 && mPlayPosition > static_cast<u32>(loopEnd))
        mPlayPosition =
            mPlayPosition % static_cast<u32>(loopEnd) + static_cast<u32>(mpSourceData->getLoopStart());
}

// ---- the PCM stream ----

sSound::NativeSystemXAudio2::PcmVoice::PcmVoice(NativeSystemXAudio2& native, u32 number)
    : Voice(native, number) {
    mpRing = static_cast<u8*>(soundClassAllocator()->allocate(kRingBytes, 16));
    if (mpRing)
        std::memset(mpRing, 0, kRingBytes);
}

sSound::NativeSystemXAudio2::PcmVoice::~PcmVoice() {
    soundClassAllocator()->free(mpRing);
}

void sSound::NativeSystemXAudio2::PcmVoice::reset() {
    // Saved first because the base reset clears mpOwner. The cast is unchecked, so only a PCM
    // stream voice may be attached here.
    auto* owner = static_cast<SoundPcmStreamVoice*>(mpOwner);
    Voice::reset();
    if (owner)
        owner->clearPcm();
    if (mpRing)
        std::memset(mpRing, 0, kRingBytes);
    mWritePosition = 0;
    mWrapPosition = 0;
    mBitsPerSample = 16;
}

// Does not use the base attach: there is no source resource, category or reverb to take over, and
// startPcm sets the target itself.
void sSound::NativeSystemXAudio2::PcmVoice::attach(SoundVoice* voice) {
    reset();
    if (!voice)
        return;
    mChannels = voice->mChannels;
    mpOwner = voice;
}

// Sets no end-of-stream flag, unlike the blocks of a stream, because more samples are expected to
// follow.
void sSound::NativeSystemXAudio2::PcmVoice::queue(const u8* data, u32 bytes) {
    if (!mpSource || bytes == 0)
        return;
    SourceBuffer buffer;
    buffer.data = data;
    buffer.bytes = bytes;
    mpSource->submitBuffer(buffer);
    ++mBuffersSubmitted;
}

// Runs only from the idle state. Samples submitted before this call have merely gathered in the
// ring, and they are queued here as one buffer. The stereo slot holds the source voice whatever
// the channel count is.
void sSound::NativeSystemXAudio2::PcmVoice::startPcm() {
    port::audio::Engine* engine = mNative.getEngine();
    if (!engine || !mNative.isEngineReady() || !mpOwner || mpOwner->mState != SoundVoice::kIdle)
        return;
    destroyAllSources();
    mBuffersSubmitted = 0;
    mpSourceStereo = engine->createSourceVoice(port::audio::pcm16Format(static_cast<u16>(mChannels)),
                                               port::audio::kMaxFrequencyRatio);
    mpSource = mpSourceStereo;
    if (mpSource) {
        mpSource->stop();
        mpSource->flush();
        mpDryTarget = mNative.getPcmTarget();
        if (mpDryTarget) {
            port::audio::Voice* targets[1] = {mpDryTarget};
            mpSource->setOutputVoices(targets);
        }
        queue(mpRing, mWritePosition);
        mWrapPosition = mWritePosition;
        // Needs the target chosen above, as applyOutputMatrix returns without one.
        refreshPcmLevels();
        mpSource->start();
    }
    mpOwner->mState = SoundVoice::kPlaying;
}

// Copies the samples into the ring and, once the stream has left the idle state, queues them from
// there. A block that crosses the end of the ring is split into two buffers.
void sSound::NativeSystemXAudio2::PcmVoice::submit(const void* data, u32 bytes) {
    if (!mpOwner || !mpRing || !data || bytes == 0)
        return;
    if (bytes > kRingBytes) {
        // A block past the ring's size would overrun it on its second copy.
        PORT_LOG_WARNING("sound", "PCM block of %u bytes is larger than the %u-byte ring; dropped", bytes,
                         kRingBytes);
        return;
    }
    const u8* in = static_cast<const u8*>(data);
    const bool queued = mpOwner->mState != SoundVoice::kIdle;
    // An exact fit takes the path below, which gives a head of 0 and brings the write position
    // back to 0.
    if (mWritePosition + bytes < kRingBytes) {
        std::memcpy(mpRing + mWritePosition, in, bytes);
        if (queued)
            queue(mpRing + mWritePosition, bytes);
        mWritePosition += bytes;
        return;
    }
    // Writing 1000 bytes at 1048000 puts 576 at the end and 424 at the start; the next write then
    // begins at 424.
    const u32 tail = kRingBytes - mWritePosition;
    const u32 head = bytes - tail;
    std::memcpy(mpRing + mWritePosition, in, tail);
    std::memcpy(mpRing, in + tail, head);
    if (queued) {
        // The tail is queued before the head to keep the samples in order.
        queue(mpRing + mWritePosition, tail);
        if (head > 0) {
            queue(mpRing, head);
            mWrapPosition = head;
        }
    }
    mWritePosition = head;
}

bool sSound::NativeSystemXAudio2::PcmVoice::canQueue(u32 buffers) {
    if (!mNative.isEngineReady())
        return false;
    // Before the start there is no queue to fill, so samples may gather in the ring.
    if (!mpSource)
        return true;
    return mpSource->state().buffersQueued < buffers;
}

bool sSound::NativeSystemXAudio2::PcmVoice::isPlaying() {
    return mNative.isEngineReady() && mpSource && mpSource->state().buffersQueued > 0;
}

void sSound::NativeSystemXAudio2::PcmVoice::padSilence() {
    if (!mpRing)
        return;
    // Counts the bytes from the write position forward to the wrap position. At write 5000 and
    // wrap 2000 the unsigned difference wraps, and adding the ring size brings it to 1045576.
    // Equal positions count as a whole ring.
    const u32 room = mWritePosition < mWrapPosition ? mWrapPosition - mWritePosition
                                                    : mWrapPosition - mWritePosition + kRingBytes;
    if (room < kPadRoom)
        return;
    // The silence may cross the end as well: at 1047576, 1000 bytes go there and 1880 to the
    // start, where the next write continues.
    const u32 first = std::min(kPadBytes, kRingBytes - mWritePosition);
    std::memset(mpRing + mWritePosition, 0, first);
    std::memset(mpRing, 0, kPadBytes - first);
    mWritePosition = (mWritePosition + kPadBytes) % kRingBytes;
}

// The owner is set idle first, because reset detaches it; playing again needs a new attach. The
// source voices are destroyed before reset clears the ring they were fed from.
void sSound::NativeSystemXAudio2::PcmVoice::closePcm() {
    if (mpOwner)
        mpOwner->mState = SoundVoice::kIdle;
    if (mpSource) {
        mpSource->stop();
        mpSource->flush();
    }
    destroyAllSources();
    reset();
}

// Changes only the owner's state: the source voice keeps running, and submit goes on queueing
// because paused is not idle.
void sSound::NativeSystemXAudio2::PcmVoice::pausePcm() {
    if (mpOwner && mpOwner->mState == SoundVoice::kPlaying)
        mpOwner->mState = SoundVoice::kPaused;
}

void sSound::NativeSystemXAudio2::PcmVoice::resumePcm() {
    if (mpOwner && mpOwner->mState == SoundVoice::kPaused)
        mpOwner->mState = SoundVoice::kPlaying;
}

void sSound::NativeSystemXAudio2::PcmVoice::refreshPcmLevels() {
    if (!mpOwner)
        return;
    // The stream is music: its master gain is the total times the music volume.
    const f32 v = mpOwner->mVolume * mNative.getMasterVolume(mpOwner->mCategory);
    f32* out = mpOwner->mOutput;
    // Mono goes to speaker 2 alone, stereo to speakers 0 and 1, and six channels to one speaker
    // each.
    std::fill(out, out + 6, 0.0f);
    if (mChannels == 1)
        out[2] = v;
    else if (mChannels == 2)
        out[0] = out[1] = v;
    else if (mChannels == 6)
        std::fill(out, out + 6, v);
    applyOutputMatrix();
}

// Builds a matrix for six speakers first and folds it to two if the target is not six channels
// wide. The gains come from refreshPcmLevels with the volume already in them, so no further volume
// is applied.
void sSound::NativeSystemXAudio2::PcmVoice::applyOutputMatrix() {
    if (!mpSource || !mpDryTarget || !mpOwner || (mChannels != 1 && mChannels != 2 && mChannels != 6))
        return;
    const u32 n = mChannels;
    const f32* gain = mpOwner->mOutput;
    const sSound& sound = mNative.getOwner();
    f32 six[36] = {}; // six destination speakers, [speaker x n + channel]
    // Folds straight into the rows of speakers 0 and 1 and leaves the other four at zero, so the
    // stereo fold further down adds nothing a second time. Each side takes its front channel,
    // channels 2 and 3, and its own one of channels 4 and 5.
    if (n == 6 && mNative.getSpeakerMode() == kSpeakerModeStereo) {
        const f32 centre = kFoldCentre * sound.getDownMixGain(0), lfe = kFoldCentre * sound.getDownMixGain(1);
        for (u32 side = 0; side < 2; ++side) {
            f32* row = six + side * n;
            row[side] = kFoldFront * gain[side];
            row[2] = centre * gain[2];
            row[3] = lfe * gain[3];
            row[4 + side] = kFoldFront * sound.getDownMixGain(2 + side) * gain[4 + side];
        }
    } else if (n == 1) {
        for (u32 s = 0; s < 6; ++s)
            six[s] = gain[s];
    } else {
        for (u32 k = 0; k < n; ++k)
            six[k * (n + 1)] = gain[k];
    }
    const u32 targetChannels = mpDryTarget->channels();
    if (targetChannels == 6) {
        mpSource->setOutputMatrix(mpDryTarget, n, 6, six);
        return;
    }
    // A stereo target (the mastering voice) takes the six speakers folded as the final mix does.
    f32 two[12] = {};
    for (u32 c = 0; c < n; ++c) {
        // Speakers 2 and 3 go to both sides alike. A mono stream, which has only speaker 2, thus
        // comes out equally left and right, scaled by down-mix gain 0.
        const f32 common =
            six[2 * n + c] * sound.getDownMixGain(0) + six[3 * n + c] * sound.getDownMixGain(1);
        two[c] = six[c] + common + six[4 * n + c] * sound.getDownMixGain(2);
        two[n + c] = six[n + c] + common + six[5 * n + c] * sound.getDownMixGain(3);
    }
    mpSource->setOutputMatrix(mpDryTarget, n, 2, two);
}
