#pragma once

// The mixer's inner step, local to the audio port: adds `frames` frames of a voice's output through
// a send matrix into the target's input.

#include "port/sys/types.h"

namespace port::audio {

// `matrix` holds destinationChannels x sourceChannels gains, entry [d x sourceChannels + s]; `in`
// and `out` are interleaved.
void mixThroughMatrix(const f32* in, u32 sourceChannels, const f32* matrix, f32* out, u32 destinationChannels,
                      u32 frames);
// The plain form of the same sums, for any channel counts: the reference the fast forms match.
void mixThroughMatrixPlain(const f32* in, u32 sourceChannels, const f32* matrix, f32* out,
                           u32 destinationChannels, u32 frames);

} // namespace port::audio
