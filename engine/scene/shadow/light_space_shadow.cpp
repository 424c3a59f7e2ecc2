/*
 * Fits a perspective-warped light camera around each slice of the visible range, renders the
 * shadow map with it and writes the matching receiver constants. coveredRange() finds the
 * distances to cover, cascadeRange() cuts them into slices and computeLightSpaceCamera() turns a
 * slice into a view and a projection. Both renderShadowMap() and setReceiverParameters() run this
 * chain, and nothing is cached between them. They must therefore see the same camera, light and
 * settings, or receivers would look up the map with matrices it was not drawn with.
 */
#include "engine/scene/shadow/light_space_shadow.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_view.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_params.h"

#include <algorithm>
#include <cmath>

DV_DEFINE_CLASS(uLightSpaceShadow)

namespace D = directionalshadow;

namespace lightspaceshadow {

namespace {

// Stands in for the render system's rate when there is no instance.
constexpr f32 kDefaultPersRate = 0.5f;
// Neighbouring cascades overlap by a tenth of the previous threshold.
constexpr f32 kOverlap = 0.9f;
constexpr u32 kDistanceBiasWord = 86;
constexpr u32 kNearPlaneWord = 89;
// The sine of the angle between light and view, raised to this when they are aligned.
constexpr double kMinSine = 1e-8;
constexpr f32 kOverhead = 0.9999f;

// The fourth component is left at 0 because transformPoint() supplies a w of 1 itself.
Vector3 along(const Vector4& from, const Vector4& axis, f32 k) {
    return {from.x + axis.x * k, from.y + axis.y * k, from.z + axis.z * k, 0.0f};
}

} // namespace

} // namespace lightspaceshadow

uLightSpaceShadow::uLightSpaceShadow() {
    mShadowKind = kKindLightSpace;
}

uLightSpaceShadow::~uLightSpaceShadow() = default;

void uLightSpaceShadow::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    registerCommonProperties(list);
    appendToolGroup(list, this, "LSM");
    list->append(DvProperty(this, "mLightDir", PT::Vector3, 0, &mLightDir));
    list->append(DvProperty(this, "mTargetLightEnable", PT::Bool, 0, &mTargetLightEnable));
    list->append(
        DvProperty(this, "mpTargetLight", PT::ClassRef, PropertyAttribute::ReferenceOnly, &mpTargetLight));
    // Goes through the setter because a change of this flag alters the map's height and needs new
    // targets; the neighbouring settings are plain fields read again at each render.
    list->append(DvProperty(this, PT::Bool, "mCascadeEnable",
                            propertyGetter<PT::Bool, &uLightSpaceShadow::getCascadeEnable>(),
                            propertySetter<PT::Bool, &uLightSpaceShadow::setCascadeEnable>()));
    list->append(DvProperty(this, "mSmoothCascade", PT::Bool, 0, &mSmoothCascade));
    list->append(DvProperty(this, "mThreshold0", PT::F32, 0, &mThreshold0));
    list->append(DvProperty(this, "mThreshold1", PT::F32, 0, &mThreshold1));
    list->append(DvProperty(this, "mLSMMaxReduction", PT::F32, 0, &mLSMMaxReduction));
    list->append(DvProperty(this, "mLSMReductionCurve", PT::EaseCurve, 0, &mLSMReductionCurve));
    list->append(DvProperty(this, "mAdjustNearPlane", PT::Bool, 0, &mAdjustNearPlane));
    list->append(DvProperty(this, "mNearPlaneDistance", PT::F32, 0, &mNearPlaneDistance));
    appendToolGroupEnd(list, this);
}

void uLightSpaceShadow::setCascadeEnable(bool enable) {
    if (enable == mCascadeEnable)
        return;
    // Set before the rebuild, because createMaps() takes its height from cascadeCount(), which
    // reads this flag.
    mCascadeEnable = enable;
    rebuildMaps();
}

uLightSpaceShadow::CoveredRange uLightSpaceShadow::coveredRange(cDraw* ctx) const {
    const sRender* render = sRender::spInstance;
    const f32 persRate = render != nullptr ? render->mPersRate : lightspaceshadow::kDefaultPersRate;
    // The camera's vertical zoom stretches the range.
    const f32 far0 = ctx->getProjectionMatrix()->m[1][1] * mShadowViewDistance * persRate;
    f32 near = mNearPlaneDistance;
    if (!mAdjustNearPlane) {
        // Row 3 of the inverse projection is the clip point (0, 0, 0, 1) taken back to view space,
        // which is the centre of the near plane. The camera looks down negative z, hence the minus
        // sign.
        const Vector4 last = matrixRow(*ctx->getInverseProjectionMatrix(), 3);
        near = last.w != 0.0f ? -last.z / last.w : 0.0f;
    }
    const Vector4 backward = matrixRow(*ctx->getInverseViewMatrix(), 2);
    // 0 when the light crosses the view at a right angle, 1 when it runs along it either way; the
    // absolute value makes the sign of the backward axis irrelevant.
    const f32 alignment =
        std::fabs(mLightDir.x * backward.x + mLightDir.y * backward.y + mLightDir.z * backward.z);
    const f32 reduction = mLSMReductionCurve.evaluate(alignment);
    // Only the stretch beyond near shrinks. With near 1, far0 101, a curve value of 1 and a
    // maximum reduction of 0.5, far becomes 51. A maximum of 0 leaves far0 unchanged.
    const f32 far = near + (1.0f - reduction * mLSMMaxReduction) * (far0 - near);
    return {near, far, far - near};
}

void uLightSpaceShadow::cascadeRange(const CoveredRange& range, u32 cascade, f32* start, f32* end) const {
    if (!mCascadeEnable) {
        *start = range.near;
        *end = range.far;
        return;
    }
    const f32 d = range.distance;
    // With near 0, distance 120 and thresholds 1/12 and 0.25 the slices are 0 to 10, 9 to 30 and
    // 27 to 120. The overlap leaves receivers around a split covered by both cascades.
    switch (cascade) {
    case 0:
        *start = range.near;
        *end = range.near + d * mThreshold0;
        break;
    case 1:
        *start = range.near + lightspaceshadow::kOverlap * d * mThreshold0;
        *end = range.near + d * mThreshold1;
        break;
    default:
        *start = range.near + lightspaceshadow::kOverlap * d * mThreshold1;
        *end = range.near + d;
        break;
    }
}

// Takes the slice's eight corners, looks at them along the light, applies a perspective that runs
// along the view direction and scales the result to clip space. The warp and the fit both go into
// the projection, so the view stays a plain look-at matrix.
void uLightSpaceShadow::computeLightSpaceCamera(cDraw* ctx, f32 start, f32 end, Matrix44& view,
                                                Matrix44& projection) const {
    const Matrix44& cameraToWorld = *ctx->getInverseViewMatrix();
    const Vector4 eye = matrixRow(cameraToWorld, 3);
    // The view direction, normalised over all four components.
    const Vector4 backward = matrixRow(cameraToWorld, 2);
    const Vector4 forward = normalised4({-backward.x, -backward.y, -backward.z, -backward.w});

    // The slice of the camera's frustum from `start` to `end`, in world space.
    const Matrix44& viewProjection = *ctx->getViewProjectionMatrix();
    const Matrix44 clipToWorld = inverseOrIdentity(viewProjection);
    // Projecting the points on the view axis at start and end gives the slice's clip depths. The
    // clamps to 0 and 1 keep the slice inside the camera's frustum when a distance lies outside
    // its planes.
    const f32 zNear =
        std::max(D::transformPoint(lightspaceshadow::along(eye, forward, start), viewProjection).z, 0.0f);
    const f32 zFar =
        std::min(D::transformPoint(lightspaceshadow::along(eye, forward, end), viewProjection).z, 1.0f);
    // Entries 0 to 3 are the near face and 4 to 7 the far face.
    Vector3 corners[8];
    const f32 xy[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}};
    for (u32 j = 0; j < 4; ++j) {
        corners[j] = D::transformPoint({xy[j][0], xy[j][1], zNear, 0.0f}, clipToWorld);
        corners[4 + j] = D::transformPoint({xy[j][0], xy[j][1], zFar, 0.0f}, clipToWorld);
    }

    // The light's frame with the view direction made perpendicular to the light as its up axis.
    const Vector3 light{mLightDir.x, mLightDir.y, mLightDir.z, 0.0f};
    const Vector3 viewDir{forward.x, forward.y, forward.z, 0.0f};
    // This double product is the view direction less its part along the light. For a light of (0,
    // 1, 0) and a view of (0, -0.6, -0.8) it gives (0, 0, -1) once normalised.
    Vector3 up = normalised(cross(light, cross(viewDir, light)));
    // A light along the view leaves no view direction across it; any axis across the light serves.
    if (length(up) < kNormaliseEpsilon) {
        // The y axis would itself be parallel to a light from nearly overhead and the product
        // would vanish again, so z takes over there.
        const Vector3 aux = std::fabs(light.y) <= lightspaceshadow::kOverhead
                                ? Vector3{0.0f, 1.0f, 0.0f, 0.0f}
                                : Vector3{0.0f, 0.0f, 1.0f, 0.0f};
        up = normalised(cross(light, cross(aux, light)));
    }
    const Vector3 eye3{eye.x, eye.y, eye.z, 0.0f};
    // The target lies one light vector away from the eye, so the direction and up axis are the
    // same for each eye. Heights measured in lightView therefore stay valid, up to a shift, in the
    // final view.
    auto lookDownTheLight = [&](const Vector3& from) {
        return makeLookAtRH(from, {from.x - light.x, from.y - light.y, from.z - light.z, 0.0f}, up);
    };
    const Matrix44 lightView = lookDownTheLight(eye3);
    f32 yMin = D::transformPoint(corners[0], lightView).y, yMax = yMin;
    for (const Vector3& p : corners) {
        const f32 y = D::transformPoint(p, lightView).y;
        yMin = std::min(yMin, y);
        yMax = std::max(yMax, y);
    }

    // The warp's near distance puts the view's near end where perspective aliasing is balanced.
    const double cosine = dot(viewDir, light);
    // The inner maximum stops rounding from putting a negative value under the root, and the outer
    // one keeps the division below defined when light and view are aligned.
    const double sine = std::max(std::sqrt(std::max(0.0, 1.0 - cosine * cosine)), lightspaceshadow::kMinSine);
    // With start 1, end 100 and a light across the view, n is 10 + 1 = 11. An aligned light makes
    // n enormous, which flattens the warp. Doubles keep f - n meaningful there: near 1.1e9 a float
    // moves in steps of 128, more than many slices measure.
    const double n = (std::sqrt(static_cast<double>(start) * static_cast<double>(end)) + start) / sine;
    const double f = n + (static_cast<double>(yMax) - static_cast<double>(yMin));
    // The y axis is the direction of the perspective: w becomes y, and y from n to f maps to -1 to
    // 1. With n = 11 and f = 111, y = 11 gives -11 over 11. Negating z makes depth grow away from
    // the light.
    Matrix44 warp{};
    warp.m[0][0] = 1.0f;
    warp.m[1][1] = static_cast<f32>((f + n) / (f - n));
    warp.m[1][3] = 1.0f;
    warp.m[2][2] = -1.0f;
    warp.m[3][1] = static_cast<f32>(-2.0 * f * n / (f - n));

    // Moving the eye along up by yMin - n puts the slice's lowest corner at y = n. With yMin 2 and
    // n 11 the eye moves by -9 and that corner ends up at 11.
    const f32 shift = yMin - static_cast<f32>(n);
    const Vector3 warpEye{eye.x + up.x * shift, eye.y + up.y * shift, eye.z + up.z * shift, 0.0f};
    view = lookDownTheLight(warpEye);

    // Fit the warped slice into the unit cube, with casters up to the back distance towards the light.
    const Matrix44 warped = multiply(view, warp);
    Vector3 lo = D::transformPoint(corners[0], warped), hi = lo;
    for (const Vector3& p : corners) {
        const Vector3 q = D::transformPoint(p, warped);
        lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z), 0.0f};
        hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z), 0.0f};
    }
    // Shifting a corner along the light leaves its x, y and w in this frame unchanged, so only the
    // near depth has to be widened for casters outside the slice.
    for (const Vector3& p : corners) {
        const Vector3 caster = D::transformPoint({p.x + light.x * mBackforwardViewDistance,
                                                  p.y + light.y * mBackforwardViewDistance,
                                                  p.z + light.z * mBackforwardViewDistance, 0.0f},
                                                 warped);
        lo.z = std::min(lo.z, caster.z);
    }
    Matrix44 fit = identityMatrix();
    // An axis without extent gets a scale of 0 and collapses instead of dividing by zero.
    auto span = [](f32 a, f32 b) { return b - a != 0.0f ? 1.0f / (b - a) : 0.0f; };
    // x and y go to -1 to 1 and z to 0 to 1. For x from 2 to 6 the scale is 0.5 and the offset -2.
    // The offsets multiply w, so the fit still holds after the perspective division.
    fit.m[0][0] = 2.0f * span(lo.x, hi.x);
    fit.m[3][0] = -(lo.x + hi.x) * span(lo.x, hi.x);
    fit.m[1][1] = 2.0f * span(lo.y, hi.y);
    fit.m[3][1] = -(lo.y + hi.y) * span(lo.y, hi.y);
    fit.m[2][2] = span(lo.z, hi.z);
    fit.m[3][2] = -lo.z * span(lo.z, hi.z);
    projection = multiply(warp, fit);
}

void uLightSpaceShadow::renderShadowMap(cDraw* ctx) {
    if (!readyToRender())
        return;
    const CoveredRange range = coveredRange(ctx);
    const u32 count = cascadeCount();
    for (u32 i = 0; i < count; ++i) {
        f32 start = 0.0f, end = 0.0f;
        cascadeRange(range, i, &start, &end);
        Matrix44 view, projection;
        computeLightSpaceCamera(ctx, start, end, view, projection);
        renderCascade(ctx, i, view, projection, 0);
    }
    finishRender(ctx);
}

void uLightSpaceShadow::getReceiverShaderKey(void* out) {
    namespace P = ShadowParam;
    // The caller's array needs eight entries, with its defaults already in place: entry 4 is not
    // written here, nor is entry 3 for a variance map with cascades.
    auto* key = static_cast<u32*>(out);
    const bool variance = mShadowMapType == kVarianceMap;
    const u32* presets = P::LightSpaceSingle;
    if (mCascadeEnable)
        presets = variance ? P::LightSpaceCascadeVariance
                           : (mSmoothCascade ? P::LightSpaceCascadeSmooth : P::LightSpaceCascade);
    for (u32 i = 0; i < 3; ++i)
        key[i] = presets[i];
    if (!mCascadeEnable)
        key[3] = variance ? P::LightSpaceVarianceFilter : filterPreset();
    else if (!variance)
        key[3] = filterPreset();
    key[5] = P::ReceiverOption5;
    key[6] = P::DirectionalOption6Preset;
    key[7] = P::LightSpaceSamplerState;
}

void uLightSpaceShadow::setReceiverParameters(cDraw* ctx, void* constants, bool replaceFrustum) {
    if (ctx == nullptr)
        return;
    const CoveredRange range = coveredRange(ctx);
    // Comes before the test of constants, so a caller can replace the frustum without supplying a
    // block.
    if (replaceFrustum)
        if (const auto frustum = shadowKindHooks().writeShadowFrustum)
            frustum(this, ctx, *ctx->getViewMatrix(), *ctx->getProjectionMatrix(), range.far);
    if (constants == nullptr)
        return;
    f32* w = static_cast<f32*>(constants);
    putDirectionToLight(w + D::kLightDirWord);
    const f32 invFar = shadowkind::reciprocal(range.far);
    w[lightspaceshadow::kDistanceBiasWord] = mShadowDistanceScaledDepthBias * invFar;
    const u32 count = cascadeCount();
    // Repeats the calls of renderShadowMap() so that each matrix matches the band of the same
    // index. Without cascades only slot 0 is written.
    for (u32 i = 0; i < count; ++i) {
        f32 start = 0.0f, end = 0.0f;
        cascadeRange(range, i, &start, &end);
        Matrix44 view, projection;
        computeLightSpaceCamera(ctx, start, end, view, projection);
        putCascadeMatrix(w, i, view, projection, i, count);
    }
    if (mCascadeEnable) {
        // The splits are the ends of cascades 0 and 1, not the overlapped starts of the next ones:
        // 10 and 30 for a range of 0 to 120 with the default thresholds. Without cascades all
        // three words hold the far distance.
        w[D::kSplitWord] = range.near + range.distance * mThreshold0;
        w[D::kSplitWord + 1] = range.near + range.distance * mThreshold1;
    } else {
        w[D::kSplitWord] = w[D::kSplitWord + 1] = range.far;
    }
    w[D::kSplitWord + 2] = range.far;
    w[D::kReferenceWord] = invFar;
    // Stored as a fraction of the far distance: a near plane of 16 with far 200 gives 0.08.
    w[lightspaceshadow::kNearPlaneWord] = mAdjustNearPlane ? mNearPlaneDistance * invFar : 0.0f;
}
