// The movie unit's picture: a clip frame kept as three one-byte planes (Y at the picture's size, U
// and V at half its width and height; each texel's code in the alpha channel of its sampler,
// samplers 0, 1 and 2) turned to colour by the studio-swing rule clips are encoded with:
//     y = (Y - 16) / 219, u = (U - 128) / 224, v = (V - 128) / 224 (codes 0-255)
//     red = y + 1.402 v, green = y - 0.344136 u - 0.714136 v, blue = y + 1.772 u
// each clamped to 0-1, alpha 1: the codes a plain target keeps, and an sRGB target too (its encode
// undoes the decode the routine applies first). The chroma planes are read through their sampler at the
// pixel's place, so its filter spreads them over the full-size picture. An unbound plane reads as its neutral
// code (16 for Y, 128 for U and V): black.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"

#include <algorithm>
#include <optional>

namespace port::gpu {
namespace {

using namespace shading;

constexpr u32 kMovieRoutineId = 0x55540300;

template <class C> f32 planeCode(C& c, u32 sampler, const f32 at[4], f32 neutral) {
    if (!samplerBound(c, sampler))
        return neutral;
    f32 texel[4];
    sample(c, sampler, at, texel);
    return texel[3] * 255.0f;
}

template <class C> bool movieColour(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareColourWords);
    const f32 at[4] = {c.inputs[0][0], c.inputs[0][1], 0.0f, 0.0f};
    const f32 y = (planeCode(c, 0, at, 16.0f) - 16.0f) / 219.0f;
    const f32 u = (planeCode(c, 1, at, 128.0f) - 128.0f) / 224.0f;
    const f32 v = (planeCode(c, 2, at, 128.0f) - 128.0f) / 224.0f;
    f32 colour[4] = {std::clamp(y + 1.402f * v, 0.0f, 1.0f),
                     std::clamp(y - 0.344136f * u - 0.714136f * v, 0.0f, 1.0f),
                     std::clamp(y + 1.772f * u, 0.0f, 1.0f), 1.0f};
    // The clip's colours are display codes: an sRGB target gets them back as they are.
    if (srgbEncodes(d.words[kDataEncode0]))
        decodeColour(kDecodeSrgbRead, colour);
    writeEncoded(c, d, colour);
    return true;
}

} // namespace

void addMovieRoutines(std::vector<UtilityRoutine>& out) {
    out.push_back({kMovieRoutineId, "movie colour", "moviecolour", kPixelStage,
                   movieColour<ShaderRoutineContext>, prepareColourWords, runForm<movieColour<RowPixel>>});
}

} // namespace port::gpu
