// The ambient shadow's routines: its projector's box drawn over the scene, each pixel darkening
// the ambient mask by how much of the shadow the surface behind it takes.
//
// The box's vertex takes a corner of the projector's clip box through the first four registers of
// "gAmbientShadow" (the projector's clip space to the screen) and hands the clip point on.
//
// The shadow's pixel finds the surface behind it in the scene's depth (sampler 0, read half a
// texel on as the light volumes read it, decoded as theirs), and takes its pixel position (the
// window coordinate over the viewport, 0-1, the depth, 1) through registers 4-7 into the
// projector's texture space: (s, t) across the box, z its depth, 0 at the projector's start and 1
// at its end. Inside the box the shadow is
//   shape x decay(z) x intensity (register 9 y), clamped to 0-1,
// where decay rises from 0 at the start over the start decay distance and falls back to 0 over the
// end decay distance before the end: saturate(z x f1) x saturate((1 - z) x f2), f1 and f2 register
// 8's z and w (the projector's depth over each decay distance); no start decay when f1 is 0. The
// shape is the program's shape word: 1 everywhere (hard), the spread's soft edge on each axis,
// saturate((1 - |2s - 1|) x k) x saturate((1 - |2t - 1|) x k) with k register 9 x (2 / the
// spread), or the shape map's red channel at (s, t) (sampler 1). Every channel gets the value; the
// output state's write mask keeps the group's channel and its blend combines it with what the
// mask holds. Outside the box, behind the projector, at the sky or without the depth: 0, which
// neither blend changes.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace port::gpu {
namespace {

using namespace shading;

constexpr u32 kAmbientShadowRoutineId = 0x555400B1;

// Registers of the box's block: the box to the screen, the pixel to the projector, the decay
// factors (0, f0, f1, f2), the spread factor and intensity.
constexpr u32 kBoxRows = 0, kPixelRows = 4, kDecayRegister = 8, kShapeRegister = 9, kBoxRegisters = 10;
constexpr u32 kDepthSampler = 0, kShapeSampler = 1;

// Values of the pixel: the pixel-to-projector rows, the decay and shape registers, the depth's texel
// size. Words after the colour words: whether the block is bound, the shape.
constexpr u32 kRowsValue = 0, kDecayValue = 4, kShapeValue = 5, kTexelValue = 6;
constexpr u32 kReadyWord = kDataOption, kShapeWord = kDataOption + 1;

u32 shapeOf(const ShaderBlobDesc& table) {
    const size_t first = size_t{colourOutputCount(table)} + samplerCount(table);
    for (size_t k = first; k < table.variantWords.size(); ++k) {
        const u32 word = table.variantWords[k];
        if ((word & 0xFFFF0000u) == kAmbientShadowShapeMark)
            return word & 0xFFu;
    }
    return kAmbientShadowShapeHard;
}

void prepareBox(const ShaderRoutineContext& c, RoutineDrawData& out) {
    std::memset(out.values, 0, sizeof out.values);
    out.words[kReadyWord] = floatConstant(c, "gAmbientShadow", out.values[0], 4) ? 1 : 0;
}

bool ambientShadowBox(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareBox);
    const f32* corner = c.inputs[0];
    const f32 v[4] = {corner[0], corner[1], corner[2], 1.0f};
    f32 clip[4] = {0, 0, 0, 1};
    if (d.words[kReadyWord] != 0)
        for (u32 k = 0; k < 4; ++k)
            clip[k] = v[0] * d.values[kBoxRows][k] + v[1] * d.values[kBoxRows + 1][k] +
                      v[2] * d.values[kBoxRows + 2][k] + v[3] * d.values[kBoxRows + 3][k];
    const f32 zero[4] = {0, 0, 0, 0};
    const f32* outputs[kScreenQuadOutputs] = {clip, clip, zero};
    for (u32 i = 0; i < c.outputCount && i < kScreenQuadOutputs; ++i)
        std::memcpy(c.outputs[i], outputs[i], sizeof clip);
    return true;
}

void prepareShadow(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    std::memset(out.values, 0, sizeof out.values);
    f32 block[kBoxRegisters][4];
    out.words[kReadyWord] = floatConstant(c, "gAmbientShadow", block[0], kBoxRegisters) ? 1 : 0;
    if (out.words[kReadyWord] != 0) {
        std::memcpy(out.values[kRowsValue], block[kPixelRows], sizeof(f32) * 16);
        std::memcpy(out.values[kDecayValue], block[kDecayRegister], sizeof block[0]);
        std::memcpy(out.values[kShapeValue], block[kShapeRegister], sizeof block[0]);
    }
    out.words[kShapeWord] = c.table != nullptr ? shapeOf(*c.table) : kAmbientShadowShapeHard;
    inverseTextureSize(c, out.values[kTexelValue], "FilterDepthTexture");
}

f32 edge(f32 across, f32 k) {
    return saturate((1.0f - std::fabs(2.0f * across - 1.0f)) * k);
}

// The shadow the surface behind the pixel takes, 0-1.
template <class C> f32 shadowAt(C& c, const RoutineDrawData& d) {
    if (d.words[kReadyWord] == 0 || c.inputCount == 0 || !samplerBound(c, kDepthSampler))
        return 0.0f;
    const f32* clip = c.inputs[0];
    f32 at[4] = {0, 0, 0, 0};
    if (!screenCoordinate(clip, d.values[kTexelValue], at))
        return 0.0f;
    f32 texel[4];
    sample(c, kDepthSampler, at, texel);
    const f32 depth = texelDepth(d.words[kDataDecode0 + kDepthSampler], texel);
    if (!(depth < 1.0f))
        return 0.0f;
    // The pixel's own centre over the viewport, as the block's rows take it.
    const f32 pixel[4] = {clip[0] / clip[3] * 0.5f + 0.5f, 0.5f - clip[1] / clip[3] * 0.5f, depth, 1.0f};
    const f32(*m)[4] = d.values + kRowsValue;
    f32 q[4];
    for (u32 k = 0; k < 4; ++k)
        q[k] = pixel[0] * m[0][k] + pixel[1] * m[1][k] + pixel[2] * m[2][k] + pixel[3] * m[3][k];
    if (!(q[3] > 0.0f))
        return 0.0f;
    const f32 s = q[0] / q[3], t = q[1] / q[3], z = q[2] / q[3];
    if (!(s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f && z >= 0.0f && z <= 1.0f))
        return 0.0f;
    const f32* decay = d.values[kDecayValue];
    const f32 rise = decay[2] > 0.0f ? saturate(z * decay[2]) : 1.0f;
    const f32 fall = saturate((1.0f - z) * decay[3]);
    const f32* shapeRegister = d.values[kShapeValue];
    f32 shape = 1.0f;
    switch (d.words[kShapeWord]) {
    case kAmbientShadowShapeSpread:
        shape = edge(s, shapeRegister[0]) * edge(t, shapeRegister[0]);
        break;
    case kAmbientShadowShapeTexture: {
        const f32 coord[4] = {s, t, 0.0f, 0.0f};
        f32 shaped[4] = {1, 1, 1, 1};
        if (samplerBound(c, kShapeSampler))
            sampleDecoded(c, kShapeSampler, coord, d.words[kDataDecode0 + kShapeSampler], shaped);
        shape = shaped[0];
        break;
    }
    default:
        break;
    }
    return saturate(shape * rise * fall * shapeRegister[1]);
}

template <class C> bool ambientShadow(C& c) {
    if (c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareShadow);
    const f32 v = shadowAt(c, d);
    const f32 colour[4] = {v, v, v, v};
    writeEncoded(c, d, colour);
    return true;
}

} // namespace

void addAmbientShadowRoutines(std::vector<UtilityRoutine>& out) {
    out.push_back({kAmbientShadowBoxRoutineId, "ambient shadow box", "ambientshadowbox", kVertexStage,
                   ambientShadowBox, prepareBox});
    out.push_back({kAmbientShadowRoutineId, "ambient shadow", "ambientshadow", kPixelStage,
                   ambientShadow<ShaderRoutineContext>, prepareShadow, runForm<ambientShadow<RowPixel>>});
}

} // namespace port::gpu
