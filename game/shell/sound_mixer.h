#pragma once

#include "port/sys/types.h"

// The mixer and the stream table of the board's sound hardware. Board-frame thread only.
namespace board {

inline constexpr u32 kMixerChannelCount = 16;
inline constexpr u32 kAccumulatorSize = 8192;      // samples in each accumulator ring
inline constexpr u32 kStreamBufferSamples = 16384; // per output (32 KB)
inline constexpr u32 kFrameBufferBytes = 0x1FFFC;

enum MixerPan : s32 { kMixBoth = 0, kMixLeftOnly = 1, kMixRightOnly = 2 };

struct MixerChannel {
    s32 mixed;                   // samples of the current frame already in the accumulators
    s32 pan;                     // MixerPan
    s32 gainShift;               // 0-3
    s32 leftVolume, rightVolume; // percent
    s32 level;                   // 0-100
    s32 defaultLevel;
    u32 sourceRate, outputRate;
    s32 streamFlag; // set once a stream has mixed through the channel
};

// A channel's level word: bits 0-7 level (above 100 rescaled by 25 / 255), 8-9 pan, 10-11 gain shift.
constexpr u32 mixerLevelWord(u32 level, MixerPan pan, u32 gainShift = 0) {
    return (level & 0xFF) | (static_cast<u32>(pan) & 3) << 8 | (gainShift & 3) << 10;
}

// Clears the channels, the accumulators and the frame timing (800 samples first).
void initMixer();
// Allocates `count` channels with the given level words; the index of the first. Asking for more
// than 16 channels in all is fatal (exit code 1).
s32 allocateMixerChannels(s32 count, const u32* levels);
void releaseMixerChannels();
s32 mixerChannelCount();
const MixerChannel& mixerChannel(s32 channel);

// rate * (current frame count - the channel's mixed) / output rate + 1: the samples the channel
// still takes this frame, plus the one it stays ahead by.
s32 streamSamplesNeeded(s32 channel, u32 rate);
// Adds byteLength / 2 samples (at most 8191) to the channel's accumulators from its mixed point.
void mixStreamChannel(s32 channel, const s16* samples, u32 byteLength, u32 rate);
// Takes the frame out of the accumulators (clamped to 16 bits), appends it to the frame buffer and
// works out the next frame's sample count.
void mixerOutputFrame();

// Samples in the frame the mixer takes next.
s32 currentFrameSampleCount();
// The 16-bit byte count of the last frame handed to the host (steers the next count by one).
void setLastHandedFrameBytes(u32 bytes);

// The frame buffer: interleaved left, right samples appended by mixerOutputFrame.
const s16* frameBufferSamples();
u32 frameBufferBytes();
void clearFrameBuffer();

// Streams: slots 0-15, one a mixer channel; a stream of n outputs owns n slots from its first.
using StreamCallback = void (*)(s32 parameter, s16* const* outputs, s32 samples);
void resetStreamTable();
// The index of the stream's first mixer channel. The names are not kept.
s32 createStream(s32 outputs, const char* const* names, const u32* levels, s32 rate, s32 parameter,
                 StreamCallback callback);
// Renders every stream's samples for this frame, then mixes each output into its channel.
void updateStreams();
// Frees every slot's buffer.
void clearStreamBuffers();

} // namespace board
