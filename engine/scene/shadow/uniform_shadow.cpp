/*
 * Builds one light-aligned camera from the draw context and uses it twice: to render casters into
 * the map and to give receivers the matrix that samples it. Neither path stores the camera; both
 * recompute it from the same fields, so the context's camera, the light direction, view size, map
 * size and distances must match between rendering and receiving, or shadows land in the wrong
 * place. The map type decides the mip count, the bias option and the receiver filter.
 */
#include "engine/scene/shadow/uniform_shadow.h"

#include "engine/core/reflection/property_list.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"

#include <algorithm>
#include <cmath>

DV_DEFINE_CLASS(uUniformShadow)

namespace D = directionalshadow;

namespace uniformshadow {

namespace {

// Beyond this the light counts as overhead and z becomes the auxiliary axis.
constexpr f32 kOverhead = 0.9999f;

} // namespace

} // namespace uniformshadow

uUniformShadow::uUniformShadow() {
    mShadowKind = kKindUniform;
}

uUniformShadow::~uUniformShadow() = default;

void uUniformShadow::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    registerCommonProperties(list);
    appendToolGroup(list, this, "uUniformShadow");
    list->append(DvProperty(this, "mLightDir", PT::Vector3, 0, &mLightDir));
    list->append(DvProperty(this, "mTargetLightEnable", PT::Bool, 0, &mTargetLightEnable));
    list->append(
        DvProperty(this, "mpTargetLight", PT::ClassRef, PropertyAttribute::ReferenceOnly, &mpTargetLight));
    list->append(DvProperty(this, "mShadowViewSize", PT::Vector4, 0, &mShadowViewSize));
    appendToolGroupEnd(list, this);
}

u32 uUniformShadow::mapLevels() const {
    return mShadowMapType == kVarianceMap ? D::varianceLevels(mMapSize) : 1u;
}

// The light direction must have unit length, because the depth along it and the step back to the
// shadow eye are scaled by it directly.
void uUniformShadow::computeFocusCamera(cDraw* ctx, Matrix44& view, Matrix44& projection) const {
    const Vector4& eye = *ctx->getEyePosition();
    const Vector4& look = *ctx->getViewDirection();
    const f32 distance = ctx->getViewDistance();
    const Vector3 focus{eye.x + look.x * distance, eye.y + look.y * distance, eye.z + look.z * distance,
                        0.0f};

    const Vector3 light{mLightDir.x, mLightDir.y, mLightDir.z, 0.0f};
    // A light along y would make the cross product with y zero and leave no x axis.
    const Vector3 aux = std::fabs(light.y) <= uniformshadow::kOverhead ? Vector3{0.0f, 1.0f, 0.0f, 0.0f}
                                                                       : Vector3{0.0f, 0.0f, 1.0f, 0.0f};
    const Vector3 axisX = normalised(cross(light, aux));
    const Vector3 axisY = normalised(cross(axisX, light));

    // The texel length of the shorter side: the longer one moves in fractions of its texels.
    const f32 step = 2.0f * std::min(mShadowViewSize.x, mShadowViewSize.y) / static_cast<f32>(mMapSize);
    // Floor keeps cells equally wide on both sides of zero. With size 1000 and a 512 map the step
    // is 3.90625, so a coordinate of 4.6875 becomes 3.90625 and 3.5 becomes 0. Without the
    // snapping, shadow edges would shimmer as the camera moves.
    const f32 x = step != 0.0f ? std::floor(dot(axisX, focus) / step) * step : 0.0f;
    const f32 y = step != 0.0f ? std::floor(dot(axisY, focus) / step) * step : 0.0f;
    // Left unsnapped, since movement along the light doesn't shift the map's texels sideways.
    const f32 depth = dot(light, focus);
    const Vector3 centre{axisX.x * x + axisY.x * y + light.x * depth,
                         axisX.y * x + axisY.y * y + light.y * depth,
                         axisX.z * x + axisY.z * y + light.z * depth, 0.0f};
    const f32 back = mBackforwardViewDistance;
    view =
        makeLookAtRH({centre.x + light.x * back, centre.y + light.y * back, centre.z + light.z * back, 0.0f},
                     centre, axisY);

    // Depth 0 one unit in front of the eye, 1 at the shadow's reach.
    const f32 q = 1.0f / (1.0f - depthReach());
    projection = Matrix44{};
    // The sizes are half extents: 1000 covers 2000 units across.
    projection.m[0][0] = shadowkind::reciprocal(mShadowViewSize.x);
    projection.m[1][1] = shadowkind::reciprocal(mShadowViewSize.y);
    // View z is negative ahead, so depth is q * (z + 1): z = -1 gives 0, and z = -12192 with a
    // reach of 12192 gives -12191 / -12191 = 1.
    projection.m[2][2] = q;
    projection.m[3][2] = q;
    projection.m[3][3] = 1.0f;
}

void uUniformShadow::renderShadowMap(cDraw* ctx) {
    if (!readyToRender())
        return;
    Matrix44 view, projection;
    computeFocusCamera(ctx, view, projection);
    renderCascade(ctx, 0, view, projection, 0);
    finishRender(ctx);
}

void uUniformShadow::setCasterParameters(cDraw* ctx) {
    uDirectionalShadow::setCasterParameters(ctx);
    if (ctx != nullptr)
        ctx->setParameterEntry(ShadowParam::kCasterBiasOption, mShadowMapType == kDepthMap
                                                                   ? ShadowParam::CasterBiasOn
                                                                   : ShadowParam::CasterBiasOff);
}

void uUniformShadow::buildMipChain(cDraw* ctx, nDraw::Texture* texture, nDraw::Texture*) {
    drawMipChain(ctx, texture, nullptr, ShadowParam::MipSourcePreset);
}

// The caller supplies eight words; word 4 is not written and keeps its earlier value.
void uUniformShadow::getReceiverShaderKey(void* out) {
    namespace P = ShadowParam;
    auto* key = static_cast<u32*>(out);
    key[0] = P::ReceiverOption0;
    key[1] = P::ReceiverOption1;
    key[2] = P::SpotDepthCascade;
    key[3] = mShadowMapType == kVarianceMap ? P::SpotVarianceFilter : filterPreset();
    key[5] = P::ReceiverOption5;
    key[6] = P::ReceiverOption6;
    key[7] = P::StandardSampler;
}

// The frustum step comes before the check on the constants, so a null buffer still allows the
// frustum to be replaced.
void uUniformShadow::setReceiverParameters(cDraw* ctx, void* constants, bool replaceFrustum) {
    if (ctx == nullptr)
        return;
    Matrix44 view, projection;
    computeFocusCamera(ctx, view, projection);
    const f32 reach = depthReach();
    // Receivers are culled with the shadow's own volume.
    if (replaceFrustum)
        if (const auto frustum = shadowKindHooks().writeShadowFrustum)
            frustum(this, ctx, view, projection, reach);
    if (constants == nullptr)
        return;
    f32* w = static_cast<f32*>(constants);
    putDirectionToLight(w + D::kLightDirWord);
    putCascadeMatrix(w, 0, view, projection, 0, 1);
    // With one cascade, all three splits equal the reach, such as 6000 + 2000 = 8000.
    w[D::kSplitWord] = w[D::kSplitWord + 1] = w[D::kSplitWord + 2] = reach;
    w[D::kReferenceWord] = shadowkind::reciprocal(reach);
}
