/*
 * Runs one switchable filter on a source voice, as an effect in that voice's chain. applyFilter()
 * gathers the wanted settings in mRequested and send() passes them as one block to
 * setParameters(); onParameters() turns a block into mApplied and mCoefficient, which process()
 * uses on the samples. attachFilter() must come first, as it resets both sides and sets the
 * channel count that process() checks. The on/off flag and the channel count reach process()
 * outside the block, through mRequestedEnable and mChannels.
 */
#include "engine/sound/effect/biquad_design.h"
#include "engine/sound/effect/filter_kernels.h"
#include "port/audio/audio_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nSoundEffects {

VoiceFilter::VoiceFilter() : Effect(kVoiceFilterClassId, sizeof(VoiceFilterParams)) {}

VoiceFilter::~VoiceFilter() = default;

void VoiceFilter::attachFilter(port::audio::SourceVoice* voice, u32 channels) {
    mpVoice = voice;
    // Stays set after the setParameters() below, so the first applyFilter() with a voice sends its
    // block even if nothing differs from the defaults.
    mDirty = true;
    mRequested = VoiceFilterParams{};
    mRequestedEnable.store(0);
    mChannels.store(channels);
    // Not on any running chain now, so the mixer's side may be cleared here; placing the chain
    // below goes through the engine's lock before the mixer sees the filter again.
    mApplied = VoiceFilterParams{};
    mCoefficient = Biquad{};
    std::memset(mHistory, 0, sizeof mHistory);
    setParameters(&mRequested, sizeof mRequested);
    if (voice) {
        port::audio::Effect* const chain[] = {this};
        voice->setEffectChain(chain);
    }
}

void VoiceFilter::detachFilter() {
    if (mpVoice)
        mpVoice->setEffectChain({});
    mpVoice = nullptr;
}

void VoiceFilter::applyFilter(const VoiceFilterRequest& request) {
    if (request.on) {
        if (mRequested.enable != 1u)
            mDirty = true;
        mRequested.enable = 1;
        // The request is truncated towards zero; a value no u32 holds becomes 0 (and NaN too).
        const f32 f = request.frequency;
        const u32 hz = f >= 0.0f && f < 4294967296.0f ? static_cast<u32>(f) : 0u;
        // Compares the truncated frequency, so 1000.2 Hz followed by 1000.9 Hz gives 1000 twice
        // and sends nothing.
        if (mRequested.type != request.type || mRequested.frequency != hz ||
            mRequested.gain != request.gain || mRequested.q != request.q)
            mDirty = true;
        mRequested.type = request.type;
        mRequested.frequency = hz;
        mRequested.gain = request.gain;
        mRequested.q = request.q;
    } else if ((mRequested.enable & 0xFFu) != 0) {
        mRequested.enable = 0;
        mDirty = true;
    }
    mRequestedEnable.store(mRequested.enable & 0xFFu);
    if (mpVoice && mDirty)
        send();
}

void VoiceFilter::send() {
    setParameters(&mRequested, sizeof mRequested);
    mDirty = false;
}

void VoiceFilter::onParameters(const void* block, u32 bytes) {
    if (bytes != sizeof(VoiceFilterParams))
        return;
    VoiceFilterParams p;
    std::memcpy(&p, block, sizeof p);
    const bool wasOn = (mApplied.enable & 0xFFu) != 0;
    const bool on = (p.enable & 0xFFu) != 0;
    // process() leaves the history alone while the filter is off, so it is stale when switched on
    // again, and another type cannot continue from it. A mere change of frequency, gain or q keeps
    // it, so the sound runs on unbroken.
    if ((!wasOn && on) || p.type != mApplied.type)
        std::memset(mHistory, 0, sizeof mHistory);
    mApplied = p;
    if (!on || p.type > VoiceFilterType::LowPass)
        return;
    const f32 rate = static_cast<f32>(format().sampleRate);
    if (rate <= 0.0f)
        return;
    // Stays 100 Hz below half the sample rate: at 48000 Hz a request for 30000 becomes 23900.
    const f32 hz = std::min(static_cast<f32>(p.frequency), rate * 0.5f - 100.0f);
    Biquad c;
    if (p.type == VoiceFilterType::OnePoleLowPass) {
        const f32 k = 2.0f - std::cos(hz * 6.2831855f / rate);
        // 12000 Hz at a rate of 48000 gives a cosine of 0, k = 2 and b0 = 2 - sqrt(3), about
        // 0.268; 0 Hz gives k = 1 and b0 = 1.
        c.mB0 = k - std::sqrt(k * k - 1.0f);
        if (!std::isfinite(c.mB0))
            return;
    } else {
        // Indexed by the filter type, so the order must follow VoiceFilterType.
        static constexpr BiquadShape kShape[] = {BiquadShape::Peaking,   BiquadShape::Peaking,
                                                 BiquadShape::LowShelf,  BiquadShape::HighPass,
                                                 BiquadShape::HighShelf, BiquadShape::LowPass};
        std::optional<Biquad> designed = designBiquad(kShape[p.type], hz, rate, p.gain, p.q);
        if (!designed)
            return;
        c = *designed;
    }
    mCoefficient = c;
}

void VoiceFilter::process(f32* samples, port::audio::BufferFlags input, u32 frames, u32 channels,
                          port::audio::BufferFlags&) {
    // Returning here leaves the samples as they came, so the voice plays on unfiltered.
    if (mRequestedEnable.load(std::memory_order_relaxed) == 0 || channels != mChannels.load() ||
        channels > kMaxChannels || input != port::audio::BufferFlags::Valid)
        return;
    if (mApplied.type == VoiceFilterType::OnePoleLowPass) {
        runOnePole(mCoefficient.mB0, samples, frames, channels, &mHistory[0][0]);
        return;
    }
    BiquadCascade filter;
    filter.stage[0] = mCoefficient;
    filter.stages = 1;
    runBiquadCascade(filter, samples, frames, channels, channels, &mHistory[0][0]);
}

} // namespace nSoundEffects
