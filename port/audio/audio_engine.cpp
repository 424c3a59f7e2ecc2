/*
 * Builds a graph of audio voices and renders it in blocks of kQuantumFrames frames, called quanta.
 * Data flows one way: queued buffers are resampled into a source voice's mix, run through its
 * effects, and spread by gain matrices into submixes and the mastering voice, whose mix becomes
 * 16-bit stereo for the output. The engine owns the voices, and they reach back to it for its one
 * mutex, which guards the graph. Quanta come from a mixer thread, or from renderQuanta when the
 * output is manual. Sends go strictly to higher stages, so one pass in stage order is enough.
 */
#include "port/audio/audio_engine.h"

#include "port/audio/mix_kernels.h"
#include "port/audio/ms_adpcm.h"
#include "port/sys/thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace port::audio {
namespace {

constexpr f32 kFoldGain = 0.7071f;
// Maps -32768 to exactly -1.0 and 32767 to just under 1.0; saturate undoes it with the same
// factor.
constexpr f32 kS16ToFloat = 1.0f / 32768.0f;
// These two bracket the submix stages, 0 to INT_MAX - 1. The plain stage comparison in
// setOutputVoices then also keeps sources from being fed by a submix and lets any submix feed the
// mastering voice.
constexpr s32 kSourceStage = -1;
constexpr s32 kMasteringStage = INT_MAX;
constexpr u32 kMaxSubmixChannels = 8;
constexpr u64 kFixedOne = u64{1} << 32; // positions are 32.32 fixed point in source frames
constexpr auto kQuantumTime = std::chrono::microseconds(1000000ull * kQuantumFrames / kSampleRate);
// A mixer that fell this far behind real time starts afresh instead of rushing to catch up.
constexpr auto kMaxLag = std::chrono::milliseconds(100);

enum class VoiceKind { Source, Submix, Mastering };

class VoiceImpl;
class EngineImpl;

// One edge of the graph. The target is not owned, so destroyVoice has to remove every send to a
// voice before freeing it.
struct Send {
    VoiceImpl* target;
    // Row by destination: in a send from 2 channels to 6, the gain from source channel 1 to
    // destination channel 4 is entry 4 x 2 + 1 = 9.
    std::vector<f32> matrix; // [destination x source channels + source]
};

struct QueuedBuffer {
    std::vector<s16> samples; // decoded, interleaved
    u32 frames;
    u32 loopBegin;
    // One past the last frame of the loop region.
    u32 loopEnd;
    u32 loopCount;
    // Counts wraps back to loopBegin, not passes: with loopCount 2 the region is heard three
    // times, then play runs on to the buffer's end.
    u32 loopsDone = 0;
    bool endOfStream;

    bool looping() const { return loopCount == kLoopInfinite || loopsDone < loopCount; }
};

// Mono is tested first, so 1 to 1 gives a plain gain of 1. From 2 channels to 6, entries 0 and 3
// are 1 and the other destinations stay silent; from 6 to 2, source channels 2 to 5 are not heard.
std::vector<f32> defaultMatrix(u32 sourceChannels, u32 destinationChannels) {
    std::vector<f32> m(size_t{sourceChannels} * destinationChannels, 0.0f);
    if (sourceChannels == 1) {
        std::fill(m.begin(), m.end(), 1.0f);
    } else if (destinationChannels == 1) {
        std::fill(m.begin(), m.end(), 1.0f / static_cast<f32>(sourceChannels));
    } else {
        for (u32 k = 0; k < std::min(sourceChannels, destinationChannels); ++k)
            m[size_t{k} * sourceChannels + k] = 1.0f;
    }
    return m;
}

// Full scale is not symmetric: -1.0 gives -32768, but 1.0 scales to 32768 and is clamped to 32767.
s16 saturate(f32 x) {
    f32 scaled = x * 32768.0f;
    // Only a NaN differs from itself. std::clamp would let it through, and converting it to an
    // integer is undefined.
    if (!(scaled == scaled))
        return 0;
    // To the nearest, ties to even, as lrintf gives (without its call for each sample): past
    // 1.5 x 2^23 a float keeps no fraction, and the clamped value is far inside that range.
    const f32 rounded = (std::clamp(scaled, -32768.0f, 32767.0f) + 12582912.0f) - 12582912.0f;
    // A scaled 2.5 becomes 2 and 3.5 becomes 4. The rounding needs the add and subtract done as
    // written: a build mode that lets the compiler rearrange float arithmetic could cancel them,
    // and could drop the NaN test too.
    return static_cast<s16>(rounded);
}

// Linear interpolation of `frames` frames of `channels` channels from 32.32 position `position` on
// in steps of `step`, every one with its next frame in `samples`. Channels 0: any count.
template <u32 Channels>
void interpolateRun(const s16* samples, u32 channels, u64 position, u64 step, u32 frames, f32* out) {
    // A count known at compile time gives the inner loop a fixed length for mono and stereo; the
    // other counts share the version that reads `channels`.
    const u32 ch = Channels ? Channels : channels;
    for (u32 f = 0; f < frames; ++f, position += step, out += ch) {
        // The high 32 bits are the frame index, the low 32 the way to the next frame. Position
        // 5.25 reads frames 5 and 6 with frac 0.25, so samples 100 and 200 give 125 before
        // scaling.
        const s16* cur = samples + size_t{static_cast<u32>(position >> 32)} * ch;
        const f32 frac = static_cast<f32>(position & (kFixedOne - 1)) * (1.0f / static_cast<f32>(kFixedOne));
        for (u32 c = 0; c < ch; ++c) {
            const f32 a = static_cast<f32>(cur[c]) * kS16ToFloat;
            const f32 z = static_cast<f32>(cur[ch + c]) * kS16ToFloat;
            out[c] = a + (z - a) * frac;
        }
    }
}

// One class serves all three kinds, so submixes and the mastering voice carry the source fields
// unused. Their callers get a plain Voice pointer, and submitBuffer and start check the kind as
// well.
class VoiceImpl final : public SourceVoice {
public:
    VoiceImpl(EngineImpl& engine, VoiceKind kind, u32 channels, s32 stage)
        : mEngine(engine), mKind(kind), mChannels(channels), mStage(stage),
          mMix(size_t{kQuantumFrames} * channels, 0.0f) {}

    u32 channels() const override { return mChannels; }
    s32 stage() const override { return mStage; }
    Status setOutputVoices(std::span<Voice* const> targets) override;
    Status setOutputMatrix(Voice* target, u32 sourceChannels, u32 destinationChannels,
                           const f32* levels) override;
    Status getOutputMatrix(Voice* target, u32 sourceChannels, u32 destinationChannels,
                           f32* levels) const override;
    void setEffectChain(std::span<Effect* const> effects) override;

    Status submitBuffer(const SourceBuffer& buffer) override;
    void start() override;
    void stop() override;
    void flush() override;
    Status setFrequencyRatio(f32 ratio) override;
    f32 frequencyRatio() const override;
    SourceState state() const override;

    // The rest runs with the engine's lock held.
    void clearMix() {
        // Needed for voices that take input, since their mix gathers from many senders. A source's
        // mix is not cleared here because renderSource writes every frame of it.
        std::fill(mMix.begin(), mMix.end(), 0.0f);
        mSounding = false;
    }
    // Fills mMix from the queue; true when at least one frame came from a buffer.
    bool renderSource();
    // Effects run even on silent input, so one that still has sound to give can report Valid.
    // Without effects the input flag comes back unchanged. The engine's mutex is held and is not
    // recursive, so an effect must not call a voice or engine method that locks it.
    BufferFlags runEffects(BufferFlags input) {
        BufferFlags flags = input;
        for (Effect* effect : mEffects) {
            // A copy, so that an effect's input flag stays put while it sets its output flag.
            BufferFlags in = flags;
            effect->beforeProcess();
            effect->process(mMix.data(), in, kQuantumFrames, mChannels, flags);
        }
        return flags;
    }
    void mixIntoSends() const;
    const Send* findSend(const Voice* target) const {
        for (const Send& send : mSends) {
            if (send.target == target)
                return &send;
        }
        return nullptr;
    }
    void dropSendsTo(const VoiceImpl* target) {
        std::erase_if(mSends, [&](const Send& s) { return s.target == target; });
    }

    // Stays valid because the engine owns this voice.
    EngineImpl& mEngine;
    const VoiceKind mKind;
    const u32 mChannels;
    const s32 mStage;
    std::vector<Send> mSends;
    // Used in every quantum the voice renders, so the caller keeps the effects alive until the
    // chain is replaced or the voice is destroyed.
    std::vector<Effect*> mEffects;
    std::vector<f32> mMix; // this quantum's input (submix, mastering) or output (source)
    bool mSounding = false;

    // Source voices only.
    SourceFormat mFormat;
    f32 mMaxRatio = kMaxFrequencyRatio;
    f32 mRatio = 1.0f;
    std::deque<QueuedBuffer> mQueue;
    bool mRunning = false;
    // May lie past the end of the buffer or loop between two quanta; the next render settles it
    // before reading.
    u64 mPosition = 0; // in the front buffer
    u64 mSamplesPlayed = 0;
};

class EngineImpl final : public Engine {
public:
    explicit EngineImpl(std::unique_ptr<AudioOutput> output) : mOutput(std::move(output)) {
        // Started in the constructor's body, once all members are initialised, because the mixer
        // uses them at once.
        if (!mOutput->manual())
            mThread = std::thread([this] { runMixer(); });
    }
    // Joins before the members go, as the mixer still uses the voices and the output. It can wait
    // for the quantum in hand, its write and its sleep.
    ~EngineImpl() override {
        mStop.store(true);
        if (mThread.joinable())
            mThread.join();
    }

    Voice* createMasteringVoice(u32 channels, Status* status) override {
        std::lock_guard<std::mutex> lock(mMutex);
        if (channels != 2 && channels != 6)
            return refuse(status, Status::BadFormat);
        if (mMastering)
            return refuse(status, Status::BadVoice);
        // add runs before the assignment, while mMastering is still null, so the mastering voice
        // gets no send to itself.
        mMastering = add(std::make_unique<VoiceImpl>(*this, VoiceKind::Mastering, channels, kMasteringStage));
        // Voices made before it had nowhere to send: they keep no sends.
        return done(status, mMastering);
    }
    Voice* createSubmixVoice(u32 channels, u32 stage, Status* status) override {
        std::lock_guard<std::mutex> lock(mMutex);
        if (channels == 0 || channels > kMaxSubmixChannels)
            return refuse(status, Status::BadFormat);
        // Keeps the stage within s32 and below the mastering voice's, which the send rule depends
        // on.
        if (stage > static_cast<u32>(kMasteringStage - 1))
            return refuse(status, Status::BadStage);
        VoiceImpl* voice =
            add(std::make_unique<VoiceImpl>(*this, VoiceKind::Submix, channels, static_cast<s32>(stage)));
        return done(status, voice);
    }
    SourceVoice* createSourceVoice(const SourceFormat& format, f32 maxFrequencyRatio,
                                   Status* status) override {
        if (!validSourceFormat(format))
            return refuse(status, Status::BadFormat);
        // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
        if (!(maxFrequencyRatio > 0.0f && maxFrequencyRatio <= kMaxFrequencyRatio))
            return refuse(status, Status::BadRatio);
        std::lock_guard<std::mutex> lock(mMutex);
        auto voice = std::make_unique<VoiceImpl>(*this, VoiceKind::Source, format.channels, kSourceStage);
        voice->mFormat = format;
        voice->mMaxRatio = maxFrequencyRatio;
        // Plays at natural speed unless the maximum is lower: a maximum of 0.5 starts the voice at
        // 0.5.
        voice->mRatio = std::min(1.0f, maxFrequencyRatio);
        return done(status, add(std::move(voice)));
    }
    void destroyVoice(Voice* voice) override {
        std::lock_guard<std::mutex> lock(mMutex);
        // find compares addresses and does not follow the pointer, so null or another engine's
        // voice is simply not found.
        VoiceImpl* impl = find(voice);
        if (!impl)
            return;
        // Must come before the voice is freed, or the next quantum would mix into released memory.
        for (auto& other : mVoices)
            other->dropSendsTo(impl);
        if (impl == mMastering)
            mMastering = nullptr;
        // The raw pointer goes before its owner in mVoices. A source is not in this list, so
        // nothing is erased for it.
        std::erase(mStageOrder, impl);
        std::erase_if(mVoices, [&](const auto& v) { return v.get() == impl; });
    }

    Status renderQuanta(u32 quanta) override {
        if (!mOutput->manual())
            return Status::NotManual;
        std::vector<s16> out(size_t{kQuantumFrames} * kOutputFormat.channels);
        for (u32 i = 0; i < quanta; ++i) {
            {
                // Taken anew for each quantum and released before the write, so other threads can
                // change the graph between quanta and do not wait on the output.
                std::lock_guard<std::mutex> lock(mMutex);
                renderLocked(out.data());
            }
            mOutput->write(out.data(), kQuantumFrames);
            mQuanta.fetch_add(1);
        }
        return Status::Ok;
    }
    u64 quantaRendered() const override { return mQuanta.load(); }
    const char* outputName() const override { return mOutput->name(); }

    // With mMutex held: the voice of this engine behind `voice`, or null.
    VoiceImpl* find(const Voice* voice) const {
        for (const auto& v : mVoices) {
            if (v.get() == voice)
                return v.get();
        }
        return nullptr;
    }

    // Guards the whole graph: every voice's fields, the voice lists and mMastering. The mixer holds
    // it while it renders a quantum (not while the output plays it).
    mutable std::mutex mMutex;

private:
    template <typename T> static T* done(Status* status, T* voice) {
        if (status)
            *status = Status::Ok;
        return voice;
    }
    // Returns nullptr_t because it converts to both Voice and SourceVoice pointers.
    static std::nullptr_t refuse(Status* status, Status why) {
        if (status)
            *status = why;
        return nullptr;
    }
    VoiceImpl* add(std::unique_ptr<VoiceImpl> voice) {
        VoiceImpl* raw = voice.get();
        // A new source or submix is heard without any setOutputVoices call, provided the mastering
        // voice already exists.
        if (mMastering && raw != mMastering)
            raw->mSends.push_back({mMastering, defaultMatrix(raw->mChannels, mMastering->mChannels)});
        if (raw->mKind != VoiceKind::Source) {
            // upper_bound places a voice after those of the same stage, so equal stages run in
            // creation order: a new stage 1 among 1, 3 goes in as 1, new 1, 3.
            auto at = std::upper_bound(
                mStageOrder.begin(), mStageOrder.end(), raw,
                [](const VoiceImpl* a, const VoiceImpl* b) { return a->mStage < b->mStage; });
            mStageOrder.insert(at, raw);
        }
        mVoices.push_back(std::move(voice));
        return raw;
    }

    void renderLocked(s16* out) {
        // All mixes are cleared before any source runs, since a source may send to any of them.
        for (VoiceImpl* v : mStageOrder)
            v->clearMix();
        for (auto& v : mVoices) {
            // A stopped source is skipped whole: its effects do not run either, so an effect's
            // tail pauses with it.
            if (v->mKind != VoiceKind::Source || !v->mRunning)
                continue;
            bool produced = v->renderSource();
            if (v->runEffects(produced ? BufferFlags::Valid : BufferFlags::Silent) == BufferFlags::Valid)
                v->mixIntoSends();
        }
        // Ascending stages: every input of a submix is complete before it runs.
        for (VoiceImpl* v : mStageOrder) {
            BufferFlags flags = v->runEffects(v->mSounding ? BufferFlags::Valid : BufferFlags::Silent);
            // Keeps the effects' verdict: a silent mix they brought to life is sent on, and one
            // they reported silent is not. writeMastering reads the same flag.
            v->mSounding = flags == BufferFlags::Valid;
            if (v->mSounding && v != mMastering)
                v->mixIntoSends();
        }
        writeMastering(out);
    }

    void writeMastering(s16* out) const {
        // The output gets a full quantum of zeros even with no mastering voice, so its timing does
        // not depend on the graph.
        if (!mMastering || !mMastering->mSounding) {
            std::fill(out, out + size_t{kQuantumFrames} * 2, s16{0});
            return;
        }
        const f32* in = mMastering->mMix.data();
        if (mMastering->mChannels == 6) {
            // Front left, front right, centre, LFE, rear left, rear right.
            for (u32 f = 0; f < kQuantumFrames; ++f, in += 6) {
                // With left 0.2, centre 0.5 and rear left 0.1, the left output is 0.2 + 0.354 +
                // 0.071, about 0.62. Loud channels can add up past 1.0, which saturate clips.
                // in[3], the LFE, is not read.
                f32 centre = kFoldGain * in[2];
                out[2 * f] = saturate(in[0] + centre + kFoldGain * in[4]);
                out[2 * f + 1] = saturate(in[1] + centre + kFoldGain * in[5]);
            }
        } else {
            for (u32 i = 0; i < 2 * kQuantumFrames; ++i)
                out[i] = saturate(in[i]);
        }
    }

    void runMixer() {
        port::setCurrentThreadName("audio mixer");
        std::vector<s16> out(size_t{kQuantumFrames} * kOutputFormat.channels);
        auto due = std::chrono::steady_clock::now();
        while (!mStop.load()) {
            {
                std::lock_guard<std::mutex> lock(mMutex);
                renderLocked(out.data());
            }
            mOutput->write(out.data(), kQuantumFrames);
            mQuanta.fetch_add(1);
            // No sleep for a paced output: the loop leaves the rate to write.
            if (mOutput->paced())
                continue;
            // Deadlines add up from the start time, not from each wake-up, so late wake-ups do not
            // build into drift.
            due += kQuantumTime;
            auto now = std::chrono::steady_clock::now();
            // At 40 ms late, sleep_until returns at once and quanta follow back to back until the
            // lag is gone. At 150 ms late the lost time is dropped.
            if (now - due > kMaxLag)
                due = now;
            else
                std::this_thread::sleep_until(due);
        }
    }

    std::unique_ptr<AudioOutput> mOutput;
    std::vector<std::unique_ptr<VoiceImpl>> mVoices; // in creation order
    std::vector<VoiceImpl*> mStageOrder;             // submixes and the mastering voice by stage
    VoiceImpl* mMastering = nullptr;
    std::atomic<u64> mQuanta{0};
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

Status VoiceImpl::setOutputVoices(std::span<Voice* const> targets) {
    std::lock_guard<std::mutex> lock(mEngine.mMutex);
    // Tested first so that this case reports BadSend; the stage check below would call it
    // BadStage. An empty list is accepted.
    if (mKind == VoiceKind::Mastering && !targets.empty())
        return Status::BadSend;
    // Gathered aside and moved in at the end, so a refusal halfway through leaves the old sends in
    // force.
    std::vector<Send> sends;
    for (Voice* target : targets) {
        VoiceImpl* impl = mEngine.find(target);
        if (!impl)
            return Status::BadVoice;
        if (impl->mKind == VoiceKind::Source)
            return Status::BadSend;
        // Strictly higher stages rule out cycles and mean a target has not yet run in this quantum
        // when its input arrives.
        if (impl->mStage <= mStage)
            return Status::BadStage;
        // A target may appear once, since the matrix calls find a send by its target alone.
        for (const Send& s : sends) {
            if (s.target == impl)
                return Status::BadVoice;
        }
        sends.push_back({impl, defaultMatrix(mChannels, impl->mChannels)});
    }
    mSends = std::move(sends);
    return Status::Ok;
}

Status VoiceImpl::setOutputMatrix(Voice* target, u32 sourceChannels, u32 destinationChannels,
                                  const f32* levels) {
    std::lock_guard<std::mutex> lock(mEngine.mMutex);
    // findSend is const so that getOutputMatrix can share it. The cast is sound because this voice
    // is not const here.
    auto* send = const_cast<Send*>(findSend(target));
    if (!send || !levels || sourceChannels != mChannels || destinationChannels != send->target->mChannels)
        return Status::BadMatrix;
    size_t n = size_t{sourceChannels} * destinationChannels;
    // A single NaN or infinity would spread through the target's mix to every voice after it.
    if (!std::all_of(levels, levels + n, [](f32 x) { return std::isfinite(x); }))
        return Status::BadMatrix;
    send->matrix.assign(levels, levels + n);
    return Status::Ok;
}

Status VoiceImpl::getOutputMatrix(Voice* target, u32 sourceChannels, u32 destinationChannels,
                                  f32* levels) const {
    std::lock_guard<std::mutex> lock(mEngine.mMutex);
    const Send* send = findSend(target);
    if (!send || !levels || sourceChannels != mChannels || destinationChannels != send->target->mChannels)
        return Status::BadMatrix;
    // The caller's array needs room for sourceChannels x destinationChannels values.
    std::copy(send->matrix.begin(), send->matrix.end(), levels);
    return Status::Ok;
}

void VoiceImpl::setEffectChain(std::span<Effect* const> effects) {
    std::lock_guard<std::mutex> lock(mEngine.mMutex);
    mEffects.clear();
    for (Effect* effect : effects) {
        if (!effect)
            continue;
        // Called under the lock, before the effect joins the chain, so the mixer cannot process
        // with it earlier.
        effect->lockForProcess(mChannels, kSampleRate);
        mEffects.push_back(effect);
    }
}

Status VoiceImpl::submitBuffer(const SourceBuffer& buffer) {
    if (mKind != VoiceKind::Source)
        return Status::BadVoice;
    // mFormat is fixed at creation: no lock needed to read it.
    if (!buffer.data || buffer.bytes == 0 || buffer.bytes % mFormat.blockAlign != 0)
        return Status::BadBuffer;
    // For PCM a block is one frame: 4096 bytes of 16-bit stereo, blockAlign 4, are 1024 frames.
    // For MS-ADPCM, 10 blocks of 128 samples are 1280 frames.
    u32 blocks = buffer.bytes / mFormat.blockAlign;
    u32 frames = mFormat.formatTag == kFormatMsAdpcm ? blocks * u32{mFormat.samplesPerBlock} : blocks;
    if (buffer.loopCount > kLoopInfinite)
        return Status::BadLoop;
    if (buffer.loopCount > 0 || buffer.loopBegin > 0 || buffer.loopLength > 0) {
        // The first test keeps the subtraction from wrapping below zero. With 1000 frames and
        // loopBegin 900, a length of 200 exceeds the 100 left and is refused. A loop accepted here
        // has at least one frame, so wrapping in renderSource makes progress.
        if (buffer.loopBegin >= frames || buffer.loopLength > frames - buffer.loopBegin)
            return Status::BadLoop;
    }
    QueuedBuffer queued;
    queued.samples.resize(size_t{frames} * mChannels);
    if (mFormat.formatTag == kFormatMsAdpcm) {
        if (!decodeMsAdpcm(mFormat, static_cast<const u8*>(buffer.data), buffer.bytes, queued.samples.data()))
            return Status::BadBuffer;
    } else {
        std::memcpy(queued.samples.data(), buffer.data, buffer.bytes);
    }
    queued.frames = frames;
    queued.loopCount = buffer.loopCount;
    queued.loopBegin = buffer.loopBegin;
    queued.loopEnd = buffer.loopLength ? buffer.loopBegin + buffer.loopLength : frames;
    queued.endOfStream = (buffer.flags & kEndOfStream) != 0;
    // Taken only now, so that copying and decoding a long buffer does not hold up the mixer.
    std::lock_guard<std::mutex> lock(mEngine.mMutex);
    mQueue.push_back(std::move(queued));
    return Status::Ok;
}

void VoiceImpl::start() {
    std::lock_guard<std::mutex> lock(mEngine.mMutex);
    mRunning = mKind == VoiceKind::Source;
}

void VoiceImpl::stop() {
    std::lock_guard<std::mutex> lock(mEngine.mMutex);
    mRunning = false;
}

// Leaves mRunning and mSamplesPlayed alone: a running voice plays the next buffer submitted, and
// its count goes on.
void VoiceImpl::flush() {
    std::lock_guard<std::mutex> lock(mEngine.mMutex);
    mQueue.clear();
    mPosition = 0;
}

Status VoiceImpl::setFrequencyRatio(f32 ratio) {
    // std::clamp would pass a NaN on into the step computation. Infinities are fine, as they clamp
    // to a limit.
    if (std::isnan(ratio))
        return Status::BadRatio;
    std::lock_guard<std::mutex> lock(mEngine.mMutex);
    mRatio = std::clamp(ratio, kMinFrequencyRatio, mMaxRatio);
    return Status::Ok;
}

f32 VoiceImpl::frequencyRatio() const {
    std::lock_guard<std::mutex> lock(mEngine.mMutex);
    return mRatio;
}

SourceState VoiceImpl::state() const {
    // One lock for both values, so the queue length and the count belong to the same moment.
    std::lock_guard<std::mutex> lock(mEngine.mMutex);
    return {static_cast<u32>(mQueue.size()), mSamplesPlayed};
}

// Walks the queue at the voice's rate, carrying the position across loops, buffers and quanta.
// Long stretches go through interpolateRun; a frame at the end of a buffer or loop is done singly,
// because its neighbour lies elsewhere.
bool VoiceImpl::renderSource() {
    const u32 ch = mChannels;
    // Source frames per output frame, in 32.32: a source at half of kSampleRate with ratio 1 steps
    // 2^31, half a frame. Computed once, so the ratio holds for the whole quantum.
    const u64 step = static_cast<u64>(std::llround(static_cast<f64>(mRatio) * mFormat.sampleRate /
                                                   kSampleRate * static_cast<f64>(kFixedOne)));
    f32* out = mMix.data();
    bool produced = false;
    for (u32 f = 0; f < kQuantumFrames; ++f) {
        // Bring the position inside the front buffer: wrap loops, retire finished buffers.
        while (!mQueue.empty()) {
            QueuedBuffer& b = mQueue.front();
            // Ends at loopEnd while repeats remain, then at the buffer's end, so the last pass
            // plays through whatever follows the loop.
            u32 end = b.looping() ? b.loopEnd : b.frames;
            if ((mPosition >> 32) < end)
                break;
            if (b.looping()) {
                // Subtracts the loop's length instead of jumping to loopBegin, which keeps the
                // overshoot: in a loop from 100 to 200, position 200.5 becomes 100.5. A fast step
                // over a short loop may wrap several times.
                mPosition -= u64{b.loopEnd - b.loopBegin} << 32;
                if (b.loopCount != kLoopInfinite)
                    ++b.loopsDone;
                continue;
            }
            // The overshoot carries into the next buffer so that a stream joins without a gap:
            // 1000.25 in a buffer of 1000 frames becomes 0.25.
            mPosition -= u64{b.frames} << 32;
            // Read before pop_front, which destroys the buffer `b` refers to.
            bool endOfStream = b.endOfStream;
            mQueue.pop_front();
            // Nothing follows, so a buffer submitted later starts at its first frame.
            if (mQueue.empty())
                mPosition = 0;
            // Restarts the count at the whole frames already stepped into the next buffer, usually
            // 0.
            if (endOfStream)
                mSamplesPlayed = mPosition >> 32;
        }
        // The queue ran dry: the rest of the quantum is silence, but `produced` stays true if
        // earlier frames came from a buffer.
        if (mQueue.empty()) {
            std::fill(out + size_t{f} * ch, out + size_t{kQuantumFrames} * ch, 0.0f);
            break;
        }
        const QueuedBuffer& b = mQueue.front();
        u32 i = static_cast<u32>(mPosition >> 32);
        u32 end = b.looping() ? b.loopEnd : b.frames;
        // A step of 0 must stay out of this branch, which divides by it.
        if (i + 1 < end && step > 0) {
            // Every frame before the last of the buffer or loop has its next frame right after it:
            // those go in one run, without the checks above for each.
            const u64 limit = u64{end - 1} << 32;
            // Rounds up, to count the outputs that lie before the last frame. With end 10,
            // position 7.5 and step 1, the limit is 9 and the run is 2: outputs at 7.5 and 8.5,
            // leaving 9.5 for the single-frame path. The run is at least 1, because the position
            // is below the limit here.
            const u32 run =
                static_cast<u32>(std::min<u64>((limit - mPosition + step - 1) / step, kQuantumFrames - f));
            f32* o = out + size_t{f} * ch;
            if (ch == 1)
                interpolateRun<1>(b.samples.data(), ch, mPosition, step, run, o);
            else if (ch == 2)
                interpolateRun<2>(b.samples.data(), ch, mPosition, step, run, o);
            else
                interpolateRun<0>(b.samples.data(), ch, mPosition, step, run, o);
            const u64 before = mPosition >> 32;
            mPosition += step * run;
            // Counts whole source frames crossed, not output frames: going from 7.5 to 9.5 adds 2.
            mSamplesPlayed += (mPosition >> 32) - before;
            produced = true;
            // The loop's own ++f accounts for the last frame of the run.
            f += run - 1;
            continue;
        }
        const s16* cur = &b.samples[size_t{i} * ch];
        // The fallback when nothing follows: the last frame is blended with itself and so held.
        // Otherwise its neighbour is the loop's first frame or the first frame of the next buffer,
        // which avoids a click at the seam.
        const s16* next = cur;
        if (i + 1 < end)
            next = cur + ch;
        else if (b.looping())
            next = &b.samples[size_t{b.loopBegin} * ch];
        else if (mQueue.size() > 1)
            next = mQueue[1].samples.data();
        f32 frac = static_cast<f32>(mPosition & (kFixedOne - 1)) * (1.0f / static_cast<f32>(kFixedOne));
        f32* o = out + size_t{f} * ch;
        for (u32 c = 0; c < ch; ++c) {
            f32 a = static_cast<f32>(cur[c]) * kS16ToFloat;
            f32 z = static_cast<f32>(next[c]) * kS16ToFloat;
            o[c] = a + (z - a) * frac;
        }
        produced = true;
        u64 before = mPosition >> 32;
        mPosition += step;
        mSamplesPlayed += (mPosition >> 32) - before;
    }
    return produced;
}

void VoiceImpl::mixIntoSends() const {
    for (const Send& send : mSends) {
        VoiceImpl& target = *send.target;
        mixThroughMatrix(mMix.data(), mChannels, send.matrix.data(), target.mMix.data(), target.mChannels,
                         kQuantumFrames);
        // Tells renderLocked that the target has input this quantum, so its effects get Valid.
        target.mSounding = true;
    }
}

} // namespace

std::unique_ptr<Engine> createEngine(std::unique_ptr<AudioOutput> output) {
    if (!output) {
        output = createNullAudioOutput();
        // Opened before the engine is made, since the constructor may start a mixer that writes at
        // once. An output passed in is used as it is.
        output->open(kOutputFormat);
    }
    return std::make_unique<EngineImpl>(std::move(output));
}

} // namespace port::audio
