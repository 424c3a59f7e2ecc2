/*
 * Computes a mono reverb from the first channel and writes the same result to every channel. A
 * room filter feeds a delay line; its taps give the early reflections and the feed of four
 * parallel comb loops, whose sum passes through two all-pass stages in series. lockForProcess
 * sizes the buffers, onParameters turns the parameter block into gains, poles and lengths that fit
 * them, and process runs the samples. State carries over between calls, so a tail sounds on after
 * the input falls silent.
 */
#include "port/audio/reverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace port::audio {

namespace {

constexpr f32 kSilentDb = -100.0f;
constexpr f32 kMaxDelaySeconds = 0.5f; // pre-delay (300 ms) and the late start (85 ms) with room
// Must stay above the longest entry of kCombMs (43.7 ms), as kMaxAllPassSeconds must for
// kAllPassMs, or the lengths would be cut to the buffer size.
constexpr f32 kMaxCombSeconds = 0.05f;
constexpr f32 kMaxAllPassSeconds = 0.006f;
// Tap times of the early reflections and the four combs at full room size, in ms. Mutually
// prime-ish lengths keep the tail from ringing at one pitch.
constexpr f32 kEarlyTapMs[6] = {0.0f, 4.3f, 9.7f, 14.9f, 21.1f, 29.3f};
constexpr f32 kCombMs[4] = {29.7f, 37.1f, 41.1f, 43.7f};
constexpr f32 kAllPassMs[2] = {5.0f, 1.7f};
// Below this the tail counts as ended.
constexpr f32 kTailFloor = 1e-7f;

// Amplitude gain: -20 dB gives 0.1, while -100 dB and below give exactly 0.
f32 reverbDbToGain(f32 dB) {
    return dB <= kSilentDb ? 0.0f : std::pow(10.0f, dB / 20.0f);
}

// Drops the fraction: a diffusion of 50 percent is 7.5 of 15 and becomes 7.
u8 reverbClampByte(f32 v, f32 high) {
    return static_cast<u8>(std::clamp(v, 0.0f, high));
}

} // namespace

ReverbParameters convertI3dl2(const ReverbI3dl2Parameters& in) {
    ReverbParameters out{};
    out.wetDryMix = in.wetDryMix;
    // Seconds become whole milliseconds, so 0.25 gives 250.
    out.reflectionsDelay = static_cast<u32>(std::clamp(in.reflectionsDelay * 1000.0f, 1.0f, 299.0f));
    out.reverbDelay = reverbClampByte(in.reverbDelay * 1000.0f, 84.0f);
    out.rearDelay = 5;
    out.positionLeft = out.positionRight = 6;
    out.positionMatrixLeft = out.positionMatrixRight = 27;
    out.roomSize = 100.0f;
    out.lowEqCutoff = 4;
    out.highEqCutoff = 6;
    out.roomFilterFreq = in.hfReference;
    // The I3DL2 levels are in hundredths of a dB: -1000 becomes -10 dB.
    out.roomFilterMain = static_cast<f32>(in.room) / 100.0f;
    out.roomFilterHF = static_cast<f32>(in.roomHF) / 100.0f;
    out.reflectionsGain = static_cast<f32>(in.reflections) / 100.0f;
    out.reverbGain = static_cast<f32>(in.reverb) / 100.0f;
    out.decayTime = in.decayTime;
    out.density = in.density;
    // The HF ratio in steps of a quarter decade: below 1 the highs fall faster, above 1 the lows.
    const f32 steps = in.decayHFRatio > 0.0f ? std::max(std::log10(in.decayHFRatio) * 4.0f, -8.0f) : -8.0f;
    // The cast truncates towards zero: a ratio of 0.5 is about -1.2 steps and gives 7. A ratio of
    // 10 is 4 steps and leaves this at 8 while lowEqGain drops to 4.
    out.highEqGain = static_cast<u8>(8 + static_cast<s32>(std::min(steps, 0.0f)));
    out.lowEqGain = static_cast<u8>(8 - static_cast<s32>(std::min(std::max(steps, 0.0f), 8.0f)));
    out.earlyDiffusion = out.lateDiffusion = reverbClampByte(in.diffusion * 15.0f / 100.0f, 15.0f);
    return out;
}

Reverb::Reverb() : ParameterEffect(sizeof(ReverbParameters), nullptr) {
    const ReverbParameters defaults = convertI3dl2(kI3dl2DefaultReverb);
    setReverbParameters(defaults);
    // Sizes the buffers so that the lengths are valid from the start. The defaults set above stay
    // pending until the first beforeProcess.
    lockForProcess(1, 48000);
}

// Returns the block last set, which may be newer than the one the mixer thread is using.
ReverbParameters Reverb::parameters() const {
    ReverbParameters p{};
    getParameters(&p, sizeof p);
    return p;
}

bool Reverb::setReverbParameters(const ReverbParameters& parameters) {
    return setParameters(&parameters, sizeof parameters);
}

void Reverb::lockForProcess(u32, u32 sampleRate) {
    mRate = sampleRate ? sampleRate : 48000;
    const f32 rate = static_cast<f32>(mRate);
    // One slot more than the longest delay, so the furthest tap does not wrap round onto the
    // sample just written. At 48000 Hz this is 24001 slots for delays up to 24000.
    mDelay.assign(static_cast<size_t>(kMaxDelaySeconds * rate) + 1, 0.0f);
    for (auto& comb : mComb)
        comb.assign(static_cast<size_t>(kMaxCombSeconds * rate) + 1, 0.0f);
    for (auto& allPass : mAllPass)
        allPass.assign(static_cast<size_t>(kMaxAllPassSeconds * rate) + 1, 0.0f);
    // Lengths, poles and feedback depend on the rate and on the buffer sizes, so they are derived
    // again once both are set.
    onParameters(&mParameters, sizeof mParameters);
    clearState();
}

void Reverb::clearState() {
    std::fill(mDelay.begin(), mDelay.end(), 0.0f);
    for (auto& comb : mComb)
        std::fill(comb.begin(), comb.end(), 0.0f);
    for (auto& allPass : mAllPass)
        std::fill(allPass.begin(), allPass.end(), 0.0f);
    std::fill(std::begin(mCombDamp), std::end(mCombDamp), 0.0f);
    mRoomState = 0.0f;
    mDelayWrite = 0;
    // Stands for no sound heard yet. process() holds this value instead of counting on, since
    // adding 1 would wrap to 0 and look like fresh input.
    mSinceInput = 0xFFFFFFFFu;
    mTail = false;
}

// Leaves the sound in the buffers alone, so a change of parameters does not cut a running tail.
void Reverb::onParameters(const void* block, u32 bytes) {
    if (bytes != sizeof mParameters)
        return;
    std::memcpy(&mParameters, block, sizeof mParameters);
    const ReverbParameters& p = mParameters;
    const f32 rate = static_cast<f32>(mRate);
    auto samples = [rate](f32 ms) { return static_cast<u32>(ms * 0.001f * rate); };
    mWet = std::clamp(p.wetDryMix, 0.0f, 100.0f) / 100.0f;
    mRoomGain = reverbDbToGain(p.roomFilterMain);
    // Capped at 0 dB: the room filter can cut the highs but not boost them.
    mRoomHFGain = reverbDbToGain(std::min(p.roomFilterHF, 0.0f));
    // One-pole low pass at the room filter's reference frequency; the highs above it get the HF gain.
    const f32 freq = std::clamp(p.roomFilterFreq, 20.0f, rate * 0.45f);
    mRoomPole = std::exp(-2.0f * std::numbers::pi_v<f32> * freq / rate);
    mEarlyGain = reverbDbToGain(p.reflectionsGain);
    mLateGain = reverbDbToGain(p.reverbGain);
    const f32 size = std::clamp(p.roomSize, 0.0f, 100.0f) / 100.0f;
    const u32 delayCapacity = static_cast<u32>(mDelay.size()) - 1;
    const u32 pre = std::min(samples(static_cast<f32>(p.reflectionsDelay)), delayCapacity);
    // Room size scales the spacing between half and full: the last tap lies 29.3 ms after the
    // pre-delay at 100 and 14.65 ms at 0.
    for (u32 i = 0; i < kEarlyTaps; ++i)
        mEarlyTap[i] = std::min(pre + samples(kEarlyTapMs[i] * (0.5f + 0.5f * size)), delayCapacity);
    mLateTap = std::min(pre + samples(static_cast<f32>(p.reverbDelay)), delayCapacity);
    // Each comb's feedback makes its loop fall 60 dB over the decay time.
    const f32 decay = std::max(p.decayTime, 0.01f);
    for (u32 c = 0; c < kCombs; ++c) {
        mCombLength[c] =
            std::clamp<u32>(samples(kCombMs[c] * (0.5f + 0.5f * size)), 1, static_cast<u32>(mComb[c].size()));
        // A shorter loop may leave the old position past its end.
        mCombPos[c] %= mCombLength[c];
        const f32 loopSeconds = static_cast<f32>(mCombLength[c]) / rate;
        // At 48000 Hz and full size the first comb has 1425 samples, about 29.7 ms; with a decay
        // of 1 s its feedback is about 0.81.
        mCombFeedback[c] = std::pow(10.0f, -3.0f * loopSeconds / decay);
    }
    // The HF damping inside the loops from the decay HF ratio (high EQ steps below 8).
    const f32 hfRatio = std::pow(10.0f, (static_cast<f32>(p.highEqGain) - 8.0f) / 4.0f);
    // A gain of 8 gives ratio 1 and no damping; 4 gives ratio 0.1 and a pole of 0.63. Values above
    // 8 clamp to no damping.
    mDampPole = std::clamp(1.0f - hfRatio, 0.0f, 0.9f) * 0.7f;
    for (u32 a = 0; a < kAllPasses; ++a) {
        mAllPassLength[a] = std::clamp<u32>(samples(kAllPassMs[a]), 1, static_cast<u32>(mAllPass[a].size()));
        mAllPassPos[a] %= mAllPassLength[a];
    }
    // Diffusion spreads the tail; density thins it out below 100.
    mAllPassGain = 0.7f * std::clamp(static_cast<f32>(p.lateDiffusion) / 15.0f, 0.0f, 1.0f) *
                   std::clamp(p.density / 100.0f, 0.0f, 1.0f);
}

void Reverb::process(f32* samples, BufferFlags input, u32 frames, u32 channels, BufferFlags& output) {
    if (channels == 0)
        return;
    const bool silentIn = input == BufferFlags::Silent;
    // With no tail left the loops need not run at all.
    if (silentIn && !mTail) {
        std::fill(samples, samples + size_t{frames} * channels, 0.0f);
        output = BufferFlags::Silent;
        return;
    }
    const u32 delaySize = static_cast<u32>(mDelay.size());
    f32 peak = 0.0f, loops = 0.0f;
    for (u32 i = 0; i < frames; ++i) {
        f32* frame = samples + size_t{i} * channels;
        const f32 dry = silentIn ? 0.0f : frame[0];
        mRoomState = (1.0f - mRoomPole) * dry + mRoomPole * mRoomState;
        // Splits the input at the low pass: the low part keeps its level, the remainder takes the
        // HF gain, and the room gain scales both.
        const f32 room = (mRoomState + mRoomHFGain * (dry - mRoomState)) * mRoomGain;
        mDelay[mDelayWrite] = room;
        mSinceInput =
            std::fabs(room) > kTailFloor ? 0 : (mSinceInput == 0xFFFFFFFFu ? mSinceInput : mSinceInput + 1);
        // Adding delaySize first keeps the unsigned subtraction from going below zero. A distance
        // of 0 reads the sample stored just above, so that write has to come first.
        auto tap = [&](u32 back) { return mDelay[(mDelayWrite + delaySize - back) % delaySize]; };
        f32 early = 0.0f;
        for (u32 t = 0; t < kEarlyTaps; ++t)
            early += tap(mEarlyTap[t]) / static_cast<f32>(t + 1);
        early *= mEarlyGain * 0.5f;
        const f32 lateIn = tap(mLateTap) * 0.25f;
        f32 late = 0.0f;
        for (u32 c = 0; c < kCombs; ++c) {
            f32& slot = mComb[c][mCombPos[c]];
            const f32 out = slot;
            // The damping acts only on what is fed back; the comb's output is the undamped sample,
            // so the highs fade a little more with each pass.
            mCombDamp[c] = (1.0f - mDampPole) * out + mDampPole * mCombDamp[c];
            slot = lateIn + mCombDamp[c] * mCombFeedback[c];
            mCombPos[c] = (mCombPos[c] + 1) % mCombLength[c];
            late += out;
            loops = std::max(loops, std::fabs(out));
        }
        for (u32 a = 0; a < kAllPasses; ++a) {
            f32& slot = mAllPass[a][mAllPassPos[a]];
            const f32 delayed = slot;
            // With a gain of 0 this stage is a plain delay.
            const f32 v = late + mAllPassGain * delayed;
            slot = v;
            late = delayed - mAllPassGain * v;
            mAllPassPos[a] = (mAllPassPos[a] + 1) % mAllPassLength[a];
        }
        late *= mLateGain;
        mDelayWrite = (mDelayWrite + 1) % delaySize;
        const f32 wet = early + late;
        const f32 out = wet * mWet + dry * (1.0f - mWet);
        peak = std::max(peak, std::fabs(out));
        for (u32 ch = 0; ch < channels; ++ch)
            frame[ch] = out;
    }
    // The tail runs on after the input falls silent: while sound is still in the delay line or
    // the loops have not died away.
    mTail = !silentIn || mSinceInput <= delaySize || loops > kTailFloor || peak > kTailFloor;
    // Wipes residue below the floor, so the next sound starts from zeros and further silent quanta
    // return early.
    if (!mTail && silentIn)
        clearState();
    // The last quantum of a tail may still hold faint samples, so it is marked silent only when
    // its peak is exactly 0.
    output = mTail || peak > 0.0f ? BufferFlags::Valid : BufferFlags::Silent;
}

} // namespace port::audio
