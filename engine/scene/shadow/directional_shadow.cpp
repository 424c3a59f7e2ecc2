/*
 * Keeps a sun shadow's light direction and render targets, and supplies the steps a derived kind
 * uses to fill its map and its receiver constants. The cascades lie one above the other in a
 * single texture: cascadeCount() sets its height, renderCascade() draws into one square band and
 * putCascadeMatrix() maps receivers into that same band. A change of the count therefore has to go
 * through rebuildMaps(). A render tests readyToRender(), calls renderCascade() once per cascade
 * and ends with finishRender(). The drawing itself is done through the function pointers of
 * shadowKindHooks(), which are skipped when null.
 */
#include "engine/scene/shadow/directional_shadow.h"

#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/shadow/shadow_render.h"
#include "engine/scene/shadow/spot_shadow.h"

#include <cmath>

namespace directionalshadow {

namespace {

constexpr u32 kMapUsage = 2;
constexpr u32 kDepthUsage = 5;
constexpr u32 kVarianceFormat = 12;
constexpr u32 kDepthMapFormat = 14;
constexpr u32 kDepthFormat = 15;
constexpr u32 kVarianceFlags = 0xC0E000;
constexpr u32 kCasterLightWords = 8;
constexpr u16 kCasterPassTag = 1; // the tag flag the maps are rendered under

} // namespace

// Points are row vectors, so the offsets sit in row 3 and are scaled by w. Cascade 1 of 3 gets v =
// 0.5 - y / 6: y = 1 lands on 1/3 and y = -1 on 2/3, the middle third with its top edge first. A
// count of 0 is treated as 1 to keep the divisions defined.
Matrix44 atlasMapping(u32 cascade, u32 count) {
    const f32 n = static_cast<f32>(count != 0 ? count : 1);
    Matrix44 m = identityMatrix();
    m.m[0][0] = 0.5f;
    m.m[3][0] = 0.5f;
    m.m[1][1] = -1.0f / (2.0f * n);
    m.m[3][1] = static_cast<f32>(2 * cascade + 1) / (2.0f * n);
    return m;
}

// A size of 1024 is halved seven times before it reaches 8, which gives 8 levels; a size of 8 or
// less gives one.
u32 varianceLevels(u32 size) {
    u32 levels = 1;
    for (u32 s = size; s > 8; s >>= 1)
        ++levels;
    return levels;
}

void putMatrix(f32* at, const Matrix44& m) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            at[r * 4 + c] = m.m[r][c];
}

Vector3 transformPoint(const Vector3& p, const Matrix44& m) {
    const Vector4 h = rowTimesMatrix({p.x, p.y, p.z, 1.0f}, m);
    const f32 k = h.w != 0.0f ? 1.0f / h.w : 0.0f;
    return {h.x * k, h.y * k, h.z * k, 0.0f};
}

} // namespace directionalshadow

namespace D = directionalshadow;

uDirectionalShadow::uDirectionalShadow() = default;

uDirectionalShadow::~uDirectionalShadow() = default;

void uDirectionalShadow::lateMove() {
    // Called before the enable test, so the target reference is followed even while its direction
    // is not being copied.
    uLight* light = followShadowTarget(mpTargetLight, mTargetRef, mTargetSeen);
    // Only a light at infinity gives the sun's direction; any other keeps the last one.
    if (mTargetLightEnable && light != nullptr && light->isKindOf(&uInfiniteLight::sDTI)) {
        const Vector4& dir = static_cast<const uInfiniteLight*>(light)->mDir;
        mLightDir = {dir.x, dir.y, dir.z, 0.0f};
    }
}

void uDirectionalShadow::createMaps() {
    if (!mInitialized || mStandBy)
        return;
    // Releasing first lets the function run again without leaking the previous targets.
    releaseMaps();
    const u32 size = mMapSize;
    const u32 height = size * cascadeCount();
    const bool variance = mShadowMapType != kDepthMap;
    mpDepthMap = new (size_t{16})
        nDraw::Texture(size, height, mapLevels(), 1, variance ? D::kVarianceFormat : D::kDepthMapFormat,
                       D::kMapUsage, variance ? D::kVarianceFlags : 0, nullptr, nullptr);
    // Has the full stacked size of the map because renderCascade() binds the two together; the
    // blur target below covers a single cascade.
    mpDepthStencil = new (size_t{16})
        nDraw::Texture(targetOwner(), "DepthStencil", size, height, 1, 1, D::kDepthFormat, D::kDepthUsage, 0);
    if (mShadowMapType == kVarianceMap)
        mpTempMap = new (size_t{16}) nDraw::Texture(targetOwner(), "TempTexture", size, size, 1, 1,
                                                    D::kVarianceFormat, D::kMapUsage, D::kVarianceFlags);
    // A map without its other targets cannot be rendered: the unit holds none.
    if (mpDepthMap == nullptr || mpDepthStencil == nullptr ||
        (mShadowMapType == kVarianceMap && mpTempMap == nullptr))
        releaseMaps();
}

void uDirectionalShadow::rebuildMaps() {
    // createMaps() returns early for a unit that is uninitialised or on standby. Without this
    // release such a unit would keep maps sized for the old cascade count.
    releaseMaps();
    createMaps();
}

void uDirectionalShadow::setCasterParameters(cDraw* ctx) {
    if (ctx == nullptr)
        return;
    // The direction fills the last three of the block's eight words. If no block can be had, the
    // caster output is still selected.
    if (f32* block = shadowkind::openBlock(ctx, ShadowParam::kCasterLightBlock, D::kCasterLightWords))
        putDirectionToLight(block + 5);
    ctx->setParameterEntry(ShadowParam::CasterLightOption, ShadowParam::CasterOutputA);
}

bool uDirectionalShadow::readyToRender() const {
    if (!mDrawEnable || mpDepthMap == nullptr)
        return false;
    for (const nDraw::RasterizerState* state : mRasterStates)
        if (state == nullptr)
            return false;
    return true;
}

void uDirectionalShadow::draw(cDraw* ctx) {
    if (ctx == nullptr || (ctx->mViewMask & D::kCasterPassTag) == 0 || mStandBy)
        return;
    // A unit whose creation failed records nothing at all; one switched off is no failure.
    if (mInitialized && mDrawEnable && !readyToRender()) {
        ++mSkippedFrames;
        return;
    }
    uShadow::draw(ctx);
}

void uDirectionalShadow::renderCascade(cDraw* ctx, u32 cascade, const Matrix44& view,
                                       const Matrix44& projection, s32 cascadeValue) {
    const s32 size = static_cast<s32>(mMapSize);
    ShadowRenderView record;
    record.mpColorTarget = mpDepthMap;
    record.mpDepthTarget = mpDepthStencil;
    record.mView = view;
    record.mProjection = projection;
    // The entries are edges, not a position and a size: cascade 2 of a 1024 map gives 0, 2048,
    // 1024, 3072. The band must agree with atlasMapping().
    record.mViewport[0] = 0;
    record.mViewport[1] = static_cast<s32>(cascade) * size;
    record.mViewport[2] = size;
    record.mViewport[3] = static_cast<s32>(cascade + 1) * size;
    record.mClear = true;
    record.mCascade = cascadeValue;
    record.mCasterMode = ShadowRenderView::kAllCasters;
    if (const auto render = shadowKindHooks().renderView)
        render(this, ctx, record);
}

void uDirectionalShadow::finishRender(cDraw* ctx) {
    if (const auto receivers = shadowKindHooks().drawReceivers)
        receivers(this, ctx);
}

u32 uDirectionalShadow::filterPreset() const {
    const u32 filters[3] = {ShadowParam::PCFFilter0, ShadowParam::PCFFilter1, ShadowParam::PCFFilter2};
    const u32 k = getPCFType();
    return k < 3 ? filters[k] : ShadowParam::ReceiverOption3;
}

// mLightDir points towards the light, so these words hold the direction in which the light
// travels.
void uDirectionalShadow::putDirectionToLight(f32* at) const {
    at[0] = -mLightDir.x;
    at[1] = -mLightDir.y;
    at[2] = -mLightDir.z;
}

void uDirectionalShadow::putCascadeMatrix(f32* words, u32 slot, const Matrix44& view,
                                          const Matrix44& projection, u32 cascade, u32 count) {
    // The receiver's matrix goes from world space straight to atlas coordinates. Slot 2 occupies
    // words 44 to 59, so the caller's block must reach that far.
    const Matrix44 m = multiply(multiply(view, projection), D::atlasMapping(cascade, count));
    D::putMatrix(words + D::kMatrixWord + slot * D::kMatrixWords, m);
}
