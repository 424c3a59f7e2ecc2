/*
 * Splits the viewing camera's range into cascades and fits an orthographic light camera to each,
 * sized by a sphere and moved in whole texels so that shadow edges do not crawl as the camera
 * moves. computeCascadeCamera is the core: renderShadowMap uses it to draw a cascade and keeps its
 * caster bounds, and setReceiverParameters repeats it to give receivers the same matrices. Both
 * must therefore see the same viewing camera and settings. While a cascade is drawn, fitCasterView
 * finds its bounds by number and narrows the culling planes and the scissor to them. Changing the
 * cascade switch or mode rebuilds the maps.
 */
#include "engine/scene/shadow/stable_shadow.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_view.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/shadow/shadow_receivers.h"
#include "engine/scene/shadow/shadow_render.h"

#include <algorithm>
#include <cmath>

DV_DEFINE_CLASS(uStableShadow)

namespace D = directionalshadow;

namespace stableshadow {

namespace {

// Margins of the drawing rectangle, in texels: a blurred map reaches further.
constexpr s32 kVarianceMargin = 6;
constexpr s32 kDepthMargin = 2;
// The caster bounds start this much earlier for blended or blurred cascades.
constexpr f32 kSoftStart = 0.9f;

Vector3 lerp(const Vector3& a, const Vector3& b, f32 t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

} // namespace

} // namespace stableshadow

uStableShadow::uStableShadow() {
    mShadowKind = kKindStable;
}

uStableShadow::~uStableShadow() = default;

void uStableShadow::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    registerCommonProperties(list);
    appendToolGroup(list, this, "StableShadow");
    list->append(DvProperty(this, "mLightDir", PT::Vector3, 0, &mLightDir));
    list->append(DvProperty(this, "mTargetLightEnable", PT::Bool, 0, &mTargetLightEnable));
    list->append(
        DvProperty(this, "mpTargetLight", PT::ClassRef, PropertyAttribute::ReferenceOnly, &mpTargetLight));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "StableCascadeShadow");
    list->append(DvProperty(this, PT::Bool, "mCascadeEnable",
                            propertyGetter<PT::Bool, &uStableShadow::getCascadeEnable>(),
                            propertySetter<PT::Bool, &uStableShadow::setCascadeEnable>()));
    list->append(DvProperty(this, PT::U32, "mCascadeMode",
                            propertyGetter<PT::U32, &uStableShadow::getCascadeMode>(),
                            propertySetter<PT::U32, &uStableShadow::setCascadeMode>()));
    list->append(DvProperty(this, "mSmoothCascade", PT::Bool, 0, &mSmoothCascade));
    list->append(DvProperty(this, "mShadowDistribution", PT::F32, 0, &mShadowDistribution));
    appendToolGroup(list, this, "CascadeSplitCustomize");
    list->append(
        DvProperty(this, "mCascadeSplitCustomizeEnable", PT::Bool, 0, &mCascadeSplitCustomizeEnable));
    list->append(DvProperty(this, "mThreshold0", PT::F32, 0, &mThreshold0));
    list->append(DvProperty(this, "mThreshold1", PT::F32, 0, &mThreshold1));
    appendToolGroupEnd(list, this);
    appendToolGroupEnd(list, this);
}

void uStableShadow::setCascadeEnable(bool enable) {
    if (enable == mCascadeEnable)
        return;
    mCascadeEnable = enable;
    rebuildMaps();
}

void uStableShadow::setCascadeMode(u32 mode) {
    if (mode == mCascadeMode)
        return;
    mCascadeMode = mode;
    rebuildMaps();
}

u32 uStableShadow::cascadeCount() const {
    return mCascadeEnable ? std::clamp(mCascadeMode, 1u, D::kMaxCascades) : 1u;
}

u32 uStableShadow::mapLevels() const {
    // Only a single variance map has mips, under the same switch that buildMipChain tests. In an
    // atlas, smaller levels would mix neighbouring cascades.
    return !mCascadeEnable && mShadowMapType == kVarianceMap ? D::varianceLevels(mMapSize) : 1u;
}

// Returns where the cascade ends as a distance and writes its start and end as fractions of near
// to far. The automatic split mixes an even division with a logarithmic one, weighted by
// mShadowDistribution: 1 is even, 0 logarithmic. With near 1, far 100, two cascades and a weight
// of 0.5, cascade 0 ends at 0.5 * 50.5 + 0.5 * 10 = 30.25, a fraction of about 0.295.
f32 uStableShadow::splitFractions(u32 cascade, u32 count, f32 near, f32 far, f32* start, f32* end) const {
    const f32 distance = far - near;
    f32 startDistance, endDistance;
    if (!mCascadeSplitCustomizeEnable) {
        const f32 s0 = static_cast<f32>(cascade) / static_cast<f32>(count);
        const f32 s1 = static_cast<f32>(cascade + 1) / static_cast<f32>(count);
        const f32 lambda = mShadowDistribution;
        const f32 q = near != 0.0f ? far / near : 0.0f;
        startDistance = lambda * (near + distance * s0) + (1.0f - lambda) * near * std::pow(q, s0);
        endDistance = lambda * (near + distance * s1) + (1.0f - lambda) * near * std::pow(q, s1);
    } else {
        f32 from = 0.0f, to = 1.0f;
        // Thresholds are fractions of the range. With 0.2 and 0.5 the cascades cover 0 to 0.2, 0.2
        // to 0.5 and 0.5 to 1; an index past the third gets an empty slice, and a lone cascade
        // keeps the whole range.
        if (count >= 2) {
            const f32 t0 = mThreshold0;
            // A second threshold below the first leaves cascade 1 empty.
            const f32 t1 = std::max(mThreshold0, mThreshold1);
            const f32 bounds[3][2] = {{0.0f, t0}, {t0, t1}, {t1, 1.0f}};
            from = cascade < 3 ? bounds[cascade][0] : 0.0f;
            to = cascade < 3 ? bounds[cascade][1] : 0.0f;
        }
        startDistance = near + distance * from;
        endDistance = near + distance * to;
    }
    const f32 k = distance != 0.0f ? 1.0f / distance : 0.0f;
    *start = std::clamp((startDistance - near) * k, 0.0f, 1.0f);
    *end = std::clamp((endDistance - near) * k, 0.0f, 1.0f);
    return endDistance;
}

f32 uStableShadow::computeCascadeCamera(cDraw* ctx, u32 cascade, u32 count, Matrix44& view,
                                        Matrix44& projection, CascadeCasterBounds* bounds) const {
    // The context's camera is read on each call, so between cascades the context must hold the
    // viewing camera again, not the light's.
    return computeCascadeCamera(*ctx->getViewMatrix(), *ctx->getProjectionMatrix(), ctx->getNearClip(),
                                cascade, count, view, projection, bounds);
}

f32 uStableShadow::computeCascadeCamera(const Matrix44& cameraView, const Matrix44& cameraProjection,
                                        f32 near, u32 cascade, u32 count, Matrix44& view,
                                        Matrix44& projection, CascadeCasterBounds* bounds) const {
    // The light's frame: d away from the light, X and Y across it.
    const Vector3 d{-mLightDir.x, -mLightDir.y, -mLightDir.z, 0.0f};
    // The helper axis is the one of y and z that d leans on less, so the cross product cannot
    // vanish: a vertical light takes z.
    const Vector3 aux =
        std::fabs(d.y) <= std::fabs(d.z) ? Vector3{0.0f, 1.0f, 0.0f, 0.0f} : Vector3{0.0f, 0.0f, 1.0f, 0.0f};
    const Vector3 axisX = normalised(cross(d, aux));
    const Vector3 axisY = normalised(cross(axisX, d));

    const Matrix44 inverseProjection = inverseOrIdentity(cameraProjection);
    const Matrix44 cameraToWorld = inverseOrIdentity(cameraView);

    // The covered range: the camera's own, cut at the shadow's reach.
    const Vector4 farPoint = rowTimesMatrix({0.0f, 0.0f, 1.0f, 1.0f}, inverseProjection);
    f32 far = farPoint.w != 0.0f ? -farPoint.z / farPoint.w : 0.0f;
    f32 reach = 1.0f;
    // A shadow reach of 100 under a camera far of 1000 gives 0.1, which pulls the far corners in
    // along their edges. A reach beyond far changes nothing.
    if (mShadowViewDistance < far) {
        reach = mShadowViewDistance / far;
        far = mShadowViewDistance;
    }

    // The covered frustum's corners in camera space: 0-3 near, 4-7 far.
    Vector3 corners[8];
    const f32 xy[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}};
    for (u32 j = 0; j < 4; ++j) {
        corners[j] = D::transformPoint({xy[j][0], xy[j][1], 0.0f, 0.0f}, inverseProjection);
        corners[4 + j] = D::transformPoint({xy[j][0], xy[j][1], 1.0f, 0.0f}, inverseProjection);
    }
    if (reach < 1.0f)
        for (u32 j = 0; j < 4; ++j)
            corners[4 + j] = stableshadow::lerp(corners[j], corners[4 + j], reach);

    f32 a = 0.0f, b = 0.0f;
    const f32 end = splitFractions(cascade, count, near, far, &a, &b);

    // The cascade's box in camera space; its sphere's radius alone sizes the shadow camera.
    Vector3 lo{}, hi{};
    bool first = true;
    for (u32 j = 0; j < 4; ++j) {
        const Vector3 ends[2] = {stableshadow::lerp(corners[j], corners[4 + j], a),
                                 stableshadow::lerp(corners[j], corners[4 + j], b)};
        for (const Vector3& p : ends) {
            if (first) {
                lo = hi = p;
                first = false;
                continue;
            }
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z), 0.0f};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z), 0.0f};
        }
    }
    const Vector3 centre{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f, 0.0f};
    // Half the box's diagonal, taken in camera space, where turning or moving the camera does not
    // change it; the texel size therefore holds still while the projection and the split stay the
    // same.
    const f32 r = length({hi.x - centre.x, hi.y - centre.y, hi.z - centre.z, 0.0f});
    const Vector3 worldCentre = D::transformPoint(centre, cameraToWorld);

    // The centre moves across the light in whole texels only.
    const f32 half = static_cast<f32>(mMapSize) * 0.5f;
    const f32 texel = r / half;
    // Rounds the centre's position along an axis up to a whole texel. For r = 50 and a 1024 map a
    // texel is 50 / 512 = 0.0977, and a position of 10.03 is 102.7 texels, so it goes to 103, or
    // 10.059. The count is worked out in double, where a large number of texels keeps its
    // fraction. A radius of zero would divide by zero.
    auto snap = [&](const Vector3& axis) {
        if (r == 0.0f)
            return 0.0f;
        return static_cast<f32>(std::ceil(static_cast<double>(dot(worldCentre, axis)) * half / r)) * texel;
    };
    const f32 y = snap(axisY);
    const f32 x = snap(axisX);
    // The part along the light is not rounded: moving that way shifts no texel sideways.
    const Vector3 snapped = add(add(scale(axisY, y), scale(axisX, x)), scale(d, dot(worldCentre, d)));

    // How far the volume goes on past the centre. A variance map stops at the sphere; a depth map
    // goes as far as the distance to a far corner of the whole covered range.
    const f32 depthReach =
        mShadowMapType == kVarianceMap
            ? r
            : length({centre.x - corners[4].x, centre.y - corners[4].y, centre.z - corners[4].z, 0.0f});
    // The eye stands back by mBackforwardViewDistance + r, which leaves room for casters outside
    // the cascade. With 100 and r = 50 the eye is 150 from the centre, and a variance map's far
    // plane lies at 200.
    const Vector3 eye = add(snapped, scale(d, -(mBackforwardViewDistance + r)));
    view = makeLookAtRH(eye, snapped, axisY);
    projection = makeOrthoRH(2.0f * r, 2.0f * r, 0.0f, mBackforwardViewDistance + r + depthReach);

    if (bounds != nullptr) {
        const Matrix44 toShadow = multiply(cameraToWorld, view);
        const f32 g = mSmoothCascade || mShadowMapType == kVarianceMap ? stableshadow::kSoftStart * a : a;
        for (u32 j = 0; j < 4; ++j) {
            const Vector3 nearSide = stableshadow::lerp(corners[j], corners[4 + j], g);
            const Vector3 farSide = mShadowMapType == kVarianceMap
                                        ? stableshadow::lerp(corners[j], corners[4 + j], b)
                                        : corners[4 + j];
            const Vector3 n = D::transformPoint(nearSide, toShadow);
            const Vector3 f = D::transformPoint(farSide, toShadow);
            bounds->mPoints[j] = {n.x, n.y, n.z, 0.0f};
            bounds->mPoints[4 + j] = {f.x, f.y, f.z, 0.0f};
        }
    }
    return end;
}

void uStableShadow::renderShadowMap(cDraw* ctx) {
    if (!readyToRender())
        return;
    const u32 count = cascadeCount();
    for (u32 i = 0; i < count; ++i) {
        Matrix44 view, projection;
        // The bounds are stored before the drawing starts, because fitCasterView reads them during
        // it. The number passed on is one above the index, which is what fitCasterView expects.
        computeCascadeCamera(ctx, i, count, view, projection, &mCasterBounds[i]);
        renderCascade(ctx, i, view, projection, static_cast<s32>(i + 1));
    }
    finishRender(ctx);
}

void uStableShadow::buildMipChain(cDraw* ctx, nDraw::Texture* texture, nDraw::Texture*) {
    if (!mCascadeEnable)
        drawMipChain(ctx, texture, nullptr, ShadowParam::MipSourcePreset);
}

void uStableShadow::fitCasterView(cDraw* ctx, void* view) {
    if (ctx == nullptr || view == nullptr)
        return;
    const s32 cascade = static_cast<const ShadowRenderView*>(view)->mCascade;
    // Cascade numbers start at 1 here; a view with 0, or one past the maximum, belongs to no
    // stored bounds and is left as it is.
    if (cascade < 1 || cascade > static_cast<s32>(D::kMaxCascades))
        return;
    fitCasterBounds(ctx, mCasterBounds[cascade - 1]);
}

// Expects the cascade's own light camera in the context, since the bounds are in its view space.
void uStableShadow::fitCasterBounds(cDraw* ctx, const CascadeCasterBounds& bounds) {
    f32 xMin = bounds.mPoints[0].x, xMax = xMin, yMin = bounds.mPoints[0].y, yMax = yMin;
    for (const Vector4& p : bounds.mPoints) {
        xMin = std::min(xMin, p.x);
        xMax = std::max(xMax, p.x);
        yMin = std::min(yMin, p.y);
        yMax = std::max(yMax, p.y);
    }
    const Matrix44& drawing = *ctx->getProjectionMatrix();

    // A cropped projection culls the casters; drawing keeps the cascade's own.
    Matrix44 cropped = drawing;
    bool narrowed = false;
    // Cropping only tightens. With r = 50 the scale is 0.02; bounds from -10 to 30 give 2 / 40 =
    // 0.05 and an offset of -20 / 40 = -0.5, which sends -10 to -1 and 30 to 1. Wider bounds keep
    // the old scale, and bounds of no width are passed over.
    if (xMax > xMin && 2.0f / (xMax - xMin) > cropped.m[0][0]) {
        cropped.m[0][0] = 2.0f / (xMax - xMin);
        cropped.m[3][0] = -(xMin + xMax) / (xMax - xMin);
        narrowed = true;
    }
    if (yMax > yMin && 2.0f / (yMax - yMin) > cropped.m[1][1]) {
        cropped.m[1][1] = 2.0f / (yMax - yMin);
        cropped.m[3][1] = -(yMin + yMax) / (yMax - yMin);
        narrowed = true;
    }
    if (narrowed && ctx->blockWords(DrawParam::kFrustumBlock) >= kFrustumBlockWords)
        if (f32* planes = ctx->allocConstants(DrawParam::kFrustumBlock))
            buildFrustumPlanes(planes, inverseOrIdentity(multiply(*ctx->getViewMatrix(), cropped)),
                               isMirroredProjection(cropped));

    // The rectangle of the band the bounds cover, with a margin for the filter.
    f32 left = 1.0f, right = -1.0f, top = 1.0f, bottom = -1.0f;
    for (const Vector4& p : bounds.mPoints) {
        const Vector4 clip = rowTimesMatrix({p.x, p.y, p.z, 1.0f}, drawing);
        const f32 k = clip.w != 0.0f ? 1.0f / clip.w : 0.0f;
        left = std::min(left, clip.x * k);
        right = std::max(right, clip.x * k);
        // `top` gathers the lowest clip y and `bottom` the highest; the flip to rows that count
        // downward happens when `rect` is built.
        top = std::min(top, clip.y * k);
        bottom = std::max(bottom, clip.y * k);
    }
    const f32 minX = std::clamp(left, -1.0f, 1.0f), maxX = std::clamp(right, -1.0f, 1.0f);
    const f32 minY = std::clamp(top, -1.0f, 1.0f), maxY = std::clamp(bottom, -1.0f, 1.0f);
    const s32* viewport = ctx->mTarget.viewport;
    // The viewport holds edges rather than sizes. For one from 0 to 1024, clip x from -0.5 to 0.5
    // gives 256 to 768, and a margin of 2 makes it 254 to 770.
    const f32 hw = static_cast<f32>(viewport[2] - viewport[0]) * 0.5f;
    const f32 hh = static_cast<f32>(viewport[3] - viewport[1]) * 0.5f;
    const s32 margin =
        mShadowMapType == kVarianceMap ? stableshadow::kVarianceMargin : stableshadow::kDepthMargin;
    s32 rect[4] = {
        static_cast<s32>(std::trunc((minX + 1.0f) * hw)) + viewport[0] - margin,
        static_cast<s32>(std::trunc((1.0f - maxY) * hh)) + viewport[1] - margin,
        static_cast<s32>(std::trunc((maxX + 1.0f) * hw)) + viewport[0] + margin,
        static_cast<s32>(std::trunc((1.0f - minY) * hh)) + viewport[1] + margin,
    };
    // The margin must not reach over the viewport's edge into a neighbouring cascade. A rectangle
    // turned inside out by this collapses to zero size.
    rect[0] = std::max(rect[0], viewport[0]);
    rect[1] = std::max(rect[1], viewport[1]);
    rect[2] = std::min(rect[2], viewport[2]);
    rect[3] = std::min(rect[3], viewport[3]);
    if (rect[2] < rect[0])
        rect[0] = rect[2] = 0;
    if (rect[3] < rect[1])
        rect[1] = rect[3] = 0;
    // An unchanged scissor leaves the flags alone, so no new record is started for nothing.
    if (std::equal(rect, rect + 4, ctx->mTarget.scissor))
        return;
    for (u32 i = 0; i < 4; ++i) {
        ctx->mTarget.scissor[i] = rect[i];
        ctx->mTarget.halfScissor[i] = rect[i] / 2;
    }
    ctx->mTarget.flags |= kTargetChanged;
    ctx->mShaderFlags |= DrawShaderFlag::kNewRecord;
}

// Slots left out on a path keep the caller's value: slot 4 in each case, and slot 3 for variance
// cascades.
void uStableShadow::getReceiverShaderKey(void* out) {
    namespace P = ShadowParam;
    auto* key = static_cast<u32*>(out);
    key[5] = P::ReceiverOption5;
    key[6] = P::DirectionalOption6Preset;
    key[7] = P::StandardSampler;
    if (!mCascadeEnable) {
        key[0] = P::ReceiverOption0;
        key[1] = P::ReceiverOption1;
        key[2] = P::SpotDepthCascade;
        key[3] = mShadowMapType == kVarianceMap ? P::SpotVarianceFilter : filterPreset();
        return;
    }
    if (mShadowMapType == kVarianceMap) {
        key[0] = P::StableCascadeVariance[0];
        key[1] = key[2] = P::StableCascadeVariance[1];
        return;
    }
    // Receivers are served for two and three cascades only.
    u32 preset = 0;
    // Any other mode gives a preset of 0. The raw mode is tested here, not cascadeCount.
    if (mCascadeMode == 2)
        preset = mSmoothCascade ? P::StableCascade2Smooth : P::StableCascade2;
    else if (mCascadeMode == 3)
        preset = mSmoothCascade ? P::StableCascade3Smooth : P::StableCascade3;
    key[0] = key[1] = preset;
    key[2] = mSmoothCascade ? P::StableCascadeBlend : P::StableCascadeSharp;
    key[3] = filterPreset();
}

void uStableShadow::setReceiverParameters(cDraw* ctx, void* constants, bool replaceFrustum) {
    if (ctx == nullptr)
        return;
    if (replaceFrustum)
        if (const auto frustum = shadowKindHooks().writeShadowFrustum)
            frustum(this, ctx, *ctx->getViewMatrix(), *ctx->getProjectionMatrix(), mShadowViewDistance);
    if (constants == nullptr)
        return;
    f32* w = static_cast<f32*>(constants);
    putDirectionToLight(w + D::kLightDirWord);
    Matrix44 view, projection;
    if (!mCascadeEnable) {
        const f32 end = computeCascadeCamera(ctx, 0, 1, view, projection, nullptr);
        putCascadeMatrix(w, 0, view, projection, 0, 1);
        w[D::kSplitWord] = w[D::kSplitWord + 1] = w[D::kSplitWord + 2] = end;
    } else if (mCascadeMode == 3) {
        for (u32 i = 0; i < 3; ++i) {
            w[D::kSplitWord + i] = computeCascadeCamera(ctx, i, 3, view, projection, nullptr);
            putCascadeMatrix(w, i, view, projection, i, 3);
        }
    } else if (mCascadeMode == 2) {
        w[D::kSplitWord] = computeCascadeCamera(ctx, 0, 2, view, projection, nullptr);
        putCascadeMatrix(w, 0, view, projection, 0, 2);
        w[D::kSplitWord + 1] = w[D::kSplitWord + 2] =
            computeCascadeCamera(ctx, 1, 2, view, projection, nullptr);
        putCascadeMatrix(w, 1, view, projection, 1, 2);
        // The third matrix maps cascade 1 below the atlas, where no receiver samples.
        putCascadeMatrix(w, 2, view, projection, 2, 2);
    } else {
        // Any other mode has written just the light direction to the block and leaves the
        // matrices, splits and reference word as they were.
        return;
    }
    w[D::kReferenceWord] = shadowkind::reciprocal(mShadowViewDistance);
}
