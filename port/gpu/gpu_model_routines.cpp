// The models' routines. The vertex routine takes the model's
// position (x, y, z; w 1) through the object's world rows ("gWorldRows": row i gives world
// component i as a dot product with (x, y, z, 1)) and then through the view-projection
// ("gViewProjection": four rows, the point as a row vector), each matrix the identity when the
// draw does not set it (a fixed-position model's vertices are already in the world). A skinned
// vertex (inputs 1 and 2: four joint indices and their weights) goes to the world through its
// joints' matrices in the palette block ("gSkinPalette": three registers a joint, each giving one
// world component as the world rows do), blended by the weights; influences with no weight or
// past the palette are left out. The pixel routine writes the material's base colour (the first
// register of "gBaseColor") to colour output 0, encoded for its target; where the vertex hands on a
// texture coordinate, times the base map (sampler 2, at the coordinate through register 0 of
// "gTexCoordScaleOffset" as the materials read it), and where it hands on a normal, lit as the
// materials' routines light it; without the constant it draws nothing. Under the sky models' option
// (kSkyModelWordMark) the colour stays unlit and takes the view's fog by the sky's two rates.
//
// The swaying models' vertex routine does the same for a position-only vertex and then moves it,
// in the world, by the force of the grass winds the draw set up ("gWindCounts": the directional
// count D, D plus the point count P and the total T; then the winds' rows "gWindWaves" (amplitude,
// frequency, phase), "gWindCentres" and "gWindAxes"), times the vertex's weight in its swing stream
// (input 1's first component; a vertex without the stream stays put), the force as
// gpu_grass_winds.h works it out.
//
// The lit models' vertex places the position as the models' vertex does, without skinning, and
// hands the pixel the world and clip positions, a zero caster mark, the normal and tangent turned by
// the world rows, and the texture coordinate.
//
// The skinned lit vertex (the lit layout with the skinned one's joints and weights after the
// position) goes through the palette as the skinned vertex does, its normal and tangent turned by
// the same blended joint matrices, and hands the pixel what the lit models' vertex hands it: the
// world and clip positions, a zero caster mark, the normal, the texture coordinate and the tangent
// (w the bitangent's sign). The swaying models' layouts carry no normal or texture coordinate: the
// swing vertex hands on the model's up (+y) as the normal and +x as the tangent, turned by the world
// rows, and lays the base map from above, at the model's x and z.
//
// Both vertex routines hand the pixel the world position (output 1, w 1) and the clip position
// (output 2). A shadow caster's vertex routine places the vertex as the models' does and adds a mark
// (output 3: 1). The colour routine then writes the depth z / w of the clip position, 0 at the
// light's near plane and 1 at its far one (or, under the caster output's B preset, the distance from
// the caster light block's position over its range), as (d, d^2, 0, 1), which serves a depth map (red) and a
// variance map (red and green) alike: a map cleared to 1 holds its casters' silhouettes as values
// below 1.
//
// The receiver block ("gShadowReceiver", bound when word 85 holds the receiver scale 1024) is bound
// in a shadow's receive pass, which draws into the scene's light mask: both colour routines draw
// the shadowed share the shared sampling (gpu_shadow_sampling.h) gives at the pixel's world point
// and view depth (the clip position's w), read as the program's receive options say (their form
// words: the kernel, variance, cascades and their blend; a directional block is read by its
// cascades, and as a variance map where it carries the variance words), times the attenuation
// (word 90; the directional kinds write none and draw the share itself), into every channel: the pass's blend
// keeps the larger value in its shadow group's channels. A draw that binds the light mask
// (sampler 1) is a receiver's own pass: there each light's diffuse and specular are scaled by what
// the mask leaves of it at the pixel's window texel (shadow::maskedLight), the harmonics are not,
// but for the ambient mask's darkening where the model binds its weights.

#include "port/gpu/gpu_grass_winds.h"
#include "port/gpu/gpu_internal.h"
#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"
#include "port/gpu/gpu_shadow_lanes.h"
#include "port/gpu/gpu_shadow_sampling.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif
#include <limits>
#include <optional>
#include <type_traits>

namespace port::gpu {
namespace {

constexpr u32 kModelColourRoutineId = 0x55540019;
constexpr u32 kReceiverColourRoutineId = 0x5554001D;
// Outputs of the models' vertex routines after the position, and the pixel's inputs they become.
constexpr u32 kWorldOutput = 1, kClipOutput = 2, kCasterMarkOutput = 3;
static_assert(kCasterMarkOutput + 1 == kModelVertexOutputs);
constexpr u32 kWorldInput = kWorldOutput - 1, kClipInput = kClipOutput - 1,
              kCasterMarkInput = kCasterMarkOutput - 1;
// Values of the colour routine: the base colour, whether it is set, the base map's
// texture-coordinate transform, the receiver block's state (kShadowState: bound, the attenuation it
// draws with, its first float register, 1 when the draw is a shadow's receive pass) and the receive
// form (kShadowForm: shadow::packedForm of it).
constexpr u32 kColourBase = 0, kColourSet = 1, kColourBaseTransform = 2, kShadowState = 3, kShadowForm = 4;
// kShadowForm's last two lanes: the draw's own stamp (putDrawStamp), by which the lit run keeps
// what it works out of a normal or a mask texel from one run of the draw to the next.
// kColourSet's second component: 1 where the base map's samples are 1 in every channel the draw
// keeps of them (unitBaseMap): the depth copy keeps alpha alone, a colour every channel, as the
// texture's decode gives them.
constexpr u32 kColourUnitMap = 1;
// The weights of the ambient mask's channels ("gAmbientMaskWeights"): a lit pixel keeps
// 1 - saturate(weights . the mask's texel at the pixel) of the harmonics' light. The caster light
// block (position, 1 / range) where the casters write the distance form (zero for the depth form).
constexpr u32 kAmbientMaskWeights = 5, kColourCasterLight = 6;
// The sky models' shading: [0] 1 under its option, [1] and [2] the multiplied and the added rate.
constexpr u32 kColourSky = 7;
static_assert(kColourSky < kSurfaceValues);
// The lit vertex's normal, texture coordinate and tangent, after the caster's mark, and the outputs
// they come from.
constexpr u32 kNormalInput = kCasterMarkInput + 1, kTexCoordInput = kNormalInput + 1;
constexpr u32 kNormalOutput = kNormalInput + 1, kTexCoordOutput = kNormalOutput + 1,
              kTangentOutput = kTexCoordOutput + 1;
static_assert(kTangentOutput + 1 == kLitModelVertexOutputs);
// The colour routines read the inputs up to the texture coordinate, never the lit vertex's tangent.
constexpr u32 kColourInputsRead = kTexCoordInput + 1;
// The samplers: the shadow map, the scene's light mask, the base map.
constexpr u32 kShadowMapSampler = 0, kLightMaskSampler = 1, kBaseMapSampler = 2, kAmbientMaskSampler = 3;
constexpr f32 kFlatMaskDarkening = 0.5f;

// Values the vertex routine resolves once a draw: the rows of both matrices and whether each is
// set ([0] the world rows, [1] the view-projection).
constexpr u32 kModelWorldRows = 0, kModelViewProjection = 3, kModelMatricesSet = 7;
// And the world rows by column (column j holds each row's word j, then 0), which the lanes read.
constexpr u32 kModelWorldColumns = 8;
static_assert(kModelWorldColumns + 4 <= RoutineDrawData::kValues);
// Words: the palette's first float register and how many of its registers the registers hold (0
// without a palette).
constexpr u32 kPaletteFirst = 0, kPaletteRegisters = 1;
constexpr u32 kRegistersPerJoint = 3;
// Words of the swing routine: the winds' from kWinds on.
constexpr u32 kWinds = 2;
static_assert(kWinds + grasswinds::kWordCount <= RoutineDrawData::kWords);

// The palette constant's place in the float registers, cut to the registers there are.
void findPalette(const ShaderRoutineContext& c, u32 words[RoutineDrawData::kWords]) {
    words[kPaletteFirst] = words[kPaletteRegisters] = 0;
    if (c.table == nullptr || c.floatRegisters == nullptr)
        return;
    for (const ShaderConstant& constant : c.table->constants) {
        if (constant.registerSet != ShaderRegisterSet::Float4 || constant.name != "gSkinPalette")
            continue;
        if (constant.registerIndex >= c.floatRegisterCount)
            return;
        words[kPaletteFirst] = constant.registerIndex;
        words[kPaletteRegisters] =
            std::min(constant.registerCount, c.floatRegisterCount - constant.registerIndex);
        return;
    }
}

// The weighted sum of the joints' transforms of `p` (a point with `w` 1, a direction with 0) into
// `world`; false when no influence counts.
bool skinnedWorld(const ShaderRoutineContext& c, const RoutineDrawData& d, const f32* p, f32 world[3],
                  f32 w = 1.0f) {
    const f32* joints = c.inputs[1];
    const f32* weights = c.inputs[2];
    const f32(*palette)[4] = c.floatRegisters + d.words[kPaletteFirst];
    const u32 available = d.words[kPaletteRegisters] / kRegistersPerJoint;
    world[0] = world[1] = world[2] = 0.0f;
    bool any = false;
    for (u32 k = 0; k < 4; ++k) {
        const f32 weight = weights[k];
        const u32 joint = static_cast<u32>(joints[k]);
        if (!(weight > 0.0f) || joint >= available)
            continue;
        for (u32 i = 0; i < 3; ++i) {
            const f32* column = palette[kRegistersPerJoint * joint + i];
            world[i] += weight * (p[0] * column[0] + p[1] * column[1] + p[2] * column[2] + column[3] * w);
        }
        any = true;
    }
    return any;
}

bool anySet(const f32 (*rows)[4], u32 count) {
    for (u32 r = 0; r < count; ++r)
        for (u32 k = 0; k < 4; ++k)
            if (rows[r][k] != 0.0f)
                return true;
    return false;
}

void prepareModelVertex(const ShaderRoutineContext& c, RoutineDrawData& out) {
    std::memset(out.values, 0, sizeof out.values);
    const bool world = floatConstant(c, "gWorldRows", out.values[kModelWorldRows], 3) &&
                       anySet(out.values + kModelWorldRows, 3);
    const bool view = floatConstant(c, "gViewProjection", out.values[kModelViewProjection], 4) &&
                      anySet(out.values + kModelViewProjection, 4);
    out.values[kModelMatricesSet][0] = world ? 1.0f : 0.0f;
    out.values[kModelMatricesSet][1] = view ? 1.0f : 0.0f;
    for (u32 j = 0; j < 4; ++j)
        for (u32 i = 0; i < 3; ++i)
            out.values[kModelWorldColumns + j][i] = out.values[kModelWorldRows + i][j];
    findPalette(c, out.words);
}

// `v` with its fourth lane `w`.
inline __m128 withW(__m128 v, f32 w) {
    return _mm_or_ps(_mm_and_ps(v, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0))), _mm_setr_ps(0, 0, 0, w));
}

// throughWorld of the first three lanes of `v` in lanes, lane i row i's sum in throughRows' order;
// lane 3 `w`. A vertex's attributes in a register: stored a float at a time and read back whole,
// they would wait on the stores.
inline __m128 worldLanes(const RoutineDrawData& d, __m128 v, f32 w) {
    if (d.values[kModelMatricesSet][0] == 0.0f)
        return withW(v, w);
    const f32(*column)[4] = d.values + kModelWorldColumns;
    const __m128 x = _mm_shuffle_ps(v, v, 0x00), y = _mm_shuffle_ps(v, v, 0x55),
                 z = _mm_shuffle_ps(v, v, 0xAA);
    const __m128 sum = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, _mm_loadu_ps(column[0])), _mm_mul_ps(y, _mm_loadu_ps(column[1]))),
                   _mm_mul_ps(z, _mm_loadu_ps(column[2]))),
        _mm_mul_ps(_mm_loadu_ps(column[3]), _mm_set1_ps(w)));
    return withW(sum, w);
}

// `v` through the world rows as a point (w 1) or a direction (w 0); as it is without them.
void throughWorld(const RoutineDrawData& d, const f32* v, f32 w, f32 out[3]) {
    if (d.values[kModelMatricesSet][0] == 0.0f) {
        std::memcpy(out, v, 3 * sizeof(f32));
        return;
    }
    shading::throughRows(d.values + kModelWorldRows, v, w, out);
}

// Whether the vertex comes as the engine declares the lit layout: its floats joined into three
// float4 inputs, rather than one input an element.
bool packedLitVertex(const ShaderRoutineContext& c) {
    return c.inputCount == 3 && c.inputTypes != nullptr && c.inputTypes[0] == kVertexFloat4 &&
           c.inputTypes[1] == kVertexFloat4 && c.inputTypes[2] == kVertexFloat4;
}

// The model position of input 0 in the world: through the palette or the world rows; lane 3 1.
__m128 modelWorld(const ShaderRoutineContext& c, const RoutineDrawData& d) {
    const f32* p = c.inputs[0];
    f32 world[3];
    std::memcpy(world, p, 3 * sizeof(f32));
    // The lit layout's second element is a float3 normal, never joint indices; as the engine
    // declares it, its floats come joined into three float4 inputs.
    const bool skinned = c.inputCount >= 3 && d.words[kPaletteRegisters] != 0 &&
                         (c.inputTypes == nullptr || c.inputTypes[1] != kVertexFloat3) && !packedLitVertex(c);
    if (!skinned)
        return worldLanes(d, _mm_loadu_ps(p), 1.0f);
    // A vertex no joint moves stays where it is.
    if (!skinnedWorld(c, d, p, world))
        std::memcpy(world, p, 3 * sizeof(f32));
    return _mm_setr_ps(world[0], world[1], world[2], 1.0f);
}

// The clip position of world point `world` (lane 3 1) into output 0, and returned: each component
// the view-projection's sum in its order.
__m128 writeClip(ShaderRoutineContext& c, const RoutineDrawData& d, __m128 world) {
    __m128 clip = world;
    if (d.values[kModelMatricesSet][1] != 0.0f) {
        const f32(*m)[4] = d.values + kModelViewProjection;
        const __m128 x = _mm_shuffle_ps(world, world, 0x00), y = _mm_shuffle_ps(world, world, 0x55),
                     z = _mm_shuffle_ps(world, world, 0xAA);
        clip = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, _mm_loadu_ps(m[0])), _mm_mul_ps(y, _mm_loadu_ps(m[1]))),
                       _mm_mul_ps(z, _mm_loadu_ps(m[2]))),
            _mm_loadu_ps(m[3]));
    }
    _mm_storeu_ps(c.outputs[0], clip);
    return clip;
}

// The world (lane 3 1) and clip positions for the pixel, where the draw has room for them.
void writeVaryings(ShaderRoutineContext& c, __m128 world, __m128 clip) {
    if (c.outputCount > kWorldOutput)
        _mm_storeu_ps(c.outputs[kWorldOutput], world);
    if (c.outputCount > kClipOutput)
        _mm_storeu_ps(c.outputs[kClipOutput], clip);
}
// Both for world point `world` (lane 3 1).
void writePositions(ShaderRoutineContext& c, const RoutineDrawData& d, __m128 world) {
    writeVaryings(c, world, writeClip(c, d, world));
}

// What a lit pixel reads after the positions: a zero caster mark, the world normal, the texture
// coordinate and the world tangent with the bitangent's sign, where the draw has room for them.
void writeLitVaryings(ShaderRoutineContext& c, const f32 normal[3], const f32 uv[2], const f32 tangent[3],
                      f32 sign) {
    const auto put = [&](u32 output, f32 x, f32 y, f32 z, f32 w) {
        if (output < c.outputCount) {
            f32* o = c.outputs[output];
            o[0] = x;
            o[1] = y;
            o[2] = z;
            o[3] = w;
        }
    };
    put(kCasterMarkOutput, 0.0f, 0.0f, 0.0f, 0.0f);
    put(kNormalOutput, normal[0], normal[1], normal[2], 0.0f);
    put(kTexCoordOutput, uv[0], uv[1], 0.0f, 0.0f);
    put(kTangentOutput, tangent[0], tangent[1], tangent[2], sign);
}

// writeLitVaryings of a normal and a tangent in lanes (their fourth lanes as they are given: 0
// and the sign).
void writeLitVaryings(ShaderRoutineContext& c, __m128 normal, f32 u, f32 v, __m128 tangent) {
    const auto put = [&](u32 output, __m128 value) {
        if (output < c.outputCount)
            _mm_storeu_ps(c.outputs[output], value);
    };
    put(kCasterMarkOutput, _mm_setzero_ps());
    put(kNormalOutput, normal);
    put(kTexCoordOutput, _mm_setr_ps(u, v, 0.0f, 0.0f));
    put(kTangentOutput, tangent);
}

// The skinned lit vertex's normal, texture coordinate and tangent (w the bitangent's sign).
struct LitAttributes {
    f32 normal[3] = {0, 0, 0};
    f32 uv[2] = {0, 0};
    f32 tangent[4] = {0, 0, 0, 1};
};

// The attributes after the position, joints and weights: as the engine declares the layout, the
// nine floats joined into float4, float4 and float1 inputs (the normal and u, v and the tangent, the
// tangent's w); or one input an element. Missing ones stay zero: the pixel then keeps its colour
// unlit.
LitAttributes skinnedLitAttributes(const ShaderRoutineContext& c) {
    LitAttributes a;
    constexpr u32 kFirst = 3;
    if (c.inputCount < kFirst + 3)
        return a;
    const f32* n = c.inputs[kFirst];
    const f32* m = c.inputs[kFirst + 1];
    const f32* t = c.inputs[kFirst + 2];
    if (c.inputTypes != nullptr && c.inputTypes[kFirst] == kVertexFloat4) {
        const f32 joined[3][4] = {{n[0], n[1], n[2], 0}, {n[3], m[0], 0, 0}, {m[1], m[2], m[3], t[0]}};
        std::memcpy(a.normal, joined[0], sizeof a.normal);
        std::memcpy(a.uv, joined[1], sizeof a.uv);
        std::memcpy(a.tangent, joined[2], sizeof a.tangent);
    } else {
        std::memcpy(a.normal, n, sizeof a.normal);
        std::memcpy(a.uv, m, sizeof a.uv);
        std::memcpy(a.tangent, t, sizeof a.tangent);
    }
    return a;
}

bool litVertex(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareModelVertex);
    writePositions(c, d, worldLanes(d, _mm_loadu_ps(c.inputs[0]), 1.0f));
    // Inputs the vertex lacks hand on zeros: the pixel then keeps its albedo unlit.
    __m128 normal = _mm_setzero_ps(), tangent = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
    f32 u = 0.0f, v = 0.0f;
    const auto signOf = [](f32 w) { return w < 0.0f ? -1.0f : 1.0f; };
    if (packedLitVertex(c)) {
        // The engine declares the layout's 12 floats as three float4 registers: position and
        // normal x, normal y z and the texture coordinate, the tangent.
        const f32* r0 = c.inputs[0];
        const f32* r1 = c.inputs[1];
        normal = worldLanes(d, _mm_setr_ps(r0[3], r1[0], r1[1], 0.0f), 0.0f);
        u = r1[2];
        v = r1[3];
        tangent = withW(worldLanes(d, _mm_loadu_ps(c.inputs[2]), 0.0f), signOf(c.inputs[2][3]));
    } else {
        if (c.inputCount > 1)
            normal = worldLanes(d, _mm_loadu_ps(c.inputs[1]), 0.0f);
        if (c.inputCount > 2) {
            u = c.inputs[2][0];
            v = c.inputs[2][1];
        }
        if (c.inputCount > 3)
            tangent = withW(worldLanes(d, _mm_loadu_ps(c.inputs[3]), 0.0f), signOf(c.inputs[3][3]));
    }
    writeLitVaryings(c, normal, u, v, tangent);
    return true;
}

bool litSkinnedVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 3 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareModelVertex);
    const LitAttributes a = skinnedLitAttributes(c);
    f32 world[3], normal[3], tangent[3];
    // A vertex no joint moves stays as it is, and so does one drawn without a palette: the
    // palette takes it to the world, the world rows only an unskinned one.
    const bool skinned = d.words[kPaletteRegisters] != 0 && skinnedWorld(c, d, c.inputs[0], world);
    __m128 place;
    if (skinned) {
        skinnedWorld(c, d, a.normal, normal, 0.0f);
        skinnedWorld(c, d, a.tangent, tangent, 0.0f);
        place = _mm_setr_ps(world[0], world[1], world[2], 1.0f);
    } else if (d.words[kPaletteRegisters] != 0) {
        std::memcpy(normal, a.normal, sizeof normal);
        std::memcpy(tangent, a.tangent, sizeof tangent);
        place = _mm_setr_ps(c.inputs[0][0], c.inputs[0][1], c.inputs[0][2], 1.0f);
    } else {
        place = modelWorld(c, d);
        throughWorld(d, a.normal, 0.0f, normal);
        throughWorld(d, a.tangent, 0.0f, tangent);
    }
    writePositions(c, d, place);
    writeLitVaryings(c, normal, a.uv, tangent, a.tangent[3] < 0.0f ? -1.0f : 1.0f);
    return true;
}

bool modelVertex(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareModelVertex);
    writePositions(c, d, modelWorld(c, d));
    return true;
}

bool casterVertex(ShaderRoutineContext& c) {
    if (c.outputCount <= kCasterMarkOutput || !modelVertex(c))
        return false;
    c.outputs[kCasterMarkOutput][0] = 1.0f;
    return true;
}

void prepareSwingVertex(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareModelVertex(c, out);
    grasswinds::prepare(c, out.words + kWinds);
}

bool swingVertex(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareSwingVertex);
    __m128 place = modelWorld(c, d);
    const f32 weight = c.inputCount >= 2 ? c.inputs[1][0] : 0.0f;
    if (weight != 0.0f && d.words[kWinds + grasswinds::kFound] != 0) {
        alignas(16) f32 world[4];
        _mm_store_ps(world, place);
        f32 force[3];
        grasswinds::force(c, d.words + kWinds, world, force);
        for (u32 k = 0; k < 3; ++k)
            world[k] += force[k] * weight;
        place = _mm_setr_ps(world[0], world[1], world[2], 1.0f);
    }
    writePositions(c, d, place);
    constexpr f32 kUp[3] = {0, 1, 0}, kAcross[3] = {1, 0, 0};
    f32 normal[3], tangent[3];
    throughWorld(d, kUp, 0.0f, normal);
    throughWorld(d, kAcross, 0.0f, tangent);
    const f32 uv[2] = {c.inputs[0][0], c.inputs[0][2]};
    writeLitVaryings(c, normal, uv, tangent, 1.0f);
    return true;
}

// The draw's receiver block: the first "gShadowReceiver" that fits the registers, where it holds
// a bound block; null otherwise. The table and registers must be there.
const ShaderConstant* boundReceiverBlock(const ShaderRoutineContext& c) {
    for (const ShaderConstant& constant : c.table->constants) {
        if (constant.registerSet != ShaderRegisterSet::Float4 || constant.name != "gShadowReceiver" ||
            constant.registerCount < shadow::kReceiverRegisters ||
            constant.registerIndex + shadow::kReceiverRegisters > c.floatRegisterCount)
            continue;
        return shadow::boundBlock(c.floatRegisters[constant.registerIndex]) ? &constant : nullptr;
    }
    return nullptr;
}

// The caster light block where the program's caster options ask for the distance form.
void prepareCasterLight(const ShaderRoutineContext& c, RoutineDrawData& out) {
    f32 light[2][4];
    if ((shadow::programWords(c, shadow::kCasterWordMark) & shadow::kCasterDistance) != 0 &&
        floatConstant(c, "gCasterLight", light[0], 2) && light[0][3] > 0.0f)
        std::memcpy(out.values[kColourCasterLight], light[0], sizeof light[0]);
}

// The base colour and whether the draw sets it, the base map's transform, the ambient mask's
// weights, the caster light, the receiver block and the receive form, and the lights.
void prepareModelColour(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k = kColourBase; k <= kColourSky; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    putDrawStamp(out.values[kShadowForm]);
    if ((shadow::programWords(c, kSkyModelWordMark) & kSkyModelShading) != 0) {
        out.values[kColourSky][0] = 1.0f;
        // Not set by the draw: zero rates, a sky the fog leaves clear.
        if (f32 rates[4]; floatConstant(c, "gSkyModelFog", rates)) {
            out.values[kColourSky][1] = rates[0];
            out.values[kColourSky][2] = rates[1];
        }
    }
    out.values[kColourSet][0] = floatConstant(c, "gBaseColor", out.values[kColourBase]) ? 1.0f : 0.0f;
    out.values[kColourSet][kColourUnitMap] =
        unitBaseMap(c, kBaseMapSampler, out.words[kDataEncode0], out.words[kDataDecode0 + kBaseMapSampler])
            ? 1.0f
            : 0.0f;
    floatConstant(c, "gTexCoordScaleOffset", out.values[kColourBaseTransform]);
    floatConstant(c, "gAmbientMaskWeights", out.values[kAmbientMaskWeights]);
    prepareSurfaceLights(c, out);
    if (c.table == nullptr || c.floatRegisters == nullptr)
        return;
    prepareCasterLight(c, out);
    if (const ShaderConstant* receiver = boundReceiverBlock(c)) {
        const ShaderConstant& constant = *receiver;
        const f32* block = c.floatRegisters[constant.registerIndex];
        shadow::Form form = shadow::programForm(c);
        // Only the spot and point kinds write an attenuation. A directional block always lists its
        // cascades' far ends (one map: the map's reach in all three), and a variance map's block its
        // epsilon and power without the map's size, so it is read by its cascades, and as the map it
        // has, whichever options the draw's program keys; its maps hold the depth form.
        const f32 attenuation = block[shadow::kWordAttenuation];
        if (attenuation == 0.0f && !form.point) {
            form.distance = false;
            form.cascades = true;
            form.variance |= block[shadow::kWordMapSize] == 0.0f && block[shadow::kWordPmaxPower] != 0.0f;
        }
        out.values[kShadowState][0] = 1.0f;
        out.values[kShadowState][1] = attenuation != 0.0f ? attenuation : 1.0f;
        out.values[kShadowState][2] = static_cast<f32>(constant.registerIndex);
        // The receive pass draws into the light mask, which the receivers' own passes bind as their
        // mask (the scene's pass binds it; a tag's draw does not).
        out.values[kShadowState][3] = (c.boundSamplers & (1u << kLightMaskSampler)) == 0 ? 1.0f : 0.0f;
        // Exact as a float: the packed form is below 2^24.
        out.values[kShadowForm][0] = static_cast<f32>(shadow::packedForm(form));
    }
}

// Whether sampler `sampler` has a texture: a run's pixels know; a single call samples and sees.
bool hasTexture(const ShaderRoutineContext& c, u32 sampler) {
    return (c.boundSamplers & (1u << sampler)) != 0;
}
bool hasTexture(const RowPixel& p, u32 sampler) {
    return rowSampler(p, sampler).kind != RowSampler::Kind::Nothing;
}

bool receivePass(const RoutineDrawData& d) {
    return d.values[kShadowState][0] != 0.0f && d.values[kShadowState][3] != 0.0f;
}

// The base colour times the base map, where the vertex hands on a texture coordinate: through the
// transform register (u scale, v scale, u offset, v offset; all zero leaves it), white without a
// map.
template <class C> void texturedColour(C& c, const RoutineDrawData& d, f32 colour[4]) {
    if (c.inputCount <= kTexCoordInput)
        return;
    f32 at[2], texel[4];
    shading::transformedCoordinate(c.inputs[kTexCoordInput], d.values[kColourBaseTransform], at);
    shading::sampleMap(c, kBaseMapSampler, at, d.words[kDataDecode0 + kBaseMapSampler], texel);
    for (u32 k = 0; k < 4; ++k)
        colour[k] *= texel[k];
}

// A receiver's pixel in a shadow's receive pass: the attenuation times the shadowed share the
// shared sampling gives at the pixel's world point and view depth (the clip position's w), into
// every channel (the pass's blend keeps the group's and the larger value); nothing where lit. An
// alpha test compares the colour's alpha, as in the model's own passes.
// A receiver's pixel of the receive pass with its shadowed share `share`: nothing where lit.
template <class C> bool receivedShare(C& c, const RoutineDrawData& d, f32 share) {
    if (!(share > 0.0f))
        return false;
    // The alpha test cuts the holes of the model's own colour, not the share.
    f32 colour[4] = {1.0f, 1.0f, 1.0f, d.values[kColourSet][0] != 0.0f ? d.values[kColourBase][3] : 1.0f};
    texturedColour(c, d, colour);
    shadow::keepAlphaTestApart(c, colour[3]);
    const f32 a = d.values[kShadowState][1] * share;
    const f32 mask[4] = {a, a, a, a};
    writeEncoded(c, d, mask);
    return true;
}

template <class C> bool receiveShadow(C& c, const RoutineDrawData& d) {
    if (c.inputCount <= kClipInput || !(c.inputs[kWorldInput][3] > 0.5f) || !hasTexture(c, kShadowMapSampler))
        return false;
    const f32* block = registersOf(c)[static_cast<u32>(d.values[kShadowState][2])];
    const f32 share = shadow::receiverShare(c, kShadowMapSampler,
                                            shadow::unpackedForm(static_cast<u32>(d.values[kShadowForm][0])),
                                            block, c.inputs[kWorldInput], c.inputs[kClipInput][3]);
    return receivedShare(c, d, share);
}

// The pixel's own window position as a coordinate over a window-sized target, worked out once for
// the masks that read it, when the first one does.
struct WindowPlace {
    f32 coord[4] = {};
    s8 placed = -1; // -1: not worked out yet; 0: no clip position in front of the eye
};
template <class C> const f32* windowCoordinate(const C& c, WindowPlace& place) {
    if (place.placed < 0) {
        place.placed = c.inputCount > kClipInput && c.inputs[kClipInput][3] > 0.0f ? 1 : 0;
        if (place.placed != 0) {
            const f32* clip = c.inputs[kClipInput];
            place.coord[0] = (clip[0] / clip[3] + 1.0f) * 0.5f;
            place.coord[1] = (1.0f - clip[1] / clip[3]) * 0.5f;
            place.coord[2] = place.coord[3] = 0.0f;
        }
    }
    return place.placed != 0 ? place.coord : nullptr;
}

// The texel of the window-sized target at `sampler` (the light mask, the ambient mask) at the
// pixel's own window position; false without the target or the position.
template <class C> bool windowTexel(C& c, u32 sampler, WindowPlace& place, f32 texel[4]) {
    if (!hasTexture(c, sampler))
        return false;
    const f32* coord = windowCoordinate(c, place);
    if (coord == nullptr)
        return false;
    // At the top level: a computed coordinate has no derivatives to choose one by.
    sampleLevel(c, sampler, coord, 0.0f, texel);
    return true;
}

// The share of the ambient light the pixel keeps under the ambient mask: all of it without weights or
// without the mask.
template <class C> f32 ambientKept(C& c, const RoutineDrawData& d, WindowPlace& window) {
    const f32* w = d.values[kAmbientMaskWeights];
    f32 mask[4];
    if (!shadow::ambientWeighted(w) || !windowTexel(c, kAmbientMaskSampler, window, mask))
        return 1.0f;
    return shadow::ambientKept(w, mask);
}

// The base colour lit by the lights and harmonics the draw binds, where the vertex hands on a normal
// (the lit models' vertex); the plain vertex's pixels keep it flat.
// `light` gets the diffuse light alone (white where the colour stays flat).
// What litColour lights a pixel by: false where its colour stays flat. `n` gets the unit normal;
// `in` the shares and the ambient share (its pointers are left to the caller).
template <class C>
[[gnu::always_inline]] inline bool litInputs(C& c, const RoutineDrawData& d, f32 n[3], SurfaceLight& in) {
    if (c.inputCount <= kNormalInput || !surfaceLit(d))
        return false;
    std::copy(c.inputs[kNormalInput], c.inputs[kNormalInput] + 3, n);
    if (shading::normalise3(n) < shading::kNormaliseEpsilon)
        return false;
    f32 mask[4];
    WindowPlace window;
    in.shared = windowTexel(c, kLightMaskSampler, window, mask);
    if (in.shared)
        shadow::maskShares(mask, in.shares);
    in.ambient = ambientKept(c, d, window);
    return true;
}
template <class C> void litColour(C& c, const RoutineDrawData& d, f32 colour[4], f32 light[3]) {
    f32 n[3];
    SurfaceLight in;
    if (!litInputs(c, d, n, in))
        return;
    const f32 albedo[4] = {colour[0], colour[1], colour[2], colour[3]};
    lightSurface(registersOf(c), d, c.inputs[kWorldInput], n, albedo, 0.0f, colour, nullptr, light,
                 in.shared ? in.shares : nullptr, in.ambient);
}

bool skyShading(const RoutineDrawData& d) {
    return d.values[kColourSky][0] != 0.0f;
}

// A sky model's colour through the view's fog by its two rates. The fog is affine in the colour:
// fogging black gives F, fogging white k + F.
template <class C> void skyFogged(C& c, const RoutineDrawData& d, const FogPixel& pixel, f32 colour[4]) {
    f32 black[4] = {0.0f, 0.0f, 0.0f, 1.0f}, white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    fogSurface(c, d, pixel, black);
    fogSurface(c, d, pixel, white);
    const f32 multiplied = d.values[kColourSky][1], added = d.values[kColourSky][2];
    for (u32 k = 0; k < 3; ++k) {
        const f32 kept = shading::saturate(1.0f - multiplied * (1.0f - (white[k] - black[k])));
        colour[k] = std::max(0.0f, colour[k] * kept + added * black[k]);
    }
}

// A shaded pixel's fog and its write.
template <class C>
[[gnu::always_inline]] inline void modelFinish(C& c, const RoutineDrawData& d, f32 colour[4],
                                               const f32 light[3]) {
    if (c.inputCount > kWorldInput)
        fogSurface(c, d,
                   {c.inputs[kWorldInput], c.inputCount > kClipInput ? c.inputs[kClipInput] : nullptr, light},
                   colour);
    writeEncoded(c, d, colour);
}

template <class C> bool modelColour(C& c) {
    if (c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareModelColour);
    if (c.inputCount > kCasterMarkInput && c.inputs[kCasterMarkInput][0] > 0.5f) {
        // A caster's pixel: its depth, or its distance from the light.
        const f32* clip = c.inputs[kClipInput];
        const bool distance = d.values[kColourCasterLight][3] > 0.0f;
        f32 depth = 1.0f;
        if ((!distance && !(clip[3] > 0.0f)) ||
            !shadow::casterDepth(distance ? shadow::kCasterDistance : 0u, clip, c.inputs[kWorldInput],
                                 d.values[kColourCasterLight], 0.0f, depth))
            return false;
        depth = std::clamp(depth, 0.0f, 1.0f);
        const f32 moments[4] = {depth, depth * depth, 0.0f, 1.0f};
        writeEncoded(c, d, moments);
        return true;
    }
    if (receivePass(d))
        return receiveShadow(c, d);
    if (d.values[kColourSet][0] == 0.0f)
        return false;
    f32 colour[4];
    std::memcpy(colour, d.values[kColourBase], sizeof colour);
    texturedColour(c, d, colour);
    if (d.words[kDataEncode0] == kEncodeDepth24) {
        // The scene's depth copy: the depth as 24 bits, alpha the colour's for the alpha test.
        if (c.inputCount <= kClipInput || !(c.inputs[kClipInput][3] != 0.0f))
            return false;
        encodeDepth24(c.inputs[kClipInput][2] / c.inputs[kClipInput][3], colour);
        writeEveryOutput(c, colour);
        return true;
    }
    if (skyShading(d)) {
        // The sky is the light: no light or shadow shades it.
        if (c.inputCount > kWorldInput)
            skyFogged(c, d,
                      {c.inputs[kWorldInput], c.inputCount > kClipInput ? c.inputs[kClipInput] : nullptr},
                      colour);
        writeEncoded(c, d, colour);
        return true;
    }
    f32 light[3] = {1, 1, 1};
    litColour(c, d, colour, light);
    modelFinish(c, d, colour, light);
    return true;
}

#if defined(__AVX2__)
// The 24-bit codes encodeDepth24 takes its bytes from, of eight depths at once: each lane the same
// operations in their order.
inline __m256i depth24Codes8(__m256 depth) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 inside = _mm256_cmp_ps(depth, one, _CMP_LT_OS); // not a number: 1
    const __m256 held = _mm256_or_ps(
        _mm256_and_ps(inside, _mm256_and_ps(_mm256_cmp_ps(depth, _mm256_setzero_ps(), _CMP_GT_OS), depth)),
        _mm256_andnot_ps(inside, one));
    const __m256d scale = _mm256_set1_pd(16777215.0), half = _mm256_set1_pd(0.5);
    const __m256d low = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(held)), scale);
    const __m256d high = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(held, 1)), scale);
    const __m128i lowCode = _mm256_cvttpd_epi32(low), highCode = _mm256_cvttpd_epi32(high);
    // A rounded-up lane's mask is -1 in both its halves: the lower half of each.
    const auto up = [half](__m256d scaled, __m128i code) {
        const __m256 mask = _mm256_castpd_ps(
            _mm256_cmp_pd(_mm256_sub_pd(scaled, _mm256_cvtepi32_pd(code)), half, _CMP_GE_OS));
        return _mm_castps_si128(_mm_shuffle_ps(_mm256_castps256_ps128(mask), _mm256_extractf128_ps(mask, 1),
                                               _MM_SHUFFLE(2, 0, 2, 0)));
    };
    return _mm256_set_m128i(_mm_sub_epi32(highCode, up(high, highCode)),
                            _mm_sub_epi32(lowCode, up(low, lowCode)));
}

// The byte an 8-bit target stores for each lane's alpha, as the run's writer takes it from a colour
// (unormByte: 255 at and above 1, the scaled value plus a half truncated, not a number 0), then
// held to 0-255 as its packs hold it.
inline __m256i alphaBytes8(__m256 alpha) {
    const __m256i scaled = _mm256_cvttps_epi32(
        _mm256_add_ps(_mm256_mul_ps(alpha, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
    const __m256i full = _mm256_castps_si256(_mm256_cmp_ps(alpha, _mm256_set1_ps(1.0f), _CMP_GE_OS));
    const __m256i code = _mm256_blendv_epi8(scaled, _mm256_set1_epi32(255), full);
    return _mm256_min_epi32(_mm256_max_epi32(code, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}
#endif

inline __m128 laneBlend(__m128 m, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b));
}

// Input `input` of four pixels by channel: out[k] channel k of each lane's pixel.
inline void inputRows(const RowShading& row, const u32 pixel[4], u32 input, __m128 out[4]) {
    for (u32 lane = 0; lane < 4; ++lane)
        out[lane] = _mm_loadu_ps(row.inputs[pixel[lane]][input]);
    _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
}

// What litInputs gives four shaded pixels of a run, in lanes: each lane normalise3's operations on
// its normal, and the window coordinate windowCoordinate works out from its clip position.
struct LitLanes {
    __m128 n[3];
    __m128 window[2];
    u32 lit;    // by lane: the normal long enough to light by (not a number lights, as normalise3 leaves it)
    u32 placed; // by lane: a clip position in front of the eye
};
LitLanes litLanes(const RowShading& row, const u32 pixel[4], bool windowed) {
    LitLanes out;
    __m128 n[4];
    inputRows(row, pixel, kNormalInput, n);
    const __m128 squared =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(n[0], n[0]), _mm_mul_ps(n[1], n[1])), _mm_mul_ps(n[2], n[2]));
    const __m128 length = _mm_sqrt_ps(squared);
    const __m128 epsilon = _mm_set1_ps(shading::kNormaliseEpsilon);
    const __m128 divided = _mm_cmpge_ps(length, epsilon);
    for (u32 k = 0; k < 3; ++k)
        out.n[k] = laneBlend(divided, _mm_div_ps(n[k], length), n[k]);
    out.lit = static_cast<u32>(_mm_movemask_ps(_mm_cmpnlt_ps(length, epsilon)));
    out.placed = 0;
    if (!windowed)
        return out;
    __m128 clip[4];
    inputRows(row, pixel, kClipInput, clip);
    const __m128 x = clip[0], y = clip[1], w = clip[3];
    const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
    out.window[0] = _mm_mul_ps(_mm_add_ps(_mm_div_ps(x, w), one), half);
    out.window[1] = _mm_mul_ps(_mm_sub_ps(one, _mm_div_ps(y, w)), half);
    out.placed = static_cast<u32>(_mm_movemask_ps(_mm_cmpgt_ps(w, _mm_setzero_ps())));
    return out;
}

#if defined(__AVX2__)
// The four rows `r` turned in each half, as _MM_TRANSPOSE4_PS turns four: pixels' rows to channels'
// and back.
inline void transpose8(const __m256 r[4], __m256 out[4]) {
    const __m256 lo01 = _mm256_unpacklo_ps(r[0], r[1]), lo23 = _mm256_unpacklo_ps(r[2], r[3]);
    const __m256 hi01 = _mm256_unpackhi_ps(r[0], r[1]), hi23 = _mm256_unpackhi_ps(r[2], r[3]);
    out[0] = _mm256_shuffle_ps(lo01, lo23, _MM_SHUFFLE(1, 0, 1, 0));
    out[1] = _mm256_shuffle_ps(lo01, lo23, _MM_SHUFFLE(3, 2, 3, 2));
    out[2] = _mm256_shuffle_ps(hi01, hi23, _MM_SHUFFLE(1, 0, 1, 0));
    out[3] = _mm256_shuffle_ps(hi01, hi23, _MM_SHUFFLE(3, 2, 3, 2));
}

// inputRows of eight pixels: lanes 0-3 of out[k] channel k of pixel[0] to pixel[3], lanes 4-7 of
// pixel[4] to pixel[7].
inline void inputRows8(const RowShading& row, const u32 pixel[8], u32 input, __m256 out[4]) {
    __m256 r[4];
    for (u32 lane = 0; lane < 4; ++lane)
        r[lane] = _mm256_set_m128(_mm_loadu_ps(row.inputs[pixel[lane + 4]][input]),
                                  _mm_loadu_ps(row.inputs[pixel[lane]][input]));
    transpose8(r, out);
}

// litLanes' normals of eight pixels in lanes, lane k pixel[k]'s; `lit` by lane as LitLanes has it.
inline void normalLanes8(const RowShading& row, const u32 pixel[8], __m256 unit[3], u32& lit) {
    __m256 n[4];
    inputRows8(row, pixel, kNormalInput, n);
    const __m256 squared = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(n[0], n[0]), _mm256_mul_ps(n[1], n[1])),
                                         _mm256_mul_ps(n[2], n[2]));
    const __m256 length = _mm256_sqrt_ps(squared);
    const __m256 epsilon = _mm256_set1_ps(shading::kNormaliseEpsilon);
    const __m256 divided = _mm256_cmp_ps(length, epsilon, _CMP_GE_OS);
    for (u32 k = 0; k < 3; ++k)
        unit[k] = _mm256_blendv_ps(n[k], _mm256_div_ps(n[k], length), divided);
    lit = static_cast<u32>(_mm256_movemask_ps(_mm256_cmp_ps(length, epsilon, _CMP_NLT_US)));
}

// litLanes' window places of eight pixels in lanes, lane k pixel[k]'s; `placed` by lane.
inline void windowLanes8(const RowShading& row, const u32 pixel[8], __m256 window[2], u32& placed) {
    __m256 clip[4];
    inputRows8(row, pixel, kClipInput, clip);
    const __m256 x = clip[0], y = clip[1], w = clip[3];
    const __m256 one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    window[0] = _mm256_mul_ps(_mm256_add_ps(_mm256_div_ps(x, w), one), half);
    window[1] = _mm256_mul_ps(_mm256_sub_ps(one, _mm256_div_ps(y, w)), half);
    placed = static_cast<u32>(_mm256_movemask_ps(_mm256_cmp_ps(w, _mm256_setzero_ps(), _CMP_GT_OS)));
}

// litLanes of two groups at once, pixel[0] to pixel[3] into out[0] and pixel[4] to pixel[7] into
// out[1]: each lane the same operations in their order.
inline void litLanes8(const RowShading& row, const u32 pixel[8], bool windowed, LitLanes out[2],
                      __m256 window[2]) {
    __m256 unit[3];
    u32 lit;
    normalLanes8(row, pixel, unit, lit);
    for (u32 k = 0; k < 3; ++k) {
        out[0].n[k] = _mm256_castps256_ps128(unit[k]);
        out[1].n[k] = _mm256_extractf128_ps(unit[k], 1);
    }
    out[0].lit = lit & 0xF;
    out[1].lit = lit >> 4;
    out[0].placed = out[1].placed = 0;
    if (!windowed) {
        // Read by no lane.
        out[0].window[0] = out[0].window[1] = out[1].window[0] = out[1].window[1] = _mm_setzero_ps();
        window[0] = window[1] = _mm256_setzero_ps();
        return;
    }
    u32 placed;
    windowLanes8(row, pixel, window, placed);
    out[0].window[0] = _mm256_castps256_ps128(window[0]);
    out[1].window[0] = _mm256_extractf128_ps(window[0], 1);
    out[0].window[1] = _mm256_castps256_ps128(window[1]);
    out[1].window[1] = _mm256_extractf128_ps(window[1], 1);
    out[0].placed = placed & 0xF;
    out[1].placed = placed >> 4;
}
#endif

// A window-sized mask's texels at four pixels' window places, in lanes. A point-sampled map of
// unit channels whose texels lie inside it takes its indices in lanes (pointTexel's steps, the floor
// where they fit 32 bits) and each channel's byte / 255 in lanes; any other lane reads as
// PointTapLanes does, and a map that is not point sampled through sampleLevel.
class MaskLanes {
public:
    MaskLanes(const RowShading& row, u32 sampler) : s_(row.samplers[sampler]), sampler_(sampler) {
        if (PointTapLanes::takes(s_, 0)) {
            taps_.emplace(s_, 0);
            unit_ = s_.channels->unitChannels;
            const ChannelTables& t = *s_.channels;
            bytes_ = unit_ && t.mask[0] != 0 && t.mask[1] != 0 && t.mask[2] != 0 && t.mask[3] != 0;
        }
    }
    // maskShares of the texel at (u, v) of each lane of `live` (bit i: lane i) into out[0] and
    // out[1]; the other lanes' are of no use. `pixel`: each lane's pixel of the run.
    void shares(RowShading& row, const u32 pixel[4], __m128 u, __m128 v, u32 live, __m128 out[2]) const {
        __m128i texels;
        if (bytes_ && fastTexels(u, v, live, texels) == live) {
            // A mask mostly shadows nothing: bytes of 0 share 0 / 255.
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(texels, _mm_setzero_si128())) == 0xFFFF) {
                out[0] = out[1] = _mm_setzero_ps();
                return;
            }
            // byte / 255 rises with the byte: the larger quotient is the larger byte's.
            const __m128 levels = _mm_set1_ps(255.0f);
            const u32* shift = s_.channels->shift;
            out[0] = _mm_div_ps(_mm_max_ps(byteLanes(texels, shift[2]), byteLanes(texels, shift[0])), levels);
            out[1] = _mm_div_ps(_mm_max_ps(byteLanes(texels, shift[3]), byteLanes(texels, shift[1])), levels);
            return;
        }
        __m128 texel[4];
        channels(row, pixel, u, v, live, 0xF, texel);
        out[0] = _mm_max_ps(texel[2], texel[0]);
        out[1] = _mm_max_ps(texel[3], texel[1]);
    }
#if defined(__AVX2__)
    // shares of two groups at once (lanes 0-3 the first's, 4-7 the next's) where every lane of
    // `live` (bit i: lane i) reads a byte of every channel at a texel inside the map: true, with
    // the shares in out[0] and out[1]; else false, `out` untouched.
    bool shares8(__m256 u, __m256 v, u32 live, __m256 out[2]) const {
        __m256i texels;
        if (!bytes_ || !fastTexels8(u, v, live, texels))
            return false;
        if (_mm256_testz_si256(texels, texels)) {
            out[0] = out[1] = _mm256_setzero_ps();
            return true;
        }
        const __m256 levels = _mm256_set1_ps(255.0f);
        const u32* shift = s_.channels->shift;
        out[0] =
            _mm256_div_ps(_mm256_max_ps(byteLanes8(texels, shift[2]), byteLanes8(texels, shift[0])), levels);
        out[1] =
            _mm256_div_ps(_mm256_max_ps(byteLanes8(texels, shift[3]), byteLanes8(texels, shift[1])), levels);
        return true;
    }
    // channels of two groups at once (lanes 0-3 the first's, 4-7 the next's) where the map is of
    // unit channels and every lane of `live` reads a texel inside it: true, with the channels in
    // `out`; else false, `out` untouched.
    bool channels8(__m256 u, __m256 v, u32 live, u32 needed, __m256 out[4]) const {
        __m256i texels;
        if (!texels8(u, v, live, texels))
            return false;
        channelsOf8(texels, needed, out);
        return true;
    }
    // The texel words channels8 reads: true with them, else false and `texels` untouched. The
    // lanes not in `live` read texel (0, 0).
    bool texels8(__m256 u, __m256 v, u32 live, __m256i& texels) const {
        return unit_ && fastTexels8(u, v, live, texels);
    }
    // channels8's channels of the texel words `texels` (texels8's).
    void channelsOf8(__m256i texels, u32 needed, __m256 out[4]) const {
        const ChannelTables& t = *s_.channels;
        for (u32 c = 0; c < 4; ++c)
            out[c] = ((needed >> c) & 1) == 0 ? _mm256_setzero_ps()
                     : t.mask[c] == 0         ? _mm256_set1_ps(t.value[c][0])
                                      : _mm256_div_ps(byteLanes8(texels, t.shift[c]), _mm256_set1_ps(255.0f));
    }
#endif
    // Channel c of the texel at (u, v) of each lane of `live` into out[c], for the channels of
    // `needed` (bit c); a channel not needed may be 0 in a lane it reads.
    void channels(RowShading& row, const u32 pixel[4], __m128 u, __m128 v, u32 live, u32 needed,
                  __m128 out[4]) const {
        __m128i texels;
        if (unit_ && fastTexels(u, v, live, texels) == live) {
            const ChannelTables& t = *s_.channels;
            for (u32 c = 0; c < 4; ++c)
                out[c] = ((needed >> c) & 1) == 0 ? _mm_setzero_ps()
                         : t.mask[c] == 0         ? _mm_set1_ps(t.value[c][0])
                                          : _mm_div_ps(byteLanes(texels, t.shift[c]), _mm_set1_ps(255.0f));
            return;
        }
        // A lane outside the map or of a far window place, or a map read otherwise: each lane by
        // itself.
        alignas(16) f32 us[4], vs[4], channels[4][4] = {};
        _mm_store_ps(us, u);
        _mm_store_ps(vs, v);
        for (u32 lane = 0; lane < 4; ++lane) {
            if (((live >> lane) & 1) == 0)
                continue;
            f32 texel[4];
            if (taps_) {
                const PointTapLanes::Lanes read = taps_->at(us[lane], vs[lane]);
                for (u32 c = 0; c < 4; ++c)
                    texel[c] = read[c];
            } else {
                const u32 i = pixel[lane];
                RowPixel p{row, i, row.inputs[i], row.inputCount, kRowOutputs};
                const f32 coord[4] = {us[lane], vs[lane], 0.0f, 0.0f};
                // At the top level: a computed coordinate has no derivatives to choose one by.
                sampleLevel(p, sampler_, coord, 0.0f, texel);
            }
            for (u32 c = 0; c < 4; ++c)
                channels[c][lane] = texel[c];
        }
        for (u32 c = 0; c < 4; ++c)
            out[c] = _mm_load_ps(channels[c]);
    }

private:
#if defined(__AVX2__)
    static __m256 byteLanes8(__m256i texels, u32 shift) {
        return _mm256_cvtepi32_ps(_mm256_and_si256(
            _mm256_srl_epi32(texels, _mm_cvtsi32_si128(static_cast<int>(shift))), _mm256_set1_epi32(0xFF)));
    }
    // fastTexels of eight lanes, where every lane of `live` lies inside the map (else false): the
    // other lanes read texel (0, 0) or a neighbour of the live ones, of no use.
    bool fastTexels8(__m256 u, __m256 v, u32 live, __m256i& texels) const {
        const __m256i bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
        const __m256 used = _mm256_castsi256_ps(
            _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(live)), bits), bits));
        __m256i i, j;
        const __m256 inside = _mm256_and_ps(texelLanes8(_mm256_and_ps(used, u), s_.widthF, s_.width, i),
                                            texelLanes8(_mm256_and_ps(used, v), s_.heightF, s_.height, j));
        if ((live & static_cast<u32>(_mm256_movemask_ps(inside))) != live)
            return false;
        i = _mm256_and_si256(_mm256_castps_si256(inside), i);
        j = _mm256_and_si256(_mm256_castps_si256(inside), j);
        // Eight neighbouring texels of one row: one load.
        const s32 i0 = _mm256_cvtsi256_si32(i), j0 = _mm256_cvtsi256_si32(j);
        const __m256i along = _mm256_and_si256(
            _mm256_cmpeq_epi32(
                i, _mm256_add_epi32(_mm256_set1_epi32(i0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
            _mm256_cmpeq_epi32(j, _mm256_set1_epi32(j0)));
        const u32 alongLive = live & static_cast<u32>(_mm256_movemask_ps(_mm256_castsi256_ps(along)));
        // Or the first lanes of a short group, where the row holds the eight texels from the first.
        if (alongLive == live &&
            (live == 0xFF || ((live & 1) != 0 && static_cast<u64>(i0) + 8 <= static_cast<u64>(s_.width)))) {
            texels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                s_.bits + static_cast<size_t>(j0) * s_.rowPitch + static_cast<size_t>(i0) * 4));
            return true;
        }
        alignas(32) s32 is[8], js[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(is), i);
        _mm256_store_si256(reinterpret_cast<__m256i*>(js), j);
        // Put together in registers: eight stores read back as one wait on them.
        const auto word = [&](u32 lane) {
            s32 texel;
            std::memcpy(
                &texel,
                s_.bits + static_cast<size_t>(js[lane]) * s_.rowPitch + static_cast<size_t>(is[lane]) * 4, 4);
            return texel;
        };
        texels = _mm256_setr_epi32(word(0), word(1), word(2), word(3), word(4), word(5), word(6), word(7));
        return true;
    }
    // texelLanes of eight lanes.
    static __m256 texelLanes8(__m256 coord, f32 sizeF, u32 size, __m256i& index) {
        const __m256 sign = _mm256_set1_ps(-0.0f);
        const __m256 finite = _mm256_cmp_ps(_mm256_andnot_ps(sign, coord),
                                            _mm256_set1_ps(std::numeric_limits<f32>::infinity()), _CMP_LT_OS);
        const __m256 clamped = _mm256_and_ps(
            finite, _mm256_min_ps(_mm256_max_ps(coord, _mm256_set1_ps(-65536.0f)), _mm256_set1_ps(65536.0f)));
        const __m256 steps = _mm256_add_ps(
            _mm256_mul_ps(_mm256_mul_ps(clamped, _mm256_set1_ps(sizeF)), _mm256_set1_ps(256.0f)),
            _mm256_set1_ps(0.5f));
        const __m256 fits =
            _mm256_cmp_ps(_mm256_andnot_ps(sign, steps), _mm256_set1_ps(2147483520.0f), _CMP_LT_OS);
        const __m256i truncated = _mm256_cvttps_epi32(steps);
        const __m256i above =
            _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(truncated), steps, _CMP_GT_OS));
        index = _mm256_srai_epi32(_mm256_add_epi32(truncated, above), 8);
        const __m256i inside =
            _mm256_and_si256(_mm256_cmpgt_epi32(index, _mm256_set1_epi32(-1)),
                             _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(size)), index));
        return _mm256_and_ps(fits, _mm256_castsi256_ps(inside));
    }
#endif
    // Each lane's byte at bit `shift` of its texel word, as a float.
    static __m128 byteLanes(__m128i texels, u32 shift) {
        return _mm_cvtepi32_ps(_mm_and_si128(
            _mm_srl_epi32(texels, _mm_cvtsi32_si128(static_cast<int>(shift))), _mm_set1_epi32(0xFF)));
    }
    // The texel words of the lanes of `live` whose indices are worked out in lanes and lie inside the
    // map (returned); the other lanes read texel (0, 0), of no use.
    u32 fastTexels(__m128 u, __m128 v, u32 live, __m128i& texels) const {
        const __m128i bits = _mm_setr_epi32(1, 2, 4, 8);
        const __m128 used = _mm_castsi128_ps(
            _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(static_cast<int>(live)), bits), bits));
        __m128i i, j;
        const __m128 inside = _mm_and_ps(texelLanes(_mm_and_ps(used, u), s_.widthF, s_.width, i),
                                         texelLanes(_mm_and_ps(used, v), s_.heightF, s_.height, j));
        const u32 fast = live & static_cast<u32>(_mm_movemask_ps(inside));
        // Four neighbouring texels of one row, as a run's pixels mostly read a window-sized map: one
        // load.
        const s32 i0 = _mm_cvtsi128_si32(i), j0 = _mm_cvtsi128_si32(j);
        const __m128i along =
            _mm_and_si128(_mm_cmpeq_epi32(i, _mm_add_epi32(_mm_set1_epi32(i0), _mm_setr_epi32(0, 1, 2, 3))),
                          _mm_cmpeq_epi32(j, _mm_set1_epi32(j0)));
        if (fast == 0xF && _mm_movemask_epi8(along) == 0xFFFF) {
            texels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                s_.bits + static_cast<size_t>(j0) * s_.rowPitch + static_cast<size_t>(i0) * 4));
            return fast;
        }
        alignas(16) s32 is[4], js[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(is), _mm_and_si128(_mm_castps_si128(inside), i));
        _mm_store_si128(reinterpret_cast<__m128i*>(js), _mm_and_si128(_mm_castps_si128(inside), j));
        // Put together in registers: four stores read back as one wait on them.
        __m128i word[4];
        for (u32 lane = 0; lane < 4; ++lane) {
            s32 texel;
            std::memcpy(
                &texel,
                s_.bits + static_cast<size_t>(js[lane]) * s_.rowPitch + static_cast<size_t>(is[lane]) * 4, 4);
            word[lane] = _mm_cvtsi32_si128(texel);
        }
        texels =
            _mm_unpacklo_epi64(_mm_unpacklo_epi32(word[0], word[1]), _mm_unpacklo_epi32(word[2], word[3]));
        return fast;
    }
    // pointTexel(clampedCoord(coord), sizeF) of each lane into `index`; the lanes whose steps fit
    // 32 bits and whose index lies inside `size` texels are set in the mask returned.
    static __m128 texelLanes(__m128 coord, f32 sizeF, u32 size, __m128i& index) {
        const __m128 sign = _mm_set1_ps(-0.0f);
        // Not finite (or no number): 0.
        const __m128 finite =
            _mm_cmplt_ps(_mm_andnot_ps(sign, coord), _mm_set1_ps(std::numeric_limits<f32>::infinity()));
        const __m128 clamped =
            _mm_and_ps(finite, _mm_min_ps(_mm_max_ps(coord, _mm_set1_ps(-65536.0f)), _mm_set1_ps(65536.0f)));
        const __m128 steps = _mm_add_ps(
            _mm_mul_ps(_mm_mul_ps(clamped, _mm_set1_ps(sizeF)), _mm_set1_ps(256.0f)), _mm_set1_ps(0.5f));
        const __m128 fits = _mm_cmplt_ps(_mm_andnot_ps(sign, steps), _mm_set1_ps(2147483520.0f));
        const __m128i truncated = _mm_cvttps_epi32(steps);
        // floorInt: one less where the truncation rose above the steps.
        const __m128i above = _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(truncated), steps));
        index = _mm_srai_epi32(_mm_add_epi32(truncated, above), 8);
        const __m128i inside = _mm_and_si128(_mm_cmpgt_epi32(index, _mm_set1_epi32(-1)),
                                             _mm_cmplt_epi32(index, _mm_set1_epi32(static_cast<int>(size))));
        return _mm_and_ps(fits, _mm_castsi128_ps(inside));
    }
    const RowSampler& s_;
    u32 sampler_;
    std::optional<PointTapLanes> taps_;
    bool unit_ = false;  // a point-sampled map of unit channels
    bool bytes_ = false; // and a byte for every channel
};

// Whether texturedColours leaves every colour of a run as it is: no texture coordinate, or a white
// map (none, or one kColourUnitMap holds) under a base colour of numbers.
bool baseMapKeeps(const RowShading& row, const RoutineDrawData& d);

// texturedColour over the pixels `pixels` of a run, whose colours are the draw's base colour: their
// coordinates, and levels of detail where the map needs them, for the whole run; the bilinear reads of one
// level and the reads through the levels four pixels at once (their first texel loads overlap); other maps
// pixel by pixel. Whether a colour may have changed.
bool baseMapKeeps(const RowShading& row, const RoutineDrawData& d) {
    if (row.inputCount <= kTexCoordInput)
        return true;
    const RowSampler& s = row.samplers[kBaseMapSampler];
    // A map read from its texels whose samples are 1 in what the draw keeps (kColourUnitMap).
    const bool fromTexels =
        (s.lod && s.levels != nullptr) ||
        (!s.lod && (s.kind == RowSampler::Kind::Linear || s.kind == RowSampler::Kind::Point));
    if (s.kind != RowSampler::Kind::Nothing && !(fromTexels && d.values[kColourSet][kColourUnitMap] != 0.0f))
        return false;
    // Without a map the texel is white, and so is such a map's in what the draw keeps: each colour
    // stays as it is, but for a signalling not-a-number, which the product quiets.
    const f32* base = d.values[kColourBase];
    return base[0] == base[0] && base[1] == base[1] && base[2] == base[2] && base[3] == base[3];
}

// Whether texturedColours reads a run's base map in lanes (a bilinear map of one level, or one
// read through its levels), making each colour of the base colour and its texel alone: the colours
// need not hold the base colour before.
bool lanesTextured(const RowShading& row) {
    const RowSampler& s = row.samplers[kBaseMapSampler];
    return (!s.lod && s.kind == RowSampler::Kind::Linear) || (s.lod && s.levels != nullptr);
}

// decodedTexelsFour's reads: each group's coordinates (and levels) put together in registers and
// stored whole, as the sampler reads them back whole (four floats stored apart and read as one wait
// on every store). The same lanes, the same values.
template <class At, class Take>
[[gnu::always_inline]] inline void baseTexelsFour(const RowSampler& s, bool levels, u32 word,
                                                  const f32 (*uv)[2], const f32* lods, u32 count, At at,
                                                  Take take) {
    for (u32 first = 0; first < count; first += 4) {
        const u32 lanes = std::min(4u, count - first);
        // Lanes past the last pixel repeat it; the mask leaves them unread.
        u32 at4[4];
        for (u32 lane = 0; lane < 4; ++lane)
            at4[lane] = at(first + std::min(lane, lanes - 1));
        const auto pair = [&](u32 lane) {
            return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uv[at4[lane]])));
        };
        const __m128 low = _mm_movelh_ps(pair(0), pair(1)), high = _mm_movelh_ps(pair(2), pair(3));
        alignas(16) f32 u[4], v[4], lod[4], texel[4][4];
        _mm_store_ps(u, _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_store_ps(v, _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
        const u32 mask = (1u << lanes) - 1;
        if (levels) {
            _mm_store_ps(lod, _mm_setr_ps(lods[at4[0]], lods[at4[1]], lods[at4[2]], lods[at4[3]]));
            sampleRowLevels4(s, u, v, lod, mask, texel);
        } else {
            rowLinear4(s, u, v, mask, texel);
        }
        decodeColours(word, texel, lanes);
        for (u32 lane = 0; lane < lanes; ++lane)
            take(first + lane, texel[lane]);
    }
}

bool texturedColours(RowShading& row, const RoutineDrawData& d, const u8* pixels, u32 count,
                     f32 (*colours)[4]) {
    if (count == 0 || baseMapKeeps(row, d))
        return false;
    const RowSampler& s = row.samplers[kBaseMapSampler];
    const bool levels = s.lod && s.levels != nullptr;
    if (!lanesTextured(row)) {
        for (u32 n = 0; n < count; ++n) {
            const u32 i = pixels[n];
            RowPixel p{row, i, row.inputs[i], row.inputCount, kRowOutputs};
            texturedColour(p, d, colours[i]);
        }
        return true;
    }
    f32 uv[kRowPixels][2], lods[kRowPixels];
    shading::transformedCoordinates(row, kTexCoordInput, d.values[kColourBaseTransform], uv);
    if (levels)
        rowLevelsOfDetail(row, s, uv, lods);
    const u32 word = d.words[kDataDecode0 + kBaseMapSampler];
    // Whole: the lit run reads the colours back whole, which would wait on four stores. Each colour
    // is the base colour's product with its texel, as texturedColour multiplies them.
    const __m128 base = _mm_loadu_ps(d.values[kColourBase]);
    const auto times = [base](f32* colour, const f32 texel[4]) {
        _mm_storeu_ps(colour, _mm_mul_ps(base, _mm_loadu_ps(texel)));
    };
    // Every pixel of the run (the list rises through distinct pixels): its places need no list.
    if (count == row.count) {
        baseTexelsFour(
            s, levels, word, uv, lods, count, [](u32 k) { return k; },
            [&](u32 k, const f32 texel[4]) { times(colours[k], texel); });
        return true;
    }
    baseTexelsFour(
        s, levels, word, uv, lods, count, [&](u32 k) { return static_cast<u32>(pixels[k]); },
        [&](u32 k, const f32 texel[4]) { times(colours[pixels[k]], texel); });
    return true;
}

#if defined(__AVX2__)
// The clip z and w of eight pixels of a run (`pixel`: their places), lane k pixel k's.
[[gnu::always_inline]] inline void clipDepths8(const RowShading& row, const u32 (&pixel)[8], __m256& z,
                                               __m256& w) {
    __m256 clip[4];
    for (u32 lane = 0; lane < 4; ++lane)
        clip[lane] = _mm256_set_m128(_mm_loadu_ps(row.inputs[pixel[lane + 4]][kClipInput]),
                                     _mm_loadu_ps(row.inputs[pixel[lane]][kClipInput]));
    const __m256 zw01 = _mm256_unpackhi_ps(clip[0], clip[1]), zw23 = _mm256_unpackhi_ps(clip[2], clip[3]);
    z = _mm256_shuffle_ps(zw01, zw23, _MM_SHUFFLE(1, 0, 1, 0));
    w = _mm256_shuffle_ps(zw01, zw23, _MM_SHUFFLE(3, 2, 3, 2));
}

// The depth copy's pixels `pixels` of a run into an unblended 8-bit target, as the texels the run's
// writer would make of their colours, eight at once: a code's byte b is given as b / 255, which
// unormByte takes back to b for every byte, so the code goes in whole; the alpha byte as the writer
// makes it of the colour's alpha (`colours`' where textured, else the base colour's). Lanes past
// the last pixel repeat it.
void depthTexelsRun(RowShading& row, const RoutineDrawData& d, const u8* pixels, u32 count,
                    const f32 (*colours)[4]) {
    const __m256i baseAlpha = _mm256_slli_epi32(alphaBytes8(_mm256_set1_ps(d.values[kColourBase][3])), 24);
    for (u32 first = 0; first < count; first += 8) {
        u32 pixel[8];
        for (u32 lane = 0; lane < 8; ++lane)
            pixel[lane] = pixels[std::min(first + lane, count - 1)];
        __m256 z, w;
        clipDepths8(row, pixel, z, w);
        const __m256i alpha =
            colours != nullptr
                ? _mm256_slli_epi32(alphaBytes8(_mm256_setr_ps(colours[pixel[0]][3], colours[pixel[1]][3],
                                                               colours[pixel[2]][3], colours[pixel[3]][3],
                                                               colours[pixel[4]][3], colours[pixel[5]][3],
                                                               colours[pixel[6]][3], colours[pixel[7]][3])),
                                    24)
                : baseAlpha;
        const __m256i texels = _mm256_or_si256(depth24Codes8(_mm256_div_ps(z, w)), alpha);
        alignas(32) u64 words[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(words),
                           _mm256_cvtepu32_epi64(_mm256_castsi256_si128(texels)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(words + 4),
                           _mm256_cvtepu32_epi64(_mm256_extracti128_si256(texels, 1)));
        if (first + 8 <= count && pixel[7] == pixel[0] + 7) {
            std::memcpy(row.texels + pixel[0], words, sizeof words);
            std::memset(row.results + pixel[0], kRowTexel, 8 * sizeof(RowResult));
            continue;
        }
        for (u32 lane = 0; lane < 8 && first + lane < count; ++lane) {
            row.texels[pixel[lane]] = words[lane];
            row.results[pixel[lane]] = kRowTexel;
        }
    }
}

// depthTexelsRun over a whole run whose colours the base map keeps (baseMapKeeps) and whose pixels
// hand on a clip position: eight neighbours at once, their caster marks and clip positions read in
// lanes; a caster's pixel as it is, one of clip w 0 not drawn.
void depthTexelsWhole(RowShading& row, const RoutineDrawData& d) {
    const __m256i alpha = _mm256_slli_epi32(alphaBytes8(_mm256_set1_ps(d.values[kColourBase][3])), 24);
    const bool marked = row.inputCount > kCasterMarkInput;
    for (u32 first = 0; first < row.count; first += 8) {
        const u32 n = std::min(8u, row.count - first);
        // Lanes past the last pixel repeat it.
        u32 pixel[8];
        for (u32 lane = 0; lane < 8; ++lane)
            pixel[lane] = first + std::min(lane, n - 1);
        __m256 z, w;
        clipDepths8(row, pixel, z, w);
        // w != 0, true for no number; a mark above a half.
        const u32 placed =
            static_cast<u32>(_mm256_movemask_ps(_mm256_cmp_ps(w, _mm256_setzero_ps(), _CMP_NEQ_UQ)));
        u32 casters = 0;
        if (marked) {
            const auto mark = [&](u32 lane) { return row.inputs[pixel[lane]][kCasterMarkInput][0]; };
            const __m256 marks =
                _mm256_setr_ps(mark(0), mark(1), mark(2), mark(3), mark(4), mark(5), mark(6), mark(7));
            casters =
                static_cast<u32>(_mm256_movemask_ps(_mm256_cmp_ps(marks, _mm256_set1_ps(0.5f), _CMP_GT_OQ)));
        }
        const __m256i texels = _mm256_or_si256(depth24Codes8(_mm256_div_ps(z, w)), alpha);
        const __m256i low = _mm256_cvtepu32_epi64(_mm256_castsi256_si128(texels));
        const __m256i high = _mm256_cvtepu32_epi64(_mm256_extracti128_si256(texels, 1));
        if (n == 8 && casters == 0 && placed == 0xFF) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.texels + first), low);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.texels + first + 4), high);
            std::memset(row.results + first, kRowTexel, 8 * sizeof(RowResult));
            continue;
        }
        alignas(32) u64 words[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(words), low);
        _mm256_store_si256(reinterpret_cast<__m256i*>(words + 4), high);
        for (u32 lane = 0; lane < n; ++lane) {
            const u32 i = first + lane;
            if ((casters >> lane & 1u) != 0) {
                runPixel<modelColour<RowPixel>>(row, i);
                continue;
            }
            const bool drawn = (placed >> lane & 1u) != 0;
            row.results[i] = drawn ? kRowTexel : kRowNothing;
            if (drawn)
                row.texels[i] = words[lane];
        }
    }
}
#endif

// The scene's depth copy over a run: each pixel's colour as modelColour gives it, the depths and
// their 24-bit codes four pixels at once; a caster's pixel as it is.
void depthCopyRun(RowShading& row, const RoutineDrawData& d) {
    // The colours are read for their alphas where the map may change them.
    const bool kept = baseMapKeeps(row, d);
    const bool filled = !kept && !lanesTextured(row);
#if defined(__AVX2__)
    if (kept && row.inputCount > kClipInput && row.target == RowTarget::Bytes && row.texels != nullptr) {
        depthTexelsWhole(row, d);
        return;
    }
#endif
    f32 colours[kRowPixels][4];
    u8 copied[kRowPixels];
    u32 count = 0;
    for (u32 i = 0; i < row.count; ++i) {
        RowPixel p{row, i, row.inputs[i], row.inputCount, kRowOutputs};
        if (p.inputCount > kCasterMarkInput && p.inputs[kCasterMarkInput][0] > 0.5f) {
            runPixel<modelColour<RowPixel>>(row, i);
            continue;
        }
        if (filled)
            std::memcpy(colours[i], d.values[kColourBase], sizeof colours[i]);
        const bool placed = row.inputCount > kClipInput && row.inputs[i][kClipInput][3] != 0.0f;
        row.results[i] = placed ? kRowAsIs : kRowNothing;
        if (placed)
            copied[count++] = static_cast<u8>(i);
    }
    const bool textured = !kept && texturedColours(row, d, copied, count, colours);
#if defined(__AVX2__)
    if (row.target == RowTarget::Bytes && row.texels != nullptr) {
        depthTexelsRun(row, d, copied, count, textured ? colours : nullptr);
        return;
    }
#endif
    const __m128 baseAlpha = _mm_set1_ps(d.values[kColourBase][3]);
    u32 first = 0;
#if defined(__AVX2__)
    // Eight pixels at once while there are more than four: lane k the four-lane form's pixel k of
    // one group and, in the upper half, of the next. Lanes past the last pixel repeat it.
    for (; first + 4 < count; first += 8) {
        u32 pixel[8];
        for (u32 lane = 0; lane < 8; ++lane)
            pixel[lane] = copied[std::min(first + lane, count - 1)];
        __m256 z, w;
        clipDepths8(row, pixel, z, w);
        __m256 out[4];
        shading::depth24LanesEight(_mm256_div_ps(z, w), out);
        out[3] = textured ? _mm256_setr_ps(colours[pixel[0]][3], colours[pixel[1]][3], colours[pixel[2]][3],
                                           colours[pixel[3]][3], colours[pixel[4]][3], colours[pixel[5]][3],
                                           colours[pixel[6]][3], colours[pixel[7]][3])
                          : _mm256_set1_ps(d.values[kColourBase][3]);
        // Back to a pixel a lane's row: pixel k in the lower half of row k, pixel k + 4 in its upper.
        const __m256 lo01 = _mm256_unpacklo_ps(out[0], out[1]), lo23 = _mm256_unpacklo_ps(out[2], out[3]);
        const __m256 hi01 = _mm256_unpackhi_ps(out[0], out[1]), hi23 = _mm256_unpackhi_ps(out[2], out[3]);
        const __m256 rows[4] = {_mm256_shuffle_ps(lo01, lo23, _MM_SHUFFLE(1, 0, 1, 0)),
                                _mm256_shuffle_ps(lo01, lo23, _MM_SHUFFLE(3, 2, 3, 2)),
                                _mm256_shuffle_ps(hi01, hi23, _MM_SHUFFLE(1, 0, 1, 0)),
                                _mm256_shuffle_ps(hi01, hi23, _MM_SHUFFLE(3, 2, 3, 2))};
        for (u32 lane = 0; lane < 4; ++lane)
            _mm_storeu_ps(row.colours[pixel[lane]], _mm256_castps256_ps128(rows[lane]));
        for (u32 lane = 0; lane < 4 && first + 4 + lane < count; ++lane)
            _mm_storeu_ps(row.colours[pixel[lane + 4]], _mm256_extractf128_ps(rows[lane], 1));
    }
#endif
    for (; first < count; first += 4) {
        // Lanes past the last pixel repeat it.
        u32 pixel[4];
        for (u32 lane = 0; lane < 4; ++lane)
            pixel[lane] = copied[std::min(first + lane, count - 1)];
        __m128 clip[4], code[3];
        inputRows(row, pixel, kClipInput, clip);
        shading::depth24Lanes(_mm_div_ps(clip[2], clip[3]), code);
        // Each pixel's code and alpha put together in registers: a colour pieced together in memory
        // and read back whole waits on its stores.
        __m128 out[4] = {code[0], code[1], code[2],
                         textured ? _mm_setr_ps(colours[pixel[0]][3], colours[pixel[1]][3],
                                                colours[pixel[2]][3], colours[pixel[3]][3])
                                  : baseAlpha};
        _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
        // writeEveryOutput's write: a run's pixel has the one colour for every output.
        for (u32 lane = 0; lane < 4 && first + lane < count; ++lane)
            _mm_storeu_ps(row.colours[pixel[lane]], out[lane]);
    }
}

#if defined(__AVX2__)
// Whether infiniteLitRun lights a draw's pixels as lightSurfaceLanes does: lit forward and unshiny
// by infinite lights alone (or none), none of which can add anything but zeros to the highlights.
bool infiniteLanes(const SurfaceLanes& lights) {
    if (lights.deferred || lights.shiny)
        return false;
    for (u32 k = 0; k < lights.count; ++k)
        if (lights.lights[k].kind != shading::LightKind::Infinite || lights.lights[k].highlights)
            return false;
    return true;
}

// The draw's stamp (putDrawStamp's).
u64 drawStamp(const RoutineDrawData& d) {
    return drawStampOf(d.values[kShadowForm]);
}

// What infiniteLitRun works out of one normal's eight lanes alone (the unit normal, whether it
// lights, the harmonics' light, each light's facing), and the ambient mask's weighted sum of one
// texel word: kept by each thread from a run of a draw for its next runs, as they hold for the
// whole draw (its lights, its mask's channels and weights).
struct LitRunTerms {
    __m128i normal = _mm_setzero_si128();
    __m256 harmonics[3] = {};
    __m256 facing[std::extent_v<decltype(SurfaceLanes::lights)>];
    u32 lit = 0;
};
struct LitRunKept {
    u64 stamp = 0; // the draw's (0: none)
    const f32 (*registers)[4] = nullptr;
    LitRunTerms terms;
    bool keeping = false;
    __m256i word = _mm256_setzero_si256();
    __m256 sum = _mm256_setzero_ps();
    bool sumKept = false;
};
thread_local LitRunKept litRunKept;

// What lightSurfaceLanes gives the pixels of a draw infiniteLanes takes, eight at once: each lane
// its operations in their order, the masks' shares as modelColourRun's groups work them out (the
// light mask's where `mask` is set, the ambient mask's kept share where `ambient` is). `albedos`:
// each pixel's colour, or null for `base` in every one. A lit pixel's colour goes to `into` (its
// row colour when null) and its light to `light` where that is not null; the pixels lit are set in
// what is returned. `stamp`: the draw's (drawStamp), 0 to keep nothing past the run.
u64 infiniteLitRun(RowShading& row, const SurfaceLanes& lights, const u8* shaded, u32 count,
                   const f32 (*albedos)[4], const f32 base[4], const MaskLanes* mask,
                   const MaskLanes* ambient, const f32 weights[4], u32 weighted, f32 (*into)[4],
                   f32 (*light)[3], u64 stamp) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256i bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    const auto wide = [](__m128 broadcast) { return _mm256_broadcastss_ps(broadcast); };
    const auto unitLanes = [&](__m256 x) { return _mm256_min_ps(one, _mm256_max_ps(zero, x)); };
    __m256 columns[9][3];
    for (u32 k = 0; k < 9; ++k)
        for (u32 c = 0; c < 3; ++c)
            columns[k][c] = wide(lights.columns[k][c]);
    const __m256 baseLanes[4] = {_mm256_set1_ps(base[0]), _mm256_set1_ps(base[1]), _mm256_set1_ps(base[2]),
                                 _mm256_set1_ps(base[3])};
    const __m256 covers[2] = {wide(lights.covers[0]), wide(lights.covers[1])};
    const __m256 wrapped = wide(lights.wrapped), across = wide(lights.across);
    const bool windowed = mask != nullptr || ambient != nullptr;
    LitRunKept& kept = litRunKept;
    const f32(*registers)[4] = row.context->floatRegisters;
    if (stamp == 0 || kept.stamp != stamp || kept.registers != registers) {
        kept.stamp = stamp;
        kept.registers = registers;
        kept.keeping = kept.sumKept = false;
    }
    // A flat face's pixels mostly hand on one normal bit for bit: what a group's lanes work out of
    // their normals alone is kept from the last group whose eight normals were one, for the next
    // such group of the same normal. The normal's x, y and z are compared as bits: signs of zero
    // and not a number kept apart.
    const __m128i normalBits = _mm_setr_epi32(-1, -1, -1, 0);
    LitRunTerms& terms = kept.terms;
    bool keeping = kept.keeping;
    // Likewise an ambient mask mostly holds one texel over many groups: the weighted sum of the
    // last group whose every lane read that one texel word, for the groups whose every reading lane
    // reads it.
    __m256i keptWord = kept.word;
    __m256 keptSum = kept.sum;
    bool sumKept = kept.sumKept;
    // Half g of eight lanes.
    const auto halfOf = [](__m256 v, u32 g) {
        return g == 0 ? _mm256_castps256_ps128(v) : _mm256_extractf128_ps(v, 1);
    };
    u64 lit = 0;
    for (u32 first = 0; first < count; first += 8) {
        // Lanes past the last pixel repeat it; a whole group's eight places widened in one register.
        alignas(32) u32 pixel[8];
        if (first + 8 <= count) {
            u64 places;
            std::memcpy(&places, shaded + first, sizeof places);
            _mm256_store_si256(reinterpret_cast<__m256i*>(pixel),
                               _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(places))));
        } else {
            for (u32 lane = 0; lane < 8; ++lane)
                pixel[lane] = shaded[std::min(first + lane, count - 1)];
        }
        const auto normalOf = [&](u32 lane) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.inputs[pixel[lane]][kNormalInput]));
        };
        const __m128i normal = normalOf(0);
        __m128i apart = _mm_setzero_si128();
        for (u32 lane = 1; lane < 8; ++lane)
            apart = _mm_or_si128(apart, _mm_xor_si128(normal, normalOf(lane)));
        const bool uniform = _mm_testz_si128(apart, normalBits) != 0;
        const bool repeated =
            uniform && keeping && _mm_testz_si128(_mm_xor_si128(normal, terms.normal), normalBits);
        __m256 n[3];
        u32 lighting;
        if (repeated)
            lighting = terms.lit;
        else
            normalLanes8(row, pixel, n, lighting);
        __m256 window[2] = {zero, zero};
        u32 placed = 0;
        if (windowed)
            windowLanes8(row, pixel, window, placed);
        const u32 inRun = (1u << std::min(8u, count - first)) - 1;
        const u32 taken = lighting & inRun;
        if (taken == 0)
            continue;
        // Whether this group's terms are kept for the next ones.
        const bool keep = uniform && !repeated;
        // The lanes that read the masks: lit, in front of the eye, in the run.
        const u32 live = taken & placed;
        const __m256 read = _mm256_castsi256_ps(
            _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(live)), bits), bits));
        __m256 shares[2] = {zero, zero};
        if (mask != nullptr && live != 0) {
            __m256 two[2];
            if (!mask->shares8(window[0], window[1], live, two)) {
                // Some lane reads otherwise: each group as the four-lane form reads it.
                __m128 half[2][2] = {};
                for (u32 g = 0; g < 2; ++g)
                    if (const u32 group = (live >> (4 * g)) & 0xF; group != 0)
                        mask->shares(row, pixel + 4 * g, halfOf(window[0], g), halfOf(window[1], g), group,
                                     half[g]);
                two[0] = _mm256_set_m128(half[1][0], half[0][0]);
                two[1] = _mm256_set_m128(half[1][1], half[0][1]);
            }
            shares[0] = _mm256_and_ps(read, two[0]);
            shares[1] = _mm256_and_ps(read, two[1]);
        }
        __m256 keptShare = one;
        if (ambient != nullptr && live != 0) {
            __m256 texel[4], sum;
            __m256i words;
            if (ambient->texels8(window[0], window[1], live, words)) {
                const u32 alike = static_cast<u32>(
                    _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(words, keptWord))));
                if (sumKept && (alike & live) == live) {
                    sum = keptSum;
                } else {
                    ambient->channelsOf8(words, weighted, texel);
                    sum = _mm256_mul_ps(_mm256_set1_ps(weights[0]), texel[0]);
                    for (u32 k = 1; k < 4; ++k)
                        sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(weights[k]), texel[k]));
                    const __m256i firstWord = _mm256_broadcastd_epi32(_mm256_castsi256_si128(words));
                    if (live == 0xFF && _mm256_movemask_epi8(_mm256_cmpeq_epi32(words, firstWord)) == -1) {
                        keptWord = firstWord;
                        keptSum = sum;
                        sumKept = true;
                    }
                }
            } else {
                __m128 half[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
                for (u32 g = 0; g < 2; ++g) {
                    const u32 group = (live >> (4 * g)) & 0xF;
                    if (group == 0)
                        continue;
                    __m128 t[4];
                    ambient->channels(row, pixel + 4 * g, halfOf(window[0], g), halfOf(window[1], g), group,
                                      weighted, t);
                    half[g] = _mm_mul_ps(_mm_set1_ps(weights[0]), t[0]);
                    for (u32 k = 1; k < 4; ++k)
                        half[g] = _mm_add_ps(half[g], _mm_mul_ps(_mm_set1_ps(weights[k]), t[k]));
                }
                sum = _mm256_set_m128(half[1], half[0]);
            }
            // Not a number: the whole share.
            const __m256 upper = _mm256_min_ps(sum, one);
            keptShare = _mm256_blendv_ps(one, _mm256_sub_ps(one, _mm256_max_ps(upper, zero)), read);
        }
        __m256 diffuse[3] = {zero, zero, zero};
        if (lights.harmonics && repeated) {
            for (u32 c = 0; c < 3; ++c)
                diffuse[c] = _mm256_mul_ps(terms.harmonics[c], keptShare);
        } else if (lights.harmonics) {
            const __m256 linear[4] = {n[0], n[1], n[2], one};
            const __m256 quadratic[4] = {_mm256_mul_ps(n[0], n[1]), _mm256_mul_ps(n[1], n[2]),
                                         _mm256_mul_ps(n[2], n[2]), _mm256_mul_ps(n[2], n[0])};
            const __m256 square = _mm256_sub_ps(_mm256_mul_ps(n[0], n[0]), _mm256_mul_ps(n[1], n[1]));
#pragma GCC unroll 4
            for (u32 c = 0; c < 3; ++c) {
                __m256 sum = _mm256_mul_ps(columns[8][c], square);
#pragma GCC unroll 4
                for (u32 k = 0; k < 4; ++k)
                    sum = _mm256_add_ps(sum, _mm256_add_ps(_mm256_mul_ps(columns[k][c], linear[k]),
                                                           _mm256_mul_ps(columns[4 + k][c], quadratic[k])));
                const __m256 harmonic = _mm256_max_ps(sum, zero);
                if (keep)
                    terms.harmonics[c] = harmonic;
                diffuse[c] = _mm256_mul_ps(harmonic, keptShare);
            }
        }
        if (lights.count != 0) {
            // shadow::maskedLight of globalShares': the larger of the region's cover and the mask's share.
            const __m256 unitGlobal[2] = {unitLanes(_mm256_max_ps(covers[0], shares[0])),
                                          unitLanes(_mm256_max_ps(covers[1], shares[1]))};
            for (u32 index = 0; index < lights.count; ++index) {
                const SurfaceLanes::Light& l = lights.lights[index];
                // No attenuation: the light is skipped, in every lane alike.
                if (_mm_movemask_ps(_mm_cmpgt_ps(l.start, _mm_setzero_ps())) == 0)
                    continue;
                const __m256 left =
                    _mm256_mul_ps(_mm256_sub_ps(one, _mm256_mul_ps(wide(l.groups[0]), unitGlobal[0])),
                                  _mm256_sub_ps(one, _mm256_mul_ps(wide(l.groups[1]), unitGlobal[1])));
                const __m256 share = _mm256_mul_ps(left, wide(l.start));
                __m256 facing;
                if (repeated) {
                    facing = terms.facing[index];
                } else {
                    const __m256 towards =
                        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(n[0], wide(l.position[0])),
                                                    _mm256_mul_ps(n[1], wide(l.position[1]))),
                                      _mm256_mul_ps(n[2], wide(l.position[2])));
                    facing = _mm256_max_ps(lights.plainLambert
                                               ? towards
                                               : _mm256_div_ps(_mm256_add_ps(towards, wrapped), across),
                                           zero);
                    if (keep)
                        terms.facing[index] = facing;
                }
                const __m256 k = _mm256_mul_ps(share, facing);
#pragma GCC unroll 4
                for (u32 c = 0; c < 3; ++c)
                    diffuse[c] = _mm256_add_ps(diffuse[c], _mm256_mul_ps(wide(l.colour[c]), k));
            }
        }
        if (keep) {
            terms.normal = normal;
            terms.lit = lighting;
            keeping = true;
        }
        // Eight neighbours lit whose light is one value in each channel's every lane, bit for bit (a
        // flat face over one mask texel): each pixel's colour is its albedo times that light, its
        // alpha the albedo's, as below, taken a pixel a half with no turning to channels and back.
        const auto oneLight = [&] {
            __m256i apart = _mm256_setzero_si256();
            for (u32 c = 0; c < 3; ++c) {
                const __m256i lanes = _mm256_castps_si256(diffuse[c]);
                apart = _mm256_or_si256(
                    apart, _mm256_xor_si256(lanes, _mm256_broadcastd_epi32(_mm256_castsi256_si128(lanes))));
            }
            return _mm256_testz_si256(apart, apart) != 0;
        };
        if (albedos != nullptr && taken == 0xFF && light == nullptr && pixel[7] == pixel[0] + 7 &&
            oneLight()) {
            // (d0, d1, d2, d2) in each half; the alpha lane is the albedo's.
            const __m256 byChannel = _mm256_shuffle_ps(_mm256_unpacklo_ps(diffuse[0], diffuse[1]), diffuse[2],
                                                       _MM_SHUFFLE(0, 0, 1, 0));
            const f32* from = albedos[pixel[0]];
            f32* to = (into != nullptr ? into[pixel[0]] : row.colours[pixel[0]]);
            for (u32 pair = 0; pair < 4; ++pair) {
                const __m256 albedo = _mm256_loadu_ps(from + 8 * pair);
                const __m256 product = _mm256_add_ps(_mm256_mul_ps(albedo, byChannel), zero);
                _mm256_storeu_ps(to + 8 * pair, _mm256_blend_ps(product, albedo, 0x88));
            }
            lit |= u64{0xFF} << pixel[0];
            continue;
        }
        __m256 colour[4];
        if (albedos != nullptr) {
            __m256 r[4];
            for (u32 lane = 0; lane < 4; ++lane)
                r[lane] = _mm256_set_m128(_mm_loadu_ps(albedos[pixel[lane + 4]]),
                                          _mm_loadu_ps(albedos[pixel[lane]]));
            transpose8(r, colour);
        } else {
            std::copy(baseLanes, baseLanes + 4, colour);
        }
        // The highlights' sum is zeros: added all the same, as the four-lane form adds it.
        for (u32 c = 0; c < 3; ++c)
            colour[c] = _mm256_add_ps(_mm256_mul_ps(colour[c], diffuse[c]), zero);
        __m256 back[4];
        transpose8(colour, back);
        // Eight neighbours lit (the list rises through distinct pixels): two colours a store.
        if (taken == 0xFF && light == nullptr && pixel[7] == pixel[0] + 7) {
            f32* to = (into != nullptr ? into[pixel[0]] : row.colours[pixel[0]]);
            _mm256_storeu_ps(to, _mm256_permute2f128_ps(back[0], back[1], 0x20));
            _mm256_storeu_ps(to + 8, _mm256_permute2f128_ps(back[2], back[3], 0x20));
            _mm256_storeu_ps(to + 16, _mm256_permute2f128_ps(back[0], back[1], 0x31));
            _mm256_storeu_ps(to + 24, _mm256_permute2f128_ps(back[2], back[3], 0x31));
            lit |= u64{0xFF} << pixel[0];
            continue;
        }
        alignas(32) f32 lightLanes[3][8];
        if (light != nullptr)
            for (u32 c = 0; c < 3; ++c)
                _mm256_store_ps(lightLanes[c], diffuse[c]);
        for (u32 lane = 0; lane < 8; ++lane) {
            if (((taken >> lane) & 1) == 0)
                continue;
            const u32 i = pixel[lane];
            const __m128 pixelColour =
                lane < 4 ? _mm256_castps256_ps128(back[lane]) : _mm256_extractf128_ps(back[lane - 4], 1);
            _mm_storeu_ps(into != nullptr ? into[i] : row.colours[i], pixelColour);
            if (light != nullptr)
                for (u32 c = 0; c < 3; ++c)
                    light[i][c] = lightLanes[c][lane];
            lit |= u64{1} << i;
        }
    }
    kept.keeping = keeping;
    kept.word = keptWord;
    kept.sum = keptSum;
    kept.sumKept = sumKept;
    return lit;
}
// The draw's lights less the positional ones no shaded pixel of the run is within reach of (and
// those sharing their place and terms), which lightSurfaceLanes would skip in every group: the
// reach test is its own, each pixel's squared distance worked out in its order, and a pixel not a
// number in reach. The copy is kept by each thread for the draw's next runs that drop the same.
struct ReachedLightsKept {
    u64 stamp = 0; // the draw's (0: none)
    const f32 (*registers)[4] = nullptr;
    u32 dropped = 0;
    std::optional<SurfaceLanes> lanes;
};
thread_local ReachedLightsKept reachedLightsKept;

const SurfaceLanes& reachedLights(const RowShading& row, const SurfaceLanes& lights, const u8* shaded,
                                  u32 count, u64 stamp) {
    u32 tested = 0;
    for (u32 k = 0; k < lights.count; ++k) {
        const SurfaceLanes::Light& l = lights.lights[k];
        if (l.kind == shading::LightKind::Positional && l.reachTested && l.same == k)
            tested |= 1u << k;
    }
    if (tested == 0 || count == 0)
        return lights;
    u32 reached = 0;
    for (u32 first = 0; first < count && (tested & ~reached) != 0; first += 8) {
        u32 pixel[8];
        for (u32 lane = 0; lane < 8; ++lane)
            pixel[lane] = shaded[std::min(first + lane, count - 1)];
        __m256 world[4];
        inputRows8(row, pixel, kWorldInput, world);
        for (u32 left = tested & ~reached; left != 0; left &= left - 1) {
            const u32 k = static_cast<u32>(std::countr_zero(left));
            const SurfaceLanes::Light& l = lights.lights[k];
            __m256 to[3];
            for (u32 c = 0; c < 3; ++c)
                to[c] = _mm256_sub_ps(_mm256_broadcastss_ps(l.position[c]), world[c]);
            const __m256 squared =
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(to[0], to[0]), _mm256_mul_ps(to[1], to[1])),
                              _mm256_mul_ps(to[2], to[2]));
            if (_mm256_movemask_ps(_mm256_cmp_ps(squared, _mm256_broadcastss_ps(l.reach), _CMP_NGT_UQ)) != 0)
                reached |= 1u << k;
        }
    }
    u32 dropped = 0;
    for (u32 k = 0; k < lights.count; ++k)
        if (((tested & ~reached) >> lights.lights[k].same & 1) != 0)
            dropped |= 1u << k;
    if (dropped == 0)
        return lights;
    ReachedLightsKept& kept = reachedLightsKept;
    if (stamp != 0 && kept.stamp == stamp && kept.registers == row.context->floatRegisters &&
        kept.dropped == dropped && kept.lanes.has_value())
        return *kept.lanes;
    kept.stamp = stamp;
    kept.registers = row.context->floatRegisters;
    kept.dropped = dropped;
    kept.lanes.emplace(lights);
    SurfaceLanes& out = *kept.lanes;
    // The kept lights in their order, each sharing light's first moved with it.
    u32 placeOf[std::extent_v<decltype(SurfaceLanes::lights)>] = {};
    u32 n = 0;
    for (u32 k = 0; k < lights.count; ++k) {
        if (((dropped >> k) & 1) != 0)
            continue;
        placeOf[k] = n;
        out.lights[n] = lights.lights[k];
        out.lights[n].same = placeOf[lights.lights[k].same];
        ++n;
    }
    out.count = n;
    return out;
}
#endif

// Asks early for the texels of a window-sized map at `sampler` (the light mask, the ambient mask)
// under the run's own pixels, a pixel's window place being its own texel there, and under the same
// pixels of the row below, which a tile's next run mostly covers: the loads that wait on them come
// after the run's colours, and the rows a tile's runs read are far apart.
void prefetchWindowTexels(const RowShading& row, u32 sampler) {
    const RowSampler& s = row.samplers[sampler];
    if (s.bits == nullptr || s.kind != RowSampler::Kind::Point || row.count == 0 || row.py < 0 ||
        row.first < 0 || static_cast<u64>(row.py) >= s.height || static_cast<u64>(row.first) >= s.width)
        return;
    constexpr u32 kTexelBytes = 4, kLine = 64;
    const u64 last = std::min<u64>(static_cast<u64>(row.first) + row.count, s.width);
    const u64 rows = static_cast<u64>(row.py) + 1 < s.height ? 2 : 1;
    for (u64 y = static_cast<u64>(row.py); y < static_cast<u64>(row.py) + rows; ++y) {
        const u8* from =
            s.bits + static_cast<size_t>(y) * s.rowPitch + static_cast<size_t>(row.first) * kTexelBytes;
        const u8* to = s.bits + static_cast<size_t>(y) * s.rowPitch + static_cast<size_t>(last) * kTexelBytes;
        for (uintptr_t line = reinterpret_cast<uintptr_t>(from) & ~uintptr_t{kLine - 1};
             line < reinterpret_cast<uintptr_t>(to); line += kLine)
            _mm_prefetch(reinterpret_cast<const char*>(line), _MM_HINT_T0);
    }
}

// The models' colour run form: the depth copy's as depthCopyRun draws it; where the draw's lights
// take lightSurfaceLanes and the draw is neither a receive pass nor the sky: the casters' pixels as
// they are, the rest's colours; then four at a time (eight where infiniteLanes takes the lights)
// their normals, window places, masks and lights in lanes, each lane lighting its pixel alone (a
// pixel whose normal is too short keeps its colour), unfogged written straight from the lanes; then
// the fogged ones' fog and write; else pixel by pixel.
[[gnu::flatten]] void modelColourRun(RowShading& row) {
    const RoutineDrawData& d = *row.context->drawData;
    if (receivePass(d) || d.values[kColourSet][0] == 0.0f) {
        runForm<modelColour<RowPixel>>(row);
        return;
    }
    if (d.words[kDataEncode0] == kEncodeDepth24) {
        depthCopyRun(row, d);
        return;
    }
    if (skyShading(d) || !surfaceLanes(d)) {
        runForm<modelColour<RowPixel>>(row);
        return;
    }
    if (row.inputCount > kNormalInput) {
        prefetchWindowTexels(row, kLightMaskSampler);
        prefetchWindowTexels(row, kAmbientMaskSampler);
    }
    f32 colours[kRowPixels][4], light[kRowPixels][3];
    u8 shaded[kRowPixels];
    u32 shadedCount = 0;
    const f32* base = d.values[kColourBase];
    const bool fogged = d.values[kSurfaceFog][0] != 0.0f;
    // Each pixel's own colour where the map may change it or the fog reads it (and its light);
    // else every one is the base colour.
    const bool kept = baseMapKeeps(row, d);
    const bool held = !kept || fogged;
    // The colours texturedColours makes of the base colour alone take no copy of it first.
    const bool filled = held && (kept || !lanesTextured(row));
    u32 i = 0;
    // Eight neighbours at once while none is a caster's (a draw's pixels mostly all are or none).
    const bool marked = row.inputCount > kCasterMarkInput;
    for (; i + 8 <= row.count; i += 8) {
        if (marked) {
            const auto mark = [&](u32 k) { return row.inputs[i + k][kCasterMarkInput][0]; };
            const __m128 low = _mm_setr_ps(mark(0), mark(1), mark(2), mark(3));
            const __m128 high = _mm_setr_ps(mark(4), mark(5), mark(6), mark(7));
            const __m128 half = _mm_set1_ps(0.5f);
            if (_mm_movemask_ps(_mm_or_ps(_mm_cmpgt_ps(low, half), _mm_cmpgt_ps(high, half))) != 0)
                break;
        }
        std::memset(row.results + i, kRowAsIs, 8 * sizeof(RowResult));
        const u64 indices = 0x0706050403020100ull + 0x0101010101010101ull * i;
        std::memcpy(shaded + shadedCount, &indices, 8);
        shadedCount += 8;
        for (u32 k = 0; filled && k < 8; ++k)
            std::memcpy(colours[i + k], base, sizeof colours[i + k]);
        for (u32 k = 0; fogged && k < 8; ++k)
            light[i + k][0] = light[i + k][1] = light[i + k][2] = 1.0f;
    }
    for (; i < row.count; ++i) {
        RowPixel p{row, i, row.inputs[i], row.inputCount, kRowOutputs};
        if (p.inputCount > kCasterMarkInput && p.inputs[kCasterMarkInput][0] > 0.5f) {
            runPixel<modelColour<RowPixel>>(row, i);
            continue;
        }
        row.results[i] = kRowAsIs;
        if (filled)
            std::memcpy(colours[i], base, sizeof colours[i]);
        if (fogged)
            light[i][0] = light[i][1] = light[i][2] = 1.0f;
        shaded[shadedCount++] = static_cast<u8>(i);
    }
    const bool textured = !kept && texturedColours(row, d, shaded, shadedCount, colours);
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    // Unfogged, the lit pixels written from the lanes; the rest below.
    u64 written = 0;
    // surfaceLanes holds surfaceLit: a pixel with a normal input (and so a clip position) lights
    // where its normal is long enough.
    static_assert(kClipInput < kNormalInput);
    if (row.inputCount > kNormalInput && shadedCount != 0) {
        // The draw's lights set up once: a model is lit by its forward slots alone.
        const SurfaceLanes& drawLights = surfaceLanesOf(row.context->floatRegisters, d, 0.0f, false);
#if defined(__AVX2__)
        const SurfaceLanes& lights = reachedLights(row, drawLights, shaded, shadedCount, drawStamp(d));
#else
        const SurfaceLanes& lights = drawLights;
#endif
        // The light mask's shares weigh the lights alone: lit by the harmonics alone, it is not read.
        const bool masked =
            row.samplers[kLightMaskSampler].kind != RowSampler::Kind::Nothing && lights.count != 0;
        const f32* weights = d.values[kAmbientMaskWeights];
        const bool ambient = shadow::ambientWeighted(weights) &&
                             row.samplers[kAmbientMaskSampler].kind != RowSampler::Kind::Nothing;
        const bool windowed = masked || ambient;
        // The world points serve the lights alone (the way to the eye only their highlights).
        const bool placedLights = lights.count != 0;
        std::optional<MaskLanes> maskTexels, ambientTexels;
        if (masked)
            maskTexels.emplace(row, kLightMaskSampler);
        if (ambient)
            ambientTexels.emplace(row, kAmbientMaskSampler);
        const __m128 allLeft = _mm_set1_ps(1.0f);
        u32 weighted = 0;
        for (u32 k = 0; k < 4; ++k)
            weighted |= weights[k] != 0.0f ? 1u << k : 0u;
        const __m128 baseLanes[4] = {_mm_set1_ps(base[0]), _mm_set1_ps(base[1]), _mm_set1_ps(base[2]),
                                     _mm_set1_ps(base[3])};
        const __m128i bits = _mm_setr_epi32(1, 2, 4, 8);
        // Lanes past the last pixel repeat it.
        const auto groupPixels = [&](u32 first, u32 pixel[4]) {
            for (u32 lane = 0; lane < 4; ++lane)
                pixel[lane] = shaded[std::min(first + lane, shadedCount - 1)];
        };
#if defined(__AVX2__)
        // Lit by the harmonics and infinite lights alone: eight pixels at once.
        if (infiniteLanes(lights)) {
            const u64 lit =
                infiniteLitRun(row, lights, shaded, shadedCount, textured ? colours : nullptr, base,
                               masked ? &*maskTexels : nullptr, ambient ? &*ambientTexels : nullptr, weights,
                               weighted, fogged ? colours : nullptr, fogged ? light : nullptr, drawStamp(d));
            if (!fogged) {
                written = lit;
                // Each lit pixel is a shaded one; mostly every pixel of the run.
                const u64 whole = row.count == 64 ? ~u64{0} : (u64{1} << row.count) - 1;
                if (lit == whole)
                    std::memset(row.results, result, row.count * sizeof(RowResult));
                else
                    for (u64 left = lit; left != 0; left &= left - 1)
                        row.results[std::countr_zero(left)] = result;
            }
        } else
#endif
        {
            // First every group's normals and masks: each group's divisions wait on its loads, and
            // the next group's, with no lights between, overlap that wait.
            struct GroupInputs {
                __m128 n[3], shared, shares[2], ambient;
            };
            GroupInputs inputs[kRowPixels / 4];
            u32 litOf[kRowPixels / 4];
            // The masks and normals of the group from `first`, its lanes' pixels `pixel`, from its lanes.
            // `shares`: the group's maskShares already in lanes (null: read here); `weightedShare` the
            // ambient mask's weighted sum likewise.
            const auto groupInputs = [&](u32 first, const u32 pixel[4], const LitLanes& lanes,
                                         const __m128* shares = nullptr,
                                         const __m128* weightedShare = nullptr) {
                const u32 inRun = (1u << std::min(4u, shadedCount - first)) - 1;
                const u32 lit = lanes.lit & inRun;
                litOf[first / 4] = lit;
                if (lit == 0)
                    return;
                // The lanes that read the masks: lit, in front of the eye, in the run.
                const u32 live = lit & lanes.placed;
                const __m128 read = _mm_castsi128_ps(
                    _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(static_cast<int>(live)), bits), bits));
                GroupInputs& in = inputs[first / 4];
                in.shared = _mm_setzero_ps();
                in.shares[0] = in.shares[1] = _mm_setzero_ps();
                in.ambient = allLeft;
                if (live != 0) {
                    const __m128 u = lanes.window[0], v = lanes.window[1];
                    if (masked) {
                        // maskShares of each lane's texels.
                        __m128 two[2];
                        if (shares != nullptr)
                            std::copy(shares, shares + 2, two);
                        else
                            maskTexels->shares(row, pixel, u, v, live, two);
                        in.shared = read;
                        in.shares[0] = _mm_and_ps(read, two[0]);
                        in.shares[1] = _mm_and_ps(read, two[1]);
                    }
                    if (ambient) {
                        // ambientKept of each lane's texels. A weight of 0 times any texel's channel (finite,
                        // not below 0) is 0 times 0.
                        __m128 share;
                        if (weightedShare != nullptr) {
                            share = *weightedShare;
                        } else {
                            __m128 texel[4];
                            ambientTexels->channels(row, pixel, u, v, live, weighted, texel);
                            share = _mm_mul_ps(_mm_set1_ps(weights[0]), texel[0]);
                            for (u32 k = 1; k < 4; ++k)
                                share = _mm_add_ps(share, _mm_mul_ps(_mm_set1_ps(weights[k]), texel[k]));
                        }
                        // Not a number: the whole share.
                        const __m128 upper = _mm_min_ps(share, allLeft);
                        in.ambient = laneBlend(read, _mm_sub_ps(allLeft, _mm_max_ps(upper, _mm_setzero_ps())),
                                               allLeft);
                    }
                }
                for (u32 k = 0; k < 3; ++k)
                    in.n[k] = lanes.n[k];
            };
            u32 first = 0;
#if defined(__AVX2__)
            // Two groups' normals and window places at once while the second has a pixel.
            for (; first + 4 < shadedCount; first += 8) {
                u32 pixel[8];
                groupPixels(first, pixel);
                groupPixels(first + 4, pixel + 4);
                LitLanes lanes[2];
                __m256 window[2];
                litLanes8(row, pixel, windowed, lanes, window);
                // Both groups' light mask at once where every lane that reads it takes a byte a channel.
                const u32 live =
                    (lanes[0].lit & lanes[0].placed) |
                    (lanes[1].lit & lanes[1].placed & ((1u << std::min(4u, shadedCount - first - 4)) - 1))
                        << 4;
                __m256 shares[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
                const bool sharesRead =
                    masked && live != 0 && maskTexels->shares8(window[0], window[1], live, shares);
                // And the ambient mask's weighted sum, each lane groupInputs' products and sums in their
                // order.
                __m256 texel[4], sum = _mm256_setzero_ps();
                const bool ambientRead =
                    ambient && live != 0 &&
                    ambientTexels->channels8(window[0], window[1], live, weighted, texel);
                if (ambientRead) {
                    sum = _mm256_mul_ps(_mm256_set1_ps(weights[0]), texel[0]);
                    for (u32 k = 1; k < 4; ++k)
                        sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(weights[k]), texel[k]));
                }
                const __m128 lower[2] = {_mm256_castps256_ps128(shares[0]),
                                         _mm256_castps256_ps128(shares[1])};
                const __m128 upper[2] = {_mm256_extractf128_ps(shares[0], 1),
                                         _mm256_extractf128_ps(shares[1], 1)};
                const __m128 sums[2] = {_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1)};
                groupInputs(first, pixel, lanes[0], sharesRead ? lower : nullptr,
                            ambientRead ? &sums[0] : nullptr);
                groupInputs(first + 4, pixel + 4, lanes[1], sharesRead ? upper : nullptr,
                            ambientRead ? &sums[1] : nullptr);
            }
#endif
            for (; first < shadedCount; first += 4) {
                u32 pixel[4];
                groupPixels(first, pixel);
                groupInputs(first, pixel, litLanes(row, pixel, windowed));
            }
            // Where a lane's results go that no pixel takes.
            f32 spareColour[4], spareLight[3];
            for (u32 first = 0; first < shadedCount; first += 4) {
                const u32 lit = litOf[first / 4];
                if (lit == 0)
                    continue;
                u32 pixel[4];
                groupPixels(first, pixel);
                const GroupInputs& group = inputs[first / 4];
                SurfaceLightLanes in;
                for (u32 k = 0; k < 3; ++k)
                    in.n[k] = group.n[k];
                in.shared = group.shared;
                in.shares[0] = group.shares[0];
                in.shares[1] = group.shares[1];
                in.ambient = group.ambient;
                if (placedLights) {
                    __m128 world[4];
                    inputRows(row, pixel, kWorldInput, world);
                    std::copy(world, world + 3, in.world);
                } else {
                    std::fill(in.world, in.world + 3, _mm_setzero_ps());
                }
                if (textured) {
                    for (u32 lane = 0; lane < 4; ++lane)
                        in.albedo[lane] = _mm_loadu_ps(colours[pixel[lane]]);
                    _MM_TRANSPOSE4_PS(in.albedo[0], in.albedo[1], in.albedo[2], in.albedo[3]);
                } else {
                    std::copy(baseLanes, baseLanes + 4, in.albedo);
                }
                // A lit lane's colour straight into the row unfogged; a lane not lit or past the last
                // pixel writes nowhere.
                f32* out[4];
                f32* diffuse[4];
                for (u32 lane = 0; lane < 4; ++lane) {
                    const bool taken = ((lit >> lane) & 1) != 0;
                    const u32 i = pixel[lane];
                    out[lane] = !taken ? spareColour : fogged ? colours[i] : row.colours[i];
                    diffuse[lane] = taken && fogged ? light[i] : spareLight;
                }
                lightSurfaceLanes(lights, in, out, diffuse);
                if (!fogged)
                    for (u32 lane = 0; lane < 4; ++lane)
                        if (((lit >> lane) & 1) != 0) {
                            row.results[pixel[lane]] = result;
                            written |= u64{1} << pixel[lane];
                        }
            }
        }
    }
    if (fogged) {
        f32* foggedColours[kRowPixels];
        const f32* lights[kRowPixels];
        for (u32 s = 0; s < shadedCount; ++s) {
            foggedColours[s] = colours[shaded[s]];
            lights[s] = light[shaded[s]];
        }
        fogSurfaceRun(row, d, kWorldInput, kClipInput, shaded, shadedCount, foggedColours, lights);
    }
    // Every shaded pixel written from the lanes (each written one is shaded): none left.
    if (static_cast<u32>(std::popcount(written)) == shadedCount)
        return;
    for (u32 s = 0; s < shadedCount; ++s) {
        const u32 i = shaded[s];
        if (((written >> i) & 1) != 0)
            continue;
        RowPixel p{row, i, row.inputs[i], row.inputCount, kRowOutputs};
        writeEncoded(p, d, held ? colours[i] : base);
    }
}

// The receivers' routine: the models' colour routine, which reads the light mask for the lights it
// shades with and draws the receive pass. A receiver drawn flat (no normal, or no light bound) has no
// light to take the shadow from: the mask's group-0 share darkens it by up to kFlatMaskDarkening.
template <class C> bool receiverColour(C& c) {
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareModelColour);
    const bool flat = c.inputCount <= kNormalInput || !surfaceLit(d);
    if (!flat || receivePass(d) || d.values[kColourSet][0] == 0.0f ||
        d.words[kDataEncode0] == kEncodeDepth24 ||
        (c.inputCount > kCasterMarkInput && c.inputs[kCasterMarkInput][0] > 0.5f))
        return modelColour(c);
    f32 colour[4];
    std::memcpy(colour, d.values[kColourBase], sizeof colour);
    texturedColour(c, d, colour);
    WindowPlace window;
    if (f32 mask[4]; windowTexel(c, kLightMaskSampler, window, mask)) {
        const f32 k = 1.0f - kFlatMaskDarkening * std::clamp(std::max(mask[0], mask[2]), 0.0f, 1.0f);
        for (u32 i = 0; i < 3; ++i)
            colour[i] *= k;
    }
    writeEncoded(c, d, colour);
    return true;
}

// The receive pass over a run: each pixel's look-ups as receiveShadow makes them, four pixels at
// once (the point atlas's, or a matrix's: a cascade's and the next one's), then the taps of a float
// map's percentage-closer kernel four look-ups at once (any other map's a look-up at a time), each
// pixel's share as receiverShare puts it together; a caster's pixel as it is.
[[gnu::flatten, gnu::noinline]] void receiveShadowRun(RowShading& row, const RoutineDrawData& d) {
    if (row.inputCount <= kClipInput || row.samplers[kShadowMapSampler].kind == RowSampler::Kind::Nothing) {
        for (u32 i = 0; i < row.count; ++i) {
            if (row.inputCount > kCasterMarkInput && row.inputs[i][kCasterMarkInput][0] > 0.5f)
                runPixel<modelColour<RowPixel>>(row, i);
            else
                row.results[i] = kRowNothing;
        }
        return;
    }
    const shadow::Form form = shadow::unpackedForm(static_cast<u32>(d.values[kShadowForm][0]));
    const f32* block = row.context->floatRegisters[static_cast<u32>(d.values[kShadowState][2])];
    // The look-ups that read, in the order they are made; left unset until then (a run's worth of
    // them cleared costs more than the short runs' reads).
    union Lookups {
        shadow::LookupColumns<kRowPixels * 2> at;
        Lookups() {}
    } lookups;
    f32 blends[kRowPixels], shares[kRowPixels][2];
    u8 counts[kRowPixels], receivers[kRowPixels];
    u16 reads[kRowPixels * 2]; // pixel * 2 + look-up
    u32 readCount = 0, receiverCount = 0;
    // A float map's kernel for four look-ups that each read takes them straight from their lanes.
    const SamplerSetup* map =
        form.variance ? nullptr : shadow::floatMapOf(row.context->pixelSamplers, kShadowMapSampler);
    // Without an alpha test on the run the colour's alpha has no reader: the share is written alone.
    const bool tested = row.testAlphas != nullptr;
    const f32 attenuation = d.values[kShadowState][1];
    const RowResult written = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    // Four receivers whose one look-up each is their share, untested: their masks are written
    // from the lanes, and their count 0 tells the last pass they are done.
    const auto writeFour = [&](const u32 pixel[4], __m128 share) {
        const __m128 a = _mm_mul_ps(_mm_set1_ps(attenuation), share);
        const u32 shadowed = static_cast<u32>(_mm_movemask_ps(_mm_cmpgt_ps(share, _mm_setzero_ps())));
        const __m128 each[4] = {_mm_shuffle_ps(a, a, 0x00), _mm_shuffle_ps(a, a, 0x55),
                                _mm_shuffle_ps(a, a, 0xAA), _mm_shuffle_ps(a, a, 0xFF)};
        for (u32 lane = 0; lane < 4; ++lane) {
            const u32 i = pixel[lane];
            counts[i] = 0;
            if ((shadowed >> lane & 1u) == 0)
                continue;
            _mm_storeu_ps(row.colours[i], each[lane]);
            row.results[i] = written;
        }
    };
    for (u32 i = 0; i < row.count; ++i) {
        const f32(*in)[4] = row.inputs[i];
        counts[i] = 0;
        if (row.inputCount > kCasterMarkInput && in[kCasterMarkInput][0] > 0.5f) {
            runPixel<modelColour<RowPixel>>(row, i);
            continue;
        }
        row.results[i] = kRowNothing;
        // Past the receivers' own test: these pixels are the receive pass's.
        if (in[kWorldInput][3] > 0.5f)
            receivers[receiverCount++] = static_cast<u8>(i);
    }
    const auto lookupsOf = [&](u32 i) {
        const f32(*in)[4] = row.inputs[i];
        shadow::MapLookup at[2];
        const u32 made =
            shadow::receiverLookups(form, block, in[kWorldInput], in[kClipInput][3], at, blends[i]);
        counts[i] = static_cast<u8>(1 + made);
        for (u32 k = 0; k < made; ++k) {
            shares[i][k] = 0.0f;
            if (!shadow::lookupReads(at[k]))
                continue;
            lookups.at.put(readCount, at[k]);
            reads[readCount++] = static_cast<u16>(i * 2 + k);
        }
    };
    if (form.point) {
        for (u32 first = 0; first < receiverCount; first += 4) {
            // Lanes past the last pixel repeat it.
            const f32* world[4];
            u32 pixel[4];
            for (u32 lane = 0; lane < 4; ++lane) {
                pixel[lane] = receivers[std::min(first + lane, receiverCount - 1)];
                world[lane] = row.inputs[pixel[lane]][kWorldInput];
            }
            const shadow::PointLanes lanes = shadow::pointLookups4(block, world);
            const u32 taking = shadow::lanesRead(lanes.u, lanes.v, lanes.d, lanes.area) & lanes.placed;
            // A short group's last lanes repeat its last pixel, bit for bit: they write what it does.
            if (map != nullptr && lanes.alone == 0 && taking == 0xF) {
                const __m128 got = shadow::floatMapShareLanes(
                    *map, form, block,
                    {lanes.u, lanes.v, lanes.d, lanes.area[0], lanes.area[1], lanes.area[2], lanes.area[3]});
                if (!tested) {
                    writeFour(pixel, got);
                    continue;
                }
                alignas(16) f32 out[4];
                _mm_store_ps(out, got);
                for (u32 lane = 0; lane < 4; ++lane) {
                    const u32 i = pixel[lane];
                    blends[i] = 0.0f;
                    shares[i][0] = out[lane];
                    counts[i] = 2;
                }
                continue;
            }
            alignas(16) f32 columns[7][4];
            _mm_store_ps(columns[0], lanes.u);
            _mm_store_ps(columns[1], lanes.v);
            _mm_store_ps(columns[2], lanes.d);
            for (u32 k = 0; k < 4; ++k)
                _mm_store_ps(columns[3 + k], lanes.area[k]);
            for (u32 lane = 0; lane < 4 && first + lane < receiverCount; ++lane) {
                const u32 i = pixel[lane];
                if ((lanes.alone >> lane & 1u) != 0) {
                    lookupsOf(i);
                    continue;
                }
                blends[i] = 0.0f;
                shares[i][0] = 0.0f;
                counts[i] = static_cast<u8>((lanes.placed >> lane & 1u) != 0 ? 2 : 1);
                if ((taking >> lane & 1u) == 0)
                    continue;
                lookups.at.put(readCount, columns[0][lane], columns[1][lane], columns[2][lane],
                               {columns[3][lane], columns[4][lane], columns[5][lane], columns[6][lane]});
                reads[readCount++] = static_cast<u16>(i * 2);
            }
        }
    } else {
        // A variance map holds what its caster wrote: a spot shadow's the distance form.
        const bool distance = form.distance || (form.variance && block[shadow::kWordInverseRange] > 0.0f);
        const __m128 whole[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_set1_ps(1.0f), _mm_set1_ps(1.0f)};
        const shadow::CascadeBands bands(form, block);
        for (u32 first = 0; first < receiverCount; first += 4) {
            // Lanes past the last pixel, or past the last cascade, repeat a lane's matrix; their
            // look-ups are not kept.
            const f32* world[4];
            u32 pixel[4];
            for (u32 lane = 0; lane < 4; ++lane) {
                const u32 i = receivers[std::min(first + lane, receiverCount - 1)];
                pixel[lane] = i;
                world[lane] = row.inputs[i][kWorldInput];
            }
            const auto depthOf = [&](u32 lane) { return row.inputs[pixel[lane]][kClipInput][3]; };
            const shadow::CascadeLanes cascades = shadow::cascadeLanes(
                bands, block, _mm_setr_ps(depthOf(0), depthOf(1), depthOf(2), depthOf(3)));
            const auto& matrix = cascades.matrix;
            const u32 mine = first + 4 <= receiverCount ? 0xFu : (1u << (receiverCount - first)) - 1;
            const u32 made[2] = {cascades.inside & mine, cascades.two & mine};
            // The lanes of a short group past its last pixel repeat that pixel and its look-ups.
            const u32 repeated[2] = {cascades.inside, cascades.two};
            // Each pixel's count, blend and shares, put before the first share is: a group whose four
            // shares are written from the lanes needs none of them.
            bool placed = false;
            const auto place = [&] {
                if (placed)
                    return;
                placed = true;
                for (u32 lane = 0; lane < 4 && first + lane < receiverCount; ++lane) {
                    const u32 i = pixel[lane];
                    const bool inside = ((cascades.inside >> lane) & 1u) != 0,
                               two = ((cascades.two >> lane) & 1u) != 0;
                    blends[i] = cascades.blend[lane];
                    counts[i] = static_cast<u8>(inside ? (two ? 3 : 2) : 1);
                    shares[i][0] = shares[i][1] = 0.0f;
                }
            };
            for (u32 k = 0; k < 2 && made[k] != 0; ++k) {
                const shadow::MatrixLanes lanes = shadow::matrixLookups4(block, matrix[k], world, distance);
                const u32 reading = shadow::lanesRead(lanes.u, lanes.v, lanes.d, whole) & lanes.placed;
                const u32 taking = reading & made[k];
                if (map != nullptr && (reading & repeated[k]) == 0xF) {
                    const __m128 got = shadow::floatMapShareLanes(
                        *map, form, block,
                        {lanes.u, lanes.v, lanes.d, whole[0], whole[1], whole[2], whole[3]});
                    // No lane blends into a second look-up: the first's share is the pixel's.
                    if (!tested && repeated[1] == 0) {
                        writeFour(pixel, got);
                        placed = true;
                        continue;
                    }
                    place();
                    alignas(16) f32 out[4];
                    _mm_store_ps(out, got);
                    for (u32 lane = 0; lane < 4; ++lane)
                        shares[pixel[lane]][k] = out[lane];
                    continue;
                }
                place();
                alignas(16) f32 columns[3][4];
                _mm_store_ps(columns[0], lanes.u);
                _mm_store_ps(columns[1], lanes.v);
                _mm_store_ps(columns[2], lanes.d);
                for (u32 lane = 0; lane < 4; ++lane) {
                    if ((taking >> lane & 1u) == 0)
                        continue;
                    lookups.at.put(readCount, columns[0][lane], columns[1][lane], columns[2][lane], {});
                    reads[readCount++] = static_cast<u16>(pixel[lane] * 2 + k);
                }
            }
            place();
        }
    }
    if (map != nullptr) {
        lookups.at.pad(readCount);
        for (u32 first = 0; first < readCount; first += 4) {
            f32 out[4];
            shadow::floatMapShares4(*map, form, block, lookups.at, first, out);
            for (u32 lane = 0; lane < 4 && first + lane < readCount; ++lane) {
                const u32 r = reads[first + lane];
                shares[r / 2][r % 2] = out[lane];
            }
        }
    } else {
        for (u32 first = 0; first < readCount; ++first) {
            const u32 i = reads[first] / 2, k = reads[first] % 2;
            RowPixel p{row, i, row.inputs[i], row.inputCount, kRowOutputs};
            const shadow::MapLookup at = lookups.at.get(first);
            shares[i][k] = shadow::mapShare(p, kShadowMapSampler, form, block, at.u, at.v, at.d, at.area);
        }
    }
    for (u32 r = 0; r < receiverCount; ++r) {
        const u32 i = receivers[r];
        if (counts[i] == 0)
            continue;
        RowPixel p{row, i, row.inputs[i], row.inputCount, kRowOutputs};
        const f32 share = shadow::lookupsShare(counts[i] - 1u, shares[i], blends[i]);
        if (tested) {
            row.results[i] = kRowAsIs;
            if (!receivedShare(p, d, share))
                row.results[i] = kRowNothing;
            continue;
        }
        if (!(share > 0.0f))
            continue;
        const f32 a = attenuation * share;
        const f32 mask[4] = {a, a, a, a};
        writeEncoded(p, d, mask);
    }
}

// The models' colour routine's run form: the receive pass's own, else the models' colour run.
void modelOrReceiveRun(RowShading& row) {
    if (const RoutineDrawData& d = *row.context->drawData; receivePass(d)) {
        receiveShadowRun(row, d);
        return;
    }
    modelColourRun(row);
}

// The receivers' run form: a lit receiver's pixels are the models' colour run's; a flat one's pixel
// by pixel.
[[gnu::flatten]] void receiverColourRun(RowShading& row) {
    if (const RoutineDrawData& d = *row.context->drawData; receivePass(d)) {
        receiveShadowRun(row, d);
        return;
    }
    if (row.inputCount > kNormalInput && surfaceLit(*row.context->drawData)) {
        modelColourRun(row);
        return;
    }
    runForm<receiverColour<RowPixel>>(row);
}

} // namespace

u32 modelSamplersRead(u32 pixelRoutine, u32 vertexRoutine, const ShaderRoutineContext& c) {
    if ((pixelRoutine != kModelColourRoutineId && pixelRoutine != kReceiverColourRoutineId) ||
        vertexRoutine != kCasterVertexRoutineId || c.table == nullptr || c.floatRegisters == nullptr ||
        (c.boundSamplers & (1u << kLightMaskSampler)) != 0)
        return ~0u;
    // The caster vertex hands on a mark of 1 and a world w of 1 at every vertex: the same value
    // through the same clipping, planes and division, so the pixel's two inputs are one value to
    // the bit, NaN included. A pixel whose mark is not above 0.5 (a 1 / w of 0 or past the floats)
    // fails the receive pass's own test of w: in a receive pass, found as prepareModelColour finds
    // it, no pixel samples. Outside one such a pixel would take the lit path and its maps.
    return boundReceiverBlock(c) != nullptr ? 0u : ~0u;
}

void addModelRoutines(std::vector<UtilityRoutine>& out) {
    out.push_back({kModelVertexRoutineId, "model vertex", "modelvertex", kVertexStage, modelVertex,
                   prepareModelVertex});
    out.push_back({kModelColourRoutineId, "model colour", "modelcolor", kPixelStage,
                   modelColour<ShaderRoutineContext>, prepareModelColour, modelOrReceiveRun,
                   kColourInputsRead});
    out.push_back({kSwingVertexRoutineId, "swing vertex", "swingvertex", kVertexStage, swingVertex,
                   prepareSwingVertex});
    out.push_back({kLitModelVertexRoutineId, "lit model vertex", "litmodelvertex", kVertexStage, litVertex,
                   prepareModelVertex});
    out.push_back({kLitSkinnedVertexRoutineId, "lit skinned vertex", "litskinnedvertex", kVertexStage,
                   litSkinnedVertex, prepareModelVertex});
    out.push_back({kCasterVertexRoutineId, "caster vertex", "modelcastervertex", kVertexStage, casterVertex,
                   prepareModelVertex});
    out.push_back({kReceiverColourRoutineId, "receiver colour", "modelreceiver", kPixelStage,
                   receiverColour<ShaderRoutineContext>, prepareModelColour, receiverColourRun,
                   kColourInputsRead});
}

} // namespace port::gpu
