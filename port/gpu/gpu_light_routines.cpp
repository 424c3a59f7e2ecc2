// The light volumes' routines: what each light adds to the light-accumulation targets where its
// volume covers a surface, in the light terms of gpu_shading.h.
//
// The volume's mesh goes through the models' vertex routine (its world rows "gWorldRows", then
// "gViewProjection"); the full-screen quad's corners are clip points as they stand. Either way the
// pixel gets its clip point as input 1.
//
// The accumulation routine finds the surface behind its pixel: the depth texture at sampler 0 gives
// the depth (read half a texel on, by the depth texture's "__<name>__invsize"), and the inverse of
// "gViewProjection" (inverted once a draw) the world point; the
// surface's normal is the normal target at sampler 1, each channel n * 0.5 + 0.5 (without that
// target the surface is taken as facing the light). Its colour is the light's (slot 0, "gLight0",
// as the forward lights pack it) colour x attenuation x max(0, N . L) x the volume's fade
// ("gLightVolumeFade" x; 1 without it); alpha 0. The additive blend sums the lights. A pixel with
// nothing behind it (depth 1, or no depth texture) or no light bound adds black.
//
// The stencil-marking passes add black as well: the device's stencil state marks the volume, and
// the colour the pass hands the additive blend must change nothing.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"

#include <cstring>
#include <optional>

namespace port::gpu {
namespace {

using namespace shading;

constexpr u32 kLightAccumulationRoutineId = 0x55540041;
constexpr u32 kLightStencilRoutineId = 0x55540042;

// The pixel's inputs from the models' vertex and the full-screen one: world, clip, mark.
constexpr u32 kClipInput = 1;
constexpr u32 kDepthSampler = 0, kNormalSampler = 1;

// Values of the accumulation routine: the inverse view-projection (rows, row-vector form), the
// light's block, the fade.
constexpr u32 kInverseRows = 0, kLightBlock = 4, kFade = kLightBlock + kLightBlockRegisters,
              kTexelSize = kFade + 1;
static_assert(kTexelSize < RoutineDrawData::kValues);
// Words after the colour words: whether the inverse exists, whether a light of colour is bound and
// its kind.
constexpr u32 kInverseSet = kDataOption, kLightSet = kDataOption + 1, kLightKindWord = kDataOption + 2;
static_assert(kLightKindWord < RoutineDrawData::kWords);

// The inverse of the 4x4 matrix `m` (rows) into `out`, in double precision; false when it has
// none.
bool invert4(const f32 (*m)[4], f32 (*out)[4]) {
    double a[4][8];
    for (u32 r = 0; r < 4; ++r)
        for (u32 k = 0; k < 8; ++k)
            a[r][k] = k < 4 ? m[r][k] : (k - 4 == r ? 1.0 : 0.0);
    for (u32 col = 0; col < 4; ++col) {
        u32 pivot = col;
        for (u32 r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        if (!(std::fabs(a[pivot][col]) > 1e-30))
            return false;
        if (pivot != col)
            for (u32 k = 0; k < 8; ++k)
                std::swap(a[pivot][k], a[col][k]);
        const double inverse = 1.0 / a[col][col];
        for (u32 k = 0; k < 8; ++k)
            a[col][k] *= inverse;
        for (u32 r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0)
                continue;
            const double f = a[r][col];
            for (u32 k = 0; k < 8; ++k)
                a[r][k] -= f * a[col][k];
        }
    }
    for (u32 r = 0; r < 4; ++r)
        for (u32 k = 0; k < 4; ++k)
            out[r][k] = static_cast<f32>(a[r][4 + k]);
    return true;
}

void prepareLightVolume(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    std::memset(out.values, 0, sizeof out.values);
    out.words[kInverseSet] = out.words[kLightSet] = out.words[kLightKindWord] = 0;
    f32 viewProjection[4][4];
    if (floatConstant(c, "gViewProjection", viewProjection[0], 4) &&
        invert4(viewProjection, out.values + kInverseRows))
        out.words[kInverseSet] = 1;
    f32* block = out.values[kLightBlock];
    if (floatConstant(c, "gLight0", block, kLightBlockRegisters) &&
        (block[8] != 0.0f || block[9] != 0.0f || block[10] != 0.0f)) {
        out.words[kLightSet] = 1;
        out.words[kLightKindWord] = static_cast<u32>(lightKindOf(block));
    }
    if (!floatConstant(c, "gLightVolumeFade", out.values[kFade]))
        out.values[kFade][0] = 1.0f;
    inverseTextureSize(c, out.values[kTexelSize]);
}

// What the light adds at the surface behind the pixel, into `colour` (black for nothing).
void accumulate(ShaderRoutineContext& c, const RoutineDrawData& d, f32 colour[4]) {
    colour[0] = colour[1] = colour[2] = colour[3] = 0.0f;
    if (d.words[kLightSet] == 0 || d.words[kInverseSet] == 0 || c.inputCount <= kClipInput ||
        !samplerBound(c, kDepthSampler))
        return;
    const f32* clip = c.inputs[kClipInput];
    if (!(clip[3] != 0.0f))
        return;
    const f32 x = clip[0] / clip[3], y = clip[1] / clip[3];
    // A pixel's centre is at a whole window coordinate, its texel's half a texel on.
    const f32* texel = d.values[kTexelSize];
    const f32 at[4] = {x * 0.5f + 0.5f + texel[0] * 0.5f, 0.5f - y * 0.5f + texel[1] * 0.5f, 0.0f, 0.0f};
    f32 depth[4];
    sample(c, kDepthSampler, at, depth);
    // The far plane: the background, which no light reaches.
    if (!(depth[0] < 1.0f))
        return;
    const f32(*inv)[4] = d.values + kInverseRows;
    f32 q[4];
    for (u32 k = 0; k < 4; ++k)
        q[k] = x * inv[0][k] + y * inv[1][k] + depth[0] * inv[2][k] + inv[3][k];
    if (!(q[3] != 0.0f))
        return;
    const f32 world[3] = {q[0] / q[3], q[1] / q[3], q[2] / q[3]};
    const f32* block = d.values[kLightBlock];
    const LightTerm term = lightTerm(block, static_cast<LightKind>(d.words[kLightKindWord]), world);
    if (!(term.attenuation > 0.0f))
        return;
    f32 facing = 1.0f;
    if (samplerBound(c, kNormalSampler)) {
        f32 encoded[4];
        sample(c, kNormalSampler, at, encoded);
        f32 n[3] = {encoded[0] * 2.0f - 1.0f, encoded[1] * 2.0f - 1.0f, encoded[2] * 2.0f - 1.0f};
        facing = normalise3(n) >= kNormaliseEpsilon ? lambert(n, term.toLight) : 0.0f;
    }
    const f32 k = term.attenuation * facing * d.values[kFade][0];
    for (u32 i = 0; i < 3; ++i)
        colour[i] = block[8 + i] * k;
}

bool lightAccumulation(ShaderRoutineContext& c) {
    if (c.outputCount == 0)
        return false;
    std::optional<RoutineDrawData> local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareLightVolume);
    f32 colour[4];
    accumulate(c, d, colour);
    writeEncoded(c, d, colour);
    return true;
}

bool lightStencil(ShaderRoutineContext& c) {
    if (c.outputCount == 0)
        return false;
    const f32 black[4] = {0, 0, 0, 0};
    writeEveryOutput(c, black);
    return true;
}

// The full-screen quad: its corners are clip points already.
bool lightScreenVertex(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    const f32 clip[4] = {c.inputs[0][0], c.inputs[0][1], c.inputs[0][2], 1.0f};
    const f32 zero[4] = {0, 0, 0, 0};
    const f32* outputs[kModelVertexOutputs] = {clip, zero, clip, zero};
    for (u32 i = 0; i < c.outputCount && i < kModelVertexOutputs; ++i)
        std::memcpy(c.outputs[i], outputs[i], sizeof clip);
    return true;
}

} // namespace

void addLightRoutines(std::vector<UtilityRoutine>& out) {
    out.push_back({kLightScreenVertexRoutineId, "light screen vertex", "lightscreenvertex", kVertexStage,
                   lightScreenVertex});
    out.push_back({kLightAccumulationRoutineId, "light accumulation", "lightaccumulation", kPixelStage,
                   lightAccumulation, prepareLightVolume});
    out.push_back({kLightStencilRoutineId, "light stencil", "lightstencil", kPixelStage, lightStencil});
}

} // namespace port::gpu
