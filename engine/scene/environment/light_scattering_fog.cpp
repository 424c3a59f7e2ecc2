/*
 * Computes a daylight scattering block from the fog's settings and feeds it to two consumers: the
 * shaders of objects drawn with fog, and a full-screen pass. lateMove normalises the sun direction
 * and refills the block; applyFog and drawScreenPass only upload what it left, so a changed
 * setting shows after the next lateMove. The render type decides who applies the fog: type 0
 * leaves it to the objects, other types add the screen pass after the volume depth. That pass
 * takes one step when it can read a copy of the picture and two blended steps otherwise.
 */
#include "engine/scene/environment/light_scattering_fog.h"

#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/filter/filter.h"

#include <cmath>

DV_DEFINE_CLASS(uLightScatteringFog)

namespace light_scattering_fog {

// Both blocks are uploaded as a run of floats from their first member, so the counts follow the
// struct sizes: 80 bytes give 20 words.
constexpr u32 kBlockWords = sizeof(ScatteringConstants) / sizeof(f32);
constexpr u32 kFogWords = sizeof(FogConstants) / sizeof(f32);
// Encode modes of a target that the two-step form reads back encoded.
constexpr u32 kEncodedTargetModes[2] = {1, 6};

// The parameter entry carries a blend state pointer in its value, hence the cast; pass only
// parameters that hold one.
void bindBlend(cDraw* ctx, u32 parameter) {
    ctx->setBlendState(reinterpret_cast<nDraw::BlendState*>(ctx->param(parameter).value),
                       FilterParam::kDefaultBlendFactor);
}

f32 fourthPower(f32 v) {
    return v * v * v * v;
}

// The power in double precision on the widened values, rounded back.
f32 miePower(f32 v) {
    return static_cast<f32>(
        std::pow(static_cast<f64>(v), static_cast<f64>(uLightScatteringFog::kMieExponent)));
}

} // namespace light_scattering_fog

uLightScatteringFog::uLightScatteringFog() = default;

void uLightScatteringFog::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    constexpr u32 kGroup = PA::Transient | PA::Tool0004;
    uFog::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "Scattering", kGroup));
    list->append(DvProperty(this, "mRaylieghScattering", PT::Vector3, 0, &mRaylieghScattering));
    list->append(DvProperty(this, "mMeiScattering", PT::Vector3, 0, &mMeiScattering));
    list->append(DvProperty(this, "mMeiDirective", PT::F32, 0, &mMeiDirective));
    list->append(DvProperty(this, "mDensity", PT::F32, 0, &mDensity));
    list->append(DvProperty::makeStructural(this, PT::Group, "Sun", kGroup));
    list->append(DvProperty(this, "mSunColor", PT::Vector3, 0, &mSunColor));
    list->append(DvProperty(this, "mSunDir", PT::Vector3, 0, &mSunDir));
}

// Larger coefficients scatter less, as they are divided by: the default Rayleigh values 24 and 14
// make blue about 8.6 times as strong as red. Red with the defaults (Mie 100, sun 15, g 0, density
// 1) gives bR about 3.01e-6, bM 2.09e-7 and e 3.22e-6, hence s1.x about 0.837 and s2.x about
// 0.077.
void uLightScatteringFog::computeScattering(ScatteringConstants& out) const {
    using namespace light_scattering_fog;
    const f32 rayleigh[3] = {mRaylieghScattering.x, mRaylieghScattering.y, mRaylieghScattering.z};
    const f32 mie[3] = {mMeiScattering.x, mMeiScattering.y, mMeiScattering.z};
    const f32 sun[3] = {mSunColor.x, mSunColor.y, mSunColor.z};
    const f32 g = mMeiDirective;
    const f32 d = mDensity;
    const f32 h = (1.0f - g) * (1.0f - g);
    // Each pointer is indexed 0 to 2 to reach x, y and z, which relies on the vector's floats
    // lying side by side.
    f32* s0 = &out.s0.x;
    f32* s1 = &out.s1.x;
    f32* s2 = &out.s2.x;
    f32* s3 = &out.s3.x;
    for (u32 c = 0; c < 3; ++c) {
        // Zero coefficients give infinities or NaNs, as the inputs say.
        const f32 bR = 1.0f / fourthPower(rayleigh[c]);
        const f32 bM = kMieScale / miePower(mie[c]);
        const f32 e = bR + bM;
        // Density scales the two in-scattering terms below but not e or this ratio.
        const f32 lit = sun[c] / e;
        s0[c] = -e;
        s1[c] = kRayleighPhase * bR * lit * d;
        s2[c] = lit * (bM * kMiePhase) * h * d;
        s3[c] = lit;
    }
    // The w values do not depend on the channel. Together they hold the parts of 1 + g^2 - 2g cos,
    // the base of the phase function, and its (1 - g)^2 factor.
    out.s0.w = -2.0f * g;
    out.s1.w = g * g + 1.0f;
    out.s2.w = h;
    out.s3.w = 0.0f;
    out.s4.x = mSunDir.x;
    out.s4.y = mSunDir.y;
    out.s4.z = mSunDir.z;
}

void uLightScatteringFog::lateMove() {
    uFog::lateMove();
    const f32 length = std::sqrt(mSunDir.x * mSunDir.x + mSunDir.y * mSunDir.y + mSunDir.z * mSunDir.z);
    // The field itself is rewritten, so (0, 3, 4) reads back as (0, 0.6, 0.8). The limit keeps a
    // zero vector from being divided by its length.
    if (length >= kShortestDirection) {
        const f32 inverse = 1.0f / length;
        mSunDir.x *= inverse;
        mSunDir.y *= inverse;
        mSunDir.z *= inverse;
    }
    mSunDir.w = 0.0f;
    // Set after the base class call, so the density stands whatever that call wrote.
    mConstants.c0.w = mDensity;
    // Must follow the normalisation, because the direction is copied into the block as it stands.
    computeScattering(mScattering);
}

void uLightScatteringFog::applyFog(cDraw* ctx) {
    // The low five bits of the pass word are the pass number. With type 1, pass 18 gets fog and
    // pass 5 does not; type 2 and above never get it per object.
    const bool active = mRenderType == 0 || (mRenderType == 1 && (ctx->mPassWord & 31u) >= 16);
    if (active) {
        writeConstants(ctx, FogParam::kScattering, &mScattering.s0.x, light_scattering_fog::kBlockWords);
        writeConstants(ctx, FogParam::kConstants, &mConstants.c0.x, light_scattering_fog::kFogWords);
        bindFogTextures(ctx);
        ctx->setParameterEntry(FogParam::kDistanceOptionA, FogParam::kScatterObjectA);
        ctx->setParameterEntry(FogParam::kDistanceOptionB, FogParam::kScatterObjectB);
        ctx->setParameterEntry(FogParam::kHeightOptionA, mHeightKeyA);
        ctx->setParameterEntry(FogParam::kHeightOptionB, mHeightKeyB);
    } else {
        ctx->setParameterEntry(FogParam::kDistanceOptionA, FogParam::kDistanceOptionA);
        ctx->setParameterEntry(FogParam::kDistanceOptionB, FogParam::kDistanceOptionA);
    }
    ctx->setParameterEntry(FogParam::kDiffuseBlend, FogParam::kDiffuseBlend);
}

void uLightScatteringFog::draw(cDraw* ctx) {
    if (fogSceneDepth(ctx) == nullptr)
        return;
    // Drawn for type 0 too, which has no screen pass after it.
    drawVolumeDepth(ctx);
    if (mRenderType != 0)
        drawScreenPass(ctx);
}

void uLightScatteringFog::drawScreenPass(cDraw* ctx) {
    using namespace light_scattering_fog;
    nDraw::Texture* depth = fogSceneDepth(ctx);
    // Matched by a popState on both ways out; a new early return needs one as well.
    ctx->pushState(false);
    ctx->setTexture(FogParam::kSceneDepth, depth);
    selectFogScreenPass(ctx, mRenderType);
    const s32* viewport = ctx->mTarget.viewport;
    const s32 rect[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
    nDraw::Texture* copy = fogSceneCopy(ctx, mRenderType);
    const u32 sceneMode = fogSceneMode(ctx);
    // In scene mode 2 no copy is taken, and the single step below is ruled out for the same
    // reason.
    if (sceneMode != 2) {
        const s32 at[2] = {rect[0], rect[1]};
        ctx->copyToTexture(rect, at, copy, 0, 0);
    }
    ctx->setTechnique(FogParam::kScreenTechnique, 0);
    ctx->setTexture(FogParam::kSceneDepth, depth);
    bindFogTextures(ctx);
    setFilterRenderState(ctx);
    ctx->setParameterEntry(FogParam::kHeightOptionA, mHeightKeyA);
    writeConstants(ctx, FogParam::kScattering, &mScattering.s0.x, kBlockWords);
    writeConstants(ctx, FogParam::kConstants, &mConstants.c0.x, kFogWords);
    ctx->setTexture(FogParam::kSceneColor, copy);
    s32 size[2];
    fogSceneSize(ctx, size);

    // The shader combines fog and the copied picture itself, so one quad is enough and no blend
    // state is chosen here.
    if (!mLegacyMode && sceneMode != 2) {
        ctx->setParameterEntry(FogParam::kPassVariant, FogParam::kScatterSingleStep);
        drawScreenQuad(ctx, rect, rect, size);
        ctx->popState(false);
        return;
    }
    // Legacy mode keeps this variant without looking at the target.
    u32 first = FogParam::kScatterFirstStepEncoded;
    if (!mLegacyMode) {
        const nDraw::Scene* scene = ctx->mpScene;
        const nDraw::RenderTargetView* target =
            scene != nullptr ? scene->getRenderTarget(mRenderType == 1 ? 16 : 20, 0) : nullptr;
        // The encode mode sits in bits 20 to 23: flags of 0x00600000 give 6, which selects the
        // encoded variant. Without a scene or target it counts as 0 and the plain variant is used.
        const u32 encode = target != nullptr ? (target->mMiscFlags >> 20) & 0xFu : 0;
        first = encode == kEncodedTargetModes[0] || encode == kEncodedTargetModes[1]
                    ? FogParam::kScatterFirstStepEncoded
                    : FogParam::kScatterFirstStep;
    }
    // The order matters: the first step dims what is already in the target, and the second adds
    // the scattered light on top. Swapped, the added light would be dimmed too.
    ctx->setParameterEntry(FogParam::kPassVariant, first);
    bindBlend(ctx, FogParam::kBlendFirstStep);
    drawScreenQuad(ctx, rect, rect, size);
    ctx->setParameterEntry(FogParam::kPassVariant, FogParam::kScatterSecondStep);
    bindBlend(ctx, FogParam::kBlendOverlay);
    drawScreenQuad(ctx, rect, rect, size);
    ctx->popState(false);
}
