#include "port/audio/mix_kernels.h"

#include <cstddef>
#include <cstring>

namespace port::audio {
namespace {

using MixLanes = f32 __attribute__((vector_size(16)));

MixLanes loadMixLanes(const f32* p) {
    MixLanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void storeMixLanes(f32* p, MixLanes v) {
    std::memcpy(p, &v, sizeof v);
}

MixLanes splatMix(f32 v) {
    return MixLanes{v, v, v, v};
}

// The plain sums over frames [from, to) for channel counts known at compile time: the frames the
// vector forms leave, and the pairs they do not cover.
template <u32 Sources, u32 Destinations>
void mixFramesFixed(const f32* in, const f32* m, f32* out, u32 from, u32 to) {
    for (u32 f = from; f < to; ++f) {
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

// The vector forms keep each output's order of sums (from 0, source by source, then onto the
// output), so they give the plain results.
template <u32 Sources, u32 Destinations>
void mixFixed(const f32* in, const f32* matrix, f32* out, u32 frames) {
    f32 m[Sources * Destinations];
    for (u32 i = 0; i < Sources * Destinations; ++i)
        m[i] = matrix[i];
    u32 done = 0;
    if constexpr (Destinations == 6) {
        // Two frames are twelve outputs, three whole vectors: rows 0-3, rows 4, 5, 0, 1 and rows 2-5.
        MixLanes c0[Sources], c1[Sources], c2[Sources];
        for (u32 k = 0; k < Sources; ++k) {
            const auto row = [&](u32 j) { return m[j * Sources + k]; };
            c0[k] = MixLanes{row(0), row(1), row(2), row(3)};
            c1[k] = MixLanes{row(4), row(5), row(0), row(1)};
            c2[k] = MixLanes{row(2), row(3), row(4), row(5)};
        }
        for (; done + 2 <= frames; done += 2) {
            const f32* s = in + size_t{done} * Sources;
            f32* d = out + size_t{done} * 6;
            MixLanes v0 = {}, v1 = {}, v2 = {};
            for (u32 k = 0; k < Sources; ++k) {
                const f32 a = s[k], b = s[Sources + k];
                v0 = v0 + c0[k] * splatMix(a);
                v1 = v1 + c1[k] * MixLanes{a, a, b, b};
                v2 = v2 + c2[k] * splatMix(b);
            }
            storeMixLanes(d, loadMixLanes(d) + v0);
            storeMixLanes(d + 4, loadMixLanes(d + 4) + v1);
            storeMixLanes(d + 8, loadMixLanes(d + 8) + v2);
        }
    } else if constexpr (Destinations == 1 && Sources <= 2) {
        // Four frames to a vector; a stereo source is split into its channels first.
        for (; done + 4 <= frames; done += 4) {
            const f32* s = in + size_t{done} * Sources;
            MixLanes v = {};
            if constexpr (Sources == 1) {
                v = v + splatMix(m[0]) * loadMixLanes(s);
            } else {
                const MixLanes a = loadMixLanes(s), b = loadMixLanes(s + 4);
                v = v + splatMix(m[0]) * __builtin_shufflevector(a, b, 0, 2, 4, 6);
                v = v + splatMix(m[1]) * __builtin_shufflevector(a, b, 1, 3, 5, 7);
            }
            storeMixLanes(out + done, loadMixLanes(out + done) + v);
        }
    }
    mixFramesFixed<Sources, Destinations>(in, m, out, done, frames);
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
