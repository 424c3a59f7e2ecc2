/*
 * Adds 16-bit stream samples into two 32-bit rings, left and right, and once per frame moves the
 * oldest stretch, clamped, into a linear stereo buffer. A stream asks how many samples it owes and
 * mixes them at its channel's position past the shared frame start. Taking the frame out advances
 * that start and picks the next frame's length, so a frame's mixing has to be finished first. The
 * size of the last hand-over steers that length by one sample.
 */
#include "game/shell/sound_mixer.h"

#include "engine/core/system/fatal.h"
#include "game/shell/sound_board.h"
#include "port/sys/log.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace board {
namespace {

// 48000 / 59.94 in single precision, as the board's frame rate gives it.
constexpr f32 kSamplesPerFrame = 800.80084228515625f;
constexpr f32 kStartFraction = 0.80084228515625f;
constexpr s32 kStartFrameCount = 800;
// A hand-over outside this range nudges the next frame by one sample.
constexpr u32 kShortHandOverBytes = 2048;
constexpr u32 kLongHandOverBytes = 4096;

struct Mixer {
    MixerChannel channels[kMixerChannelCount];
    s32 channelCount;
    s32 left[kAccumulatorSize];
    s32 right[kAccumulatorSize];
    u32 startIndex; // where the current frame begins in both rings
    s16 mixBuffer[kAccumulatorSize * 2];
    s32 currentCount;
    s32 nextCount;
    f32 fraction;
    u16 lastHandedBytes;
    s32 stereo;
};
Mixer gMixer;

struct MixFrameBuffer {
    s16 samples[kFrameBufferBytes / 2];
    u32 position; // bytes
    bool overrunLogged;
};
MixFrameBuffer gFrame;

// Fixed-point factor with 256 as unity, undone by the >> 8 in addSpan. Level 100 at volume 100
// gives 100 * 100 * 256 / 10000 = 256, and a gainShift of 3 makes that 2048, eight times the
// amplitude.
u32 gain(const MixerChannel& channel, s32 volume) {
    return (static_cast<u32>(channel.level) * static_cast<u32>(volume) * 256u << channel.gainShift) / 10000u;
}

// Eight samples at a time (the compiler's vectors; plain code where the processor has none).
using Samples32 = s32 __attribute__((vector_size(32)));
using Samples16 = s16 __attribute__((vector_size(16)));

// The run of `count` ring cells from `first` on, as at most two runs that do not wrap.
template <typename Span> void forEachSpan(u32 first, u32 count, Span span) {
    // `first` must lie below kAccumulatorSize and `count` must not exceed it. From cell 8000, 800
    // samples split into 192 cells up to the ring's end and 608 from cell 0, with 192 passed on as
    // the offset into the linear side.
    const u32 before = std::min(count, kAccumulatorSize - first);
    span(first, 0u, before);
    if (count > before)
        span(0u, before, count - before);
}

void addSpan(s32* accumulator, const s16* samples, u32 count, s32 g) {
    u32 k = 0;
    for (; k + 8 <= count; k += 8) {
        Samples16 in;
        Samples32 sum;
        std::memcpy(&in, samples + k, sizeof in);
        std::memcpy(&sum, accumulator + k, sizeof sum);
        sum += (__builtin_convertvector(in, Samples32) * g) >> 8;
        std::memcpy(accumulator + k, &sum, sizeof sum);
    }
    for (; k < count; ++k)
        accumulator[k] += (samples[k] * g) >> 8;
}

void addInto(s32* accumulator, u32 index, const s16* samples, u32 count, u32 gainValue) {
    forEachSpan(index, count, [&](u32 at, u32 from, u32 n) {
        // The gain has to be signed here: an unsigned factor would turn negative samples into huge
        // positive products.
        addSpan(accumulator + at, samples + from, n, static_cast<s32>(gainValue));
    });
}

// Both rings' cells [0, count) clamped to 16 bits into `out` as left, right pairs, and cleared.
void outputSpan(s32* left, s32* right, u32 count, s16* out) {
    u32 k = 0;
#if defined(__SSE2__)
    // The saturating pack is the clamp.
    const auto load = [](const s32* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    for (; k + 8 <= count; k += 8) {
        const __m128i l = _mm_packs_epi32(load(left + k), load(left + k + 4));
        const __m128i r = _mm_packs_epi32(load(right + k), load(right + k + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), _mm_unpacklo_epi16(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k + 8), _mm_unpackhi_epi16(l, r));
    }
#endif
    for (; k < count; ++k) {
        out[2 * k] = static_cast<s16>(std::clamp(left[k], -32768, 32767));
        out[2 * k + 1] = static_cast<s16>(std::clamp(right[k], -32768, 32767));
    }
    // addSpan only adds, so these cells must be zero before the ring comes round to them again.
    // Cells past `count` may already hold samples of the next frame and are left alone.
    std::memset(left, 0, count * sizeof *left);
    std::memset(right, 0, count * sizeof *right);
}

// The next count always equals the frame's own: both are set together.
void appendFrameSamples(u32 samples) {
    const u32 bytes = samples * 4;
    if (bytes > kFrameBufferBytes - gFrame.position) {
        // Nobody took the earlier frames: drop this one rather than run past the buffer.
        if (!gFrame.overrunLogged)
            PORT_LOG_WARNING("sound", "frame buffer full (%u bytes); a sound frame is dropped",
                             gFrame.position);
        gFrame.overrunLogged = true;
        return;
    }
    std::memcpy(reinterpret_cast<u8*>(gFrame.samples) + gFrame.position, gMixer.mixBuffer, bytes);
    gFrame.position += bytes;
}

void advanceFrameTiming() {
    // Two singles add exactly in double, as the extended sum did.
    const f64 sum = static_cast<f64>(kSamplesPerFrame) + static_cast<f64>(gMixer.fraction);
    // The fraction is carried before the nudge, so a one-sample correction does not disturb the
    // long-run rate. The first call adds 800.80084 and 0.80084: 801 samples, 0.60168 carried, and
    // then 802 if no hand-over has been reported, since lastHandedBytes starts at 0.
    s32 next = static_cast<s32>(sum);
    gMixer.fraction = static_cast<f32>(sum - next);
    if (gMixer.lastHandedBytes < kShortHandOverBytes)
        ++next;
    else if (gMixer.lastHandedBytes > kLongHandOverBytes)
        --next;
    gMixer.currentCount = next;
    gMixer.nextCount = next;
}

} // namespace

void initMixer() {
    std::memset(&gMixer, 0, sizeof gMixer);
    gMixer.stereo = 1;
    gMixer.fraction = kStartFraction;
    gMixer.nextCount = kStartFrameCount;
    gMixer.currentCount = kStartFrameCount;
}

s32 allocateMixerChannels(s32 count, const u32* levels) {
    if (count < 0 || gMixer.channelCount + count > static_cast<s32>(kMixerChannelCount))
        fatalError("sound: %d mixer channels asked for, %d of 16 in use", count, gMixer.channelCount);
    const s32 first = gMixer.channelCount;
    for (s32 k = 0; k < count; ++k) {
        MixerChannel& channel = gMixer.channels[first + k];
        const u32 word = levels[k];
        channel.defaultLevel = static_cast<s32>(word & 0xFF);
        channel.pan = static_cast<s32>(word >> 8 & 3);
        channel.gainShift = static_cast<s32>(word >> 10 & 3);
        channel.leftVolume = 100;
        channel.rightVolume = 100;
        // Levels up to 100 stand as they are; a larger byte is scaled down, so 255 becomes 25 and
        // 200 becomes 19.
        if (channel.defaultLevel > 100)
            channel.defaultLevel = channel.defaultLevel * 25 / 255;
        channel.level = channel.defaultLevel;
    }
    gMixer.channelCount += count;
    return first;
}

// Zeroing the channels also drops their mixed counts, and the next allocation starts again at
// channel 0. Samples already in the rings stay and still come out.
void releaseMixerChannels() {
    std::memset(gMixer.channels, 0, sizeof gMixer.channels);
    gMixer.channelCount = 0;
}

s32 mixerChannelCount() {
    return gMixer.channelCount;
}

const MixerChannel& mixerChannel(s32 channel) {
    return gMixer.channels[static_cast<u32>(channel) % kMixerChannelCount];
}

s32 streamSamplesNeeded(s32 channel, u32 rate) {
    const u32 outputRate = soundOutputRate();
    if (outputRate == 0)
        return 0;
    // At equal rates, with an 801-sample frame and 1 already mixed, 800 are owed and 801 returned.
    // mixed then reaches 802, and mixerOutputFrame leaves 1 of it for the next frame.
    const u32 owed = static_cast<u32>(gMixer.currentCount - mixerChannel(channel).mixed);
    return static_cast<s32>(rate * owed / outputRate + 1);
}

void mixStreamChannel(s32 channel, const s16* samples, u32 byteLength, u32 rate) {
    if (soundOutputRate() == 0)
        return;
    MixerChannel& ch = gMixer.channels[static_cast<u32>(channel) % kMixerChannelCount];
    ch.streamFlag = 1;
    const u32 leftGain = gain(ch, ch.leftVolume);
    const u32 rightGain = gain(ch, ch.rightVolume);
    // Every stream runs at the output rate, so samples are added one to one.
    ch.sourceRate = rate;
    ch.outputRate = soundOutputRate();
    const u32 count = std::min(byteLength / 2, kAccumulatorSize - 1);
    const u32 index = (gMixer.startIndex + static_cast<u32>(ch.mixed)) % kAccumulatorSize;
    if (ch.pan == kMixLeftOnly || ch.pan == kMixBoth)
        addInto(gMixer.left, index, samples, count, leftGain);
    if (ch.pan == kMixRightOnly || ch.pan == kMixBoth)
        addInto(gMixer.right, index, samples, count, rightGain);
    // mixed moves on even for a pan of 3, which adds to neither ring, so the channel keeps its
    // place in time.
    ch.mixed += static_cast<s32>(count);
}

void mixerOutputFrame() {
    const u32 n = static_cast<u32>(std::clamp(gMixer.currentCount, 0, static_cast<s32>(kAccumulatorSize)));
    for (s32 c = 0; c < gMixer.channelCount; ++c) {
        MixerChannel& ch = gMixer.channels[c];
        // The surplus carries over, and because startIndex advances by the same n below, the
        // channel's write point stays on the same cell. A channel that fell short restarts at the
        // new frame's start.
        ch.mixed = ch.mixed >= static_cast<s32>(n) ? ch.mixed - static_cast<s32>(n) : 0;
    }
    forEachSpan(gMixer.startIndex, n, [](u32 at, u32 from, u32 count) {
        outputSpan(gMixer.left + at, gMixer.right + at, count, gMixer.mixBuffer + 2 * from);
    });
    gMixer.startIndex = (gMixer.startIndex + n) % kAccumulatorSize;
    appendFrameSamples(n);
    advanceFrameTiming();
}

s32 currentFrameSampleCount() {
    return gMixer.currentCount;
}

void setLastHandedFrameBytes(u32 bytes) {
    // Counts from 2048 to 4096 leave the next frame's length alone; 801 stereo samples are 3204
    // bytes. Only the low 16 bits are kept, so 65536 reads as 0.
    gMixer.lastHandedBytes = static_cast<u16>(bytes);
}

const s16* frameBufferSamples() {
    return gFrame.samples;
}

u32 frameBufferBytes() {
    return gFrame.position;
}

void clearFrameBuffer() {
    gFrame.position = 0;
    gFrame.overrunLogged = false;
}

} // namespace board
