/*
 * Lights a scene with one bounce from a directional light, using a small map drawn from that
 * light. Each frame runs in a fixed order: lateMove copies the light's direction and colour,
 * prepareDraw fills in missing targets, and draw fits an orthographic camera around the view,
 * renders the map and hands the same camera to the indirect passes. The six target pointers are
 * the shared state: the setters release and null them when a size changes, and prepareDraw takes
 * null as the sign to build. Until all six have their views, draw records nothing.
 */
#include "engine/scene/shadow/reflective_shadow_map.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/filter/filter_targets.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/shadow/spot_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

DV_DEFINE_CLASS(uReflectiveShadowMap)

namespace rsm {

constexpr u32 kMapFormat = 39;    // four 8-bit channels
constexpr u32 kDepthFormat = 15;  // depth 24, stencil 8
constexpr u32 kReducedFormat = 2; // four 16-bit floats
constexpr u32 kColourUsage = 2;
constexpr u32 kDepthUsage = 5;
constexpr u32 kScreenRelative = 2;
constexpr u32 kMapPassPriority = 20;
constexpr u32 kMapScenePriority = 1;
constexpr f32 kMapViewDistance = 100.0f;
constexpr u32 kClearAll = 0x3F;
// Words 5 to 7 take the light direction in drawMapScene, so 8 is the smallest block that holds
// them.
constexpr u32 kSceneBlockWords = 8;
// Not saved: what the unit copies from its light or makes itself.
constexpr u32 kShown = PropertyAttribute::Bookkeeping | PropertyAttribute::Transient;

nDraw::Texture* makeTarget(u32 width, u32 height, u32 format, u32 usage, u32 flags) {
    return new (size_t{16}) nDraw::Texture(width, height, 1, 1, format, usage, flags, nullptr, nullptr);
}

// Nulling the caller's pointer is what makes prepareDraw build the target again; a null pointer
// passes through unharmed.
void release(nDraw::Texture*& texture) {
    if (texture != nullptr)
        texture->release();
    texture = nullptr;
}

// Null covers both a missing texture and one without a depth view, so targetsReady needs a single
// test.
nDraw::DepthStencilView* depthView(nDraw::Texture* texture) {
    return texture != nullptr && texture->mViewCount > 0 && texture->mpDepthStencilViews != nullptr
               ? texture->mpDepthStencilViews[0]
               : nullptr;
}

Vector3 axpy(const Vector3& base, const Vector3& v, f32 t) {
    return {base.x + v.x * t, base.y + v.y * t, base.z + v.z * t, 0.0f};
}
// A singular camera matrix gives the identity, so fitLightCamera goes on with defined values
// instead of an unset result.
Matrix44 inverseOrIdentity(const Matrix44& m) {
    Matrix44 out;
    if (!invert(m, out))
        out = identityMatrix();
    return out;
}

void group(DvPropertyList* list, DvObject* owner, const char* name) {
    appendToolGroup(list, owner, name);
}
void groupEnd(DvPropertyList* list, DvObject* owner) {
    appendToolGroupEnd(list, owner);
}

} // namespace rsm

// Ratios 0 to 3 mean a quarter, a fifth, a sixth and an eighth of the screen per axis: 1920 pixels
// become 480, 384, 320 or 240.
f32 rsmReductionScale(u32 ratio) {
    switch (ratio) {
    case 1:
        return 0.2f;
    case 2:
        return 1.0f / 6.0f;
    case 3:
        return 0.125f;
    default:
        return 0.25f;
    }
}

uReflectiveShadowMap::uReflectiveShadowMap() {
    // Bit 0 is the one draw() looks for in the view mask. Bit 14 stays clear, so the unit is not
    // among those its own map pass renders.
    setDrawMode(1);
}

// The light is referenced, not owned, so just the targets are released.
uReflectiveShadowMap::~uReflectiveShadowMap() {
    for (nDraw::Texture** t : {&mRSMBuffer0, &mRSMBuffer1, &mpMapDepth, &mGBufferReduction,
                               &mDiffuseBufferReduction, &mpBlurBuffer})
        rsm::release(*t);
}

void uReflectiveShadowMap::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    cUnit::registerProperties(list);
    rsm::group(list, this, "ReflectiveShadowMap");
    list->append(DvProperty(this, "mViewDistance", PT::F32, 0, &mViewDistance));
    list->append(DvProperty(this, "mBackwardViewDistance", PT::F32, 0, &mBackwardViewDistance));
    // Goes through the accessors because a new size must be rounded and must drop the old targets;
    // writing the field directly would leave targets of the wrong size.
    list->append(DvProperty(this, PT::U32, "mMapSize",
                            propertyGetter<PT::U32, &uReflectiveShadowMap::getMapSize>(),
                            propertySetter<PT::U32, &uReflectiveShadowMap::setMapSize>()));
    rsm::groupEnd(list, this);
    rsm::group(list, this, "Light");
    list->append(DvProperty(this, "mpTargetLight", PT::ClassRef, PA::ReferenceOnly, &mpTargetLight));
    // lateMove overwrites these three every frame, so a stored value would not last.
    list->append(DvProperty(this, "mLightDir", PT::Vector3, rsm::kShown, &mLightDir));
    list->append(DvProperty(this, "mLightColor", PT::Vector3, rsm::kShown, &mLightColor));
    list->append(DvProperty(this, "mTargetLightEnable", PT::Bool, rsm::kShown, &mTargetLightEnable));
    rsm::groupEnd(list, this);
    rsm::group(list, this, "IndirectLight");
    list->append(DvProperty(this, "mIndirectLighting", PT::Bool, 0, &mIndirectLighting));
    // The setter drops the reduced buffers, which prepareDraw then rebuilds at the new scale.
    list->append(DvProperty(this, PT::U32, "mReductionRatio",
                            propertyGetter<PT::U32, &uReflectiveShadowMap::getReductionRatio>(),
                            propertySetter<PT::U32, &uReflectiveShadowMap::setReductionRatio>()));
    list->append(DvProperty(this, "mGatherType", PT::U32, 0, &mGatherType));
    list->append(DvProperty(this, "mGatherSize", PT::F32, 0, &mGatherSize));
    list->append(DvProperty(this, "mGatherStep", PT::F32, 0, &mGatherStep));
    list->append(DvProperty(this, "mDistanceBias", PT::F32, 0, &mDistanceBias));
    list->append(DvProperty(this, "mLightingIntensity", PT::F32, 0, &mLightingIntensity));
    list->append(DvProperty(this, PT::U32, "mBlurSize",
                            propertyGetter<PT::U32, &uReflectiveShadowMap::getBlurSize>(),
                            propertySetter<PT::U32, &uReflectiveShadowMap::setBlurSize>()));
    list->append(DvProperty::makeStructural(this, PT::Group, "Advanced Option", PA::Transient));
    list->append(DvProperty(this, "mBlurFactorDepth", PT::F32, 0, &mBlurFactorDepth));
    list->append(DvProperty(this, "mBlurFactorNormal", PT::F32, 0, &mBlurFactorNormal));
    list->append(DvProperty(this, "mUpsamplingType", PT::U32, 0, &mUpsamplingType));
    list->append(DvProperty(this, "mUpsamplingFactorDepth", PT::F32, 0, &mUpsamplingFactorDepth));
    list->append(DvProperty(this, "mUpsamplingFactorNormal", PT::F32, 0, &mUpsamplingFactorNormal));
    // Closes "Advanced Option", which was opened inside "IndirectLight"; the call after it closes
    // "IndirectLight" itself.
    rsm::groupEnd(list, this);
    rsm::groupEnd(list, this);
    rsm::group(list, this, "RSMBuffers");
    list->append(DvProperty(this, "mRSMBuffer0", PT::ClassRef, rsm::kShown, &mRSMBuffer0));
    list->append(DvProperty(this, "mRSMBuffer1", PT::ClassRef, rsm::kShown, &mRSMBuffer1));
    rsm::groupEnd(list, this);
    rsm::group(list, this, "IndirectLightingBuffers");
    list->append(DvProperty(this, "mGBufferReduction", PT::ClassRef, rsm::kShown, &mGBufferReduction));
    list->append(
        DvProperty(this, "mDiffuseBufferReduction", PT::ClassRef, rsm::kShown, &mDiffuseBufferReduction));
    rsm::groupEnd(list, this);
}

void uReflectiveShadowMap::setMapSize(u32 size) {
    // Adding 31 and clearing the low five bits rounds up: 100 becomes 128, 128 stays, 129 becomes
    // 160.
    const u32 rounded = (size + 31u) & ~31u;
    // Compares the rounded size, so going from 128 to 100 keeps the existing targets.
    if (rounded == mMapSize)
        return;
    mMapSize = rounded;
    rsm::release(mRSMBuffer0);
    rsm::release(mRSMBuffer1);
    rsm::release(mpMapDepth);
}

// The ratio is stored unclamped. A value above 3 scales like 0, yet switching between the two
// still drops and rebuilds the buffers.
void uReflectiveShadowMap::setReductionRatio(u32 ratio) {
    if (ratio == mReductionRatio)
        return;
    mReductionRatio = ratio;
    rsm::release(mGBufferReduction);
    rsm::release(mDiffuseBufferReduction);
    rsm::release(mpBlurBuffer);
}

void uReflectiveShadowMap::setBlurSize(u32 size) {
    mBlurSize = std::min(size, kMaxBlurSize);
}

void uReflectiveShadowMap::lateMove() {
    // A dead or deleted light is forgotten; the unit stays off until another is set.
    uLight* light = followShadowTarget(mpTargetLight, mTargetRef, mTargetSeen);
    // Cleared before the tests so that each early return leaves the unit off; draw() checks this
    // flag.
    mTargetLightEnable = false;
    // The kind test must come before the cast below, since a light of another kind has no mDir to
    // read as an infinite light.
    if (light == nullptr || !light->isKindOf(&uInfiniteLight::sDTI))
        return;
    mTargetLightEnable = true;
    const Vector4& dir = static_cast<uInfiniteLight*>(light)->mDir;
    // Direction and colour keep their last values once the light is gone; the enable flag is what
    // stops their use.
    mLightDir = Vector4{dir.x, dir.y, dir.z, 0.0f};
    mLightColor = Vector4{light->mColor.x, light->mColor.y, light->mColor.z, 0.0f};
}

void uReflectiveShadowMap::prepareDraw() {
    // Fills null pointers and leaves existing targets alone, so a failed creation is repeated on
    // the next call without touching the others.
    for (nDraw::Texture** t : {&mRSMBuffer0, &mRSMBuffer1})
        if (*t == nullptr)
            *t = rsm::makeTarget(mMapSize, mMapSize, rsm::kMapFormat, rsm::kColourUsage, 0);
    if (mpMapDepth == nullptr)
        mpMapDepth = rsm::makeTarget(mMapSize, mMapSize, rsm::kDepthFormat, rsm::kDepthUsage, 0);
    const f32 scale = rsmReductionScale(mReductionRatio);
    // Half the number of screen pixels that one reduced pixel spans: 0.5 / 0.25 = 2 for ratio 0,
    // 0.5 / 0.125 = 4 for ratio 3.
    mReductionFactor = 0.5f / scale;
    const Int2 screen = filterScreenSize();
    // The cast drops the fraction: 1366 pixels at a quarter are 341.5, which gives a width of 341.
    const u32 width = static_cast<u32>(static_cast<f32>(screen.x) * scale);
    const u32 height = static_cast<u32>(static_cast<f32>(screen.y) * scale);
    for (nDraw::Texture** t : {&mGBufferReduction, &mDiffuseBufferReduction, &mpBlurBuffer})
        if (*t == nullptr)
            *t = rsm::makeTarget(width, height, rsm::kReducedFormat, rsm::kColourUsage, rsm::kScreenRelative);
}

bool uReflectiveShadowMap::targetsReady() const {
    // A texture whose device object could not be made has no views: binding it would draw nowhere.
    return firstView(mRSMBuffer0) != nullptr && firstView(mRSMBuffer1) != nullptr &&
           rsm::depthView(mpMapDepth) != nullptr && firstView(mGBufferReduction) != nullptr &&
           firstView(mDiffuseBufferReduction) != nullptr && firstView(mpBlurBuffer) != nullptr;
}

void uReflectiveShadowMap::draw(cDraw* ctx) {
    // These exits are ordinary and leave mSkippedFrames alone. The light pointer is tested too
    // because it can be cleared after lateMove set the flag.
    if (ctx == nullptr || (ctx->mViewMask & 1u) == 0 || mpTargetLight == nullptr || !mTargetLightEnable)
        return;
    // Checked before anything is recorded, because drawMapScene binds the views without testing
    // them.
    if (!targetsReady()) {
        ++mSkippedFrames;
        return;
    }
    RsmLightView view;
    view.mViewport[2] = view.mViewport[3] = static_cast<s32>(mMapSize);
    // Must come first: the map pass and the indirect passes both read the matrices it fills in.
    fitLightCamera(ctx, view);
    drawMapScene(ctx, view);
    drawIndirectLighting(ctx, view);
}

// Bounds the visible frustum with a sphere in view space, moves its centre to world space, snaps
// it to the texel grid and places an orthographic camera that encloses it.
void uReflectiveShadowMap::fitLightCamera(cDraw* ctx, RsmLightView& view) const {
    // mLightDir points toward the light, so its negative is the way the light travels and the
    // camera looks.
    const Vector3 d{-mLightDir.x, -mLightDir.y, -mLightDir.z, 0.0f};
    // Picks a helper axis that cannot be parallel to d. Light falling straight down has d = (0,
    // -1, 0), where the Y axis would give a zero cross product, so Z is used.
    const Vector3 aux =
        std::fabs(d.y) <= std::fabs(d.z) ? Vector3{0.0f, 1.0f, 0.0f, 0.0f} : Vector3{0.0f, 0.0f, 1.0f, 0.0f};
    const Vector3 side = normalised(cross(d, aux));
    const Vector3 up = normalised(cross(side, d));

    const Matrix44 inverseProjection = rsm::inverseOrIdentity(*ctx->getProjectionMatrix());
    const Matrix44 inverseView = rsm::inverseOrIdentity(*ctx->getViewMatrix());
    // The centre of the far plane, at clip depth 1. View space looks down negative z, hence the
    // sign change when the distance is taken.
    const Vector4 farPoint = rowTimesMatrix(Vector4{0.0f, 0.0f, 1.0f, 1.0f}, inverseProjection);
    // Past mViewDistance the far corners are pulled toward the near ones.
    const f32 farDistance = -farPoint.z / farPoint.w;
    // With a far plane at 24000 and mViewDistance 6000, t is 0.25. It is applied from the near
    // corners, so the cut lies slightly past 6000 when the near plane is not at 0.
    const f32 t = mViewDistance < farDistance ? mViewDistance / farDistance : 1.0f;

    Vector4 corners[8];
    // Bits 0 and 1 of i choose the x and y side; 0 to 3 are near corners and 4 to 7 far ones.
    // Corner i + 4 thus lies on the same frustum edge as corner i, which the shortening below
    // depends on.
    for (u32 i = 0; i < 8; ++i) {
        const f32 x = (i & 1u) != 0 ? 1.0f : -1.0f;
        const f32 y = (i & 2u) != 0 ? 1.0f : -1.0f;
        const f32 z = i < 4 ? 0.0f : 1.0f;
        const Vector4 p = rowTimesMatrix(Vector4{x, y, z, 1.0f}, inverseProjection);
        // The divide by w brings the corner back to view space; interpolating or bounding before
        // it would give wrong points.
        corners[i] = Vector4{p.x / p.w, p.y / p.w, p.z / p.w, 1.0f};
    }
    if (t < 1.0f)
        for (u32 i = 0; i < 4; ++i) {
            const Vector4& n = corners[i];
            Vector4& f = corners[i + 4];
            f = Vector4{n.x + (f.x - n.x) * t, n.y + (f.y - n.y) * t, n.z + (f.z - n.z) * t, 0.0f};
        }
    // The slice covers the whole range from the near plane to the far distance, so its corners are
    // the near and far corners themselves.
    constexpr f32 kHuge = std::numeric_limits<f32>::max();
    // Inverted limits, so the first corner replaces both.
    Vector3 lo{kHuge, kHuge, kHuge, 0.0f};
    Vector3 hi{-kHuge, -kHuge, -kHuge, 0.0f};
    for (const Vector4& c : corners) {
        lo = Vector3{std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z), 0.0f};
        hi = Vector3{std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z), 0.0f};
    }
    const Vector3 centre{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f, 0.0f};
    const Vector3 reach{hi.x - centre.x, hi.y - centre.y, hi.z - centre.z, 0.0f};
    // Half the diagonal of the view-space box: half extents 3, 4 and 12 give 13. It depends on the
    // projection and the cut, not on where the camera stands or looks, so the map's scale holds
    // while the camera moves.
    const f32 radius = std::sqrt(dot(reach, reach));
    const Vector4 w = rowTimesMatrix(Vector4{centre.x, centre.y, centre.z, 1.0f}, inverseView);
    const f32 rw = w.w != 0.0f ? 1.0f / w.w : 0.0f;
    const Vector3 c{w.x * rw, w.y * rw, w.z * rw, 0.0f};

    // Whole texels across the light: a camera that moves by less than one leaves the map still.
    const f32 half = static_cast<f32>(mMapSize) * 0.5f;
    // World size of one map texel: a radius of 640 on a 128 map gives 640 / 64 = 10.
    const f32 texel = radius / half;
    const f32 inverseTexel = half / radius;
    // Rounds the centre up to the texel grid along each map axis: with texels of 10, a coordinate
    // of 1234 becomes 124 * 10 = 1240.
    const f32 u = std::ceil(dot(c, up) * inverseTexel) * texel;
    const f32 v = std::ceil(dot(c, side) * inverseTexel) * texel;
    // Depth along the light stays unsnapped, since moving along the view direction of an
    // orthographic camera does not shift texels.
    const f32 depth = dot(c, d);
    const Vector3 snapped =
        rsm::axpy(rsm::axpy(Vector3{up.x * u, up.y * u, up.z * u, 0.0f}, side, v), d, depth);

    // Steps back against the light by the radius plus the backward distance. With radius 640 and
    // 2000 behind, the eye is 2640 from the centre and the far plane at 3280 just reaches the
    // sphere's other side.
    const Vector3 eye = rsm::axpy(snapped, d, -(mBackwardViewDistance + radius));
    view.mView = makeLookAtRH(eye, snapped, up);
    view.mProjection = makeOrthoRH(2.0f * radius, 2.0f * radius, 0.0f, mBackwardViewDistance + 2.0f * radius);
}

void uReflectiveShadowMap::drawMapScene(cDraw* ctx, const RsmLightView& view) {
    ctx->setPass(0, false);
    ctx->setSortPriority(rsm::kMapPassPriority);
    // Saved before setViewProjection installs the light's camera, so that it can be put back
    // afterwards.
    f32 eye[3];
    std::memcpy(eye, ctx->mEyePosition, sizeof eye);
    ctx->pushTag(static_cast<u16>(kMapDrawMode), "ReflectiveShadowMapScene");
    // When no block can be had, the parameter is set with zero arguments instead and the pass
    // still runs.
    if (f32* block = allocFilterBlock(ctx, IndirectLightParam::kSceneBlock, rsm::kSceneBlockWords)) {
        block[5] = mLightDir.x;
        block[6] = mLightDir.y;
        block[7] = mLightDir.z;
    } else {
        ctx->setParameter(IndirectLightParam::kSceneBlock, 0, 0);
    }
    ctx->setPass(1, false);
    ctx->setSortPriority(rsm::kMapScenePriority);
    ctx->setViewProjection(&view.mView, &view.mProjection, view.mViewport, rsm::kMapViewDistance);
    nDraw::RenderTargetView* const colour[2] = {firstView(mRSMBuffer0), firstView(mRSMBuffer1)};
    ctx->setRenderTargets(2, colour, rsm::depthView(mpMapDepth), 0);
    const f32 black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Must follow the target binding and precede the units: black means no light to gather, and
    // depth 1 is the far plane.
    ctx->clear(rsm::kClearAll, black, 1.0f, 0);
    // The map's units shade with the camera's eye, not the light's.
    std::memcpy(ctx->mEyePosition, eye, sizeof eye);
    if (sUnit* units = sUnit::mpInstance)
        units->draw(ctx);
    // Reached with or without a unit manager, so the tag pushed above is balanced on both paths.
    ctx->popTag();
}
