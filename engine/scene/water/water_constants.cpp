// The water unit's constant blocks (waves, fog, caustics, the surface's terms) and its five-tap
// blur through the shared filter target.
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/filter/filter.h"
#include "engine/scene/water/water.h"
#include "engine/scene/water/water_constants_local.h"

#include <cmath>

namespace water_constants {

namespace WP = WaterParam;

// Fills the shader constant blocks of the water draw and blurs a render target in place. Each
// setter opens a block through WaterBlock, gives up when none was handed out, and writes floats at
// fixed indices that must match the shader's layout. setPlaceConstants also runs
// setCausticsConstants, and both choose their settings by the side of the surface that mPlace
// names. blurTarget draws two quads, one into the shared filter target and one back, with weights
// taken from the dispersion that setBlurDispersion guards.
constexpr f32 kByteToUnit = 0.003921569f; // 1 / 255

// Fog start and 1 / (end - start), both 0 when the range is empty or reversed.
void fogRange(f32 start, f32 end, f32* outStart, f32* outScale) {
    // With start 10 and end 60 the scale is 0.02, so a distance of 35 gives (35 - 10) * 0.02 =
    // 0.5. An equal, reversed or NaN range takes the other branch, which keeps the division away
    // from zero.
    if (end > start) {
        *outStart = start;
        *outScale = 1.0f / (end - start);
    } else {
        *outStart = 0.0f;
        *outScale = 0.0f;
    }
}

// One side's caustics settings, read from the unit's above or below fields.
struct CausticsSide {
    // Both pointers refer to fields inside the uWater, so a CausticsSide may only be used while
    // that unit lives.
    const Vector4* colour;
    const Vector3* dir;
    f32 range, scale, incStart, incEnd, decStart, decEnd;
};

// The braces fill the members by position, so the order here has to follow the declaration order
// of CausticsSide; two swapped floats would still compile.
CausticsSide causticsSide(const uWater& w, bool below) {
    if (below)
        return {&w.mBelowCausticsColor,   &w.mBelowCausticsDir,     w.mBelowCausticsRange,
                w.mBelowCausticsScale,    w.mBelowCausticsIncStart, w.mBelowCausticsIncEnd,
                w.mBelowCausticsDecStart, w.mBelowCausticsDecEnd};
    return {&w.mAboveCausticsColor,   &w.mAboveCausticsDir,     w.mAboveCausticsRange,
            w.mAboveCausticsScale,    w.mAboveCausticsIncStart, w.mAboveCausticsIncEnd,
            w.mAboveCausticsDecStart, w.mAboveCausticsDecEnd};
}

// The blur round's quad: clip x, y, texture u, v and the default vertex colour.
struct BlurVertex {
    f32 x, y, u, v;
    u32 colour;
};
// Four floats and one 32-bit colour make 16 + 4 bytes. The same size is the stride given to
// allocVertices, so padding would change the step from vertex to vertex.
static_assert(sizeof(BlurVertex) == 20);

// The strip order is top left, bottom left, top right, bottom right. Clip y runs up and v runs
// down, so y = 1 takes rect[1] and y = -1 takes rect[3].
void blurQuad(cDraw* context, const f32 rect[4]) {
    context->beginPrimitive();
    if (auto* out = static_cast<BlurVertex*>(context->allocVertices(4, sizeof(BlurVertex)))) {
        const u32 colour = FilterParam::kDefaultBlendFactor;
        out[0] = {-1.0f, 1.0f, rect[0], rect[1], colour};
        out[1] = {-1.0f, -1.0f, rect[0], rect[3], colour};
        out[2] = {1.0f, 1.0f, rect[2], rect[1], colour};
        out[3] = {1.0f, -1.0f, rect[2], rect[3], colour};
    }
    // Runs even when no vertices were handed out, so that beginPrimitive is always matched.
    context->endPrimitive();
}

} // namespace water_constants

namespace water_passes {

// The block's length comes from the context's parameter table, indexed by the low bits of the id,
// which needs kMaxParams to be a power of two. Without a table mWords stays 0: the block may still
// test true, but put then drops every write.
WaterBlock::WaterBlock(cDraw* context, u32 parameter) : mpData(context->allocConstants(parameter)) {
    if (mpData != nullptr && context->mpParamDescs != nullptr)
        mWords = context->mpParamDescs[parameter & (cDraw::kMaxParams - 1)].words;
}

// A divisor of 2, from a dispersion of 1, gives raw weights 0.135, 0.607, 1, 0.607, 0.135 with sum
// 2.484, hence about 0.054, 0.244, 0.403, 0.244, 0.054. Dividing by the sum keeps the blurred
// image's brightness. The divisor must not be 0, since the centre tap would become 0 / 0.
void gaussianWeights(f32 twoSigmaSquared, f32 out[5]) {
    f32 sum = 0.0f;
    for (s32 k = -2; k <= 2; ++k) {
        out[k + 2] = std::exp(-static_cast<f32>(k * k) / twoSigmaSquared);
        sum += out[k + 2];
    }
    for (u32 i = 0; i < 5; ++i)
        out[i] /= sum;
}

void writeBlurBlock(cDraw* context, const f32 rect[4], const f32 offsets[5], const f32 weights[5]) {
    WaterBlock block(context, WaterParam::kBlurBlock);
    if (!block)
        return;
    for (u32 i = 0; i < 4; ++i)
        block.put(i, rect[i]);
    for (u32 i = 0; i < 5; ++i) {
        // Each tap takes the first float of a group of four, so offsets land at 4 to 20 and
        // weights at 48 to 64; the floats between are not written.
        block.put(4 + 4 * i, offsets[i]);
        block.put(48 + 4 * i, weights[i]);
    }
}

// The values of the depth and raster parameters are cast to state object pointers unchecked, so
// callers must pass ids that hold just those kinds.
void setStates(cDraw* context, u32 blend, u32 depth, u32 raster) {
    context->setPassState(blend);
    context->setDepthStencilState(reinterpret_cast<nDraw::DepthStencilState*>(context->param(depth).value),
                                  0);
    context->setRasterizerState(reinterpret_cast<nDraw::RasterizerState*>(context->param(raster).value));
}

nDraw::RenderTargetView* firstView(const nDraw::Texture* texture) {
    if (texture == nullptr || texture->mViewCount == 0 || texture->mpRenderTargetViews == nullptr)
        return nullptr;
    return texture->mpRenderTargetViews[0];
}

} // namespace water_passes

namespace WC = water_constants;
namespace WPS = water_passes;

void uWater::setBlurDispersion(f32 dispersion) {
    // The negated test turns away NaN as well as 0 and negatives, and the old value stays.
    // blurTarget divides by twice the square of this number.
    if (!(dispersion > 0.0f))
        return;
    mBlurDispersion = dispersion;
}

void uWater::setWaveConstants(cDraw* context) {
    WPS::WaterBlock block(context, WC::WP::kWaveBlock);
    if (!block)
        return;
    const f32 dir[4] = {mWaveDir.x, mWaveDir.y, mWaveDir.z, mWaveDir.w};
    const f32 height[4] = {mWaveHeight.x, mWaveHeight.y, mWaveHeight.z, mWaveHeight.w};
    const f32 phase[4] = {mWavePhase.x, mWavePhase.y, mWavePhase.z, mWavePhase.w};
    const f32 scale[4] = {mWaveScale.x, mWaveScale.y, mWaveScale.z, mWaveScale.w};
    for (u32 i = 0; i < 4; ++i) {
        // Each index is one of four waves, and each group of four floats holds one term for all of
        // them. A direction of 90 degrees gives (0, 1) and, a quarter turn on, (-1, 0), up to
        // rounding.
        const f32 a = dir[i] * 0.017453292f;
        const f32 b = a + 1.5707963f;
        block.put(i, std::cos(a));
        block.put(4 + i, std::sin(a));
        block.put(8 + i, std::cos(b));
        block.put(12 + i, std::sin(b));
        block.put(16 + i, height[i]);
        block.put(20 + i, phase[i]);
        // The wave number, 2 pi over the wavelength: a scale of 4 gives about 1.571.
        block.put(24 + i, 1.0f / scale[i] * 2.0f * 3.1415927f);
    }
    // A model carries its own vertex spacing; the grid's cells follow its divisions and scale.
    block.put(28, mpModel != nullptr ? 100.0f : mScale.x * 1000.0f / static_cast<f32>(mMeshDivX + 1));
    // A z scale of 2 with 99 divisions gives 2000 / 100 = 20 per cell.
    block.put(29, mpModel != nullptr ? 100.0f : mScale.z * 1000.0f / static_cast<f32>(mMeshDivZ + 1));
    block.put(30, mOceanWaveFactor);
}

void uWater::setFogConstants(cDraw* context, bool underWater) {
    const ColorRgba8 colour = underWater ? mWaterFogColor : mAirFogColor;
    // A fog colour with alpha 0 is also passed on to the scene system; the block is written all
    // the same.
    if (colour.a == 0)
        if (sScene* scene = sScene::instance())
            scene->applyFog(context, 0);
    WPS::WaterBlock block(context, WC::WP::kFogBlock);
    if (!block)
        return;
    block.put(0, colour.r * WC::kByteToUnit);
    block.put(1, colour.g * WC::kByteToUnit);
    block.put(2, colour.b * WC::kByteToUnit);
    block.put(3, colour.a * WC::kByteToUnit);
    block.put(4, (mBoundsMin.y + mBoundsMax.y) * 0.5f);
    f32 start = 0.0f, scale = 0.0f;
    WC::fogRange(underWater ? mWaterFogStart : mAirFogStart, underWater ? mWaterFogEnd : mAirFogEnd, &start,
                 &scale);
    block.put(6, start);
    block.put(7, scale);
}

void uWater::setCausticsConstants(cDraw* context, s32 side) {
    // Side 1 is below and side 0 above. A disabled side turns the switch off and writes no block;
    // an enabled one leaves the switch as it stands.
    if ((side == 1 && !mBelowCausticsEnable) || (side == 0 && !mAboveCausticsEnable)) {
        // The low 12 bits of the tag are compared with the entry, so the switch is set only when
        // it is not off already.
        if ((context->param(WC::WP::kCausticsSwitch).tag & 0xFFFu) != WC::WP::kCausticsOff)
            context->setParameterEntry(WC::WP::kCausticsSwitch, WC::WP::kCausticsOff);
        return;
    }
    WPS::WaterBlock block(context, WC::WP::kCausticsBlock);
    if (!block)
        return;
    const WC::CausticsSide s = WC::causticsSide(*this, side == 1);
    block.put(0, s.colour->x);
    block.put(1, s.colour->y);
    block.put(2, s.colour->z);
    block.put(3, s.colour->w);
    block.put(4, (mBoundsMin.x + mBoundsMax.x) * 0.5f);
    block.put(5, (mBoundsMin.y + mBoundsMax.y) * 0.5f);
    block.put(6, (mBoundsMin.z + mBoundsMax.z) * 0.5f);
    block.put(7, s.range > 0.0f ? 1.0f / s.range : 0.0f);
    block.put(8, s.scale > 0.0f ? 1.0f / s.scale : 0.0f);
    // Two ramps of depth: up from IncStart to IncEnd, down from DecStart to DecEnd.
    const f32 g = 1.0f / (s.incEnd - s.incStart);
    const f32 f = 1.0f / (s.decStart - s.decEnd);
    // Each ramp is stored as a factor and an offset. IncStart 2 and IncEnd 6 give 0.25 and -0.5,
    // so depth 2 maps to 0 and 6 to 1. DecStart 10 and DecEnd 20 give -0.1 and 2, so depth 10 maps
    // to 1 and 20 to 0.
    block.put(12, g);
    block.put(13, -s.incStart * g);
    block.put(14, f);
    block.put(15, -s.decEnd * f);
    const Vector3& d = *s.dir;
    block.put(16, d.x);
    block.put(17, d.y);
    block.put(18, d.z);
    // A tangent across the light in the horizontal plane; along z it has no length and stays 0.
    f32 t[3] = {-d.y, d.x, 0.0f};
    const f32 length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    if (length >= 1.1920929e-7f)
        for (f32& c : t)
            c /= length;
    block.put(20, t[0]);
    block.put(21, t[1]);
    block.put(22, t[2]);
    // The cross product of tangent and light direction completes the frame: a light of (0, -1, 0)
    // has tangent (1, 0, 0) and gets (0, 0, -1) here.
    block.put(24, t[1] * d.z - t[2] * d.y);
    block.put(25, t[2] * d.x - t[0] * d.z);
    block.put(26, t[0] * d.y - t[1] * d.x);
    block.put(28, -0.0001f);
    block.put(29, 3.0f);
}

void uWater::setPlaceConstants(cDraw* context) {
    // Place 0 takes the below caustics and the water fog, place 1 the above caustics and the air
    // fog: the settings of the side seen through the surface, not the one the view is on.
    setCausticsConstants(context, mPlace == 0 ? 1 : 0);
    WPS::WaterBlock block(context, WC::WP::kPlaceFogBlock);
    if (!block)
        return;
    const bool air = mPlace == 1;
    const ColorRgba8 colour = air ? mAirFogColor : mWaterFogColor;
    block.put(0, colour.r * WC::kByteToUnit);
    block.put(1, colour.g * WC::kByteToUnit);
    block.put(2, colour.b * WC::kByteToUnit);
    block.put(3, colour.a * WC::kByteToUnit);
    f32 start = 0.0f, scale = 0.0f;
    WC::fogRange(air ? mAirFogStart : mWaterFogStart, air ? mAirFogEnd : mWaterFogEnd, &start, &scale);
    block.put(4, start);
    block.put(5, scale);
}

void uWater::setSurfaceConstants(cDraw* context) {
    WPS::WaterBlock block(context, WC::WP::kSurfaceBlock);
    if (!block)
        return;
    block.put(0, mReflectionScale * 5.0f);
    block.put(1, mRefractionScale * 5.0f);
    // An empty or reversed range becomes factor 0 and offset 1, a constant 1. Otherwise start 10
    // and end 30 give 0.05 and -0.5, so 10 maps to 0 and 30 to 1.
    if (mFluctuationEnd <= mFluctuationStart) {
        block.put(2, 0.0f);
        block.put(3, 1.0f);
    } else {
        const f32 scale = 1.0f / (mFluctuationEnd - mFluctuationStart);
        block.put(2, scale);
        block.put(3, -mFluctuationStart * scale);
    }
    const s32* viewport = context->mTarget.viewport;
    // The target's size is packed with the width in the low 16 bits and the height in the high 16.
    // If either is 0, floats 4 to 7 are left unwritten rather than divided by zero.
    const f32 w = static_cast<f32>(context->mTarget.size & 0xFFFFu);
    const f32 h = static_cast<f32>(context->mTarget.size >> 16);
    if (w > 0.0f && h > 0.0f) {
        block.put(4, static_cast<f32>(viewport[0]) / w);
        block.put(5, static_cast<f32>(viewport[1]) / h);
        block.put(6, static_cast<f32>(viewport[2]) / w);
        block.put(7, static_cast<f32>(viewport[3]) / h);
    }
    block.put(8, mReflectionColor.r * WC::kByteToUnit);
    block.put(9, mReflectionColor.g * WC::kByteToUnit);
    block.put(10, mReflectionColor.b * WC::kByteToUnit);
    const bool below = mPlace != 0;
    block.put(11, below ? mBelowFresnelExp : mAboveFresnelExp);
    block.put(12, below ? mBelowFresnelFactor : mAboveFresnelFactor);
    block.put(13, below ? mBelowFresnelBias : mAboveFresnelBias);
    block.put(14, -mFluctuationBase);
    block.put(15, mLightSpecularShininess);
}

// A two-dimensional Gaussian splits into a pass across and a pass down, so ten samples per pixel
// do the work of 25. A pass cannot read the texture it writes, hence the detour through
// mpFilterTempMap; without that map the target stays unblurred.
void uWater::blurTarget(cDraw* context, nDraw::Texture* target) {
    if (target == nullptr || mpFilterTempMap == nullptr)
        return;
    const f32 width = static_cast<f32>(target->getWidth());
    const f32 height = static_cast<f32>(target->getHeight());
    f32 weights[5];
    // This is 2 * sigma^2 with the dispersion as sigma: 1.5 gives 4.5.
    WPS::gaussianWeights(mBlurDispersion * 2.0f * mBlurDispersion, weights);
    const s32* viewport = context->mTarget.viewport;
    const f32 rect[4] = {static_cast<f32>(viewport[0]) / width, static_cast<f32>(viewport[1]) / height,
                         static_cast<f32>(viewport[2]) / width, static_cast<f32>(viewport[3]) / height};

    setFilterShader(context, 5);
    context->setLayout(0, WC::WP::kBlurLayout);
    context->setTopology(DrawTopology::TriangleStrip);

    context->setRenderTarget(WPS::firstView(mpFilterTempMap), nullptr, 0);
    context->setTechnique(WC::WP::kBlurTechnique, 0);
    WPS::setStates(context, WC::WP::kOpaqueBlend, WC::WP::kDepthOff, WC::WP::kRaster);
    f32 offsets[5];
    // Tap offsets are whole texels in texture units: at width 1280 the outermost lie 2 / 1280 to
    // either side.
    for (s32 k = -2; k <= 2; ++k)
        offsets[k + 2] = static_cast<f32>(k) / width;
    WPS::writeBlurBlock(context, rect, offsets, weights);
    context->setParameterEntry(WC::WP::kBlurSampler, WC::WP::kBlurPointSampler);
    context->setParameterEntry(WC::WP::kBlurProgram, WC::WP::kBlurAcross);
    context->setTexture(WC::WP::kBlurSource, target);
    WC::blurQuad(context, rect);

    // The way back keeps the layout, technique, states and sampler of the first pass and changes
    // only the target, program, source and offsets.
    context->setRenderTarget(WPS::firstView(target), nullptr, 0);
    context->setParameterEntry(WC::WP::kBlurProgram, WC::WP::kBlurBack);
    context->setTexture(WC::WP::kBlurSource, mpFilterTempMap);
    for (s32 k = -2; k <= 2; ++k)
        offsets[k + 2] = static_cast<f32>(k) / height;
    // A second block is needed because the offsets now step by the height; rectangle and weights
    // are the same.
    WPS::writeBlurBlock(context, rect, offsets, weights);
    WC::blurQuad(context, rect);
}
