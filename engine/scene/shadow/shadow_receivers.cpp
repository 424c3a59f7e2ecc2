// The receiver side of every shadow unit: the single-shadow binding that a receive pass draws
// under, the cascade slots a receiver gets from the scene system, and the base's words of the
// receiver block. The kinds supply their option presets and their own words through
// getReceiverShaderKey and setReceiverParameters.

#include "engine/scene/shadow/shadow_receivers.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/draw/draw_view.h"
#include "engine/render/shader/shader_params.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Below this a length or divisor counts as zero.
constexpr f32 kShadowReceiverEpsilon = 1.1920929e-7f;

// 1 / v, or 0 when v is too small to divide by (a border or an extent of 0 would write infinities
// into the receiver shader).
f32 shadowReceiverReciprocal(f32 v) {
    return std::fabs(v) < kShadowReceiverEpsilon ? 0.0f : 1.0f / v;
}

// Opens `parameter`'s block (from the package defaults), zeroed, and copies `constants` into it.
// A block the command memory cannot give is left out; so is one the package declares smaller than
// the receiver block, which it could not hold.
void writeShadowReceiverBlock(cDraw* ctx, u32 parameter, const ShadowReceiverConstants& constants) {
    constexpr u32 kWords = ShadowReceiverConstants::kWords;
    const u32 words = ctx->blockWords(ctx->indexOf(parameter));
    if (words < kWords)
        return;
    f32* block = ctx->allocConstants(parameter);
    if (block == nullptr)
        return;
    std::fill(block, block + words, 0.0f);
    std::memcpy(block, &constants, sizeof(constants));
}

// The receiver constants of `shadow`: zeroed, the base's words, then the kind's.
void fillShadowReceiver(uShadow* shadow, cDraw* ctx, ShadowReceiverConstants& constants,
                        bool replaceFrustum) {
    std::memset(&constants, 0, sizeof(constants));
    shadow->fillReceiverConstants(constants);
    shadow->setReceiverParameters(ctx, &constants, replaceFrustum);
}

} // namespace

void uShadow::setShaderOption(cDraw* ctx, u32 option, u32 preset) {
    if (ctx == nullptr || preset == 0)
        return;
    ctx->setParameterEntry(option, preset);
}

bool uShadow::hasCascades() const {
    return false;
}

void uShadow::fillReceiverConstants(ShadowReceiverConstants& constants) {
    if (mShadowMapType == kDepthMap) {
        f32 width = 1.0f, height = 1.0f;
        if (mpDepthMap != nullptr && mpDepthMap->getWidth() != 0 && mpDepthMap->getHeight() != 0) {
            width = static_cast<f32>(mpDepthMap->getWidth());
            height = static_cast<f32>(mpDepthMap->getHeight());
        }
        constants.mMapSize[0] = width;
        constants.mMapSize[1] = height;
        constants.mInvMapSize[0] = 1.0f / width;
        constants.mInvMapSize[1] = 1.0f / height;
    }
    f32 box[20];
    if (mLimitRangeEnable && getRangeOBB(box)) {
        // Three axes, the centre, the half extents: a row per axis maps the box to [-1, 1].
        const f32* centre = box + 12;
        const f32* extents = box + 16;
        for (u32 k = 0; k < 3; ++k) {
            const f32* axis = box + 4 * k;
            const f32 scale = shadowReceiverReciprocal(extents[k]);
            const f32 offset = -(centre[0] * axis[0] + centre[1] * axis[1] + centre[2] * axis[2]);
            constants.mLimitRange[k][0] = axis[0] * scale;
            constants.mLimitRange[k][1] = axis[1] * scale;
            constants.mLimitRange[k][2] = axis[2] * scale;
            constants.mLimitRange[k][3] = offset * scale;
        }
    }
    constants.mInvBorderGradation = shadowReceiverReciprocal(mBorderGradation);
    constants.mReceiverScale = ShadowReceiverConstants::kReceiverScale;
    if (mShadowMapType == kVarianceMap) {
        constants.mVarianceEpsilon = mVarianceEpsilon;
        constants.mPmaxPower = mPmaxPower;
    }
}

void uShadow::applyShadow(cDraw* ctx, bool replaceFrustum, bool allowLimitRange) {
    using namespace ShadowParam;
    if (ctx == nullptr)
        return;
    const u32 infoWords = ctx->blockWords(ctx->indexOf(kShadowInfoBlock));
    if (infoWords * 4 >= sizeof(ShadowInfoConstants)) {
        if (f32* info = ctx->allocConstants(kShadowInfoBlock)) {
            const ShadowInfoConstants words{static_cast<f32>(mShadowKind), hasCascades() ? 3.0f : 1.0f};
            std::memcpy(info, &words, sizeof(words));
        }
    }
    setShaderOption(ctx, ShadowLimitRangeOption,
                    mLimitRangeEnable && allowLimitRange ? LimitRangeOn : ShadowLimitRangeOption);

    ShadowShaderKey key{};
    getReceiverShaderKey(&key);
    const u32 options[][2] = {{ReceiverOption0, 0}, {ReceiverOption1, 1}, {ReceiverOption3, 3},
                              {ReceiverOption4, 4}, {ReceiverOption5, 5}, {ReceiverOption6, 6}};
    for (const auto& option : options)
        setShaderOption(ctx, option[0], key.mWords[option[1]]);
    setShaderOption(ctx, ShadowSamplerState, key.mWords[ShadowShaderKey::kSamplerWord]);

    ShadowReceiverConstants constants;
    fillShadowReceiver(this, ctx, constants, replaceFrustum);
    writeShadowReceiverBlock(ctx, ShadowReceiverBlock, constants);
    ctx->setTexture(ShadowMapTexture, isMapDrawEnabled() ? mpDepthMap : nullptr);

    // The single shadow replaces whatever cascades an earlier receiver left bound.
    for (u32 slot = 0; slot < 4; ++slot) {
        ctx->setParameterEntry(CascadeSamplerState[slot], CascadeSamplerState[slot]);
        ctx->setTexture(CascadeMapTexture[slot], nullptr);
    }
}

void uShadow::bindCascade(cDraw* ctx, u32 slot) {
    using namespace ShadowParam;
    if (ctx == nullptr || slot >= 4)
        return;
    setShaderOption(ctx, CascadeLimitRangeOption[slot],
                    mLimitRangeEnable ? LimitRangeOn : CascadeLimitRangeOption[slot]);

    ShadowShaderKey key{};
    getReceiverShaderKey(&key);
    const u32 options[][2] = {{CascadeOption2[slot], 2},
                              {CascadeOption3[slot], 3},
                              {CascadeOption4[slot], 4},
                              {CascadeOption5[slot], 5},
                              {CascadeOption6[slot], 6}};
    for (const auto& option : options)
        setShaderOption(ctx, option[0], key.mWords[option[1]]);
    setShaderOption(ctx, CascadeSamplerState[slot], key.mWords[ShadowShaderKey::kSamplerWord]);

    ShadowReceiverConstants constants;
    fillShadowReceiver(this, ctx, constants, false);
    writeShadowReceiverBlock(ctx, CascadeReceiverBlock[slot], constants);
    ctx->setTexture(CascadeMapTexture[slot], isMapDrawEnabled() ? mpDepthMap : nullptr);
}

void uShadow::writeShadowFrustum(cDraw* ctx, const Matrix44& view, const Matrix44& projection,
                                 f32 viewDistance) {
    if (ctx == nullptr || ctx->blockWords(ctx->indexOf(DrawParam::kFrustumBlock)) < kFrustumBlockWords)
        return;
    f32* planes = ctx->allocConstants(DrawParam::kFrustumBlock);
    if (planes == nullptr)
        return;
    buildFrustumPlanes(planes, inverseOrIdentity(multiply(view, projection)),
                       isMirroredProjection(projection));
    // The camera looks down its -z axis; the far plane faces back at the eye.
    const Matrix44 world = inverseOrIdentity(view);
    const f32 forward[3] = {-world.m[2][0], -world.m[2][1], -world.m[2][2]};
    const f32 length = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2]);
    if (length < kShadowReceiverEpsilon)
        return;
    f32* far = planes + kFrustumFar * 4;
    f32 d = 0.0f;
    for (u32 i = 0; i < 3; ++i) {
        const f32 normal = -forward[i] / length;
        far[i] = normal;
        d -= normal * (world.m[3][i] + forward[i] / length * viewDistance);
    }
    far[3] = d;
}

void uShadow::drawReceivers(cDraw* ctx) {
    constexpr u32 kReceivePass = 6;
    constexpr u32 kReceiveOrder = 2;
    constexpr u16 kReceiveTagGroup0 = 4;
    constexpr u16 kReceiveTagGroup1 = 256;
    if (ctx == nullptr || ctx->mpScene == nullptr ||
        (ctx->mpScene->mAttributes & nDraw::Scene::kAttrLightMask) == 0 || mMappedToLight)
        return;
    ctx->setPass(kReceivePass, false);
    ctx->setSortPriority(kReceiveOrder);
    ctx->pushState(true);
    ctx->pushTag(mShadowGroup != 0 ? kReceiveTagGroup1 : kReceiveTagGroup0, "ShadowReceive");
    applyShadow(ctx, true, true);
    if (sUnit::mpInstance != nullptr)
        sUnit::mpInstance->draw(ctx);
    ctx->popTag();
    ctx->popState(true);
}
