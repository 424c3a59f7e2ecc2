/*
 * Draws the shadow of a cone light into one square perspective map and gives receivers the matrix
 * and cone values they need to sample it. lateMove first settles the light's values, from the
 * properties or from a followed spot light. viewMatrix and projectionMatrix then derive the camera
 * from those fields for both the map and the receivers, so the fields must not change between the
 * two. createMaps makes the target set whole or not at all, and without a colour map
 * renderShadowMap does nothing. With the cache enabled, static casters sit in a second map, copied
 * before dynamic ones are drawn.
 */
#include "engine/scene/shadow/spot_shadow.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/lighting/local_lights.h"

#include <cmath>

DV_DEFINE_CLASS(uSpotShadow)

namespace {

constexpr u32 kSpotShadowMapUsage = 2;
constexpr u32 kSpotShadowDepthUsage = 5;
constexpr u32 kSpotShadowVarianceFormat = 12;
constexpr u32 kSpotShadowDepthMapFormat = 14;
constexpr u32 kSpotShadowDepthFormat = 15;
constexpr u32 kSpotShadowVarianceFlags = 0xc0e000;
constexpr u32 kSpotShadowCasterLightWords = 8;
// Not saved: a tool's view of what the two single parameters save.
constexpr u32 kSpotShadowToolOnly = PropertyAttribute::Transient;

void spotShadowStructural(DvObject* owner, DvPropertyList* list, PropertyType type, const char* name) {
    list->append(DvProperty::makeStructural(owner, type, name, PropertyAttribute::Transient));
}

nDraw::Texture* spotShadowTarget(u32 size, u32 levels, u32 format, u32 usage, u32 flags) {
    return new (size_t{16}) nDraw::Texture(size, size, levels, 1, format, usage, flags, nullptr, nullptr);
}

nDraw::Texture* spotShadowSharedTarget(const char* name, u32 size, u32 format, u32 usage, u32 flags) {
    return new (size_t{16}) nDraw::Texture("uSpotShadow", name, size, size, 1, 1, format, usage, flags);
}

bool spotShadowHasPlacement(void* const* placement) {
    return placement != nullptr && (placement[0] != nullptr || placement[1] != nullptr);
}

} // namespace

// Makes up to three targets, each only if its pointer is given. For a depth map *scratch is not
// written at all, so the caller must have cleared it before.
void createSpotMaps(u32 type, u32 size, nDraw::Texture** map, nDraw::Texture** scratch,
                    nDraw::Texture** depth, bool isPrivate, void* const* placement) {
    const bool variance = type == uShadow::kVarianceMap;
    const u32 format = variance ? kSpotShadowVarianceFormat : kSpotShadowDepthMapFormat;
    const u32 flags = variance ? kSpotShadowVarianceFlags : 0;
    // A pooled or private map is never blurred into mips: only the unit's own variance map has them.
    u32 levels = 1;
    // The loop adds a level for each halving until 8 is reached: 1024 takes seven steps and gets 8
    // levels, while a size of 8 or less keeps one.
    if (variance && !isPrivate && !spotShadowHasPlacement(placement))
        for (u32 s = size; s > 8; s >>= 1)
            ++levels;
    if (map != nullptr)
        *map = spotShadowTarget(size, levels, format, kSpotShadowMapUsage, flags);
    if (depth != nullptr)
        *depth = isPrivate ? spotShadowTarget(size, 1, kSpotShadowDepthFormat, kSpotShadowDepthUsage, 0)
                           : spotShadowSharedTarget("DepthStencil", size, kSpotShadowDepthFormat,
                                                    kSpotShadowDepthUsage, 0);
    if (scratch != nullptr && variance)
        *scratch = isPrivate
                       ? spotShadowTarget(size, 1, kSpotShadowVarianceFormat, kSpotShadowMapUsage, flags)
                       : spotShadowSharedTarget("TempTexture", size, kSpotShadowVarianceFormat,
                                                kSpotShadowMapUsage, flags);
}

// Keeps a raw light pointer usable although the light may have been deleted. `seen` is compared by
// address alone, so the pointer's kind is checked just once, when it is new, and it must be valid
// then; later calls ask `ref` whether the light still lives. The field is a reference, so a
// dropped target also disappears from the property.
uLight* followShadowTarget(uLight*& field, UnitRef& ref, const uLight*& seen) {
    if (field != seen) {
        // A new pointer from the property: only a light can be followed.
        if (field != nullptr && !field->isKindOf(&uLight::sDTI))
            field = nullptr;
        ref.set(field);
        seen = field;
    }
    // Deleted, or neither new nor alive: forgotten.
    if (field != nullptr && ref.alive() == nullptr) {
        field = nullptr;
        seen = nullptr;
        ref.reset();
    }
    return field;
}

uSpotShadow::uSpotShadow() {
    mShadowKind = kKindSpot;
}

uSpotShadow::~uSpotShadow() {
    // The base's release no longer reaches this class's placement values.
    releaseExtraMaps();
}

void uSpotShadow::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    registerCommonProperties(list);
    appendToolGroup(list, this, "uSpotShadow");
    list->append(DvProperty(this, "mLightPos", PT::Vector3, 0, &mLightPos));
    list->append(DvProperty(this, "mLightDir", PT::Vector3, 0, &mLightDir));
    list->append(DvProperty(this, "mLightCone", PT::F32, 0, &mLightCone));
    list->append(DvProperty(this, "mLightSpread", PT::F32, 0, &mLightSpread));
    list->append(DvProperty(this, "mTargetLightEnable", PT::Bool, 0, &mTargetLightEnable));
    list->append(
        DvProperty(this, "mpTargetLight", PT::ClassRef, PropertyAttribute::ReferenceOnly, &mpTargetLight));
    list->append(DvProperty(this, PT::F32, "NearClipDistance",
                            propertyGetter<PT::F32, &uSpotShadow::getNearClipDistance>(),
                            propertySetter<PT::F32, &uSpotShadow::setNearClipDistance>()));
    appendToolGroupEnd(list, this);
    spotShadowStructural(this, list, PT::PageBegin, "LimitRange");
    list->append(DvProperty(
        this, PT::Bool, "LimitRangeEnable", propertyGetter<PT::Bool, &uSpotShadow::getLimitRangeEnable>(),
        propertySetter<PT::Bool, &uSpotShadow::setLimitRangeEnable>(), kSpotShadowToolOnly));
    list->append(DvProperty(this, "mRangeOBB", PT::Obb, kSpotShadowToolOnly, &mRangeOBB));
    spotShadowStructural(this, list, PT::PageBegin, "Single Param");
    list->append(DvProperty(this, "mRangeOBB.extent", PT::Vector3, 0, &mRangeOBB.extent));
    list->append(DvProperty(this, "mRangeOBB.coord", PT::Matrix44, 0, &mRangeOBB.coord));
    spotShadowStructural(this, list, PT::PageEnd, "");
    spotShadowStructural(this, list, PT::PageEnd, "");
}

uLight* uSpotShadow::followTarget() {
    return followShadowTarget(mpTargetLight, mTargetRef, mTargetSeen);
}

void uSpotShadow::lateMove() {
    // Called even when following is disabled, so that a deleted light is still forgotten rather
    // than left behind in mpTargetLight.
    uLight* light = followTarget();
    if (mTargetLightEnable && light != nullptr && light->isKindOf(&uSpotLight::sDTI)) {
        auto* spot = static_cast<uSpotLight*>(light);
        mLightPos = Vector4{spot->mWorldPos.x, spot->mWorldPos.y, spot->mWorldPos.z, 0.0f};
        mLightDir = Vector4{spot->mWorldDir.x, spot->mWorldDir.y, spot->mWorldDir.z, 0.0f};
        mLightCone = spot->mCone;
        mLightSpread = spot->mSpread;
        mShadowViewDistance = spot->mEnd;
        f32 box[20];
        // The box is taken over even while the light's limit flag is off; only the enable follows
        // the flag.
        if (spot->getLimitRange(box)) {
            mLimitRangeEnable = (spot->mFlags & uLight::kLimitRange) != 0;
            setRangeOBB(box);
        } else {
            mLimitRangeEnable = false;
        }
    }
    // The managed camera is rebuilt after the light's values were copied, or it would lag one
    // update behind them. A unit with its own maps skips this, and getManagedProjection refuses to
    // hand the camera out in that case.
    if (mManagedType != kOwnMaps)
        mProjection.update(shadowkind::toVector3(mLightPos), shadowkind::toVector3(mLightDir), mLightCone,
                           mShadowViewDistance);
    if (const auto update = shadowKindHooks().updateCacheState)
        update(this);
}

void uSpotShadow::shiftOrigin(Vector3& offset, Vector3&) {
    shadowkind::shiftLightPositions(mLightPos, mLastLightPos, offset);
}

bool uSpotShadow::isAffecting(const f32 sphere[4]) {
    f32 own[4];
    getShadowSphere(own);
    return shadowkind::spheresTouch(own, sphere);
}

bool uSpotShadow::getRangeOBB(f32* box) {
    return shadowkind::giveRangeBox(mLimitRangeEnable, mRangeOBB, box);
}

void uSpotShadow::setRangeOBB(const f32* box) {
    if (box != nullptr)
        shadowkind::boxFromFloats(box, mRangeOBB);
}

// The centre lies half way down the axis and the radius reaches the rim of the far disc, l * t off
// the axis: sqrt((l / 2)^2 + (l * t)^2). A 90 degree cone of length 10 has t = 1 and a radius of
// about 11.18. This needs a unit mLightDir and a cone below 180 degrees.
void uSpotShadow::getShadowSphere(f32 sphere[4]) {
    const f32 l = mShadowViewDistance;
    const f32 t = std::tan(mLightCone * 0.5f * shadowkind::kDegrees);
    const Vector3 centre = shadowkind::sum(mLightPos, mLightDir, l * 0.5f);
    sphere[0] = centre.x;
    sphere[1] = centre.y;
    sphere[2] = centre.z;
    sphere[3] = l * std::sqrt(t * t + 0.25f);
}

void uSpotShadow::createMaps() {
    if (!mInitialized || mStandBy || mManagedType == kNoOwnMaps)
        return;
    // Old targets go first, because createSpotMaps overwrites the pointers without releasing what
    // they held and leaves mpTempMap alone for a depth map. The cache is marked invalid, as a new
    // cache map has no casters in it yet.
    releaseMaps();
    mCacheValid = false;
    mCacheCounter = 0;
    createSpotMaps(mShadowMapType, mMapSize, &mpDepthMap, &mpTempMap, &mpDepthStencil, false, mPlacement);
    bool complete = mpDepthMap != nullptr && mpDepthStencil != nullptr &&
                    (mShadowMapType != kVarianceMap || mpTempMap != nullptr);
    if (mShadowMapCacheEnable) {
        createSpotMaps(mShadowMapType, mMapSize, &mpCacheMap, nullptr, &mpCacheDepthStencil, true, nullptr);
        complete = complete && mpCacheMap != nullptr && mpCacheDepthStencil != nullptr;
    }
    // A map without its other targets cannot be rendered: the unit holds none and stays inert.
    if (!complete)
        releaseMaps();
}

void uSpotShadow::releaseExtraMaps() {
    for (void*& value : mPlacement)
        value = nullptr;
}

Matrix44 uSpotShadow::viewMatrix() const {
    // The up vector must not run along the light, or the look-at has no sideways axis. Beyond
    // 0.9999, less than a degree from vertical, z takes over; a light pointing straight down, (0,
    // -1, 0), falls there.
    const Vector3 up =
        std::fabs(mLightDir.y) > 0.9999f ? Vector3{0.0f, 0.0f, 1.0f, 0.0f} : Vector3{0.0f, 1.0f, 0.0f, 0.0f};
    return makeLookAtRH(shadowkind::toVector3(mLightPos), shadowkind::sum(mLightPos, mLightDir), up);
}

Matrix44 uSpotShadow::projectionMatrix() const {
    return makePerspectiveFovRH(mNearClipDistance, mShadowViewDistance, mLightCone * shadowkind::kDegrees,
                                1.0f);
}

void uSpotShadow::renderOneView(cDraw* ctx, ShadowRenderView& view, nDraw::Texture* colour,
                                nDraw::Texture* depth, bool clear, s32 mode) {
    view.mpColorTarget = colour;
    view.mpDepthTarget = depth;
    view.mClear = clear;
    view.mCasterMode = mode;
    if (const auto render = shadowKindHooks().renderView)
        render(this, ctx, view);
}

void uSpotShadow::renderShadowMap(cDraw* ctx) {
    if (mpDepthMap == nullptr || !isMapDrawEnabled())
        return;
    const ShadowKindHooks& hooks = shadowKindHooks();
    ShadowRenderView view;
    view.mView = viewMatrix();
    view.mProjection = projectionMatrix();
    const s32 size = static_cast<s32>(mMapSize);
    view.mViewport[2] = size;
    view.mViewport[3] = size;
    // A managed shadow has a cache map only while the shadow system lends it one.
    if (mShadowMapCacheEnable && mpCacheMap != nullptr) {
        // mCacheValid is read but not set here; as long as it stays false, the static casters are
        // redrawn on each call.
        if (!mCacheValid)
            renderOneView(ctx, view, mpCacheMap, mpCacheDepthStencil, true, ShadowRenderView::kStaticCasters);
        if (hooks.copyShadowMapCache != nullptr)
            hooks.copyShadowMapCache(this, ctx);
        // No clear here: it would wipe the static casters the copy has just put down.
        renderOneView(ctx, view, mpDepthMap, mpDepthStencil, false, ShadowRenderView::kDynamicCasters);
    } else {
        renderOneView(ctx, view, mpDepthMap, mpDepthStencil, true, ShadowRenderView::kAllCasters);
    }
    if (hooks.drawReceivers != nullptr)
        hooks.drawReceivers(this, ctx);
}

void uSpotShadow::setCasterParameters(cDraw* ctx) {
    if (ctx == nullptr)
        return;
    if (f32* block =
            shadowkind::openBlock(ctx, ShadowParam::kCasterLightBlock, kSpotShadowCasterLightWords)) {
        shadowkind::putTriple(block, mLightPos);
        block[3] = shadowkind::reciprocal(mShadowViewDistance);
        shadowkind::putTriple(block + 5, mLightDir);
    }
    ctx->setParameterEntry(ShadowParam::CasterLightOption, mShadowMapType == kVarianceMap
                                                               ? ShadowParam::CasterOutputB
                                                               : ShadowParam::CasterOutputA);
}

bool uSpotShadow::getManagedProjection(const void** out) {
    if (mManagedType == kOwnMaps || out == nullptr)
        return false;
    *out = &mProjection;
    return true;
}

void uSpotShadow::beginCasterTag(cDraw* ctx, void* record) {
    // The record is the caster view the common map rendering passes.
    beginFilteredCasterTag(ctx, record);
}

// Compares and updates at once: a changed value is copied over its last one, so a second call
// without changes returns true. There is no early return, since all five copies must be brought up
// to date in one call; otherwise two values changed together would invalidate the cache twice.
bool uSpotShadow::isCacheCurrent() {
    bool current = true;
    if (!shadowkind::sameBox(mRangeOBB, mLastRangeOBB)) {
        mLastRangeOBB = mRangeOBB;
        current = false;
    }
    // The copy moves only when the tolerance is exceeded, so a slow drift adds up against the old
    // position until it counts as a move.
    if (shadowkind::movedBeyondTolerance(mLightPos, mLastLightPos)) {
        mLastLightPos = mLightPos;
        current = false;
    }
    if (mLightDir.x != mLastLightDir.x || mLightDir.y != mLastLightDir.y || mLightDir.z != mLastLightDir.z) {
        mLastLightDir = mLightDir;
        current = false;
    }
    if (mLightCone != mLastLightCone) {
        mLastLightCone = mLightCone;
        current = false;
    }
    if (mLightSpread != mLastLightSpread) {
        mLastLightSpread = mLightSpread;
        current = false;
    }
    return current;
}

void uSpotShadow::getReceiverShaderKey(void* out) {
    namespace P = ShadowParam;
    auto* key = static_cast<u32*>(out);
    const bool variance = mShadowMapType == kVarianceMap;
    key[0] = variance ? P::SpotVarianceSample0 : P::ReceiverOption0;
    key[1] = variance ? P::SpotVarianceSample1 : P::ReceiverOption1;
    key[2] = variance ? P::SpotVarianceCascade : P::SpotDepthCascade;
    if (variance) {
        key[3] = P::SpotVarianceFilter;
    } else {
        const u32 filters[3] = {P::PCFFilter0, P::PCFFilter1, P::PCFFilter2};
        // Filter types 0 to 2 index the table; a larger one would read past it and takes
        // ReceiverOption3 instead.
        key[3] = mPCFType < 3 ? filters[mPCFType] : P::ReceiverOption3;
    }
    key[5] = P::ReceiverCommon;
    if (mMappedToLight)
        key[6] = mManagedType != kOwnMaps ? P::MappedManaged : P::ReceiverOption6;
    else
        key[6] = mManagedType != kOwnMaps ? P::SpotUnmappedManaged : P::SpotUnmappedUnmanaged;
    key[7] = mMappedToLight ? P::MappedSampler : P::StandardSampler;
}

// The frustum hook runs before the null test, so a caller can replace the frustum without passing
// a block. The matrices come from the same methods the map was drawn with, which is what makes
// stored and compared depths match.
void uSpotShadow::setReceiverParameters(cDraw* ctx, void* constants, bool replaceFrustum) {
    const Matrix44 view = viewMatrix();
    const Matrix44 projection = projectionMatrix();
    const f32 range = mShadowViewDistance;
    if (replaceFrustum)
        if (const auto frustum = shadowKindHooks().writeShadowFrustum)
            frustum(this, ctx, view, projection, range);
    if (constants == nullptr)
        return;
    f32* w = static_cast<f32*>(constants);
    shadowkind::putTriple(w, mLightPos);
    w[3] = shadowkind::reciprocal(range);
    shadowkind::putTriple(w + 5, mLightDir);
    w[8] = w[9] = w[10] = range;
    w[11] = shadowkind::reciprocal(range);
    // Clip x, y to texture u = (x + w) / 2, v = (w - y) / 2.
    Matrix44 toTexture = identityMatrix();
    // With row vectors the offsets sit in row 3. The clip corner (-1, 1) with w = 1 lands on (0,
    // 0) and (1, -1) on (1, 1), so v runs downward.
    toTexture.m[0][0] = 0.5f;
    toTexture.m[1][1] = -0.5f;
    toTexture.m[3][0] = 0.5f;
    toTexture.m[3][1] = 0.5f;
    const Matrix44 shadow = multiply(multiply(view, projection), toTexture);
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            w[12 + r * 4 + c] = shadow.m[r][c];
    w[60] = 0.8f * range;
    w[61] = range;
    // Half angles are stored as cosines, which can be compared with a dot product directly. With a
    // cone of 45 and a spread of 15 degrees the inner value is cos 15 = 0.966 and the outer one
    // cos 22.5 = 0.924; the inner one is the larger while the spread is positive.
    w[62] = std::cos((mLightCone - mLightSpread) * 0.5f * shadowkind::kDegrees);
    w[63] = std::cos(mLightCone * 0.5f * shadowkind::kDegrees);
    w[90] = mShadowAttn;
}
