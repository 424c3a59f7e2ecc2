#include "port/audio/mix_kernels.h"

#include <cstddef>

namespace port::audio {
namespace {

// Channel counts known at compile time let the compiler unroll and vectorise the sums.
template <u32 Sources, u32 Destinations>
void mixFixed(const f32* in, const f32* matrix, f32* out, u32 frames) {
    f32 m[Sources * Destinations];
    for (u32 i = 0; i < Sources * Destinations; ++i)
        m[i] = matrix[i];
    for (u32 f = 0; f < frames; ++f) {
        const f32* s = in + size_t{f} * Sources;
        f32* d = out + size_t{f} * Destinations;
        for (u32 j = 0; j < Destinations; ++j) {
            f32 sum = 0.0f;
            for (u32 k = 0; k < Sources; ++k)
                sum += m[j * Sources + k] * s[k];
            d[j] += sum;
        }
    }
}

} // namespace

void mixThroughMatrixPlain(const f32* in, u32 sourceChannels, const f32* matrix, f32* out,
                           u32 destinationChannels, u32 frames) {
    for (u32 f = 0; f < frames; ++f) {
        const f32* s = in + size_t{f} * sourceChannels;
        f32* d = out + size_t{f} * destinationChannels;
        for (u32 j = 0; j < destinationChannels; ++j) {
            f32 sum = 0.0f;
            for (u32 k = 0; k < sourceChannels; ++k)
                sum += matrix[j * sourceChannels + k] * s[k];
            d[j] += sum;
        }
    }
}

void mixThroughMatrix(const f32* in, u32 sourceChannels, const f32* matrix, f32* out, u32 destinationChannels,
                      u32 frames) {
    // The pairs the sound system's graph uses: mono, stereo and six-channel voices into six-channel
    // submixes and mono reverb feeds.
    switch (sourceChannels * 16 + destinationChannels) {
    case 1 * 16 + 1:
        return mixFixed<1, 1>(in, matrix, out, frames);
    case 1 * 16 + 2:
        return mixFixed<1, 2>(in, matrix, out, frames);
    case 1 * 16 + 6:
        return mixFixed<1, 6>(in, matrix, out, frames);
    case 2 * 16 + 1:
        return mixFixed<2, 1>(in, matrix, out, frames);
    case 2 * 16 + 2:
        return mixFixed<2, 2>(in, matrix, out, frames);
    case 2 * 16 + 6:
        return mixFixed<2, 6>(in, matrix, out, frames);
    case 6 * 16 + 1:
        return mixFixed<6, 1>(in, matrix, out, frames);
    case 6 * 16 + 2:
        return mixFixed<6, 2>(in, matrix, out, frames);
    case 6 * 16 + 6:
        return mixFixed<6, 6>(in, matrix, out, frames);
    default:
        return mixThroughMatrixPlain(in, sourceChannels, matrix, out, destinationChannels, frames);
    }
}

} // namespace port::audio
