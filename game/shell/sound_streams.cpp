/*
 * Keeps a table of sound streams, each a run of neighbouring mixer channels with one callback that
 * renders all its outputs. createStream claims the channels and ties each to its own fixed block
 * of samples. Once a frame, updateStreams has the callbacks fill those blocks and then hands them
 * to the mixer. The walk over the table relies on the first slot of a stream holding its output
 * count.
 */
#include "game/shell/sound_mixer.h"

#include <algorithm>

namespace board {
namespace {

struct StreamSlot {
    s32 outputCount; // outputs of the stream whose first output is this slot; 1 when free
    s16* buffer;     // null when the slot belongs to no stream
    s32 rate;
    StreamCallback callback; // first slot of a stream only
    s32 parameter;
};

StreamSlot gSlots[kMixerChannelCount];
s16 gStreamBlock[kMixerChannelCount][kStreamBufferSamples];

s32 clampedSamples(s32 count) {
    return std::clamp(count, 0, static_cast<s32>(kStreamBufferSamples));
}

} // namespace

// A count of 1 makes the walk in updateStreams step over free slots one at a time.
void resetStreamTable() {
    for (StreamSlot& slot : gSlots)
        slot = {1, nullptr, 0, nullptr, 0};
}

s32 createStream(s32 outputs, const char* const* /*names*/, const u32* levels, s32 rate, s32 parameter,
                 StreamCallback callback) {
    const s32 first = allocateMixerChannels(outputs, levels);
    if (outputs <= 0)
        return first;
    for (s32 k = 0; k < outputs; ++k) {
        StreamSlot& slot = gSlots[first + k];
        slot.buffer = gStreamBlock[first + k];
        slot.rate = rate;
    }
    gSlots[first].outputCount = outputs;
    gSlots[first].parameter = parameter;
    gSlots[first].callback = callback;
    return first;
}

void updateStreams() {
    s16* outputs[kMixerChannelCount];
    for (u32 i = 0; i < kMixerChannelCount; i += static_cast<u32>(std::max(gSlots[i].outputCount, 1))) {
        const StreamSlot& stream = gSlots[i];
        if (!stream.buffer || !stream.callback)
            continue;
        // The clamp keeps a callback from writing past its block; a negative count becomes 0 and
        // the stream is skipped.
        const s32 n = clampedSamples(streamSamplesNeeded(static_cast<s32>(i), static_cast<u32>(stream.rate)));
        if (n <= 0)
            continue;
        for (s32 k = 0; k < stream.outputCount; ++k)
            outputs[k] = gSlots[i + k].buffer;
        // Each frame renders from the start of the buffers again.
        stream.callback(stream.parameter, outputs, n);
    }
    // Mixing starts after the last callback has run.
    for (u32 i = 0; i < kMixerChannelCount; i += static_cast<u32>(std::max(gSlots[i].outputCount, 1))) {
        const StreamSlot& stream = gSlots[i];
        if (!stream.buffer)
            continue;
        for (s32 k = 0; k < stream.outputCount; ++k) {
            const StreamSlot& output = gSlots[i + k];
            const s32 channel = static_cast<s32>(i) + k;
            const s32 len = clampedSamples(streamSamplesNeeded(channel, static_cast<u32>(output.rate)));
            // The length is in bytes: 200 samples of 16 bits make 400.
            mixStreamChannel(channel, output.buffer, 2 * static_cast<u32>(len),
                             static_cast<u32>(stream.rate));
        }
    }
}

// Without a buffer a slot is neither rendered nor mixed, though its callback and count stay.
void clearStreamBuffers() {
    for (StreamSlot& slot : gSlots)
        slot.buffer = nullptr;
}

} // namespace board
