#pragma once

// How a shadow unit turns a shadow camera into a finished map: the record of one caster view, the
// caster pass (tag, targets, caster constants, every unit drawn as a potential caster), the blur
// and mip chain of variance maps, the static-caster cache of the spot and point kinds, and the
// shadow constant block the base's draw opens. The operations themselves are uShadow's
// (lighting/shadow.h); everything here records into the one context it is given.

#include "engine/core/math/math_types.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"

namespace nDraw {
class Texture;
}

// One caster view, built on the stack by a kind for each map region it renders.
struct ShadowRenderView {
    // Caster modes.
    static constexpr s32 kAllCasters = 0;
    static constexpr s32 kStaticCasters = 1;  // into the cache
    static constexpr s32 kDynamicCasters = 2; // over a copied cache

    nDraw::Texture* mpColorTarget = nullptr; // the map (or the cache map)
    nDraw::Texture* mpDepthTarget = nullptr; // its depth-stencil
    Matrix44 mView{};
    Matrix44 mProjection{};
    s32 mViewport[4] = {}; // x0, y0, x1, y1 in texels of the target
    bool mClear = false;
    s32 mCascade = 0; // handed to fitCasterView; 0 for spot and point
    s32 mCasterMode = kAllCasters;
};

// The shader package's entries the caster and filter passes select; the blur and mip passes draw
// with the filters' entries.
namespace ShadowRenderParam {
inline constexpr u32 kCasterTagGroup0 = 8;
inline constexpr u32 kCasterTagGroup1 = 512;
inline constexpr u16 kStaticCasterBit = 0x2000; // mDrawMode bit of the units that never move
inline constexpr u32 kCasterPass = 1;
inline constexpr u32 kFilterPass = 21;
inline constexpr u32 kDrawOrder = 1;
inline constexpr f32 kCasterViewDistance = 100.0f;
inline constexpr u32 kClearAll = 63; // colour targets 0-3, depth and stencil
inline constexpr u32 kCopyDepth = 4; // copyToTextureFull's depth source
// The blur: the direction option and its presets, the kernel variant option (its own default is
// the Gaussian kernel, the next entry the box kernel).
inline constexpr u32 kBlurTechnique = FilterParam::kGenericTechnique;
inline constexpr u32 kBlurDirection = FilterParam::FilterProgram;
inline constexpr u32 kBlurHorizontal = FilterParam::kBlurHorizontal;
inline constexpr u32 kBlurVertical = FilterParam::kBlurVertical;
inline constexpr u32 kBlurVariant = FilterParam::kFilterVariant;
inline constexpr u32 kBlurBoxVariant = FilterParam::kFilterVariant + 1;
inline constexpr u32 kBlurSource = FilterParam::FilterTexture0;
// Float4 slots of the blur block: the clamp rectangle, 11 offsets, 11 weights.
inline constexpr u32 kBlurOffsetSlot = 1;
inline constexpr u32 kBlurWeightSlot = 12;
inline constexpr u32 kBlurBlockWords = 23 * 4;
// The mip chain: the plain textured-quad technique, its source and sampling option.
inline constexpr u32 kMipTechnique = DrawParam::kUtilityTechnique;
inline constexpr u32 kMipSource = FilterParam::FilterTexture0;
inline constexpr u32 kMipSampling = FilterParam::FilterSamplerState;
} // namespace ShadowRenderParam

// The taps of blur type `type` at a map of `mapSize` texels: their count (0 for an unknown type) and
// offsets in texture units into `offsets` (11 entries, the unused ones 0). `box`: the kernel is one
// of the fixed ones whose outer taps land between two texels.
u32 shadowBlurTaps(u32 type, u32 mapSize, f32 offsets[11], bool* box);

// What the shadow system answers for the cache of slot `slot` (0-7) and group `group` (0-1): -1
// outside those ranges and while no shadow system has installed its answer.
using ShadowCacheStampQuery = s32 (*)(u32 slot, u32 group);
s32 shadowCacheStamp(u32 slot, u32 group);
// The shadow system installs its query while it lives (null puts back the -1 answer). Game main
// thread, between frames.
void setShadowCacheStampQuery(ShadowCacheStampQuery query);
