// The materials' routines: surfaces lit by the ambient harmonics and the forward lights the scene
// binds, in the shading terms of gpu_shading.h.
//
// The material colour routines take the albedo as the base colour ("gBaseColor" register 0; white
// without it) times the base map (sampler 0, at the texture coordinate scaled and moved by
// "gTexCoordScaleOffset" register 0: u scale, v scale, u offset, v offset; an all-zero register
// leaves it as it is) and light it: the ambient term is the scene's harmonics ("gHarmonics", seven
// registers as the scene packs them, float 27 its 1) at the normal; each light slot ("gLight0" to
// "gLight7", twelve registers each) adds colour x attenuation x max(0, N . L) x albedo and, with a
// specular colour and power ("gSpecular": r, g, b, power), colour x attenuation x (N . H)^power x
// the specular colour, H halfway to the eye ("gEyePosition"). A draw that binds neither harmonics
// nor any light of colour draws the albedo unlit, as the plain models' routine does. In a scene lit
// deferred the light accumulation (the sampler of "LightAccumTarget0", read at the pixel's own
// window texel through "__LightAccumTarget0__invsize") holds every light's diffuse sum: it is
// added to the harmonics in place of the light slots' diffuse terms, which would count each light
// twice; the slots still give the highlights. Where the draw binds the scene's light mask (the
// sampler of "ModelSceneTexture0", read at the pixel's own window texel through its
// "__ModelSceneTexture0__invsize"), each slot's diffuse and specular are scaled by what the shadow
// groups' shares there leave of that light (gpu_shadow_sampling.h); the harmonics are not. An
// infinite light takes, group by group, the larger of that share and the shadow regions' cover of
// the draw's object ("gSceneLight" words 5 and 6), mask or none; the other kinds do not. Lit
// deferred, what the cover takes beyond the mask is taken off the light accumulation. Where
// the draw binds cascade slots ("gCascadeReceiver0"-"3" with the maps of "CascadeMapTexture0"-"3";
// slots 0-1 group 0, 2-3 group 1), a group's share is the larger of its slots' shares of their
// shadows instead of the mask's. Where the draw binds the scene's ambient mask (the sampler of
// "ModelAmbientMaskTexture", read at the pixel's own window texel through its
// "__ModelAmbientMaskTexture__invsize") under the model's weights ("gAmbientMaskWeights"), the
// harmonics' light alone is darkened by what the mask takes (shadow::ambientKept); the lights, and
// the light accumulation, are not. The families:
// - standard: as above;
// - normal map: the normal from the tangent-space map at sampler 1;
// - detail map: the albedo times the detail map at sampler 1, at the texture coordinate scaled
//   and moved by register 1 of "gTexCoordScaleOffset";
// - subsurface: the diffuse term wrapped past the terminator by kSubsurfaceWrap;
// - constant: the albedo, unlit (also the flat technique's).
// Alpha is the albedo's; the device's alpha test and blend states do the rest.
//
// What a material draws besides its colour:
// - into a target of encode mode 10 (the scene's depth copy), the pixel's depth (clip z / w) as
//   24 bits, alpha the albedo's so that the alpha test cuts the same holes;
// - the G-buffer routines (the techniques' passes into the scene's G-buffer) the unit normal as the
//   light volumes read it, n x 0.5 + 0.5, the normal map's where the family has one, alpha the
//   albedo's.

#include "port/gpu/gpu_half_lanes.h"
#include "port/gpu/gpu_internal.h"
#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"
#include "port/gpu/gpu_shadow_lanes.h"
#include "port/gpu/gpu_shadow_sampling.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif
#include <optional>
#include <string_view>

namespace port::gpu {
namespace {

using namespace shading;

constexpr u32 kMaterialStdRoutineId = 0x55540028;
constexpr u32 kMaterialNormalRoutineId = 0x55540029;
constexpr u32 kMaterialDetailRoutineId = 0x5554002A;
constexpr u32 kMaterialSubsurfaceRoutineId = 0x5554002B;
constexpr u32 kMaterialConstantRoutineId = 0x5554002C;
constexpr u32 kMaterialMaskRoutineId = 0x5554002D;
constexpr u32 kMaterialGBufferRoutineId = 0x5554002E;
constexpr u32 kMaterialNormalGBufferRoutineId = 0x5554002F;
constexpr u32 kMaterialCasterRoutineId = 0x55540070;
constexpr u32 kMaterialReceiverRoutineId = 0x55540071;
constexpr u32 kSwingCasterRoutineId = 0x55540170;
constexpr u32 kMaterialFallbackRoutineId = 0x55540171;

// The pixel's inputs from the lit vertex: world, clip, mark, normal, texture coordinate, tangent.
constexpr u32 kLitWorldInput = 0, kLitClipInput = 1, kLitNormalInput = 3, kLitTexCoordInput = 4,
              kLitTangentInput = 5;
static_assert(kLitTangentInput + 2 == kLitModelVertexOutputs);

// How far the subsurface material's diffuse term reaches past the terminator (in N . L).
constexpr f32 kSubsurfaceWrap = 0.5f;

// Values of the material routines: the base colour and whether it is set, the two texture
// coordinate transforms, the light accumulation's texel size (x, y) and sampler + 1 (z; 0: none),
// the same of the light mask; the cascade slots' receiver blocks' first registers + 1 and their
// maps' samplers + 1 (0: none), slot i in component i; the ambient mask's weights, and its texel
// size and sampler + 1 as the light mask's (0 where the weights pick no channel).
constexpr u32 kMaterialBase = 0, kMaterialBaseSet = 1, kMaterialBaseTransform = 2,
              kMaterialDetailTransform = 3, kMaterialAccumulationTexel = 4, kMaterialMaskTexel = 5,
              kMaterialCascadeBlocks = 6, kMaterialCascadeMaps = 7, kMaterialAmbientWeights = 8,
              kMaterialAmbientMaskTexel = 9;
static_assert(kMaterialAmbientMaskTexel < kSurfaceValues);
// The base colour's value's second component: 1 where the base map's samples are 1 in every channel
// the draw keeps of them (unitBaseMap): the depth copy and the G-buffer keep alpha alone, a colour
// every channel, as the texture's decode gives them.
constexpr u32 kMaterialBaseUnit = 1;
constexpr u32 kCascadeSlots = 4;
// The receiver block's word the spot and point kinds write their range into (the directional kinds
// leave it 0).
constexpr u32 kWordReach = 61;

enum class Family { Standard, NormalMap, DetailMap, Subsurface, Constant };

// The sampler of the texture `texture` ("<sampler>__<texture>[_suffix]"); -1 without one.
s32 samplerOfTexture(const ShaderRoutineContext& c, std::string_view texture) {
    if (c.table == nullptr)
        return -1;
    for (const ShaderConstant& constant : c.table->constants) {
        if (constant.registerSet != ShaderRegisterSet::Sampler)
            continue;
        const std::string_view name = constant.name;
        const size_t at = name.find("__");
        if (at == std::string_view::npos)
            continue;
        const std::string_view rest = name.substr(at + 2);
        if (rest.starts_with(texture) && (rest.size() == texture.size() || rest[texture.size()] == '_'))
            return static_cast<s32>(constant.registerIndex);
    }
    return -1;
}

// What a routine writes: the lit colour, or the G-buffer's normal.
enum class Output { Colour, GBuffer };

void prepareMaterial(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    std::memset(out.values, 0, sizeof out.values);
    out.values[kMaterialBaseSet][0] = floatConstant(c, "gBaseColor", out.values[kMaterialBase]) ? 1.0f : 0.0f;
    out.values[kMaterialBaseSet][kMaterialBaseUnit] =
        unitBaseMap(c, 0, out.words[kDataEncode0], out.words[kDataDecode0]) ? 1.0f : 0.0f;
    if (out.values[kMaterialBaseSet][0] == 0.0f)
        std::fill(out.values[kMaterialBase], out.values[kMaterialBase] + 4, 1.0f);
    f32 transforms[2][4] = {};
    if (floatConstant(c, "gTexCoordScaleOffset", transforms[0], 2)) {
        std::memcpy(out.values[kMaterialBaseTransform], transforms[0], sizeof transforms[0]);
        std::memcpy(out.values[kMaterialDetailTransform], transforms[1], sizeof transforms[1]);
    }
    f32* accumulation = out.values[kMaterialAccumulationTexel];
    inverseTextureSize(c, accumulation, "LightAccumTarget0");
    accumulation[2] = static_cast<f32>(samplerOfTexture(c, "LightAccumTarget0") + 1);
    f32* mask = out.values[kMaterialMaskTexel];
    inverseTextureSize(c, mask, "ModelSceneTexture0");
    mask[2] = static_cast<f32>(samplerOfTexture(c, "ModelSceneTexture0") + 1);
    f32* weights = out.values[kMaterialAmbientWeights];
    if (floatConstant(c, "gAmbientMaskWeights", weights) && shadow::ambientWeighted(weights)) {
        f32* ambient = out.values[kMaterialAmbientMaskTexel];
        inverseTextureSize(c, ambient, "ModelAmbientMaskTexture");
        ambient[2] = static_cast<f32>(samplerOfTexture(c, "ModelAmbientMaskTexture") + 1);
    }
    for (u32 i = 0; i < kCascadeSlots && c.table != nullptr && c.floatRegisters != nullptr; ++i) {
        const char digit = static_cast<char>('0' + i);
        const char block[] = {'g', 'C', 'a', 's', 'c', 'a', 'd', 'e',  'R',
                              'e', 'c', 'e', 'i', 'v', 'e', 'r', digit};
        const char map[] = {'C', 'a', 's', 'c', 'a', 'd', 'e', 'M', 'a',
                            'p', 'T', 'e', 'x', 't', 'u', 'r', 'e', digit};
        for (const ShaderConstant& constant : c.table->constants)
            if (constant.registerSet == ShaderRegisterSet::Float4 &&
                std::string_view(constant.name) == std::string_view(block, sizeof block) &&
                constant.registerCount >= shadow::kReceiverRegisters &&
                constant.registerIndex + shadow::kReceiverRegisters <= c.floatRegisterCount)
                out.values[kMaterialCascadeBlocks][i] = static_cast<f32>(constant.registerIndex + 1);
        out.values[kMaterialCascadeMaps][i] =
            static_cast<f32>(samplerOfTexture(c, std::string_view(map, sizeof map)) + 1);
    }
    prepareSurfaceLights(c, out);
}

// The G-buffer routines' set-up: a G-buffer pass keeps of the albedo its alpha alone, as the depth
// copy does, so its base map need read 1 in alpha alone for the run to take no sample of it.
void prepareGBufferMaterial(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareMaterial(c, out);
    out.values[kMaterialBaseSet][kMaterialBaseUnit] = unitMap(c, 0, 0x8u) ? 1.0f : 0.0f;
}

// The texel of a window-sized target at the pixel's own window texel (`texel`: the target's texel
// size, its sampler + 1); false where the draw binds none.
template <class C> bool windowTexelAt(C& c, const f32 texel[4], const f32 clip[4], f32 out[4]) {
    const u32 sampler = static_cast<u32>(texel[2]);
    f32 at[2];
    if (sampler == 0 || !samplerBound(c, sampler - 1) || !screenCoordinate(clip, texel, at))
        return false;
    const f32 coord[4] = {at[0], at[1], 0.0f, 0.0f};
    // At the top level: a computed coordinate has no derivatives to choose one by.
    sampleLevel(c, sampler - 1, coord, 0.0f, out);
    return true;
}

// The shadow groups' shares in the light mask at the pixel; false where the draw binds no mask.
template <class C> bool maskAtPixel(C& c, const f32 texel[4], const f32 clip[4], f32 shares[2]) {
    f32 mask[4];
    if (!windowTexelAt(c, texel, clip, mask))
        return false;
    shadow::maskShares(mask, shares);
    return true;
}

// The share of the harmonics' light the pixel keeps under the ambient mask: all of it where the draw
// binds no mask or no weights.
template <class C> f32 ambientAtPixel(C& c, const RoutineDrawData& d, const f32 clip[4]) {
    f32 mask[4];
    if (!windowTexelAt(c, d.values[kMaterialAmbientMaskTexel], clip, mask))
        return 1.0f;
    return shadow::ambientKept(d.values[kMaterialAmbientWeights], mask);
}

// The cascade slots a draw binds (sScene's shadows of a receiver that takes several): slots 0 and 1
// shadow group 0, 2 and 3 group 1. Found once a run: the bound slots in order, each with its
// group, sampler, receiver block and its shadow's attenuation (the block's word 90 where a spot or
// point shadow wrote its range at word 61; 1 for the directional kinds).
struct CascadeSlots {
    u32 count = 0;
    u32 group[kCascadeSlots];
    u32 sampler[kCascadeSlots];
    const f32* block[kCascadeSlots];
    f32 attenuation[kCascadeSlots];
};
template <class C> CascadeSlots cascadeSlotsOf(C& c, const RoutineDrawData& d) {
    CascadeSlots slots;
    for (u32 i = 0; i < kCascadeSlots; ++i) {
        const u32 at = static_cast<u32>(d.values[kMaterialCascadeBlocks][i]);
        const u32 sampler = static_cast<u32>(d.values[kMaterialCascadeMaps][i]);
        if (at == 0 || sampler == 0 || !samplerBound(c, sampler - 1))
            continue;
        const f32* block = registersOf(c)[at - 1];
        if (!shadow::boundBlock(block))
            continue;
        slots.group[slots.count] = i / 2;
        slots.sampler[slots.count] = sampler - 1;
        slots.block[slots.count] = block;
        slots.attenuation[slots.count] = block[kWordReach] != 0.0f ? block[shadow::kWordAttenuation] : 1.0f;
        ++slots.count;
    }
    return slots;
}

// A group with a slot bound takes the larger of its slots' shares at world point `p` (view depth
// `viewDepth`), each times its shadow's attenuation, in place of the light mask's share in
// `shares`. False where no slot is bound.
template <class C>
[[gnu::always_inline]] inline bool cascadeShares(C& c, const CascadeSlots& slots, const f32 p[3],
                                                 f32 viewDepth, f32 shares[2]) {
    f32 share[2] = {-1.0f, -1.0f};
    for (u32 j = 0; j < slots.count; ++j) {
        f32& into = share[slots.group[j]];
        into = std::max(
            into, shadow::receiverShare(c, slots.sampler[j], shadow::Form{}, slots.block[j], p, viewDepth) *
                      slots.attenuation[j]);
    }
    for (u32 group = 0; group < 2; ++group)
        if (share[group] >= 0.0f)
            shares[group] = share[group];
    return slots.count != 0;
}

// What a material's pixel has worked out before the lighting: its albedo, its colour so far, its
// unit normal and whether it has one, and, where the normal map turns that normal (`mapped`), the
// map's texel.
struct SurfacePixel {
    f32 albedo[4];
    f32 colour[4];
    f32 n[3];
    f32 texel[4];
    bool facing;
    bool mapped;
};
// How far materialFront took a pixel: refused, drawn whole (the depth copy), or on to its normal.
enum class Front : u8 { Refused, Drawn, Shading };

// A pixel's albedo: the base colour times the base map (and the detail map).
template <Family F, class C>
[[gnu::always_inline]] inline void materialAlbedo(C& c, const RoutineDrawData& d, f32 albedo[4]) {
    std::memcpy(albedo, d.values[kMaterialBase], 4 * sizeof(f32));
    const bool textured = c.inputCount > kLitTexCoordInput;
    if (textured) {
        f32 uv[2], texel[4];
        transformedCoordinate(c.inputs[kLitTexCoordInput], d.values[kMaterialBaseTransform], uv);
        sampleMap(c, 0, uv, d.words[kDataDecode0], texel);
        for (u32 k = 0; k < 4; ++k)
            albedo[k] *= texel[k];
        if constexpr (F == Family::DetailMap) {
            transformedCoordinate(c.inputs[kLitTexCoordInput], d.values[kMaterialDetailTransform], uv);
            sampleMap(c, 1, uv, d.words[kDataDecode0 + 1], texel);
            for (u32 k = 0; k < 3; ++k)
                albedo[k] *= texel[k];
        }
    }
}

// A pixel from its albedo (in `s`) up to its normal; `given`: its unit normal where a run worked it
// out already (its components and, in 3, 1 where it has a length), or null. Always inlined, with
// materialBack, so that every family's run form folds them into its loop as it did the whole body.
// The normal map's texel at `uv` through its sampler.
struct MapRead {
    template <class C> void operator()(C& c, const f32 uv[2], f32 out[4]) const {
        sampleMap(c, 1, uv, 0, out);
    }
};
template <Family F, class C, class Read = MapRead>
[[gnu::always_inline]] inline Front materialFrontOfAlbedo(C& c, const RoutineDrawData& d, SurfacePixel& s,
                                                          const f32* given = nullptr, const Read& read = {}) {
    const f32* albedo = s.albedo;
    f32* colour = s.colour;
    std::copy(albedo, albedo + 4, colour);
    if (d.words[kDataEncode0] == kEncodeDepth24) {
        if (c.inputCount <= kLitClipInput || !(c.inputs[kLitClipInput][3] != 0.0f))
            return Front::Refused;
        encodeDepth24(c.inputs[kLitClipInput][2] / c.inputs[kLitClipInput][3], colour);
        writeEveryOutput(c, colour);
        return Front::Drawn;
    }
    f32* n = s.n;
    n[0] = n[1] = n[2] = 0.0f;
    s.facing = s.mapped = false;
    if (F != Family::Constant && c.inputCount > kLitNormalInput) {
        if (given != nullptr) {
            std::copy(given, given + 3, n);
            s.facing = given[3] != 0.0f;
        } else {
            std::copy(c.inputs[kLitNormalInput], c.inputs[kLitNormalInput] + 3, n);
            s.facing = normalise3(n) >= kNormaliseEpsilon;
        }
        if (s.facing && F == Family::NormalMap && c.inputCount > kLitTangentInput && samplerBound(c, 1)) {
            f32 uv[2];
            transformedCoordinate(c.inputs[kLitTexCoordInput], d.values[kMaterialBaseTransform], uv);
            read(c, uv, s.texel);
            s.mapped = true;
        }
    }
    return Front::Shading;
}
template <Family F, class C>
[[gnu::always_inline]] inline Front materialFront(C& c, const RoutineDrawData& d, SurfacePixel& s,
                                                  const f32* given = nullptr) {
    materialAlbedo<F>(c, d, s.albedo);
    return materialFrontOfAlbedo<F>(c, d, s, given);
}

// A lit pixel's shadow shares and ambient share.
template <class C>
[[gnu::always_inline]] inline void surfaceShares(C& c, const RoutineDrawData& d, const CascadeSlots& slots,
                                                 SurfaceLight& in) {
    in.shares[0] = in.shares[1] = 0.0f;
    const bool masked = maskAtPixel(c, d.values[kMaterialMaskTexel], c.inputs[kLitClipInput], in.shares);
    const bool cascaded =
        cascadeShares(c, slots, c.inputs[kLitWorldInput], c.inputs[kLitClipInput][3], in.shares);
    in.shared = masked || cascaded;
    in.ambient = ambientAtPixel(c, d, c.inputs[kLitClipInput]);
}

// A lit pixel's fog and its write.
template <class C>
[[gnu::always_inline]] inline void materialFinish(C& c, const RoutineDrawData& d, f32 colour[4],
                                                  const f32 light[3]) {
    if (c.inputCount > kLitWorldInput)
        fogSurface(c, d, {c.inputs[kLitWorldInput], c.inputs[kLitClipInput], light}, colour);
    writeEncoded(c, d, colour);
}

// The rest of a pixel materialFront took on to its normal, the normal map's turn done.
template <Family F, Output O, class C>
[[gnu::always_inline]] inline void materialBack(C& c, const RoutineDrawData& d, const CascadeSlots& slots,
                                                SurfacePixel& s) {
    f32* colour = s.colour;
    const f32* n = s.n;
    if constexpr (O == Output::GBuffer) {
        for (u32 k = 0; k < 3; ++k)
            colour[k] = n[k] * 0.5f + 0.5f;
        writeEveryOutput(c, colour);
        return;
    }
    f32 light[3] = {1, 1, 1};
    if (s.facing) {
        const f32 wrap = F == Family::Subsurface ? kSubsurfaceWrap : 0.0f;
        const u32 sampler = static_cast<u32>(d.values[kMaterialAccumulationTexel][2]);
        f32 accumulated[4], at[2];
        const bool deferred =
            sampler != 0 && samplerBound(c, sampler - 1) &&
            screenCoordinate(c.inputs[kLitClipInput], d.values[kMaterialAccumulationTexel], at);
        if (deferred)
            sampleMap(c, sampler - 1, at, sampler <= 4 ? d.words[kDataDecode0 + sampler - 1] : 0u,
                      accumulated);
        SurfaceLight in;
        surfaceShares(c, d, slots, in);
        lightSurface(registersOf(c), d, c.inputs[kLitWorldInput], n, s.albedo, wrap, colour,
                     deferred ? accumulated : nullptr, light, in.shared ? in.shares : nullptr, in.ambient);
    }
    materialFinish(c, d, colour, light);
}

// A pixel's colour, the draw's cascade slots found already.
template <Family F, Output O, class C>
[[gnu::always_inline]] inline bool materialColourOf(C& c, const RoutineDrawData& d,
                                                    const CascadeSlots& slots) {
    SurfacePixel s;
    const Front front = materialFront<F>(c, d, s);
    if (front != Front::Shading)
        return front == Front::Drawn;
    if (s.mapped)
        tangentSpaceNormal(s.n, c.inputs[kLitTangentInput], s.texel, s.n);
    materialBack<F, O>(c, d, slots, s);
    return true;
}

template <Family F, Output O, class C> bool materialColour(C& c) {
    if (c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d =
        drawDataOf(c, local, O == Output::Colour ? prepareMaterial : prepareGBufferMaterial);
    return materialColourOf<F, O>(c, d, O == Output::Colour ? cascadeSlotsOf(c, d) : CascadeSlots{});
}

// A run's sample of a bound map at `uv` as sampleDecoded takes it, its level of detail `lod`
// worked out already where the map needs one.
[[gnu::always_inline]] inline void runSample(const RowSampler& s, const f32 uv[2], f32 lod, u32 word,
                                             f32 texel[4]) {
    const f32 coord[4] = {uv[0], uv[1], 0.0f, 0.0f};
    if (!s.lod) {
        sampleRowDecoded(s, coord, word, texel);
        return;
    }
    if (s.levels != nullptr)
        sampleRowLevels(s, coord, lod, texel);
    else
        sampleRowGeneral(s, coord, lod, false, texel);
    decodeColour(word, texel);
}

// The base map's samples of a run's pixels for the families without a detail map: the
// coordinates and, where the map needs a level of detail, every pixel's level worked out four
// pixels at once first; then each pixel's albedo as materialAlbedo makes it. `mapLevels`: the
// normal map's levels (sampler 1, at the same coordinates) too.
struct RunAlbedos {
    RunAlbedos(const RowShading& row, const RoutineDrawData& d_, bool mapLevels = false)
        : d(d_), s(row.samplers[0]), textured(row.inputCount > kLitTexCoordInput),
          unit(textured && unitSamples(d_, s)) {
        const RowSampler& map = row.samplers[1];
        mapLevels = mapLevels && map.kind != RowSampler::Kind::Nothing && map.lod;
        if (!textured || ((s.kind == RowSampler::Kind::Nothing || unit) && !mapLevels))
            return;
        placed = true;
        transformedCoordinates(row, kLitTexCoordInput, d.values[kMaterialBaseTransform], uv);
        const bool baseLevels = s.lod && s.kind != RowSampler::Kind::Nothing && !unit;
        if (baseLevels)
            rowLevelsOfDetail(row, s, uv, lods);
        if (mapLevels) {
            if (baseLevels && sameLevelsOfDetail(s, map))
                std::copy(lods, lods + row.count, mapLods);
            else
                rowLevelsOfDetail(row, map, uv, mapLods);
        }
    }
    // Whether rowLevelsOfDetail gives two samplers the same levels at the same coordinates: it reads
    // of a sampler its top level's extent and whether its bias is 0.
    static bool sameLevelsOfDetail(const RowSampler& a, const RowSampler& b) {
        const SamplerSetup &x = *a.setup, &y = *b.setup;
        return std::bit_cast<u32>(x.extent[0]) == std::bit_cast<u32>(y.extent[0]) &&
               std::bit_cast<u32>(x.extent[1]) == std::bit_cast<u32>(y.extent[1]) &&
               (x.bias == 0.0f) == (y.bias == 0.0f);
    }
    // Whether the base map's every sample is 1 in every channel the draw keeps (kMaterialBaseUnit)
    // where the run reads it from its texels.
    static bool unitSamples(const RoutineDrawData& d, const RowSampler& s) {
        const bool fromTexels =
            (s.lod && s.levels != nullptr) ||
            (!s.lod && (s.kind == RowSampler::Kind::Linear || s.kind == RowSampler::Kind::Point));
        return fromTexels && d.values[kMaterialBaseSet][kMaterialBaseUnit] != 0.0f;
    }
    // The texel's 1s hidden from the compiler: the product quiets a signalling base colour as the
    // sample's does.
    [[gnu::always_inline]] static __m128 unitTexel() {
        __m128 one = _mm_set1_ps(1.0f);
        __asm__("" : "+x"(one));
        return one;
    }
    [[gnu::always_inline]] void albedo(u32 i, f32 out[4]) const {
        std::memcpy(out, d.values[kMaterialBase], 4 * sizeof(f32));
        if (!textured)
            return;
        if (unit) {
            _mm_storeu_ps(out, _mm_mul_ps(_mm_loadu_ps(out), unitTexel()));
            return;
        }
        f32 texel[4] = {1.0f, 1.0f, 1.0f, 1.0f}; // sampleMap's white without a map
        if (s.kind != RowSampler::Kind::Nothing)
            runSample(s, uv[i], lods[i], d.words[kDataDecode0], texel);
        for (u32 k = 0; k < 4; ++k)
            out[k] *= texel[k];
    }
    // Every pixel's albedo as albedo(i) makes it: four pixels at once where the map is read through
    // its levels or is bilinear from one level (their texel loads overlap), else pixel by pixel.
    void every(u32 count, SurfacePixel* pixels) const {
        if (unit) {
            const __m128 albedo = _mm_mul_ps(_mm_loadu_ps(d.values[kMaterialBase]), unitTexel());
            for (u32 i = 0; i < count; ++i)
                _mm_storeu_ps(pixels[i].albedo, albedo);
            return;
        }
        const bool levels = textured && s.lod && s.levels != nullptr;
        const bool linear = textured && !s.lod && s.kind == RowSampler::Kind::Linear;
        if (!levels && !linear) {
            for (u32 i = 0; i < count; ++i)
                albedo(i, pixels[i].albedo);
            return;
        }
        const __m128 base = _mm_loadu_ps(d.values[kMaterialBase]);
        decodedTexelsFour(
            s, levels, d.words[kDataDecode0], uv, lods, count, [](u32 k) { return k; },
            [&](u32 k, const f32 texel[4]) {
                _mm_storeu_ps(pixels[k].albedo, _mm_mul_ps(base, _mm_loadu_ps(texel)));
            });
    }
    // Whether every pixel's albedo is the same: the base colour times a texel of 1s, or times the
    // white of no map, or alone.
    bool uniform() const { return unit || !textured || s.kind == RowSampler::Kind::Nothing; }
    const RoutineDrawData& d;
    const RowSampler& s;
    const bool textured;
    // Every sample 1 in the channels the draw keeps: the albedo is the base colour's, times 1.
    const bool unit;
    bool placed = false; // uv[] worked out
    f32 uv[kRowPixels][2];
    f32 lods[kRowPixels];
    f32 mapLods[kRowPixels];
};

#if defined(__AVX2__)
// Eight pixels' rows of four (pixel p's at rows[p]) as four registers by component, pixels 0-3 in the
// low halves and 4-7 in the high ones; the same again turns such registers back into rows.
[[gnu::always_inline]] inline void transposeEight(__m256 r[4]) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpacklo_ps(r[2], r[3]);
    const __m256 t2 = _mm256_unpackhi_ps(r[0], r[1]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    r[0] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    r[1] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    r[2] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    r[3] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}
[[gnu::always_inline]] inline void loadEight(const f32* const rows[8], __m256 r[4]) {
#pragma GCC unroll 4
    for (u32 k = 0; k < 4; ++k)
        r[k] =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(rows[k])), _mm_loadu_ps(rows[k + 4]), 1);
    transposeEight(r);
}
// The rows back, of the first `lanes` pixels.
[[gnu::always_inline]] inline void storeEight(__m256 r[4], f32* const rows[8], u32 lanes) {
    transposeEight(r);
#pragma GCC unroll 8
    for (u32 lane = 0; lane < lanes; ++lane)
        _mm_storeu_ps(rows[lane],
                      lane < 4 ? _mm256_castps256_ps128(r[lane]) : _mm256_extractf128_ps(r[lane - 4], 1));
}
#endif

// The depth copy over a run, as materialFrontOfAlbedo draws it: the run's albedos (RunAlbedos, with
// no sample where the base map's alpha is 1 wherever it is read), then four pixels' depths and their
// 24-bit codes at once (shading::depth24Lanes), alpha the albedo's. A pixel without a clip point, or
// of no w, draws nothing.
void materialDepthCopyRun(RowShading& row, const RoutineDrawData& d) {
    f32 alphas[kRowPixels];
    const RunAlbedos albedos(row, d);
    f32 unitAlbedo[4];
    if (albedos.unit) {
        albedos.albedo(0, unitAlbedo);
    } else {
        SurfacePixel pixels[kRowPixels];
        albedos.every(row.count, pixels);
        for (u32 i = 0; i < row.count; ++i)
            alphas[i] = pixels[i].albedo[3];
    }
    // Pixel i's alpha; four pixels' from `first` put together in a register where each was stored
    // alone (a store read back whole stalls).
    const auto alphaOf = [&](u32 i) { return albedos.unit ? unitAlbedo[3] : alphas[i]; };
    const auto alphaLanes = [&](u32 first) {
        if (albedos.unit)
            return _mm_set1_ps(unitAlbedo[3]);
        return _mm_setr_ps(alphas[first], alphas[first + 1], alphas[first + 2], alphas[first + 3]);
    };
    const bool clipped = row.inputCount > kLitClipInput;
    u32 done = 0;
#if defined(__AVX2__)
    // Eight at once while each of the eight has a w, as the four below.
    for (; clipped && done + 8 <= row.count; done += 8) {
        const f32* rows[8];
        f32* colours[8];
#pragma GCC unroll 8
        for (u32 lane = 0; lane < 8; ++lane) {
            rows[lane] = row.inputs[done + lane][kLitClipInput];
            colours[lane] = row.colours[done + lane];
        }
        __m256 clip[4];
        loadEight(rows, clip);
        if (_mm256_movemask_ps(_mm256_cmp_ps(clip[3], _mm256_setzero_ps(), _CMP_NEQ_UQ)) != 0xFF)
            break;
        __m256 code[4];
        depth24LanesEight(_mm256_div_ps(clip[2], clip[3]), code);
        code[3] = albedos.unit ? _mm256_set1_ps(unitAlbedo[3])
                               : _mm256_setr_ps(alphas[done], alphas[done + 1], alphas[done + 2],
                                                alphas[done + 3], alphas[done + 4], alphas[done + 5],
                                                alphas[done + 6], alphas[done + 7]);
        storeEight(code, colours, 8);
        std::fill(row.results + done, row.results + done + 8, kRowAsIs);
    }
#endif
    // Four at once while each of the four has a w: their clip rows loaded whole and turned by axis,
    // not put together a component at a time.
    for (; clipped && done + 4 <= row.count; done += 4) {
        __m128 clip[4];
        for (u32 lane = 0; lane < 4; ++lane)
            clip[lane] = _mm_loadu_ps(row.inputs[done + lane][kLitClipInput]);
        _MM_TRANSPOSE4_PS(clip[0], clip[1], clip[2], clip[3]);
        if (_mm_movemask_ps(_mm_cmpneq_ps(clip[3], _mm_setzero_ps())) != 0xF)
            break;
        __m128 code[4];
        depth24Lanes(_mm_div_ps(clip[2], clip[3]), code);
        code[3] = alphaLanes(done);
        _MM_TRANSPOSE4_PS(code[0], code[1], code[2], code[3]);
        for (u32 lane = 0; lane < 4; ++lane) {
            _mm_storeu_ps(row.colours[done + lane], code[lane]);
            row.results[done + lane] = kRowAsIs;
        }
    }
    u8 copied[kRowPixels];
    u32 count = 0;
    for (u32 i = done; i < row.count; ++i) {
        const bool placed = clipped && row.inputs[i][kLitClipInput][3] != 0.0f;
        row.results[i] = placed ? kRowAsIs : kRowNothing;
        if (placed)
            copied[count++] = static_cast<u8>(i);
    }
    for (u32 first = 0; first < count; first += 4) {
        // Lanes past the last pixel repeat it.
        u32 pixel[4];
        for (u32 lane = 0; lane < 4; ++lane)
            pixel[lane] = copied[std::min(first + lane, count - 1)];
        const auto clip = [&](u32 k) {
            return _mm_setr_ps(row.inputs[pixel[0]][kLitClipInput][k], row.inputs[pixel[1]][kLitClipInput][k],
                               row.inputs[pixel[2]][kLitClipInput][k],
                               row.inputs[pixel[3]][kLitClipInput][k]);
        };
        __m128 code[4];
        depth24Lanes(_mm_div_ps(clip(2), clip(3)), code);
        code[3] = _mm_setr_ps(alphaOf(pixel[0]), alphaOf(pixel[1]), alphaOf(pixel[2]), alphaOf(pixel[3]));
        _MM_TRANSPOSE4_PS(code[0], code[1], code[2], code[3]);
        // writeEveryOutput's write: a run's pixel has the one colour for every output.
        for (u32 lane = 0; lane < 4 && first + lane < count; ++lane)
            _mm_storeu_ps(row.colours[pixel[lane]], code[lane]);
    }
}

// The interpolated normals of a run's pixels made unit four at once (shading::normalise3Registers):
// into `out` each pixel's normal and, in 3, 1 where it has a length.
void unitNormals(const RowShading& row, f32 (*out)[4]) {
    for (u32 first = 0; first < row.count; first += 4) {
        // Whole loads and a transpose each way: four scalar stores read back as one would stall.
        __m128 v[4];
        for (u32 lane = 0; lane < 4; ++lane)
            v[lane] = _mm_loadu_ps(row.inputs[std::min(first + lane, row.count - 1)][kLitNormalInput]);
        _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
        v[3] = _mm_and_ps(normalise3Registers(v), _mm_set1_ps(1.0f));
        _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
        for (u32 lane = 0; lane < 4 && first + lane < row.count; ++lane)
            _mm_storeu_ps(out[first + lane], v[lane]);
    }
}

// A window-sized target a run reads at each pixel's own window texel, as windowTexelAt (`decoded`
// false) or materialBack's sampleMap of the light accumulation (true, by decode word `word`) read
// it: where the map is point sampled at its top level, straight from its texels.
struct WindowMap {
    using Lanes = PointTapLanes::Lanes;
    WindowMap(const RowShading& row, const f32 texel[4], u32 word_, bool decoded_)
        : sampler(static_cast<u32>(texel[2]) - 1), word(word_),
          decoded(decoded_), half{texel[0] * 0.5f, texel[1] * 0.5f} {
        bound = static_cast<u32>(texel[2]) != 0 && sampler < kPixelSamplers &&
                row.samplers[sampler].kind != RowSampler::Kind::Nothing;
        if (bound && PointTapLanes::takes(row.samplers[sampler], decoded ? word : 0u)) {
            taps.emplace(row.samplers[sampler], decoded ? word : 0u);
            const ChannelTables& t = taps->t;
            unitBytes = t.unitChannels && &taps->table == &t.value;
        }
    }
    // The texel at a pixel's window place before its texel's half (screenCoordinate's sums).
    [[gnu::always_inline]] Lanes at(RowPixel& p, f32 across, f32 down) const {
        const f32 uv[2] = {across + half[0], down + half[1]};
        return atPlace(p, uv);
    }
    // The texel at window place `uv`, the texel's half added.
    [[gnu::always_inline]] Lanes atPlace(RowPixel& p, const f32 uv[2]) const {
        if (taps)
            return taps->at(uv[0], uv[1]);
        f32 texel[4];
        if (decoded) {
            sampleMap(p, sampler, uv, word, texel);
        } else {
            const f32 coord[4] = {uv[0], uv[1], 0.0f, 0.0f};
            // At the top level: a computed coordinate has no derivatives to choose one by.
            sampleLevel(p, sampler, coord, 0.0f, texel);
        }
        return Lanes{texel[0], texel[1], texel[2], texel[3]};
    }
    // at() of the run's pixels `first` + i for the lanes i set in `wanted`, at window places `across`
    // and `down` in lanes, into out[first + i]: a point map's texel indices four at once where they
    // lie inside the map, any other pixel by atPlace.
    [[gnu::always_inline]] void at4(RowShading& row, u32 first, __m128 across, __m128 down, u32 wanted,
                                    Lanes* out) const {
        const __m128 u = _mm_add_ps(across, _mm_set1_ps(half[0]));
        const __m128 v = _mm_add_ps(down, _mm_set1_ps(half[1]));
        u32 alone = wanted;
        if (taps) {
            const RowSampler& s = taps->s;
            alignas(16) s32 x[4], y[4];
            const u32 inside =
                pointIndices(u, s.widthF, s.width, x) & pointIndices(v, s.heightF, s.height, y);
            alone = wanted & ~inside;
            const u32 bytes = taps->t.texelBytes;
            if (unitBytes && (wanted & inside) != 0) {
                // Four bytes a texel, each channel byte / 255 (or 1 without its byte): the channels
                // converted four texels at once, as their tables give them.
                const ChannelTables& t = taps->t;
                const u32 taken = wanted & inside;
                const __m128i texels = wordsAt(s, x, y, taken);
                __m128 channel[4];
                for (u32 c = 0; c < 4; ++c)
                    channel[c] =
                        t.mask[c] == 0
                            ? _mm_set1_ps(t.value[c][0])
                            : _mm_div_ps(
                                  _mm_cvtepi32_ps(_mm_and_si128(
                                      _mm_srl_epi32(texels, _mm_cvtsi32_si128(static_cast<int>(t.shift[c]))),
                                      _mm_set1_epi32(0xFF))),
                                  _mm_set1_ps(255.0f));
                _MM_TRANSPOSE4_PS(channel[0], channel[1], channel[2], channel[3]);
                for (u32 lane = 0; lane < 4; ++lane)
                    if ((taken >> lane & 1u) != 0)
                        std::memcpy(&out[first + lane], &channel[lane], sizeof channel[lane]);
            }
            for (u32 lane = 0; lane < 4 && !unitBytes; ++lane) {
                if (((wanted & inside) >> lane & 1u) == 0)
                    continue;
                // rowTexel's word of a texel inside the map.
                const u8* at =
                    s.bits + static_cast<size_t>(y[lane]) * s.rowPitch + static_cast<size_t>(x[lane]) * bytes;
                const ChannelTables& t = taps->t;
                if (t.half) {
                    // The table's floatOfHalf of each half, converted in lanes.
                    out[first + lane] = lanesOfHalves(at);
                    continue;
                }
                const u64 texel = texelWordAt(at, bytes);
                out[first + lane] =
                    Lanes{rowChannel(t, taps->table, texel, 0), rowChannel(t, taps->table, texel, 1),
                          rowChannel(t, taps->table, texel, 2), rowChannel(t, taps->table, texel, 3)};
            }
        }
        if (alone == 0)
            return;
        alignas(16) f32 us[4], vs[4];
        _mm_store_ps(us, u);
        _mm_store_ps(vs, v);
        for (u32 lane = 0; lane < 4; ++lane) {
            if ((alone >> lane & 1u) == 0)
                continue;
            const u32 i = first + lane;
            RowPixel p{row, i, row.inputs[i], row.inputCount, kRowOutputs};
            const f32 uv[2] = {us[lane], vs[lane]};
            out[i] = atPlace(p, uv);
        }
    }
#if defined(__AVX2__)
    // shadow::maskShares of at4's texels, into shares[0] and shares[1] at first + i for the lanes i,
    // 0 in the lanes not set in `wanted`. Where the taps read four bytes a texel with each channel a
    // byte / 255, the larger byte of each pair divided alone: the quotient grows with the byte, so it
    // is the larger quotient, and equal quotients have the same bits.
    [[gnu::always_inline]] void shares4(RowShading& row, u32 first, __m128 across, __m128 down, u32 wanted,
                                        f32 (*shares)[kRowPixels]) const {
        if (!byteShares()) {
            Lanes texels[kRowPixels];
            at4(row, first, across, down, wanted, texels);
            for (u32 lane = 0; lane < 4; ++lane) {
                const bool read = (wanted >> lane & 1u) != 0;
                const u32 i = first + lane;
                const f32 t[4] = {read ? texels[i][0] : 0.0f, read ? texels[i][1] : 0.0f,
                                  read ? texels[i][2] : 0.0f, read ? texels[i][3] : 0.0f};
                f32 pair[2];
                shadow::maskShares(t, pair);
                shares[0][i] = pair[0];
                shares[1][i] = pair[1];
            }
            return;
        }
        const __m128 u = _mm_add_ps(across, _mm_set1_ps(half[0]));
        const __m128 v = _mm_add_ps(down, _mm_set1_ps(half[1]));
        const RowSampler& s = taps->s;
        alignas(16) s32 x[4], y[4];
        const u32 inside = pointIndices(u, s.widthF, s.width, x) & pointIndices(v, s.heightF, s.height, y);
        const u32 taken = wanted & inside;
        // The run's next texels lie further along the row, and the next row's run most likely under
        // these: their lines asked for ahead of their reads.
        if ((taken >> 3 & 1u) != 0) {
            const uintptr_t at = reinterpret_cast<uintptr_t>(s.bits) +
                                 static_cast<size_t>(y[3]) * s.rowPitch + static_cast<size_t>(x[3]) * 4;
            _mm_prefetch(reinterpret_cast<const char*>(at + 64), _MM_HINT_T0);
            if (static_cast<u32>(y[3]) + 1 < s.height)
                _mm_prefetch(reinterpret_cast<const char*>(at + s.rowPitch), _MM_HINT_T0);
        }
        const __m128i texels = wordsAt(s, x, y, taken);
        const ChannelTables& t = taps->t;
        const auto byte = [&](u32 c) {
            return _mm_and_si128(_mm_srl_epi32(texels, _mm_cvtsi32_si128(static_cast<int>(t.shift[c]))),
                                 _mm_set1_epi32(0xFF));
        };
        const __m128 levels = _mm_set1_ps(255.0f);
        // Lanes not taken read the word 0: shares of 0.
        _mm_storeu_ps(shares[0] + first,
                      _mm_div_ps(_mm_cvtepi32_ps(_mm_max_epi32(byte(0), byte(2))), levels));
        _mm_storeu_ps(shares[1] + first,
                      _mm_div_ps(_mm_cvtepi32_ps(_mm_max_epi32(byte(1), byte(3))), levels));
        const u32 alone = wanted & ~inside;
        if (alone == 0)
            return;
        alignas(16) f32 us[4], vs[4];
        _mm_store_ps(us, u);
        _mm_store_ps(vs, v);
        sharesAlone(row, first, us, vs, alone, shares);
    }
    // The shares of the lanes of `alone` from `first` (their places us, vs) read a pixel at a time.
    void sharesAlone(RowShading& row, u32 first, const f32* us, const f32* vs, u32 alone,
                     f32 (*shares)[kRowPixels]) const {
        for (; alone != 0; alone &= alone - 1) {
            const u32 lane = static_cast<u32>(std::countr_zero(alone));
            const u32 i = first + lane;
            RowPixel p{row, i, row.inputs[i], row.inputCount, kRowOutputs};
            const f32 uv[2] = {us[lane], vs[lane]};
            const Lanes texel = atPlace(p, uv);
            const f32 t4[4] = {texel[0], texel[1], texel[2], texel[3]};
            f32 pair[2];
            shadow::maskShares(t4, pair);
            shares[0][i] = pair[0];
            shares[1][i] = pair[1];
        }
    }
    // Whether the taps read four bytes a texel with each channel a byte / 255.
    bool byteShares() const {
        return taps && unitBytes && taps->t.mask[0] != 0 && taps->t.mask[1] != 0 && taps->t.mask[2] != 0 &&
               taps->t.mask[3] != 0;
    }
    // shares4 of eight pixels from `first` at once, where byteShares(): the same operations lane for
    // lane, the eight texel words in one load where they lie side by side along one row of the map.
    [[gnu::always_inline]] void shares8(RowShading& row, u32 first, __m256 across, __m256 down, u32 wanted,
                                        f32 (*shares)[kRowPixels]) const {
        const __m256 u = _mm256_add_ps(across, _mm256_set1_ps(half[0]));
        const __m256 v = _mm256_add_ps(down, _mm256_set1_ps(half[1]));
        const RowSampler& s = taps->s;
        alignas(32) s32 x[8], y[8];
        const u32 inside =
            pointIndicesEight(u, s.widthF, s.width, x) & pointIndicesEight(v, s.heightF, s.height, y);
        const u32 taken = wanted & inside;
        // As shares4 asks for them, from each four's last lane.
        for (u32 lane = 3; lane < 8; lane += 4) {
            if ((taken >> lane & 1u) == 0)
                continue;
            const uintptr_t at = reinterpret_cast<uintptr_t>(s.bits) +
                                 static_cast<size_t>(y[lane]) * s.rowPitch + static_cast<size_t>(x[lane]) * 4;
            _mm_prefetch(reinterpret_cast<const char*>(at + 64), _MM_HINT_T0);
            if (static_cast<u32>(y[lane]) + 1 < s.height)
                _mm_prefetch(reinterpret_cast<const char*>(at + s.rowPitch), _MM_HINT_T0);
        }
        __m256i texels;
        const __m256i along =
            _mm256_add_epi32(_mm256_set1_epi32(x[0]), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256i oneRow = _mm256_and_si256(
            _mm256_cmpeq_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(x)), along),
            _mm256_cmpeq_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(y)),
                               _mm256_set1_epi32(y[0])));
        if (taken == 0xFF && _mm256_movemask_epi8(oneRow) == -1) {
            texels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                s.bits + static_cast<size_t>(y[0]) * s.rowPitch + static_cast<size_t>(x[0]) * 4));
        } else {
            const auto wordAt = [&](u32 lane) {
                s32 word = 0;
                if ((taken >> lane & 1u) != 0)
                    std::memcpy(&word,
                                s.bits + static_cast<size_t>(y[lane]) * s.rowPitch +
                                    static_cast<size_t>(x[lane]) * 4,
                                4);
                return word;
            };
            texels = _mm256_setr_epi32(wordAt(0), wordAt(1), wordAt(2), wordAt(3), wordAt(4), wordAt(5),
                                       wordAt(6), wordAt(7));
        }
        const ChannelTables& t = taps->t;
        const auto byte = [&](u32 c) {
            return _mm256_and_si256(_mm256_srl_epi32(texels, _mm_cvtsi32_si128(static_cast<int>(t.shift[c]))),
                                    _mm256_set1_epi32(0xFF));
        };
        const __m256 levels = _mm256_set1_ps(255.0f);
        // Lanes not taken read the word 0: shares of 0.
        _mm256_storeu_ps(shares[0] + first,
                         _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_max_epi32(byte(0), byte(2))), levels));
        _mm256_storeu_ps(shares[1] + first,
                         _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_max_epi32(byte(1), byte(3))), levels));
        const u32 alone = wanted & ~inside;
        if (alone == 0)
            return;
        alignas(32) f32 us[8], vs[8];
        _mm256_store_ps(us, u);
        _mm256_store_ps(vs, v);
        sharesAlone(row, first, us, vs, alone, shares);
    }
    // Whether the taps read half-float texels of four halves.
    bool halfTaps() const {
        return taps && !unitBytes && taps->t.half;
    }
    // at4 of eight pixels from `first` at once, where halfTaps(): eight texels side by side along one
    // row of the map, none of their halves a no-number, in four loads and conversions; any others as
    // at4 reads each four.
    [[gnu::always_inline]] void at8(RowShading& row, u32 first, __m256 across, __m256 down, u32 wanted,
                                    Lanes* out) const {
#if defined(__F16C__)
        const RowSampler& s = taps->s;
        alignas(32) s32 x[8], y[8];
        const u32 inside =
            pointIndicesEight(_mm256_add_ps(across, _mm256_set1_ps(half[0])), s.widthF, s.width, x) &
            pointIndicesEight(_mm256_add_ps(down, _mm256_set1_ps(half[1])), s.heightF, s.height, y);
        if ((wanted & inside) == 0xFF) {
            const __m256i along =
                _mm256_add_epi32(_mm256_set1_epi32(x[0]), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
            const __m256i oneRow = _mm256_and_si256(
                _mm256_cmpeq_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(x)), along),
                _mm256_cmpeq_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(y)),
                                   _mm256_set1_epi32(y[0])));
            if (_mm256_movemask_epi8(oneRow) == -1) {
                const u8* at =
                    s.bits + static_cast<size_t>(y[0]) * s.rowPitch + static_cast<size_t>(x[0]) * 8;
                __m128i words[4];
                // floatsOfHalfWord's test a half at a time: a magnitude past the infinity's carries
                // into the half's top bit (never past it).
                __m128i past = _mm_setzero_si128();
                for (u32 k = 0; k < 4; ++k) {
                    words[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
                    past = _mm_or_si128(past, _mm_add_epi16(_mm_and_si128(words[k], _mm_set1_epi16(0x7FFF)),
                                                            _mm_set1_epi16(0x03FF)));
                }
                if ((_mm_movemask_epi8(past) & 0xAAAA) == 0) {
                    const __m256 texels[4] = {_mm256_cvtph_ps(words[0]), _mm256_cvtph_ps(words[1]),
                                              _mm256_cvtph_ps(words[2]), _mm256_cvtph_ps(words[3])};
                    std::memcpy(out + first, texels, sizeof texels);
                    return;
                }
            }
        }
#endif
        if ((wanted & 0xFu) != 0)
            at4(row, first, _mm256_castps256_ps128(across), _mm256_castps256_ps128(down), wanted & 0xFu, out);
        if ((wanted >> 4) != 0)
            at4(row, first + 4, _mm256_extractf128_ps(across, 1), _mm256_extractf128_ps(down, 1), wanted >> 4,
                out);
    }
    // pointIndices of eight coordinates.
    [[gnu::always_inline]] static u32 pointIndicesEight(__m256 coord, f32 sizeF, u32 size, s32 out[8]) {
        const __m256 steps =
            _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(coord, _mm256_set1_ps(sizeF)), _mm256_set1_ps(256.0f)),
                          _mm256_set1_ps(0.5f));
        __m256i whole = _mm256_cvttps_epi32(steps);
        whole = _mm256_add_epi32(
            whole, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(whole), steps, _CMP_GT_OS)));
        const __m256i index = _mm256_srai_epi32(whole, 8);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out), index);
        const __m256i inside =
            _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), index),
                                _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<s32>(size)), index));
        return static_cast<u32>(_mm256_movemask_ps(_mm256_castsi256_ps(inside)));
    }
#endif
    // The four-byte texel words at (x[i], y[i]) of the lanes i set in `taken`, 0 in the others: in one
    // load where all four are taken and lie side by side along one row of the map, as a run's pixels
    // over a window-sized map do.
    [[gnu::always_inline]] static __m128i wordsAt(const RowSampler& s, const s32 x[4], const s32 y[4],
                                                  u32 taken) {
        if (taken == 0xF) {
            const __m128i along = _mm_add_epi32(_mm_set1_epi32(x[0]), _mm_setr_epi32(0, 1, 2, 3));
            const __m128i row = _mm_and_si128(
                _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)), along),
                _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)), _mm_set1_epi32(y[0])));
            if (_mm_movemask_epi8(row) == 0xFFFF)
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                    s.bits + static_cast<size_t>(y[0]) * s.rowPitch + static_cast<size_t>(x[0]) * 4));
        }
        // Put together in a register (four lone stores read back whole would stall).
        const auto wordAt = [&](u32 lane) {
            s32 word = 0;
            if ((taken >> lane & 1u) != 0)
                std::memcpy(
                    &word,
                    s.bits + static_cast<size_t>(y[lane]) * s.rowPitch + static_cast<size_t>(x[lane]) * 4, 4);
            return word;
        };
        return _mm_setr_epi32(wordAt(0), wordAt(1), wordAt(2), wordAt(3));
    }
    // pointTexel of four coordinates along an axis of `size` texels (`sizeF` as a float) into `out`:
    // bit i of the result where lane i's index lies inside the axis (clampedCoord leaves every
    // coordinate whose index does as it is: they lie about [0, 1)). Truncation of a value past 32 bits, or
    // not a number, gives the lowest integer, outside.
    [[gnu::always_inline]] static u32 pointIndices(__m128 coord, f32 sizeF, u32 size, s32 out[4]) {
        const __m128 steps = _mm_add_ps(
            _mm_mul_ps(_mm_mul_ps(coord, _mm_set1_ps(sizeF)), _mm_set1_ps(256.0f)), _mm_set1_ps(0.5f));
        __m128i whole = _mm_cvttps_epi32(steps);
        whole = _mm_add_epi32(whole, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(whole), steps)));
        const __m128i index = _mm_srai_epi32(whole, 8);
        _mm_store_si128(reinterpret_cast<__m128i*>(out), index);
        const __m128i inside =
            _mm_andnot_si128(_mm_cmplt_epi32(index, _mm_setzero_si128()),
                             _mm_cmplt_epi32(index, _mm_set1_epi32(static_cast<s32>(size))));
        return static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(inside)));
    }
    const u32 sampler, word;
    const bool decoded;
    const f32 half[2];
    bool bound;
    std::optional<PointTapLanes> taps;
    // The taps' texels four bytes whose channels read as byte / 255 by the tables they read.
    bool unitBytes = false;
};

// A run's lit pixels: each facing pixel's light accumulation and shares as materialBack reads them,
// then the lights of those lit deferred and of the rest, four at once (lightSurfaceLanes) where
// surfaceLanes takes them, else one at a time (lightSurface), then every pixel's fog and write.
struct RunLighting {
    RunLighting(RowShading& row_, const RoutineDrawData& d_, const CascadeSlots& slots_)
        : row(row_), d(d_), slots(slots_), texel(d_.values[kMaterialAccumulationTexel]),
          sampler(static_cast<u32>(texel[2])),
          word(sampler != 0 && sampler <= 4 ? d_.words[kDataDecode0 + sampler - 1] : 0u),
          lanes{surfaceLanes(d_, false), surfaceLanes(d_, true)}, deferredSlotless(slotlessDeferred(d_)) {}
    // Whether the pixels lit deferred take no slot's light (lightSurface's mask of slots 0 for them):
    // no highlights and no shadow regions. Their shadow shares are then never read.
    static bool slotlessDeferred(const RoutineDrawData& d) {
        const f32* spec = d.values[kSurfaceSpecular];
        const bool shiny = spec[3] > 0.0f && (spec[0] != 0.0f || spec[1] != 0.0f || spec[2] != 0.0f);
        const bool regions = d.values[kSurfaceRegions][0] > 0.0f || d.values[kSurfaceRegions][1] > 0.0f;
        return !shiny && !regions;
    }
    // Every pixel of the run, their fronts done: each facing pixel's light accumulation and shares
    // as materialBack reads them, their window places worked out four at once and the window-sized
    // maps read straight from their texels where they can be.
    void addRun(const SurfacePixel* pixels) {
        const WindowMap accumulationMap(row, texel, word, true);
        const WindowMap mask(row, d.values[kMaterialMaskTexel], 0, false);
        const WindowMap ambient(row, d.values[kMaterialAmbientMaskTexel], 0, false);
        const f32* weights = d.values[kMaterialAmbientWeights];
        // A pixel that faces has a clip point.
        const bool windowed =
            row.inputCount > kLitClipInput && (accumulationMap.bound || mask.bound || ambient.bound);
        // The facing pixels' window maps read four at once at screenCoordinate's sums (before the
        // texel's half); placed: the clip point has a w.
        u64 placed = 0;
        for (u32 first = 0; windowed && first < row.count; first += 4) {
            const u32 lanes = std::min(4u, row.count - first);
            // Lanes past the last pixel repeat it.
            const auto clip = [&](u32 lane) {
                return row.inputs[first + std::min(lane, lanes - 1)][kLitClipInput];
            };
            const __m128 half = _mm_set1_ps(0.5f);
            const __m128 x = _mm_setr_ps(clip(0)[0], clip(1)[0], clip(2)[0], clip(3)[0]);
            const __m128 y = _mm_setr_ps(clip(0)[1], clip(1)[1], clip(2)[1], clip(3)[1]);
            const __m128 w = _mm_setr_ps(clip(0)[3], clip(1)[3], clip(2)[3], clip(3)[3]);
            const __m128 across = _mm_add_ps(_mm_mul_ps(_mm_div_ps(x, w), half), half);
            const __m128 down = _mm_sub_ps(half, _mm_mul_ps(_mm_div_ps(y, w), half));
            u32 wanted =
                static_cast<u32>(_mm_movemask_ps(_mm_cmpneq_ps(w, _mm_setzero_ps()))) & ((1u << lanes) - 1u);
            for (u32 lane = 0; lane < lanes; ++lane)
                if (!pixels[first + lane].facing)
                    wanted &= ~(1u << lane);
            placed |= u64{wanted} << first;
            if (wanted == 0)
                continue;
            if (accumulationMap.bound)
                accumulationMap.at4(row, first, across, down, wanted, accumulated);
            // The shares of the pixels lit deferred go unread where no slot lights them.
            const u32 shaded = accumulationMap.bound && deferredSlotless ? 0u : wanted;
            if (mask.bound && shaded != 0)
                mask.at4(row, first, across, down, shaded, maskTexels);
            if (ambient.bound)
                ambient.at4(row, first, across, down, wanted, ambientTexels);
        }
        for (u32 i = 0; i < row.count; ++i) {
            std::fill(light[i], light[i] + 3, 1.0f);
            if (!pixels[i].facing)
                continue;
            SurfaceLight& in = inputs[i];
            const bool place = (placed >> i & 1u) != 0;
            const bool deferred = accumulationMap.bound && place;
            in.accumulated = deferred ? reinterpret_cast<const f32*>(&accumulated[i]) : nullptr;
            in.shares[0] = in.shares[1] = 0.0f;
            in.shared = false;
            if (!deferred || !deferredSlotless) {
                const bool masked = mask.bound && place;
                if (masked) {
                    const f32 texel4[4] = {maskTexels[i][0], maskTexels[i][1], maskTexels[i][2],
                                           maskTexels[i][3]};
                    shadow::maskShares(texel4, in.shares);
                }
                RowPixel p{row, i, row.inputs[i], row.inputCount, kRowOutputs};
                const bool cascaded = cascadeShares(p, slots, row.inputs[i][kLitWorldInput],
                                                    row.inputs[i][kLitClipInput][3], in.shares);
                in.shared = masked || cascaded;
            }
            in.ambient = 1.0f;
            if (ambient.bound && place) {
                const f32 texel4[4] = {ambientTexels[i][0], ambientTexels[i][1], ambientTexels[i][2],
                                       ambientTexels[i][3]};
                in.ambient = shadow::ambientKept(weights, texel4);
            }
            in.world = row.inputs[i][kLitWorldInput];
            in.n = pixels[i].n;
            in.albedo = pixels[i].albedo;
            if (deferred)
                lit[deferredCount++] = static_cast<u8>(i);
            else
                lit[--litEnd] = static_cast<u8>(i);
        }
    }
    void finish(SurfacePixel* pixels, f32 wrap) {
        // An unfogged draw's colours go as they are: the lit ones straight from the lanes.
        const bool fogged = d.values[kSurfaceFog][0] != 0.0f;
        if (!fogged) {
            const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
            for (u32 i = 0; i < row.count; ++i) {
                if (!pixels[i].facing)
                    copyColour(pixels[i].colour, row.colours[i]);
                row.results[i] = result;
            }
            lightLanes<false>(pixels, wrap, lit, deferredCount);
            lightLanes<false>(pixels, wrap, lit + litEnd, kRowPixels - litEnd);
            return;
        }
        lightLanes<true>(pixels, wrap, lit, deferredCount);
        lightLanes<true>(pixels, wrap, lit + litEnd, kRowPixels - litEnd);
        f32* colours[kRowPixels];
        const f32* lights[kRowPixels];
        for (u32 i = 0; i < row.count; ++i) {
            colours[i] = pixels[i].colour;
            lights[i] = light[i];
        }
        fogSurfaceRun(row, d, kLitWorldInput, kLitClipInput, nullptr, row.count, colours, lights);
        for (u32 i = 0; i < row.count; ++i) {
            RowPixel p{row, i, row.inputs[i], row.inputCount, kRowOutputs};
            writeEncoded(p, d, pixels[i].colour);
        }
    }
    // `Kept`: each lit pixel's colour and diffuse light kept for its fog; else its colour written.
    template <bool Kept> void lightLanes(SurfacePixel* pixels, f32 wrap, const u8* list, u32 count) {
        if (count == 0)
            return;
        const bool deferred = inputs[list[0]].accumulated != nullptr;
        if (!lanes[deferred]) {
            for (u32 k = 0; k < count; ++k) {
                const u32 i = list[k];
                const SurfaceLight& in = inputs[i];
                lightSurface(row.context->floatRegisters, d, in.world, in.n, in.albedo, wrap,
                             pixels[i].colour, in.accumulated, light[i], in.shared ? in.shares : nullptr,
                             in.ambient);
                if constexpr (!Kept)
                    copyColour(pixels[i].colour, row.colours[i]);
            }
            return;
        }
        // Set up once a draw, not once a run: the thread's copy holds while the draw stays.
        const SurfaceLanes& lights = surfaceLanesOf(row.context->floatRegisters, d, wrap, deferred);
        for (u32 first = 0; first < count; first += 4) {
            // Lanes past the last pixel repeat it.
            const SurfaceLight* px[4];
            for (u32 lane = 0; lane < 4; ++lane)
                px[lane] = &inputs[list[std::min(first + lane, count - 1)]];
            f32 colour[4][4], diffuse[4][3];
            lightSurfaceLanes(lights, px, colour, diffuse);
            for (u32 lane = 0; lane < 4 && first + lane < count; ++lane) {
                const u32 i = list[first + lane];
                if constexpr (Kept) {
                    std::copy(colour[lane], colour[lane] + 4, pixels[i].colour);
                    std::copy(diffuse[lane], diffuse[lane] + 3, light[i]);
                } else {
                    copyColour(colour[lane], row.colours[i]);
                }
            }
        }
    }
    RowShading& row;
    const RoutineDrawData& d;
    const CascadeSlots& slots;
    const f32* texel;
    const u32 sampler, word;
    // Whether the lanes take the pixels lit forward, and those lit deferred.
    const bool lanes[2];
    const bool deferredSlotless;
    // Left unset (no default member set 64 times a run): every lit pixel's is set before it is read.
    union Inputs {
        Inputs() {}
        SurfaceLight at[kRowPixels];
    } unset;
    SurfaceLight* const inputs = unset.at;
    f32 light[kRowPixels][3];
    // The window maps' texels of the placed facing pixels.
    WindowMap::Lanes accumulated[kRowPixels], maskTexels[kRowPixels], ambientTexels[kRowPixels];
    // The lit pixels: those lit deferred from the front, the rest from the back.
    u8 lit[kRowPixels];
    u32 deferredCount = 0, litEnd = kRowPixels;
};

// Four pixels' G-buffer colours from their normals' lanes: each normal in [0, 1] as materialBack's
// G-buffer output makes it, alpha the albedo's, one colour for every output.
[[gnu::always_inline]] inline void gBufferColours(RowShading& row, const SurfacePixel* pixels,
                                                  const __m128 n[3], const u32 pixel[4], u32 lanes) {
    const __m128 half = _mm_set1_ps(0.5f);
    __m128 c[4];
    for (u32 k = 0; k < 3; ++k)
        c[k] = _mm_add_ps(_mm_mul_ps(n[k], half), half);
    c[3] = _mm_setr_ps(pixels[pixel[0]].albedo[3], pixels[pixel[1]].albedo[3], pixels[pixel[2]].albedo[3],
                       pixels[pixel[3]].albedo[3]);
    _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
    for (u32 lane = 0; lane < lanes; ++lane)
        _mm_storeu_ps(row.colours[pixel[lane]], c[lane]);
}

#if defined(__AVX2__)
// shading::tangentSpaceNormalLanes of eight pixels (lanes 0-3 and 4-7 as loadEight lays them), each
// lane the one-pixel form's operations in its order.
[[gnu::always_inline]] inline void tangentSpaceNormalEight(const __m256 normal[3], const __m256 t[4],
                                                           const __m256 texel[3], __m256 out[3]) {
    const auto select = [](__m256 mask, __m256 a, __m256 b) {
        return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b));
    };
    const auto dot = [](const __m256* a, const __m256* b) {
        return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a[0], b[0]), _mm256_mul_ps(a[1], b[1])),
                             _mm256_mul_ps(a[2], b[2]));
    };
    const __m256 epsilon = _mm256_set1_ps(kNormaliseEpsilon);
    __m256 tangent[3] = {t[0], t[1], t[2]};
    const __m256 along = dot(tangent, normal);
#pragma GCC unroll 4
    for (u32 k = 0; k < 3; ++k)
        tangent[k] = _mm256_sub_ps(tangent[k], _mm256_mul_ps(normal[k], along));
    const __m256 tangentLength = _mm256_sqrt_ps(dot(tangent, tangent));
    const __m256 tangentLong = _mm256_cmp_ps(tangentLength, epsilon, _CMP_GE_OS);
    // Not "not long": a length of no number keeps its tangent and goes on, as the one-pixel form does.
    const __m256 noTangent = _mm256_cmp_ps(tangentLength, epsilon, _CMP_LT_OS);
#pragma GCC unroll 4
    for (u32 k = 0; k < 3; ++k)
        tangent[k] = select(tangentLong, _mm256_div_ps(tangent[k], tangentLength), tangent[k]);
    const __m256 bitangent[3] = {
        _mm256_sub_ps(_mm256_mul_ps(normal[1], tangent[2]), _mm256_mul_ps(normal[2], tangent[1])),
        _mm256_sub_ps(_mm256_mul_ps(normal[2], tangent[0]), _mm256_mul_ps(normal[0], tangent[2])),
        _mm256_sub_ps(_mm256_mul_ps(normal[0], tangent[1]), _mm256_mul_ps(normal[1], tangent[0]))};
    const __m256 sign = select(_mm256_cmp_ps(t[3], _mm256_setzero_ps(), _CMP_LT_OS), _mm256_set1_ps(-1.0f),
                               _mm256_set1_ps(1.0f));
    const __m256 two = _mm256_set1_ps(2.0f), one = _mm256_set1_ps(1.0f);
    __m256 m[3];
#pragma GCC unroll 4
    for (u32 k = 0; k < 3; ++k)
        m[k] = _mm256_sub_ps(_mm256_mul_ps(texel[k], two), one);
    const __m256 signedM1 = _mm256_mul_ps(m[1], sign);
    __m256 o[3];
#pragma GCC unroll 4
    for (u32 k = 0; k < 3; ++k)
        o[k] = _mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(m[0], tangent[k]), _mm256_mul_ps(signedM1, bitangent[k])),
            _mm256_mul_ps(m[2], normal[k]));
    const __m256 length = _mm256_sqrt_ps(dot(o, o));
    const __m256 longEnough = _mm256_cmp_ps(length, epsilon, _CMP_GE_OS);
#pragma GCC unroll 4
    for (u32 k = 0; k < 3; ++k)
        out[k] = select(noTangent, normal[k], select(longEnough, _mm256_div_ps(o[k], length), o[k]));
}

// litMaterialRun's lighting eight pixels at once, each lane lightSurfaceLanes' operations in its
// order, for a draw without highlights, cascade slots or the ambient mask whose facing pixels are
// all lit deferred with no slot's light (no shadow regions: the accumulation holds every light's
// diffuse sum) or all lit forward by infinite lights alone: the harmonics' light at the normal plus
// the accumulation, or plus each light's colour x its share under the light mask and the regions x
// max(0, N . L); the colour albedo x light + the highlights' zeros, the pixels that do not face the
// albedo unlit. False, with nothing written, where the run does not suit. `sameAlbedos`: every
// pixel's albedo is pixel 0's, taken in every lane with no load of the others.
// Inlined under the sanitizers, the compiler takes `pixels` past a run's kRowPixels (it cannot see
// that a run holds no more): a false report.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
bool litLanesRun(RowShading& row, const RoutineDrawData& d, const SurfacePixel* pixels, bool sameAlbedos,
                 f32 wrap, const f32 (*givenNormals)[kRowPixels] = nullptr) {
    const f32* spec = d.values[kSurfaceSpecular];
    const bool shiny = spec[3] > 0.0f && (spec[0] != 0.0f || spec[1] != 0.0f || spec[2] != 0.0f);
    if (row.inputCount <= kLitNormalInput || shiny ||
        WindowMap(row, d.values[kMaterialAmbientMaskTexel], 0, false).bound)
        return false;
    const f32* texel = d.values[kMaterialAccumulationTexel];
    const u32 sampler = static_cast<u32>(texel[2]);
    const u32 word = sampler != 0 && sampler <= 4 ? d.words[kDataDecode0 + sampler - 1] : 0u;
    const WindowMap accumulationMap(row, texel, word, true);
    const bool deferred = accumulationMap.bound;
    if (!surfaceLanes(d, deferred) || (deferred && !RunLighting::slotlessDeferred(d)))
        return false;
    RowPixel firstPixel{row, 0, row.inputs[0], row.inputCount, kRowOutputs};
    if (!deferred && cascadeSlotsOf(firstPixel, d).count != 0)
        return false;
    const SurfaceLanes& lanesOf = surfaceLanesOf(row.context->floatRegisters, d, wrap, deferred);
    for (u32 l = 0; l < lanesOf.count; ++l)
        if (lanesOf.lights[l].kind != LightKind::Infinite)
            return false;
    const WindowMap mask(row, d.values[kMaterialMaskTexel], 0, false);
    const WindowMap& windowMap = deferred ? accumulationMap : mask;
    const u32 count = row.count;
    const auto at = [&](u32 first, u32 lane) { return first + std::min(lane, count - first - 1); };
    // The normals made unit (normalise3Registers' operations), by axis; facing where divided. Given,
    // the pixels' own by axis (the normal map's where it turned them), facing where axis 3 is not 0.
    alignas(32) f32 unitAxes[3][kRowPixels];
    const f32(*n)[kRowPixels] = givenNormals != nullptr ? givenNormals : unitAxes;
    u64 facing = 0;
    for (u32 first = 0; givenNormals != nullptr && first < count; first += 8) {
        const u32 lanes = std::min(8u, count - first);
        const u32 flags = static_cast<u32>(_mm256_movemask_ps(
            _mm256_cmp_ps(_mm256_load_ps(givenNormals[3] + first), _mm256_setzero_ps(), _CMP_NEQ_UQ)));
        facing |= u64{flags & ((1u << lanes) - 1u)} << first;
    }
    const __m256 epsilon = _mm256_set1_ps(kNormaliseEpsilon);
    for (u32 first = 0; givenNormals == nullptr && first < count; first += 8) {
        const f32* rows[8];
#pragma GCC unroll 8
        for (u32 lane = 0; lane < 8; ++lane)
            rows[lane] = row.inputs[at(first, lane)][kLitNormalInput];
        __m256 v[4];
        loadEight(rows, v);
        const __m256 length = _mm256_sqrt_ps(_mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(v[0], v[0]), _mm256_mul_ps(v[1], v[1])), _mm256_mul_ps(v[2], v[2])));
        const __m256 longEnough = _mm256_cmp_ps(length, epsilon, _CMP_GE_OQ);
#pragma GCC unroll 8
        for (u32 k = 0; k < 3; ++k)
            _mm256_store_ps(unitAxes[k] + first,
                            _mm256_blendv_ps(v[k], _mm256_div_ps(v[k], length), longEnough));
        const u32 lanes = std::min(8u, count - first);
        facing |= u64{static_cast<u32>(_mm256_movemask_ps(longEnough)) & ((1u << lanes) - 1u)} << first;
    }
    // The facing pixels' accumulations (lit deferred) or light mask texels (forward) at their window
    // places, four at once as RunLighting reads them; placed: the clip point has a w.
    WindowMap::Lanes texels[kRowPixels];
    // Forward: the mask's shares of the placed pixels, 0 in the others.
    alignas(32) f32 shares[2][kRowPixels];
    u64 placed = 0;
    u32 eights = 0;
    // Over a mask of byte shares or an accumulation of halves, eight pixels at once as the four below.
    const bool byEight = deferred ? accumulationMap.halfTaps() : mask.bound && mask.byteShares();
    for (; byEight && eights + 8 <= count; eights += 8) {
        const f32* rows[8];
#pragma GCC unroll 8
        for (u32 lane = 0; lane < 8; ++lane)
            rows[lane] = row.inputs[eights + lane][kLitClipInput];
        __m256 clip[4];
        loadEight(rows, clip);
        const u32 faces = static_cast<u32>(facing >> eights) & 0xFFu;
        const u32 wanted =
            static_cast<u32>(_mm256_movemask_ps(_mm256_cmp_ps(clip[3], _mm256_setzero_ps(), _CMP_NEQ_UQ))) &
            faces;
        // A facing pixel of no w is lit forward.
        if (deferred && wanted != faces)
            return false;
        placed |= u64{wanted} << eights;
        if (wanted == 0 && !deferred) {
            _mm256_storeu_ps(shares[0] + eights, _mm256_setzero_ps());
            _mm256_storeu_ps(shares[1] + eights, _mm256_setzero_ps());
        }
        if (wanted == 0)
            continue;
        const __m256 half = _mm256_set1_ps(0.5f);
        const __m256 across = _mm256_add_ps(_mm256_mul_ps(_mm256_div_ps(clip[0], clip[3]), half), half);
        const __m256 down = _mm256_sub_ps(half, _mm256_mul_ps(_mm256_div_ps(clip[1], clip[3]), half));
        if (deferred)
            accumulationMap.at8(row, eights, across, down, wanted, texels);
        else
            mask.shares8(row, eights, across, down, wanted, shares);
    }
    for (u32 first = eights; windowMap.bound && first < count; first += 4) {
        const u32 lanes = std::min(4u, count - first);
        const auto clip = [&](u32 lane) {
            return row.inputs[first + std::min(lane, lanes - 1)][kLitClipInput];
        };
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 x = _mm_setr_ps(clip(0)[0], clip(1)[0], clip(2)[0], clip(3)[0]);
        const __m128 y = _mm_setr_ps(clip(0)[1], clip(1)[1], clip(2)[1], clip(3)[1]);
        const __m128 w = _mm_setr_ps(clip(0)[3], clip(1)[3], clip(2)[3], clip(3)[3]);
        const u32 faces = static_cast<u32>(facing >> first) & ((1u << lanes) - 1u);
        const u32 wanted = static_cast<u32>(_mm_movemask_ps(_mm_cmpneq_ps(w, _mm_setzero_ps()))) & faces;
        // A facing pixel of no w is lit forward.
        if (deferred && wanted != faces)
            return false;
        placed |= u64{wanted} << first;
        if (wanted == 0 && !deferred) {
            _mm_storeu_ps(shares[0] + first, _mm_setzero_ps());
            _mm_storeu_ps(shares[1] + first, _mm_setzero_ps());
        }
        if (wanted == 0)
            continue;
        const __m128 across = _mm_add_ps(_mm_mul_ps(_mm_div_ps(x, w), half), half);
        const __m128 down = _mm_sub_ps(half, _mm_mul_ps(_mm_div_ps(y, w), half));
        if (deferred)
            accumulationMap.at4(row, first, across, down, wanted, texels);
        else
            mask.shares4(row, first, across, down, wanted, shares);
    }
    if (deferred && placed != facing)
        return false;
    const bool harmonics = d.words[kSurfaceHarmonics] != 0;
    const f32(*columns)[4] = d.values + kSurfaceHarmonicColumns;
    const bool fogged = d.values[kSurfaceFog][0] != 0.0f;
    alignas(16) f32 lights[kRowPixels][4];
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m128 none = _mm_setzero_ps();
    const auto wide = [](__m128 broadcast) { return _mm256_set1_ps(_mm_cvtss_f32(broadcast)); };
    const __m256 covers[2] = {wide(lanesOf.covers[0]), wide(lanesOf.covers[1])};
    const __m256 wrapped = wide(lanesOf.wrapped), across = wide(lanesOf.across);
    const __m256 specular[3] = {_mm256_set1_ps(spec[0]), _mm256_set1_ps(spec[1]), _mm256_set1_ps(spec[2])};
    const __m256i bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    const auto lanesSet = [&](u32 set) {
        return _mm256_castsi256_ps(
            _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(set)), bits), bits));
    };
    for (u32 first = 0; first < count; first += 8) {
        const u32 lanes = std::min(8u, count - first);
        const u32 faces = static_cast<u32>(facing >> first) & 0xFFu;
        const u32 places = static_cast<u32>(placed >> first) & 0xFFu;
        __m256 albedo[4];
        if (sameAlbedos) {
#pragma GCC unroll 8
            for (u32 c = 0; c < 4; ++c)
                albedo[c] = _mm256_set1_ps(pixels[0].albedo[c]);
        } else {
            const f32* rows[8];
#pragma GCC unroll 8
            for (u32 lane = 0; lane < 8; ++lane)
                rows[lane] = pixels[at(first, lane)].albedo;
            loadEight(rows, albedo);
        }
        __m256 diffuse[3] = {zero, zero, zero}, highlights[3] = {zero, zero, zero};
        if (faces != 0) {
            const __m256 v[3] = {_mm256_load_ps(n[0] + first), _mm256_load_ps(n[1] + first),
                                 _mm256_load_ps(n[2] + first)};
            if (harmonics) {
                const __m256 linear[4] = {v[0], v[1], v[2], one};
                const __m256 quadratic[4] = {_mm256_mul_ps(v[0], v[1]), _mm256_mul_ps(v[1], v[2]),
                                             _mm256_mul_ps(v[2], v[2]), _mm256_mul_ps(v[2], v[0])};
                const __m256 square = _mm256_sub_ps(_mm256_mul_ps(v[0], v[0]), _mm256_mul_ps(v[1], v[1]));
#pragma GCC unroll 8
                for (u32 c = 0; c < 3; ++c) {
                    __m256 sum = _mm256_mul_ps(_mm256_set1_ps(columns[8][c]), square);
#pragma GCC unroll 8
                    for (u32 k = 0; k < 4; ++k)
                        sum = _mm256_add_ps(
                            sum,
                            _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(columns[k][c]), linear[k]),
                                          _mm256_mul_ps(_mm256_set1_ps(columns[4 + k][c]), quadratic[k])));
                    // Times the ambient share, 1 without the ambient mask: the maximum is a number,
                    // which 1 leaves as it is.
                    diffuse[c] = _mm256_max_ps(sum, zero);
                }
            }
            // The accumulations of the placed pixels, 0 in the others' lanes.
            __m256 t[4] = {zero, zero, zero, zero};
            if (deferred && places != 0) {
                const f32* texelRows[8];
#pragma GCC unroll 8
                for (u32 lane = 0; lane < 8; ++lane)
                    texelRows[lane] = (places >> lane & 1u) != 0
                                          ? reinterpret_cast<const f32*>(&texels[at(first, lane)])
                                          : reinterpret_cast<const f32*>(&none);
                loadEight(texelRows, t);
            }
            if (deferred) {
#pragma GCC unroll 8
                for (u32 c = 0; c < 3; ++c)
                    diffuse[c] = _mm256_add_ps(diffuse[c], t[c]);
            } else {
                // globalShares' of the mask's shares held to [0, 1] as std::clamp holds them; without
                // a mask, shares of 0.
                __m256 unitGlobal[2];
#pragma GCC unroll 8
                for (u32 k = 0; k < 2; ++k)
                    unitGlobal[k] = _mm256_min_ps(
                        one, _mm256_max_ps(
                                 zero, _mm256_max_ps(covers[k],
                                                     mask.bound ? _mm256_load_ps(shares[k] + first) : zero)));
                for (u32 index = 0; index < lanesOf.count; ++index) {
                    const SurfaceLanes::Light& l = lanesOf.lights[index];
                    const f32 attenuation = _mm_cvtss_f32(l.start);
                    if (!(attenuation > 0.0f))
                        continue;
                    const __m256 attenuations = _mm256_set1_ps(attenuation);
                    const __m256 left =
                        _mm256_mul_ps(_mm256_sub_ps(one, _mm256_mul_ps(wide(l.groups[0]), unitGlobal[0])),
                                      _mm256_sub_ps(one, _mm256_mul_ps(wide(l.groups[1]), unitGlobal[1])));
                    const __m256 towards =
                        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(v[0], wide(l.position[0])),
                                                    _mm256_mul_ps(v[1], wide(l.position[1]))),
                                      _mm256_mul_ps(v[2], wide(l.position[2])));
                    const __m256 share = _mm256_mul_ps(left, attenuations);
                    const __m256 lambert = lanesOf.plainLambert
                                               ? towards
                                               : _mm256_div_ps(_mm256_add_ps(towards, wrapped), across);
                    const __m256 k = _mm256_mul_ps(share, _mm256_max_ps(lambert, zero));
#pragma GCC unroll 8
                    for (u32 c = 0; c < 3; ++c)
                        diffuse[c] = _mm256_add_ps(diffuse[c], _mm256_mul_ps(wide(l.colour[c]), k));
                    // Unshiny: the highlight is 0, which adds 0 unless a term is not finite.
                    if (l.highlights)
#pragma GCC unroll 8
                        for (u32 c = 0; c < 3; ++c)
                            highlights[c] = _mm256_add_ps(
                                highlights[c],
                                _mm256_mul_ps(_mm256_mul_ps(wide(l.colour[c]), zero), specular[c]));
                }
            }
        }
        // The lanes of pixels that do not face: the albedo, unlit.
        const __m256 lit = lanesSet(faces);
        __m256 colour[4], light[4];
#pragma GCC unroll 8
        for (u32 c = 0; c < 3; ++c) {
            colour[c] = _mm256_blendv_ps(
                albedo[c], _mm256_add_ps(_mm256_mul_ps(albedo[c], diffuse[c]), highlights[c]), lit);
            light[c] = _mm256_blendv_ps(one, diffuse[c], lit);
        }
        colour[3] = albedo[3];
        light[3] = zero;
        f32* colourRows[8];
        f32* lightRows[8];
#pragma GCC unroll 8
        for (u32 lane = 0; lane < 8; ++lane) {
            const u32 i = at(first, lane);
            colourRows[lane] = row.colours[i];
            lightRows[lane] = lights[i];
        }
        storeEight(colour, colourRows, lanes);
        if (fogged)
            storeEight(light, lightRows, lanes);
    }
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    if (!fogged) {
        std::fill(row.results, row.results + count, result);
        return true;
    }
    // Fogged where they were written.
    f32* colourOf[kRowPixels];
    const f32* lightOf[kRowPixels];
    for (u32 i = 0; i < count; ++i) {
        colourOf[i] = row.colours[i];
        lightOf[i] = lights[i];
    }
    fogSurfaceRun(row, d, kLitWorldInput, kLitClipInput, nullptr, count, colourOf, lightOf);
    std::fill(row.results, row.results + count, result);
    return true;
}
#pragma GCC diagnostic pop
#endif

// The normal-map family's run form. Into the depth copy: as the lit families' (materialDepthCopyRun).
// Else the pixels' normals made unit four at once, the maps' levels of detail for the run, the
// albedos four pixels at once (RunAlbedos), every pixel's front as materialFrontOfAlbedo takes it
// (whether a facing pixel is mapped decided once a run), the normal map's texels of the mapped
// pixels four at once where the map is read through its levels or is bilinear from one level, then
// the map's normals four pixels at once (shading::tangentSpaceNormalLanes), then the back: the colour's
// through RunLighting, the G-buffer's four pixels at once. The same bits as pixel by pixel.
template <Output O> [[gnu::flatten]] void normalMaterialRun(RowShading& row) {
    const RoutineDrawData& d = *row.context->drawData;
    if (d.words[kDataEncode0] == kEncodeDepth24) {
        materialDepthCopyRun(row, d);
        return;
    }
    SurfacePixel pixels[kRowPixels];
    u8 mapped[kRowPixels], unmapped[kRowPixels];
    u32 mappedCount = 0, unmappedCount = 0;
    // The unit normals by axis, the flag in axis 3: eight pixels' taken back by the normal map's
    // lanes in one load each where they are neighbours.
    alignas(32) f32 units[4][kRowPixels];
    const bool normals = row.inputCount > kLitNormalInput;
    u32 unitsDone = 0;
#if defined(__AVX2__)
    // Eight at once (normalise3Registers' operations), lanes past the last pixel repeating it: whole
    // rows in, out by axis.
    for (; normals && unitsDone < row.count; unitsDone += 8) {
        const u32 lanes = std::min(8u, row.count - unitsDone);
        const f32* rows[8];
#pragma GCC unroll 8
        for (u32 lane = 0; lane < 8; ++lane)
            rows[lane] = row.inputs[unitsDone + std::min(lane, lanes - 1)][kLitNormalInput];
        __m256 v[4];
        loadEight(rows, v);
        const __m256 length = _mm256_sqrt_ps(_mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(v[0], v[0]), _mm256_mul_ps(v[1], v[1])), _mm256_mul_ps(v[2], v[2])));
        const __m256 longEnough = _mm256_cmp_ps(length, _mm256_set1_ps(kNormaliseEpsilon), _CMP_GE_OQ);
#pragma GCC unroll 8
        for (u32 k = 0; k < 3; ++k)
            _mm256_store_ps(units[k] + unitsDone,
                            _mm256_blendv_ps(v[k], _mm256_div_ps(v[k], length), longEnough));
        _mm256_store_ps(units[3] + unitsDone, _mm256_and_ps(longEnough, _mm256_set1_ps(1.0f)));
    }
#endif
    // The rest four at once, their lanes built from the inputs (no store read back whole).
    for (u32 first = unitsDone; normals && first < row.count; first += 4) {
        const u32 lanes = std::min(4u, row.count - first);
        const auto in = [&](u32 lane) {
            return row.inputs[first + std::min(lane, lanes - 1)][kLitNormalInput];
        };
        __m128 n[3];
#pragma GCC unroll 8
        for (u32 k = 0; k < 3; ++k)
            n[k] = _mm_setr_ps(in(0)[k], in(1)[k], in(2)[k], in(3)[k]);
        const u32 divided = static_cast<u32>(_mm_movemask_ps(normalise3Registers(n)));
        f32 v[3][4];
#pragma GCC unroll 8
        for (u32 k = 0; k < 3; ++k)
            _mm_storeu_ps(v[k], n[k]);
        for (u32 lane = 0; lane < lanes; ++lane) {
#pragma GCC unroll 8
            for (u32 k = 0; k < 3; ++k)
                units[k][first + lane] = v[k][lane];
            units[3][first + lane] = ((divided >> lane) & 1) != 0 ? 1.0f : 0.0f;
        }
    }
    // The base map's and the normal map's levels of detail for the run at once.
    const RunAlbedos albedos(row, d, normals);
    albedos.every(row.count, pixels);
    const RowSampler& map = row.samplers[1];
    // A facing pixel turns its normal by the map where the draw has tangents and binds the map.
    const bool mappable =
        normals && row.inputCount > kLitTangentInput && map.kind != RowSampler::Kind::Nothing;
    // The mapped pixels' coordinates are the albedos' (both through the base transform).
    const bool mapLevels = map.lod && map.levels != nullptr;
    const bool mapFour = albedos.placed && (mapLevels || (!map.lod && map.kind == RowSampler::Kind::Linear));
    for (u32 i = 0; i < row.count; ++i) {
        SurfacePixel& s = pixels[i];
        row.results[i] = kRowAsIs;
        if (normals) {
            s.n[0] = units[0][i];
            s.n[1] = units[1][i];
            s.n[2] = units[2][i];
            s.facing = units[3][i] != 0.0f;
        } else {
            s.n[0] = s.n[1] = s.n[2] = 0.0f;
            s.facing = false;
        }
        s.mapped = s.facing && mappable;
        if (!s.mapped) {
            unmapped[unmappedCount++] = static_cast<u8>(i);
            continue;
        }
        mapped[mappedCount++] = static_cast<u8>(i);
        if (!mapFour) {
            f32 uv[2];
            if (albedos.placed) {
                uv[0] = albedos.uv[i][0];
                uv[1] = albedos.uv[i][1];
            } else {
                transformedCoordinate(row.inputs[i][kLitTexCoordInput], d.values[kMaterialBaseTransform], uv);
            }
            runSample(map, uv, albedos.mapLods[i], 0, s.texel);
        }
    }
    if (mapFour)
        decodedTexelsFour(
            map, mapLevels, 0u, albedos.uv, albedos.mapLods, mappedCount, [&](u32 k) { return mapped[k]; },
            [&](u32 k, const f32 texel[4]) { std::copy(texel, texel + 4, pixels[mapped[k]].texel); });
    u32 turned = 0;
#if defined(__AVX2__)
    // Eight mapped pixels at once, lanes past the last one repeating it.
    for (; turned < mappedCount; turned += 8) {
        const u32 lanes = std::min(8u, mappedCount - turned);
        u32 pixel[8];
#pragma GCC unroll 8
        for (u32 lane = 0; lane < 8; ++lane)
            pixel[lane] = mapped[turned + std::min(lane, lanes - 1)];
        const f32 *tangentRows[8], *texelRows[8];
#pragma GCC unroll 8
        for (u32 lane = 0; lane < 8; ++lane) {
            const u32 i = pixel[lane];
            tangentRows[lane] = row.inputs[i][kLitTangentInput];
            texelRows[lane] = pixels[i].texel;
        }
        __m256 n[3], t[4], texel[4], out[4];
        // Mapped pixels are listed in order: eight of them neighbours where the eighth is seven past
        // the first (a short last group's lanes repeat its last pixel, which may lie seven past too).
        const bool neighbours = lanes == 8 && pixel[7] == pixel[0] + 7;
#pragma GCC unroll 8
        for (u32 k = 0; k < 3; ++k) {
            const f32* axis = units[k];
            n[k] = neighbours
                       ? _mm256_loadu_ps(axis + pixel[0])
                       : _mm256_setr_ps(axis[pixel[0]], axis[pixel[1]], axis[pixel[2]], axis[pixel[3]],
                                        axis[pixel[4]], axis[pixel[5]], axis[pixel[6]], axis[pixel[7]]);
        }
        loadEight(tangentRows, t);
        loadEight(texelRows, texel);
        tangentSpaceNormalEight(n, t, texel, out);
        if constexpr (O == Output::GBuffer) {
            // gBufferColours' eight at once.
            const __m256 half = _mm256_set1_ps(0.5f);
#pragma GCC unroll 8
            for (u32 k = 0; k < 3; ++k)
                out[k] = _mm256_add_ps(_mm256_mul_ps(out[k], half), half);
            // Over an opaque base map every pixel has the one albedo.
            out[3] = albedos.unit ? _mm256_set1_ps(pixels[pixel[0]].albedo[3])
                                  : _mm256_setr_ps(pixels[pixel[0]].albedo[3], pixels[pixel[1]].albedo[3],
                                                   pixels[pixel[2]].albedo[3], pixels[pixel[3]].albedo[3],
                                                   pixels[pixel[4]].albedo[3], pixels[pixel[5]].albedo[3],
                                                   pixels[pixel[6]].albedo[3], pixels[pixel[7]].albedo[3]);
            f32* rows[8];
#pragma GCC unroll 8
            for (u32 lane = 0; lane < 8; ++lane)
                rows[lane] = row.colours[pixel[lane]];
            storeEight(out, rows, lanes);
        } else {
            // The turned normals by axis in place of the unit ones, where the lit lanes take them (a
            // later group reads other pixels').
            alignas(32) f32 v[3][8];
#pragma GCC unroll 8
            for (u32 k = 0; k < 3; ++k)
                _mm256_store_ps(v[k], out[k]);
            for (u32 lane = 0; lane < lanes; ++lane)
#pragma GCC unroll 8
                for (u32 k = 0; k < 3; ++k)
                    units[k][pixel[lane]] = v[k][lane];
        }
    }
#endif
    for (u32 first = turned; first < mappedCount; first += 4) {
        // Lanes past the last pixel repeat it.
        const u32 lanes = std::min(4u, mappedCount - first);
        u32 pixel[4];
#pragma GCC unroll 8
        for (u32 lane = 0; lane < 4; ++lane)
            pixel[lane] = mapped[first + std::min(lane, lanes - 1)];
        const auto lanesOf = [&](const auto& of) {
            return _mm_setr_ps(of(pixel[0]), of(pixel[1]), of(pixel[2]), of(pixel[3]));
        };
        __m128 n[3], t[4], texel[3], out[3];
#pragma GCC unroll 8
        for (u32 k = 0; k < 3; ++k) {
            n[k] = lanesOf([&](u32 i) { return pixels[i].n[k]; });
            texel[k] = lanesOf([&](u32 i) { return pixels[i].texel[k]; });
        }
#pragma GCC unroll 8
        for (u32 k = 0; k < 4; ++k)
            t[k] = lanesOf([&](u32 i) { return row.inputs[i][kLitTangentInput][k]; });
        tangentSpaceNormalLanes(n, t, texel, out);
        if constexpr (O == Output::GBuffer) {
            gBufferColours(row, pixels, out, pixel, lanes);
        } else {
            f32 v[3][4];
#pragma GCC unroll 8
            for (u32 k = 0; k < 3; ++k)
                _mm_storeu_ps(v[k], out[k]);
            for (u32 lane = 0; lane < lanes; ++lane)
#pragma GCC unroll 8
                for (u32 k = 0; k < 3; ++k)
                    pixels[pixel[lane]].n[k] = v[k][lane];
        }
    }
    if constexpr (O == Output::Colour) {
#if defined(__AVX2__)
        if (litLanesRun(row, d, pixels, albedos.uniform(), 0.0f, units))
            return;
        // Pixel by pixel the lighting takes the turned normals from the pixels.
        for (u32 k = 0; k < mappedCount; ++k)
#pragma GCC unroll 8
            for (u32 c = 0; c < 3; ++c)
                pixels[mapped[k]].n[c] = units[c][mapped[k]];
#endif
        for (u32 i = 0; i < row.count; ++i)
            copyColour(pixels[i].albedo, pixels[i].colour);
        RowPixel first{row, 0, row.inputs[0], row.inputCount, kRowOutputs};
        const CascadeSlots slots = cascadeSlotsOf(first, d);
        RunLighting lighting(row, d, slots);
        lighting.addRun(pixels);
        lighting.finish(pixels, 0.0f);
    } else {
        // The unmapped pixels' colours; the mapped ones' came with their normals.
        for (u32 first = 0; first < unmappedCount; first += 4) {
            const u32 lanes = std::min(4u, unmappedCount - first);
            u32 pixel[4];
#pragma GCC unroll 8
            for (u32 lane = 0; lane < 4; ++lane)
                pixel[lane] = unmapped[first + std::min(lane, lanes - 1)];
            __m128 n[3];
#pragma GCC unroll 8
            for (u32 k = 0; k < 3; ++k)
                n[k] = _mm_setr_ps(pixels[pixel[0]].n[k], pixels[pixel[1]].n[k], pixels[pixel[2]].n[k],
                                   pixels[pixel[3]].n[k]);
            gBufferColours(row, pixels, n, pixel, lanes);
        }
    }
}

// The lit families' colour run form. Into the depth copy: the base map's levels of detail for the
// run at once (RunAlbedos), then each pixel's depth. Else the normals made unit four at once and the
// base map's levels of detail for the run, every pixel's front, its light accumulation and shares,
// the lights four lit pixels at once where the lights those pixels take suit lightSurfaceLanes (no
// cuboid among them), else pixel by pixel (RunLighting), then its fog and write.
template <Family F> [[gnu::flatten]] void litMaterialRun(RowShading& row) {
    const RoutineDrawData& d = *row.context->drawData;
    if (d.words[kDataEncode0] == kEncodeDepth24) {
        materialDepthCopyRun(row, d);
        return;
    }
    SurfacePixel pixels[kRowPixels];
    const RunAlbedos albedos(row, d);
    albedos.every(row.count, pixels);
#if defined(__AVX2__)
    if (litLanesRun(row, d, pixels, albedos.uniform(), F == Family::Subsurface ? kSubsurfaceWrap : 0.0f))
        return;
#endif
    // The draw's cascade slots, once for the run.
    RowPixel first{row, 0, row.inputs[0], row.inputCount, kRowOutputs};
    const CascadeSlots slots = cascadeSlotsOf(first, d);
    RunLighting lighting(row, d, slots);
    f32 units[kRowPixels][4];
    const bool normals = row.inputCount > kLitNormalInput;
    if (normals)
        unitNormals(row, units);
    for (u32 i = 0; i < row.count; ++i) {
        RowPixel p{row, i, row.inputs[i], row.inputCount, kRowOutputs};
        row.results[i] = kRowAsIs;
        materialFrontOfAlbedo<F>(p, d, pixels[i], normals ? units[i] : nullptr);
    }
    lighting.addRun(pixels);
    lighting.finish(pixels, F == Family::Subsurface ? kSubsurfaceWrap : 0.0f);
}

// The mask technique's colour: the colour row of "gOutlineDetectors" (register 1) on the channels
// its register 0 enables; nothing without it.
void prepareMask(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    std::memset(out.values, 0, sizeof out.values);
    f32 rows[2][4];
    if (!floatConstant(c, "gOutlineDetectors", rows[0], 2))
        return;
    out.values[1][0] = 1.0f;
    for (u32 k = 0; k < 4; ++k)
        out.values[0][k] = rows[0][k] * rows[1][k];
}

bool maskColour(ShaderRoutineContext& c) {
    if (c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareMask);
    if (d.values[1][0] == 0.0f)
        return false;
    writeEncoded(c, d, d.values[0]);
    return true;
}

// ---- shadows
//
// A material's caster writes (d, d^2, 0, a) into the shadow map: d as shadow::casterDepth gives it
// from the program's caster words, the caster light block ("gCasterLight") and the caster bias
// block ("gCasterBias"); a its albedo's alpha (base colour x base map), so that the material's own
// alpha test cuts its holes out of the map; a pixel whose alpha is below the bias block's alpha
// threshold casts nothing either.
//
// The swaying models' depth-bias passes (the depth technique's passes 2 and 3) cast the same with
// the swing's own bias added to d whatever the bias option says: the bias block's word 0, which the
// swing writes there for these passes, times the red of its bias map (the sampler of
// "SwingDepthBiasTexture", at the base coordinate, which the swing vertex lays from above); a draw
// without the map takes the whole bias.
constexpr u32 kCasterBase = 0, kCasterBaseTransform = 1, kCasterLight = 2, kCasterBias = 4;
constexpr u32 kCasterWords = kDataOption, kCasterBiasMap = kDataOption + 1;

enum class CasterBias { Option, SwingMap };

void prepareCaster(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    std::memset(out.values, 0, sizeof out.values);
    if (!floatConstant(c, "gBaseColor", out.values[kCasterBase]))
        std::fill(out.values[kCasterBase], out.values[kCasterBase] + 4, 1.0f);
    floatConstant(c, "gTexCoordScaleOffset", out.values[kCasterBaseTransform]);
    floatConstant(c, "gCasterLight", out.values[kCasterLight], 2);
    floatConstant(c, "gCasterBias", out.values[kCasterBias]);
    out.words[kCasterWords] = shadow::programWords(c, shadow::kCasterWordMark);
    out.words[kCasterBiasMap] = static_cast<u32>(samplerOfTexture(c, "SwingDepthBiasTexture") + 1);
}

// The caster's (d, d^2, 0, a) at the pixel into `moments`; false where the pixel casts nothing.
template <CasterBias Bias, class C> bool casterMoments(C& c, const RoutineDrawData& d, f32 moments[4]) {
    f32 alpha = d.values[kCasterBase][3];
    f32 uv[2] = {0.0f, 0.0f};
    if (c.inputCount > kLitTexCoordInput) {
        f32 texel[4];
        transformedCoordinate(c.inputs[kLitTexCoordInput], d.values[kCasterBaseTransform], uv);
        sampleMap(c, 0, uv, d.words[kDataDecode0], texel);
        alpha *= texel[3];
    }
    const f32* bias = d.values[kCasterBias];
    if (alpha < bias[shadow::kCasterWordAlphaThreshold])
        return false;
    u32 words = d.words[kCasterWords];
    if constexpr (Bias == CasterBias::SwingMap)
        words &= ~shadow::kCasterBiasOn;
    f32 depth;
    if (!shadow::casterDepth(words, c.inputs[kLitClipInput], c.inputs[kLitWorldInput], d.values[kCasterLight],
                             bias[shadow::kCasterWordBias], depth))
        return false;
    if constexpr (Bias == CasterBias::SwingMap) {
        f32 scale = 1.0f;
        // The map's sampler + 1 (0: none); the draw data decodes samplers 0-3 only.
        if (const u32 map = d.words[kCasterBiasMap];
            map != 0 && map <= 4 && c.inputCount > kLitTexCoordInput) {
            const u32 at = map - 1;
            f32 texel[4];
            sampleMap(c, at, uv, d.words[kDataDecode0 + at], texel);
            scale = texel[0];
        }
        depth += bias[shadow::kCasterWordBias] * scale;
    }
    depth = std::clamp(depth, 0.0f, 1.0f);
    moments[0] = depth;
    moments[1] = depth * depth;
    moments[2] = 0.0f;
    moments[3] = alpha;
    return true;
}

template <CasterBias Bias, class C> bool materialCaster(C& c) {
    if (c.outputCount == 0 || c.inputCount <= kLitClipInput)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareCaster);
    f32 moments[4] = {};
    if (!casterMoments<Bias>(c, d, moments))
        return false;
    writeEncoded(c, d, moments);
    return true;
}

// What a material's depth, shadow, mask and flat requests (and the swing's depth group) draw where
// their own technique has no program for the draw: the fallback technique's pass 0. All of them
// draw the material's surface, holes cut by its alpha, at its depth; what else they write differs
// by the pass, which the caster options tell: in a shadow's caster pass (the shadow units select a
// bias preset there, whose words carry kCasterPass) the caster's moments, so that the map still
// holds the caster; in any other colour 0, no share of a shadow and no mask (the receive pass's
// blend, by the larger, leaves the light mask as it was), its depth as the pass's states say.
template <class C> bool materialFallback(C& c) {
    if (c.outputCount == 0 || c.inputCount <= kLitClipInput)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareCaster);
    f32 moments[4] = {};
    if (!casterMoments<CasterBias::Option>(c, d, moments))
        return false;
    if ((d.words[kCasterWords] & shadow::kCasterPass) == 0)
        std::fill(moments, moments + 4, 0.0f);
    writeEncoded(c, d, moments);
    return true;
}

// A material's receiver in a shadow's receive pass writes into the light mask, in every channel
// (the pass's blend keeps its group's, by the larger), the share of the bound shadow
// ("gShadowReceiver", its map at sampler 0) that shadow::receiverShare gives at the pixel's world
// point and view depth (the clip w), read as the program's receive words say, times the shadow's
// attenuation: the block's word 90 for the spot and point kinds (word 0 of "gShadowInfo" 3 or 4),
// 1 for the directional ones. Nothing where the share is 0 or no block is bound. The material's
// alpha test cuts the holes of its albedo's alpha (base colour x base map, sampler 1), not the share.
constexpr u32 kReceiverBlock = 0, kReceiverAttenuation = shadow::kReceiverRegisters,
              kReceiverBase = kReceiverAttenuation + 1, kReceiverBaseTransform = kReceiverBase + 1;
static_assert(kReceiverBaseTransform < RoutineDrawData::kValues);
constexpr u32 kReceiverBound = kDataOption, kReceiverForm = kDataOption + 1;
constexpr u32 kShadowKindSpot = 3, kShadowKindPoint = 4;
constexpr u32 kReceiverBaseMapSampler = 1;
// The attenuation's value's second component: 1 where the base map's alpha is 1 wherever it is read.
constexpr u32 kReceiverOpaqueBase = 1;

void prepareReceiver(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    std::memset(out.values, 0, sizeof out.values);
    f32* block = out.values[kReceiverBlock];
    out.words[kReceiverBound] =
        floatConstant(c, "gShadowReceiver", block, shadow::kReceiverRegisters) && shadow::boundBlock(block);
    out.words[kReceiverForm] = shadow::packedForm(shadow::programForm(c));
    f32 info[4] = {0, 0, 0, 0};
    floatConstant(c, "gShadowInfo", info);
    const u32 kind = static_cast<u32>(std::max(info[0], 0.0f));
    out.values[kReceiverAttenuation][0] =
        kind == kShadowKindSpot || kind == kShadowKindPoint ? block[shadow::kWordAttenuation] : 1.0f;
    if (!floatConstant(c, "gBaseColor", out.values[kReceiverBase]))
        out.values[kReceiverBase][3] = 1.0f;
    floatConstant(c, "gTexCoordScaleOffset", out.values[kReceiverBaseTransform]);
    // The coverage takes the base map's alpha alone, which the decode leaves: where every sample
    // of it is 1 the product is the base colour's alpha itself (a number neither NaN nor subnormal),
    // and the run takes no sample.
    const f32 alpha = out.values[kReceiverBase][3];
    out.values[kReceiverAttenuation][kReceiverOpaqueBase] =
        (alpha == 0.0f || std::isnormal(alpha)) && unitMap(c, kReceiverBaseMapSampler, 0x8u) ? 1.0f : 0.0f;
}

template <class C> bool materialReceiver(C& c) {
    if (c.outputCount == 0 || c.inputCount <= kLitClipInput || !samplerBound(c, 0))
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareReceiver);
    if (d.words[kReceiverBound] == 0)
        return false;
    const f32 share =
        shadow::receiverShare(c, 0, shadow::unpackedForm(d.words[kReceiverForm]), d.values[kReceiverBlock],
                              c.inputs[kLitWorldInput], c.inputs[kLitClipInput][3]);
    const f32 a = share * d.values[kReceiverAttenuation][0];
    if (!(a > 0.0f))
        return false;
    f32 coverage = d.values[kReceiverBase][3];
    if (c.inputCount > kLitTexCoordInput) {
        f32 uv[2], texel[4];
        transformedCoordinate(c.inputs[kLitTexCoordInput], d.values[kReceiverBaseTransform], uv);
        sampleMap(c, kReceiverBaseMapSampler, uv, d.words[kDataDecode0 + kReceiverBaseMapSampler], texel);
        coverage *= texel[3];
    }
    shadow::keepAlphaTestApart(c, coverage);
    const f32 mask[4] = {a, a, a, a};
    writeEncoded(c, d, mask);
    return true;
}

// A receiver's pixels' look-ups as receiverShare makes them, four pixels at once: the point atlas's
// (pointLookups4; a lane whose direction has a coordinate that is not a number by receiverLookups
// itself), or a matrix's, a cascade's and the next one's (matrixLookups4). Each pixel's count of
// look-ups made and blend; the look-ups that take a tap into `at` in the order they are made, each
// pixel's shares 0 until their taps are counted. Over float map `map` (null: none), four look-ups
// that each take a tap have their kernel's shares counted straight from their lanes instead.
struct RunLookups {
    RunLookups(const RowShading& row, const shadow::Form& form, const f32* block, const SamplerSetup* map_)
        : map(map_) {
        if (form.point)
            pointLookups(row, form, block);
        else
            matrixLookups(row, form, block);
    }
    void pointLookups(const RowShading& row, const shadow::Form& form, const f32* block) {
        for (u32 first = 0; first < row.count; first += 4) {
            // Lanes past the last pixel repeat it.
            const f32* world[4];
            for (u32 lane = 0; lane < 4; ++lane)
                world[lane] = row.inputs[std::min(first + lane, row.count - 1)][kLitWorldInput];
            const shadow::PointLanes lanes = shadow::pointLookups4(block, world);
            const u32 taking = shadow::lanesRead(lanes.u, lanes.v, lanes.d, lanes.area) & lanes.placed;
            // A short group's last lanes repeat its last pixel, bit for bit: they take what it does.
            if (map != nullptr && lanes.alone == 0 && taking == 0xF) {
                alignas(16) f32 out[4];
                _mm_store_ps(out, shadow::floatMapShareLanes(*map, form, block,
                                                             {lanes.u, lanes.v, lanes.d, lanes.area[0],
                                                              lanes.area[1], lanes.area[2], lanes.area[3]}));
                for (u32 lane = 0; lane < 4 && first + lane < row.count; ++lane) {
                    blends[first + lane] = 0.0f;
                    shares[first + lane][0] = out[lane];
                    counts[first + lane] = 1;
                }
                continue;
            }
            alignas(16) f32 columns[7][4];
            _mm_store_ps(columns[0], lanes.u);
            _mm_store_ps(columns[1], lanes.v);
            _mm_store_ps(columns[2], lanes.d);
            for (u32 k = 0; k < 4; ++k)
                _mm_store_ps(columns[3 + k], lanes.area[k]);
            for (u32 lane = 0; lane < 4 && first + lane < row.count; ++lane) {
                const u32 i = first + lane;
                if ((lanes.alone >> lane & 1u) != 0) {
                    scalarLookups(row, form, block, i);
                    continue;
                }
                blends[i] = 0.0f;
                shares[i][0] = 0.0f;
                counts[i] = static_cast<u8>((lanes.placed >> lane & 1u) != 0 ? 1 : 0);
                if ((taking >> lane & 1u) == 0)
                    continue;
                put(i * 2, columns[0][lane], columns[1][lane], columns[2][lane],
                    {columns[3][lane], columns[4][lane], columns[5][lane], columns[6][lane]});
            }
        }
    }
    void matrixLookups(const RowShading& row, const shadow::Form& form, const f32* block) {
        // A variance map holds what its caster wrote: a spot shadow's the distance form.
        const bool distance = form.distance || (form.variance && block[shadow::kWordInverseRange] > 0.0f);
        const __m128 whole[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_set1_ps(1.0f), _mm_set1_ps(1.0f)};
        const shadow::CascadeBands bands(form, block);
        for (u32 first = 0; first < row.count; first += 4) {
            // Lanes past the last pixel, or past the last cascade, repeat a lane's matrix; their
            // look-ups are not kept.
            const f32* world[4];
            const f32(*in[4])[4];
            for (u32 lane = 0; lane < 4; ++lane) {
                in[lane] = row.inputs[std::min(first + lane, row.count - 1)];
                world[lane] = in[lane][kLitWorldInput];
            }
            const shadow::CascadeLanes cascades =
                shadow::cascadeLanes(bands, block,
                                     _mm_setr_ps(in[0][kLitClipInput][3], in[1][kLitClipInput][3],
                                                 in[2][kLitClipInput][3], in[3][kLitClipInput][3]));
            const auto& matrix = cascades.matrix;
            const u32 lanesHere = first + 4 <= row.count ? 0xFu : (1u << (row.count - first)) - 1;
            const u32 made[2] = {cascades.inside & lanesHere, cascades.two & lanesHere};
            // The lanes of a short group past its last pixel repeat that pixel and its look-ups.
            const u32 repeated[2] = {cascades.inside, cascades.two};
            for (u32 lane = 0; lane < 4 && first + lane < row.count; ++lane) {
                const u32 i = first + lane;
                const bool inside = ((cascades.inside >> lane) & 1u) != 0,
                           two = ((cascades.two >> lane) & 1u) != 0;
                blends[i] = cascades.blend[lane];
                counts[i] = static_cast<u8>(inside ? (two ? 2 : 1) : 0);
                shares[i][0] = shares[i][1] = 0.0f;
            }
            for (u32 k = 0; k < 2 && made[k] != 0; ++k) {
                const shadow::MatrixLanes lanes = shadow::matrixLookups4(block, matrix[k], world, distance);
                const u32 reading = shadow::lanesRead(lanes.u, lanes.v, lanes.d, whole) & lanes.placed;
                const u32 taking = reading & made[k];
                if (map != nullptr && (reading & repeated[k]) == 0xF) {
                    alignas(16) f32 out[4];
                    _mm_store_ps(out, shadow::floatMapShareLanes(*map, form, block,
                                                                 {lanes.u, lanes.v, lanes.d, whole[0],
                                                                  whole[1], whole[2], whole[3]}));
                    for (u32 lane = 0; lane < 4 && first + lane < row.count; ++lane)
                        shares[first + lane][k] = out[lane];
                    continue;
                }
                alignas(16) f32 columns[3][4];
                _mm_store_ps(columns[0], lanes.u);
                _mm_store_ps(columns[1], lanes.v);
                _mm_store_ps(columns[2], lanes.d);
                for (u32 lane = 0; lane < 4; ++lane)
                    if ((taking >> lane & 1u) != 0)
                        put((first + lane) * 2 + k, columns[0][lane], columns[1][lane], columns[2][lane],
                            {0.0f, 0.0f, 1.0f, 1.0f});
            }
        }
    }
    void scalarLookups(const RowShading& row, const shadow::Form& form, const f32* block, u32 i) {
        shadow::MapLookup made[2];
        counts[i] = static_cast<u8>(shadow::receiverLookups(
            form, block, row.inputs[i][kLitWorldInput], row.inputs[i][kLitClipInput][3], made, blends[i]));
        for (u32 k = 0; k < counts[i]; ++k) {
            shares[i][k] = 0.0f;
            if (shadow::lookupReads(made[k]))
                put(i * 2 + k, made[k].u, made[k].v, made[k].d, made[k].area);
        }
    }
    void put(u32 read, f32 u, f32 v, f32 depth, const shadow::Area& area) {
        lookups.at.put(readCount, u, v, depth, area);
        reads[readCount++] = static_cast<u16>(read);
    }
    // Left unset until made: a run's worth of them cleared costs more than the short runs' reads.
    union Lookups {
        shadow::LookupColumns<kRowPixels * 2> at;
        Lookups() {}
    } lookups;
    f32 blends[kRowPixels], shares[kRowPixels][2];
    u8 counts[kRowPixels];
    u16 reads[kRowPixels * 2]; // pixel * 2 + look-up
    u32 readCount = 0;
    const SamplerSetup* map;
};

// The receiver's run form: every pixel's look-ups (RunLookups), then the taps of a float map's
// percentage-closer kernel four look-ups at once (any other map's a look-up at a time), then each
// pixel's share, coverage and write as materialReceiver makes them.
[[gnu::flatten]] void materialReceiverRun(RowShading& row) {
    const RoutineDrawData& d = *row.context->drawData;
    if (row.inputCount <= kLitClipInput || row.samplers[0].kind == RowSampler::Kind::Nothing ||
        d.words[kReceiverBound] == 0) {
        std::fill(row.results, row.results + row.count, kRowNothing);
        return;
    }
    const shadow::Form form = shadow::unpackedForm(d.words[kReceiverForm]);
    const f32* block = d.values[kReceiverBlock];
    const SamplerSetup* map = form.variance ? nullptr : shadow::floatMapOf(row.context->pixelSamplers, 0);
    RunLookups run(row, form, block, map);
    auto& lookups = run.lookups.at;
    if (map != nullptr) {
        lookups.pad(run.readCount);
        for (u32 first = 0; first < run.readCount; first += 4) {
            f32 out[4];
            shadow::floatMapShares4(*map, form, block, lookups, first, out);
            for (u32 lane = 0; lane < 4 && first + lane < run.readCount; ++lane) {
                const u32 r = run.reads[first + lane];
                run.shares[r / 2][r % 2] = out[lane];
            }
        }
    } else {
        for (u32 first = 0; first < run.readCount; ++first) {
            const u32 i = run.reads[first] / 2, k = run.reads[first] % 2;
            RowPixel p{row, i, row.inputs[i], row.inputCount, kRowOutputs};
            const shadow::MapLookup at = lookups.get(first);
            run.shares[i][k] = shadow::mapShare(p, 0, form, block, at.u, at.v, at.d, at.area);
        }
    }
    const f32 attenuation = d.values[kReceiverAttenuation][0];
    const f32 opaqueBase = d.values[kReceiverAttenuation][kReceiverOpaqueBase];
    for (u32 i = 0; i < row.count; ++i) {
        RowPixel p{row, i, row.inputs[i], row.inputCount, kRowOutputs};
        const f32 a = shadow::lookupsShare(run.counts[i], run.shares[i], run.blends[i]) * attenuation;
        row.results[i] = kRowNothing;
        if (!(a > 0.0f))
            continue;
        f32 coverage = d.values[kReceiverBase][3];
        if (row.inputCount > kLitTexCoordInput && opaqueBase == 0.0f) {
            f32 uv[2], texel[4];
            transformedCoordinate(row.inputs[i][kLitTexCoordInput], d.values[kReceiverBaseTransform], uv);
            sampleMap(p, kReceiverBaseMapSampler, uv, d.words[kDataDecode0 + kReceiverBaseMapSampler], texel);
            coverage *= texel[3];
        }
        shadow::keepAlphaTestApart(p, coverage);
        const f32 mask[4] = {a, a, a, a};
        writeEncoded(p, d, mask);
    }
}

} // namespace

const f32 (*registersOf(const ShaderRoutineContext& c))[4] {
    return c.floatRegisters;
}
const f32 (*registersOf(const RowPixel& p))[4] {
    return p.row.context->floatRegisters;
}

static_assert(kSurfaceHarmonicColumns + kHarmonicColumns <= RoutineDrawData::kValues);

// The draw's stamp sits in the shadow regions' value past the two covers: nothing else reads those
// lanes.
constexpr u32 kSurfaceStampLane = kDrawStampLane;

void prepareSurfaceLights(const ShaderRoutineContext& c, RoutineDrawData& out) {
    for (u32 w = kSurfaceMask; w < RoutineDrawData::kWords; ++w)
        out.words[w] = 0;
    for (u32 v = kSurfaceEye; v < RoutineDrawData::kValues; ++v)
        std::fill(out.values[v], out.values[v] + 4, 0.0f);
    // Each draw's own stamp, never 0: what surfaceLanesOf sets up from holds for the whole draw, so
    // a run of the draw it last set up for takes its lanes without comparing anything.
    putDrawStamp(out.values[kSurfaceRegions]);
    if (c.table == nullptr || c.floatRegisters == nullptr)
        return;
    for (const ShaderConstant& constant : c.table->constants) {
        if (constant.registerSet != ShaderRegisterSet::Float4)
            continue;
        const std::string_view name = constant.name;
        if (name == "gHarmonics" && constant.registerCount >= 7 &&
            constant.registerIndex + 7 <= c.floatRegisterCount) {
            // Float 27 is 1 in every block the scene packs; unset registers hold 0.
            if (c.floatRegisters[constant.registerIndex + 6][3] == 1.0f) {
                out.words[kSurfaceHarmonics] = constant.registerIndex + 1;
                harmonicColumns(c.floatRegisters[constant.registerIndex],
                                out.values + kSurfaceHarmonicColumns);
            }
            continue;
        }
        if (name == "gSceneLight" && constant.registerCount >= 2 &&
            constant.registerIndex + 2 <= c.floatRegisterCount) {
            const f32* words = c.floatRegisters[constant.registerIndex + 1];
            out.values[kSurfaceRegions][0] = words[1];
            out.values[kSurfaceRegions][1] = words[2];
            continue;
        }
        if (name.size() != 7 || !name.starts_with("gLight") || name[6] < '0' || name[6] > '7' ||
            constant.registerCount < kLightBlockRegisters ||
            constant.registerIndex + kLightBlockRegisters > c.floatRegisterCount)
            continue;
        const u32 slot = static_cast<u32>(name[6] - '0');
        const f32* block = c.floatRegisters[constant.registerIndex];
        // A slot of no colour adds nothing.
        if (block[8] == 0.0f && block[9] == 0.0f && block[10] == 0.0f)
            continue;
        out.words[kSurfaceMask] |= 1u << slot;
        out.words[kSurfaceKinds] |= static_cast<u32>(lightKindOf(block)) << (2 * slot);
        out.words[kSurfaceSlots + slot / 2] |= constant.registerIndex << (16 * (slot % 2));
        lightSteady(block, lightKindOf(block), out.values[kSurfaceSteady + 2 * slot]);
    }
    floatConstant(c, "gEyePosition", out.values[kSurfaceEye]);
    floatConstant(c, "gSpecular", out.values[kSurfaceSpecular]);
    prepareSurfaceFog(c, out);
}

// Each slot of `mask` whose light a pixel takes, in order: f(slot, its light block, its kind). Lit
// deferred and unshiny, a pixel takes the infinite lights alone (the accumulation holds the rest).
template <class F>
[[gnu::always_inline]] inline void forEachLitSlot(const f32 (*registers)[4], const RoutineDrawData& d,
                                                  u32 mask, bool deferred, bool shiny, F f) {
    for (u32 slot = 0; slot < 8; ++slot) {
        if (((mask >> slot) & 1) == 0)
            continue;
        const u32 first = (d.words[kSurfaceSlots + slot / 2] >> (16 * (slot % 2))) & 0xFFFF;
        const auto kind = static_cast<LightKind>((d.words[kSurfaceKinds] >> (2 * slot)) & 3);
        if (deferred && !shiny && kind != LightKind::Infinite)
            continue;
        f(slot, registers[first], kind);
    }
}

bool surfaceLit(const RoutineDrawData& d) {
    return d.words[kSurfaceMask] != 0 || d.words[kSurfaceHarmonics] != 0;
}

void lightSurface(const f32 (*registers)[4], const RoutineDrawData& d, const f32 world[3], const f32 n[3],
                  const f32 albedo[4], f32 wrap, f32 out[4], const f32* accumulated, f32* light,
                  const f32* shares, f32 ambient) {
    out[3] = albedo[3];
    if (!surfaceLit(d) && accumulated == nullptr) {
        std::copy(albedo, albedo + 3, out);
        if (light != nullptr)
            std::fill(light, light + 3, 1.0f);
        return;
    }
    f32 diffuse[3] = {0, 0, 0}, specular[3] = {0, 0, 0};
    if (d.words[kSurfaceHarmonics] != 0) {
        harmonicsIrradianceOf(d.values + kSurfaceHarmonicColumns, n, diffuse);
        for (f32& v : diffuse)
            v *= ambient;
    }
    const f32* spec = d.values[kSurfaceSpecular];
    const bool shiny = spec[3] > 0.0f && (spec[0] != 0.0f || spec[1] != 0.0f || spec[2] != 0.0f);
    f32 toEye[3] = {0, 0, 0};
    if (shiny) {
        for (u32 k = 0; k < 3; ++k)
            toEye[k] = d.values[kSurfaceEye][k] - world[k];
        normalise3(toEye);
    }
    if (accumulated != nullptr)
        for (u32 c = 0; c < 3; ++c)
            diffuse[c] += accumulated[c];
    // The shadow regions shadow the infinite lights alone.
    f32 global[2];
    shadow::globalShares(shares, d.values[kSurfaceRegions], global);
    const bool regions = d.values[kSurfaceRegions][0] > 0.0f || d.values[kSurfaceRegions][1] > 0.0f;
    // The accumulation already holds the diffuse light of the lights the forward slots list, under
    // the light mask alone; their highlights, which it does not hold, and what the regions take
    // beyond the mask from an infinite light's diffuse light still come from the slots.
    const u32 mask = accumulated != nullptr && !shiny && !regions ? 0u : d.words[kSurfaceMask];
    forEachLitSlot(
        registers, d, mask, accumulated != nullptr, shiny, [&](u32 slot, const f32* block, LightKind kind) {
            const LightTerm term = lightTerm(block, kind, world, d.values[kSurfaceSteady + 2 * slot]);
            if (!(term.attenuation > 0.0f))
                return;
            const f32* taken = kind == LightKind::Infinite ? global : shares;
            const f32 left = taken != nullptr ? shadow::maskedLight(taken, block) : 1.0f;
            f32 k = 0.0f;
            if (accumulated == nullptr)
                k = left * term.attenuation * wrappedDiffuse(n, term.toLight, wrap);
            else if (kind == LightKind::Infinite && regions)
                k = (left - (shares != nullptr ? shadow::maskedLight(shares, block) : 1.0f)) *
                    term.attenuation * lambert(n, term.toLight);
            const f32 s =
                shiny ? left * term.attenuation * blinnPhong(n, term.toLight, toEye, spec[3]) : 0.0f;
            for (u32 c = 0; c < 3; ++c) {
                diffuse[c] += block[8 + c] * k;
                specular[c] += block[8 + c] * s * spec[c];
            }
        });
    for (u32 c = 0; c < 3; ++c)
        out[c] = albedo[c] * diffuse[c] + specular[c];
    if (light != nullptr)
        std::copy(diffuse, diffuse + 3, light);
}

bool surfaceLanes(const RoutineDrawData& d, bool deferred) {
    if (!surfaceLit(d))
        return false;
    const f32* spec = d.values[kSurfaceSpecular];
    const bool shiny = spec[3] > 0.0f && (spec[0] != 0.0f || spec[1] != 0.0f || spec[2] != 0.0f);
    // Lit deferred and unshiny, a pixel takes the infinite lights alone: no cuboid's.
    if (deferred && !shiny)
        return true;
    for (u32 slot = 0; slot < 8; ++slot) {
        const auto kind = static_cast<LightKind>((d.words[kSurfaceKinds] >> (2 * slot)) & 3);
        if (((d.words[kSurfaceMask] >> slot) & 1) != 0 && kind == LightKind::Cuboid)
            return false;
    }
    return true;
}

bool surfaceLanes(const RoutineDrawData& d) {
    return surfaceLanes(d, false);
}

SurfaceLanes::SurfaceLanes(const f32 (*registers)[4], const RoutineDrawData& d, f32 wrap, bool deferred_)
    : deferred(deferred_) {
    const f32* spec = d.values[kSurfaceSpecular];
    shiny = spec[3] > 0.0f && (spec[0] != 0.0f || spec[1] != 0.0f || spec[2] != 0.0f);
    power = spec[3];
    regions = d.values[kSurfaceRegions][0] > 0.0f || d.values[kSurfaceRegions][1] > 0.0f;
    harmonics = d.words[kSurfaceHarmonics] != 0;
    if (harmonics)
        for (u32 k = 0; k < 9; ++k)
            for (u32 c = 0; c < 3; ++c)
                columns[k][c] = _mm_set1_ps(d.values[kSurfaceHarmonicColumns + k][c]);
    for (u32 k = 0; k < 3; ++k) {
        eye[k] = _mm_set1_ps(d.values[kSurfaceEye][k]);
        specular[k] = _mm_set1_ps(spec[k]);
    }
    for (u32 k = 0; k < 2; ++k)
        covers[k] = _mm_set1_ps(d.values[kSurfaceRegions][k]);
    // A wrap of 0 adds 0 and divides by 1: the quotient is the dot product but for -0, which the
    // max makes 0 either way.
    plainLambert = wrap == 0.0f;
    wrapped = _mm_set1_ps(wrap);
    across = _mm_set1_ps(1.0f + wrap);
    // Unshiny, a light adds 0 x its colour x the specular colour to the highlights: zeros, which
    // leave the sum as it is, unless a term is not finite.
    const bool specularFinite = std::isfinite(spec[0]) && std::isfinite(spec[1]) && std::isfinite(spec[2]);
    const auto unit = [](f32 x) { return std::clamp(x, 0.0f, 1.0f); };
    // Lit deferred, the slots give the highlights and what the regions take beyond the mask alone.
    const u32 mask = deferred && !shiny && !regions ? 0u : d.words[kSurfaceMask];
    // What a positional or capsule light's direction, attenuation and highlight power are worked out
    // from, bit for bit: lights alike in these (a scene's lights often share a place) share that work.
    constexpr u32 kShapeWords = 13;
    u32 shapes[8][kShapeWords];
    forEachLitSlot(registers, d, mask, deferred, shiny, [&](u32 slot, const f32* block, LightKind kind) {
        const f32* steady = d.values[kSurfaceSteady + 2 * slot];
        if (kind == LightKind::Infinite && !(steady[3] > 0.0f))
            return;
        const u32 index = count;
        Light& l = lights[count++];
        l.kind = kind;
        l.kept = false;
        l.same = index;
        if (kind != LightKind::Infinite) {
            const f32 positional[kShapeWords] = {block[0],  block[1],  block[2],  block[12], block[13],
                                                 block[14], block[15], block[16], steady[0], steady[1],
                                                 steady[2], steady[3], steady[4]};
            const f32 capsule[kShapeWords] = {block[0], block[1],  block[2],  block[4], block[5],
                                              block[6], block[12], block[13], 0.0f,     0.0f,
                                              0.0f,     0.0f,      0.0f};
            std::memcpy(shapes[index], kind == LightKind::Capsule ? capsule : positional,
                        sizeof shapes[index]);
            for (u32 earlier = 0; earlier < index; ++earlier)
                if (lights[earlier].kind == kind &&
                    std::memcmp(shapes[earlier], shapes[index], sizeof shapes[index]) == 0) {
                    l.same = earlier;
                    lights[earlier].kept = true;
                    break;
                }
        }
        l.reachTested = l.spot = l.powered = l.spanned = false;
        l.power = block[16];
        l.length2 = 0.0f;
        for (u32 k = 0; k < 3; ++k) {
            l.position[k] = _mm_set1_ps(kind == LightKind::Infinite ? steady[k] : block[k]);
            l.colour[k] = _mm_set1_ps(block[8 + k]);
        }
        l.groups[0] = _mm_set1_ps(unit(block[shadow::kLightWordGroup0]));
        l.groups[1] = _mm_set1_ps(unit(block[shadow::kLightWordGroup1]));
        l.grouped =
            !std::isnan(block[shadow::kLightWordGroup0]) && !std::isnan(block[shadow::kLightWordGroup1]);
        l.highlights = shiny || !specularFinite || !std::isfinite(block[8]) || !std::isfinite(block[9]) ||
                       !std::isfinite(block[10]);
        l.start = _mm_set1_ps(kind == LightKind::Infinite ? steady[3] : block[12]);
        l.scale = _mm_set1_ps(block[13]);
        if (kind == LightKind::Capsule) {
            const f32 axis[3] = {block[4] - block[0], block[5] - block[1], block[6] - block[2]};
            l.length2 = dot3(axis, axis);
            l.spanned = l.length2 > 0.0f;
            for (u32 k = 0; k < 3; ++k)
                l.axis[k] = _mm_set1_ps(axis[k]);
            l.spanLength2 = _mm_set1_ps(l.length2);
        } else if (kind == LightKind::Positional) {
            l.reachTested = steady[4] > 0.0f;
            l.reach = _mm_set1_ps(steady[4]);
            l.spot = steady[3] != 0.0f;
            l.powered = block[16] != 1.0f;
            for (u32 k = 0; k < 3; ++k)
                l.axis[k] = _mm_set1_ps(steady[k]);
            l.edgeStart = _mm_set1_ps(block[14]);
            l.edgeScale = _mm_set1_ps(block[15]);
        }
    });
}

const SurfaceLanes& surfaceLanesOf(const f32 (*registers)[4], const RoutineDrawData& d, f32 wrap,
                                   bool deferred) {
    // What the set-up reads: the surface words and values but the draw's stamp, and the listed
    // slots' light blocks up to their last word read (16).
    constexpr u32 kWords = kSurfaceSlots + 4 - kSurfaceMask, kBlockWords = 17;
    // The values as floats from kSurfaceValues: those before the stamp, and those after it.
    constexpr u32 kBeforeStamp = 4 * (kSurfaceRegions - kSurfaceValues) + kSurfaceStampLane,
                  kAfterStamp = 4 * (RoutineDrawData::kValues - kSurfaceRegions - 1);
    struct Kept {
        std::optional<SurfaceLanes> lanes;
        bool deferred = false;
        f32 wrap = 0.0f;
        u64 stamp = 0;
        const f32 (*registers)[4] = nullptr;
        u32 words[kWords] = {};
        f32 before[kBeforeStamp] = {};
        f32 after[kAfterStamp] = {};
        f32 blocks[8][kBlockWords] = {};
    };
    thread_local Kept kept;
    const u64 stamp = drawStampOf(d.values[kSurfaceRegions]);
    const bool steady = kept.lanes.has_value() && kept.deferred == deferred &&
                        std::memcmp(&kept.wrap, &wrap, sizeof wrap) == 0;
    // A run of the draw last set up for: its registers and data are the same all through the draw.
    if (steady && stamp != 0 && kept.stamp == stamp && kept.registers == registers)
        return *kept.lanes;
    const u32* words = d.words + kSurfaceMask;
    const f32* values = d.values[kSurfaceValues];
    const f32* afterStamp = d.values[kSurfaceRegions + 1];
    const u32 mask = d.words[kSurfaceMask];
    const auto blockOf = [&](u32 slot) {
        return registers[(d.words[kSurfaceSlots + slot / 2] >> (16 * (slot % 2))) & 0xFFFF];
    };
    bool same = steady && std::memcmp(kept.words, words, sizeof kept.words) == 0 &&
                std::memcmp(kept.before, values, sizeof kept.before) == 0 &&
                std::memcmp(kept.after, afterStamp, sizeof kept.after) == 0;
    for (u32 slot = 0; same && slot < 8; ++slot)
        same = ((mask >> slot) & 1) == 0 ||
               std::memcmp(kept.blocks[slot], blockOf(slot), sizeof kept.blocks[slot]) == 0;
    kept.stamp = stamp;
    kept.registers = registers;
    if (same)
        return *kept.lanes;
    kept.deferred = deferred;
    kept.wrap = wrap;
    std::memcpy(kept.words, words, sizeof kept.words);
    std::memcpy(kept.before, values, sizeof kept.before);
    std::memcpy(kept.after, afterStamp, sizeof kept.after);
    for (u32 slot = 0; slot < 8; ++slot)
        if (((mask >> slot) & 1) != 0)
            std::memcpy(kept.blocks[slot], blockOf(slot), sizeof kept.blocks[slot]);
    kept.lanes.emplace(registers, d, wrap, deferred);
    return *kept.lanes;
}

// lightSurface of four pixels, lit deferred all or none, in SSE lanes, for a draw surfaceLanes takes: each
// lane the one-pixel form's operations in its order; where a pixel skips a light (out of reach, no
// attenuation) its lane keeps what it had. Into `out` each pixel's colour, into `light` its diffuse
// light.
void lightSurfaceLanes(const SurfaceLanes& s, const SurfaceLight* const px[4], f32 (*out)[4],
                       f32 (*light)[3]) {
    // The pixels' values put together in registers: stored lane by lane and read back whole they
    // would wait on the stores. A pixel without the mask's shares takes none: 0 in its lanes, and
    // `shared` clear.
    const auto gather = [&](auto of) { return _mm_setr_ps(of(*px[0]), of(*px[1]), of(*px[2]), of(*px[3])); };
    SurfaceLightLanes in;
    // Without a light the world points and the shares are read by nothing but the highlights' eye
    // (none without a light either): zeros in their place.
    const bool lit = s.count != 0;
    for (u32 k = 0; k < 3; ++k) {
        in.world[k] = lit ? gather([k](const SurfaceLight& p) { return p.world[k]; }) : _mm_setzero_ps();
        in.n[k] = gather([k](const SurfaceLight& p) { return p.n[k]; });
    }
    in.shared = in.shares[0] = in.shares[1] = _mm_setzero_ps();
    if (lit) {
        const u32 sharedLanes = (px[0]->shared ? 1u : 0u) | (px[1]->shared ? 2u : 0u) |
                                (px[2]->shared ? 4u : 0u) | (px[3]->shared ? 8u : 0u);
        in.shared = _mm_castsi128_ps(_mm_cmpeq_epi32(
            _mm_and_si128(_mm_set1_epi32(static_cast<int>(sharedLanes)), _mm_setr_epi32(1, 2, 4, 8)),
            _mm_setr_epi32(1, 2, 4, 8)));
        in.shares[0] = gather([](const SurfaceLight& p) { return p.shared ? p.shares[0] : 0.0f; });
        in.shares[1] = gather([](const SurfaceLight& p) { return p.shared ? p.shares[1] : 0.0f; });
    }
    in.ambient = gather([](const SurfaceLight& p) { return p.ambient; });
    if (s.deferred)
        for (u32 c = 0; c < 3; ++c)
            in.accumulated[c] = gather([c](const SurfaceLight& p) { return p.accumulated[c]; });
    for (u32 lane = 0; lane < 4; ++lane)
        in.albedo[lane] = _mm_loadu_ps(px[lane]->albedo);
    _MM_TRANSPOSE4_PS(in.albedo[0], in.albedo[1], in.albedo[2], in.albedo[3]);
    f32* const outs[4] = {out[0], out[1], out[2], out[3]};
    f32* const lights[4] = {light[0], light[1], light[2], light[3]};
    lightSurfaceLanes(s, in, outs, lights);
}

void lightSurfaceLanes(const SurfaceLanes& s, const SurfaceLightLanes& in, f32* const out[4],
                       f32* const light[4]) {
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const auto saturateLanes = [&](__m128 x) { return _mm_max_ps(_mm_min_ps(x, one), zero); };
    const auto unitLanes = [&](__m128 x) { return _mm_min_ps(one, _mm_max_ps(zero, x)); };
    const auto dotLanes = [](const __m128* a, const __m128* b) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[0], b[0]), _mm_mul_ps(a[1], b[1])), _mm_mul_ps(a[2], b[2]));
    };
    const auto blend = [](__m128 m, __m128 a, __m128 b) {
        return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b));
    };
    const __m128 *world = in.world, *n = in.n, *shares = in.shares;
    const __m128 shared = in.shared;
    __m128 diffuse[3] = {zero, zero, zero}, specular[3] = {zero, zero, zero};
    if (s.harmonics) {
        // harmonicsIrradianceLanes with its columns in lanes.
        const __m128 linear[4] = {n[0], n[1], n[2], one};
        const __m128 quadratic[4] = {_mm_mul_ps(n[0], n[1]), _mm_mul_ps(n[1], n[2]), _mm_mul_ps(n[2], n[2]),
                                     _mm_mul_ps(n[2], n[0])};
        const __m128 square = _mm_sub_ps(_mm_mul_ps(n[0], n[0]), _mm_mul_ps(n[1], n[1]));
        const __m128 kept = in.ambient;
#pragma GCC unroll 4
        for (u32 c = 0; c < 3; ++c) {
            __m128 sum = _mm_mul_ps(s.columns[8][c], square);
#pragma GCC unroll 4
            for (u32 k = 0; k < 4; ++k)
                sum = _mm_add_ps(sum, _mm_add_ps(_mm_mul_ps(s.columns[k][c], linear[k]),
                                                 _mm_mul_ps(s.columns[4 + k][c], quadratic[k])));
            diffuse[c] = _mm_mul_ps(_mm_max_ps(sum, zero), kept);
        }
    }
    if (s.deferred)
        for (u32 c = 0; c < 3; ++c)
            diffuse[c] = _mm_add_ps(diffuse[c], in.accumulated[c]);
    // shadow::maskedLight of each lane's shares (std::clamp's bits: a share not a number stays so),
    // of the mask's and of globalShares' (the larger of the region's cover and the mask's share).
    const __m128 unitShares[2] = {unitLanes(shares[0]), unitLanes(shares[1])};
    const __m128 unitGlobal[2] = {unitLanes(_mm_max_ps(s.covers[0], shares[0])),
                                  unitLanes(_mm_max_ps(s.covers[1], shares[1]))};
    const auto maskedLanes = [&](const __m128* unitTaken, const SurfaceLanes::Light& l) {
        return _mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(l.groups[0], unitTaken[0])),
                          _mm_sub_ps(one, _mm_mul_ps(l.groups[1], unitTaken[1])));
    };
    // Where a pixel has no shares the light is all left; shares of 0 (1 - a group's word x 0) leave all
    // of a light whose groups' words are numbers.
    const int sharedLanes = _mm_movemask_ps(shared);
    const bool unshadowed =
        _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(shares[0], zero), _mm_cmpeq_ps(shares[1], zero))) == 0xF;
    const auto leftLanes = [&](const SurfaceLanes::Light& l) {
        return sharedLanes == 0 || (unshadowed && l.grouped) ? one
               : sharedLanes == 0xF                          ? maskedLanes(unitShares, l)
                                                             : blend(shared, maskedLanes(unitShares, l), one);
    };
    const __m128 epsilon = _mm_set1_ps(kNormaliseEpsilon);
    // `v` over its length where that is long enough, as normalise3; the length into `length`.
    const auto normaliseLanes = [&](__m128* v, __m128& length) {
        length = _mm_sqrt_ps(dotLanes(v, v));
        const __m128 longEnough = _mm_cmpge_ps(length, epsilon);
#pragma GCC unroll 4
        for (u32 k = 0; k < 3; ++k)
            v[k] = blend(longEnough, _mm_div_ps(v[k], length), v[k]);
    };
    __m128 toEye[3] = {}; // read only when shiny
    if (s.shiny) {
#pragma GCC unroll 4
        for (u32 k = 0; k < 3; ++k)
            toEye[k] = _mm_sub_ps(s.eye[k], world[k]);
        __m128 length;
        normaliseLanes(toEye, length);
    }
    // The geometry a light works out, kept for the later lights of its place and terms.
    struct Shape {
        __m128 toLight[3], attenuation, taken, towards, power;
        bool skipped;
        bool whole; // every lane takes the light
    };
    Shape shapes[8];
    for (u32 index = 0; index < s.count; ++index) {
        const SurfaceLanes::Light& l = s.lights[index];
        __m128 toLight[3], attenuation, taken, left, towards = zero;
        Shape& shape = shapes[index];
        const bool shared = l.same != index;
        if (shared) {
            const Shape& first = shapes[l.same];
            if (first.skipped)
                continue;
#pragma GCC unroll 4
            for (u32 k = 0; k < 3; ++k)
                toLight[k] = first.toLight[k];
            attenuation = first.attenuation;
            taken = first.taken;
            towards = first.towards;
            left = leftLanes(l);
        } else if (l.kind == LightKind::Infinite) {
#pragma GCC unroll 4
            for (u32 k = 0; k < 3; ++k)
                toLight[k] = l.position[k];
            attenuation = l.start;
            taken = _mm_castsi128_ps(_mm_set1_epi32(-1));
            left = maskedLanes(unitGlobal, l);
        } else if (l.kind == LightKind::Capsule) {
            // From the nearest point of the segment.
            __m128 along = zero;
            if (l.spanned) {
                __m128 from[3];
#pragma GCC unroll 4
                for (u32 k = 0; k < 3; ++k)
                    from[k] = _mm_sub_ps(world[k], l.position[k]);
                along = saturateLanes(_mm_div_ps(dotLanes(from, l.axis), l.spanLength2));
            }
#pragma GCC unroll 4
            for (u32 k = 0; k < 3; ++k)
                toLight[k] = _mm_sub_ps(_mm_add_ps(l.position[k], _mm_mul_ps(l.axis[k], along)), world[k]);
            __m128 length;
            normaliseLanes(toLight, length);
            attenuation = saturateLanes(_mm_sub_ps(one, _mm_mul_ps(_mm_sub_ps(length, l.start), l.scale)));
            taken = _mm_castsi128_ps(_mm_set1_epi32(-1));
            left = leftLanes(l);
        } else {
#pragma GCC unroll 4
            for (u32 k = 0; k < 3; ++k)
                toLight[k] = _mm_sub_ps(l.position[k], world[k]);
            const __m128 squared = dotLanes(toLight, toLight);
            // Past the reach the one-pixel form stops with no attenuation.
            const __m128 reached =
                l.reachTested ? _mm_cmpngt_ps(squared, l.reach) : _mm_castsi128_ps(_mm_set1_epi32(-1));
            if (_mm_movemask_ps(reached) == 0) {
                shape.skipped = true;
                continue;
            }
            const __m128 length = _mm_sqrt_ps(squared);
            const __m128 longEnough = _mm_cmpge_ps(length, epsilon);
#pragma GCC unroll 4
            for (u32 k = 0; k < 3; ++k)
                toLight[k] = blend(longEnough, _mm_div_ps(toLight[k], length), toLight[k]);
            const __m128 range =
                saturateLanes(_mm_sub_ps(one, _mm_mul_ps(_mm_sub_ps(length, l.start), l.scale)));
            attenuation = range;
            if (l.spot) {
                const __m128 cosAngle = _mm_xor_ps(dotLanes(toLight, l.axis), _mm_set1_ps(-0.0f));
                __m128 edge = saturateLanes(_mm_mul_ps(_mm_sub_ps(cosAngle, l.edgeStart), l.edgeScale));
                if (l.powered) {
                    alignas(16) f32 e[4];
                    _mm_store_ps(e, edge);
                    for (f32& v : e)
                        v = std::pow(v, l.power);
                    edge = _mm_load_ps(e);
                }
                attenuation = _mm_mul_ps(range, edge);
            }
            taken = reached;
            left = leftLanes(l);
        }
        if (!shared) {
            taken = _mm_and_ps(taken, _mm_cmpgt_ps(attenuation, zero));
            const int takers = _mm_movemask_ps(taken);
            shape.skipped = takers == 0;
            shape.whole = takers == 0xF;
            if (shape.skipped)
                continue;
            towards = dotLanes(n, toLight);
            if (l.kept) {
#pragma GCC unroll 4
                for (u32 k = 0; k < 3; ++k)
                    shape.toLight[k] = toLight[k];
                shape.attenuation = attenuation;
                shape.taken = taken;
                shape.towards = towards;
            }
        }
        // Where every lane takes the light, the sums need no blend.
        const bool whole = shapes[l.same].whole;
        const __m128 share = _mm_mul_ps(left, attenuation);
        __m128 k = zero;
        if (!s.deferred) {
            const __m128 facing =
                s.plainLambert ? towards : _mm_div_ps(_mm_add_ps(towards, s.wrapped), s.across);
            k = _mm_mul_ps(share, _mm_max_ps(facing, zero));
        } else if (l.kind == LightKind::Infinite && s.regions) {
            k = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(left, leftLanes(l)), attenuation),
                           _mm_max_ps(towards, zero));
        }
#pragma GCC unroll 4
        for (u32 c = 0; c < 3; ++c) {
            const __m128 added = _mm_add_ps(diffuse[c], _mm_mul_ps(l.colour[c], k));
            diffuse[c] = whole ? added : blend(taken, added, diffuse[c]);
        }
        if (!l.highlights)
            continue;
        __m128 highlight = zero;
        if (s.shiny && shared) {
            highlight = _mm_mul_ps(share, shapes[l.same].power);
        } else if (s.shiny) {
            // blinnPhong: none from behind the surface or where the halfway vector has no length;
            // the power one lane at a time.
            __m128 h[3] = {_mm_add_ps(toLight[0], toEye[0]), _mm_add_ps(toLight[1], toEye[1]),
                           _mm_add_ps(toLight[2], toEye[2])};
            __m128 length;
            normaliseLanes(h, length);
            const __m128 shone =
                _mm_and_ps(taken, _mm_and_ps(_mm_cmpnle_ps(towards, zero), _mm_cmpnlt_ps(length, epsilon)));
            const u32 lanes = static_cast<u32>(_mm_movemask_ps(shone));
            alignas(16) f32 base[4], power[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            _mm_store_ps(base, _mm_max_ps(dotLanes(n, h), zero));
            for (u32 lane = 0; lane < 4; ++lane)
                if (((lanes >> lane) & 1) != 0)
                    power[lane] = std::pow(base[lane], s.power);
            shape.power = _mm_load_ps(power);
            highlight = _mm_mul_ps(share, shape.power);
        }
#pragma GCC unroll 4
        for (u32 c = 0; c < 3; ++c) {
            const __m128 added =
                _mm_add_ps(specular[c], _mm_mul_ps(_mm_mul_ps(l.colour[c], highlight), s.specular[c]));
            specular[c] = whole ? added : blend(taken, added, specular[c]);
        }
    }
    // The colours back by pixel: alpha rides through as the fourth row.
    __m128 albedo[4] = {in.albedo[0], in.albedo[1], in.albedo[2], in.albedo[3]},
           lit[4] = {diffuse[0], diffuse[1], diffuse[2], zero};
#pragma GCC unroll 4
    for (u32 c = 0; c < 3; ++c)
        albedo[c] = _mm_add_ps(_mm_mul_ps(albedo[c], diffuse[c]), specular[c]);
    _MM_TRANSPOSE4_PS(albedo[0], albedo[1], albedo[2], albedo[3]);
    // Where every lane's light goes to one place (the caller's spare, its pixels unfogged) the last
    // lane's is what stays there, after every colour: the others' are never read.
    if (light[0] == light[1] && light[1] == light[2] && light[2] == light[3]) {
#pragma GCC unroll 4
        for (u32 lane = 0; lane < 4; ++lane)
            _mm_storeu_ps(out[lane], albedo[lane]);
#pragma GCC unroll 4
        for (u32 c = 0; c < 3; ++c)
            _mm_store_ss(light[3] + c, _mm_shuffle_ps(diffuse[c], diffuse[c], _MM_SHUFFLE(3, 3, 3, 3)));
        return;
    }
    _MM_TRANSPOSE4_PS(lit[0], lit[1], lit[2], lit[3]);
    for (u32 lane = 0; lane < 4; ++lane) {
        _mm_storeu_ps(out[lane], albedo[lane]);
        f32 row[4];
        _mm_storeu_ps(row, lit[lane]);
        std::memcpy(light[lane], row, 3 * sizeof(f32));
    }
}

void addMaterialRoutines(std::vector<UtilityRoutine>& out) {
    out.push_back({kMaterialStdRoutineId, "material standard", "materialstd", kPixelStage,
                   materialColour<Family::Standard, Output::Colour, ShaderRoutineContext>, prepareMaterial,
                   litMaterialRun<Family::Standard>});
    out.push_back({kMaterialNormalRoutineId, "material normal map", "materialnormal", kPixelStage,
                   materialColour<Family::NormalMap, Output::Colour, ShaderRoutineContext>, prepareMaterial,
                   normalMaterialRun<Output::Colour>});
    out.push_back({kMaterialDetailRoutineId, "material detail map", "materialdetail", kPixelStage,
                   materialColour<Family::DetailMap, Output::Colour, ShaderRoutineContext>, prepareMaterial,
                   runForm<materialColour<Family::DetailMap, Output::Colour, RowPixel>>});
    out.push_back({kMaterialSubsurfaceRoutineId, "material subsurface", "materialsss", kPixelStage,
                   materialColour<Family::Subsurface, Output::Colour, ShaderRoutineContext>, prepareMaterial,
                   litMaterialRun<Family::Subsurface>});
    out.push_back({kMaterialConstantRoutineId, "material constant", "materialconstant", kPixelStage,
                   materialColour<Family::Constant, Output::Colour, ShaderRoutineContext>, prepareMaterial,
                   runForm<materialColour<Family::Constant, Output::Colour, RowPixel>>});
    out.push_back({kMaterialGBufferRoutineId, "material G-buffer", "materialgbuffer", kPixelStage,
                   materialColour<Family::Standard, Output::GBuffer, ShaderRoutineContext>,
                   prepareGBufferMaterial,
                   runForm<materialColour<Family::Standard, Output::GBuffer, RowPixel>>});
    out.push_back({kMaterialNormalGBufferRoutineId, "material normal map G-buffer", "materialnormalgbuffer",
                   kPixelStage, materialColour<Family::NormalMap, Output::GBuffer, ShaderRoutineContext>,
                   prepareGBufferMaterial, normalMaterialRun<Output::GBuffer>});
    out.push_back(
        {kMaterialMaskRoutineId, "material mask", "materialmask", kPixelStage, maskColour, prepareMask});
    out.push_back({kMaterialCasterRoutineId, "material caster", "materialcaster", kPixelStage,
                   materialCaster<CasterBias::Option, ShaderRoutineContext>, prepareCaster,
                   runForm<materialCaster<CasterBias::Option, RowPixel>>});
    out.push_back({kSwingCasterRoutineId, "swing depth-bias caster", "swingcaster", kPixelStage,
                   materialCaster<CasterBias::SwingMap, ShaderRoutineContext>, prepareCaster,
                   runForm<materialCaster<CasterBias::SwingMap, RowPixel>>});
    out.push_back({kMaterialFallbackRoutineId, "material fallback", "materialfallback", kPixelStage,
                   materialFallback<ShaderRoutineContext>, prepareCaster,
                   runForm<materialFallback<RowPixel>>});
    out.push_back({kMaterialReceiverRoutineId, "material receiver", "materialreceiver", kPixelStage,
                   materialReceiver<ShaderRoutineContext>, prepareReceiver, materialReceiverRun});
}

} // namespace port::gpu
