/*
 * Shares a small pool of shadow maps among many spot and point shadows. Each frame, move scores
 * the nodes per active viewport, hands pool indices to the best ones, lends cache maps and finally
 * binds the chosen textures to the shadows. The slot table has two halves that swap roles each
 * frame, so a node can keep the map it held and a newcomer must beat the old holder by a margin.
 * ShadowViewInfo supplies the camera data for scoring, and the caster signatures let the shadows'
 * caches notice a changed set of static units. Settings that change the pool release the maps and
 * create them again.
 */
#include "engine/scene/shadow/shadow_system.h"

#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/scene/lighting/shadow.h"
#include "engine/scene/shadow/shadow_render.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

DV_DEFINE_CLASS(sShadow)

sShadow* sShadow::spInstance = nullptr;

namespace {

constexpr u32 kShadowSystemNodeCapacity = 128;
// Both masks join the static-caster bit 0x2000 with a group tag: 0x2008 adds 8 for group 0, 0x2200
// adds 512 for group 1. They have to agree with the caster tags in ShadowRenderParam, or a
// signature would cover other units than the cache draws.
constexpr u32 kShadowSystemCasterSet0 = 0x2008;
constexpr u32 kShadowSystemCasterSet1 = 0x2200;

// Returns the first match, or null. The caller still has to check the slot's mIndex, since a node
// can be listed without a map.
ShadowSlot* shadowSystemFindNode(ShadowSlot* slots, u32 count, const ShadowNode* node) {
    for (u32 i = 0; i < count; ++i)
        if (slots[i].mpNode == node)
            return &slots[i];
    return nullptr;
}

// `field` takes a reference on `texture` (null, or one being retired, clears it) and gives up the
// one it held.
void shadowSystemHoldTexture(nDraw::Texture*& field, nDraw::Texture* texture) {
    // Returning early leaves the reference count alone when the same map is bound again, the usual
    // case from frame to frame.
    if (field == texture)
        return;
    // The new reference is taken before the old one is given up. A failed tryAddRef means the
    // texture is on its way out, so the field ends up null rather than pointing at it.
    if (texture != nullptr && !texture->tryAddRef())
        texture = nullptr;
    if (field != nullptr)
        field->release();
    field = texture;
}

// With row vectors, each clip coordinate is the dot product of a point with one column of the
// matrix, so the frustum planes are built from columns.
Vector4 shadowSystemColumn(const Matrix44& m, u32 c) {
    return {m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]};
}

Vector4 shadowSystemAdd(const Vector4& a, const Vector4& b, f32 sign) {
    return {a.x + sign * b.x, a.y + sign * b.y, a.z + sign * b.z, a.w + sign * b.w};
}

// Divides w along with the normal, so that the plane stays where it is and its dot product with a
// point becomes a distance: (0, 0, 2, 4) turns into (0, 0, 1, 2). A plane without a normal is
// returned as it came, to avoid dividing by zero.
Vector4 shadowSystemUnitPlane(const Vector4& p) {
    const f32 length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    if (length == 0.0f)
        return p;
    return {p.x / length, p.y / length, p.z / length, p.w / length};
}

// The CRC register after the serial's four bytes, most significant first.
u32 shadowSystemFeedSerial(u32 crc, u32 serial) {
    // Split by shifts rather than by copying memory, so the result does not depend on the
    // machine's byte order.
    const u8 bytes[4] = {static_cast<u8>(serial >> 24), static_cast<u8>(serial >> 16),
                         static_cast<u8>(serial >> 8), static_cast<u8>(serial)};
    return crc32UpdateBytes(bytes, sizeof(bytes), crc);
}

} // namespace

// ---- the view snapshot ----

void ShadowViewInfo::update(u32 view) {
    // The viewport number is stored even when the update fails; the other fields then still
    // describe an earlier view. Callers have to test mValid before they use them, as move does.
    mViewport = view;
    CameraViewportRecord record;
    const CameraHooks* hooks = cameraHooks();
    if (view >= sShadow::kViews || hooks == nullptr || !hooks->viewportRecord(view, &record)) {
        mValid = false;
        return;
    }
    set(view, record.region, record.view, record.projection);
}

// Derives everything scoring needs from the two matrices: near depth, eye, frustum planes and a
// box around the eye. It assumes row vectors, so the view matrix comes first in the product.
void ShadowViewInfo::set(u32 view, const Int4& region, const Matrix44& viewMatrix,
                         const Matrix44& projection) {
    mViewport = view;
    mValid = true;
    mRegion = region;
    mView = viewMatrix;
    mProjection = projection;
    mViewProjection = multiply(viewMatrix, projection);
    Matrix44 inverse;
    // A projection that cannot be inverted falls back to identity, which gives a near depth of 0
    // instead of garbage.
    if (!invert(projection, inverse))
        inverse = identityMatrix();
    // Clip depth 0 is the near plane, so unprojecting it gives the plane's z in view space. For a
    // camera that looks down -z with its near plane at 0.1, mNearDepth is -0.1.
    const Vector4 nearPoint = rowTimesMatrix({0.0f, 0.0f, 0.0f, 1.0f}, inverse);
    mNearDepth = nearPoint.w != 0.0f ? nearPoint.z / nearPoint.w : 0.0f;

    // Inverts the view's rigid transform without a full matrix inverse: the eye is the negated
    // translation turned back by the transposed rotation. An unrotated view with translation (0,
    // -2, -5) has its eye at (0, 2, 5). This holds only while the rotation part has no scale.
    const Vector4 t = matrixRow(viewMatrix, 3);
    auto rowDot = [&](u32 r) {
        return t.x * viewMatrix.m[r][0] + t.y * viewMatrix.m[r][1] + t.z * viewMatrix.m[r][2];
    };
    mEye = {-rowDot(0), -rowDot(1), -rowDot(2), 0.0f};

    // Clip-space planes of a 0..1 depth range: -w <= x, y <= w and 0 <= z <= w.
    const Vector4 c0 = shadowSystemColumn(mViewProjection, 0), c1 = shadowSystemColumn(mViewProjection, 1);
    const Vector4 c2 = shadowSystemColumn(mViewProjection, 2), c3 = shadowSystemColumn(mViewProjection, 3);
    mFrustum.mFivePlanes = 0;
    // Each sum is one inequality rewritten as "not negative": c3 + c1 is w + y >= 0, the bottom
    // side, and c3 - c1 is the top. Left, right, near and far follow. The near plane is c2 alone
    // because depth starts at 0, not at -w.
    mFrustum.mPlanes[0] = shadowSystemUnitPlane(shadowSystemAdd(c3, c1, 1.0f));
    mFrustum.mPlanes[1] = shadowSystemUnitPlane(shadowSystemAdd(c3, c1, -1.0f));
    mFrustum.mPlanes[2] = shadowSystemUnitPlane(shadowSystemAdd(c3, c0, 1.0f));
    mFrustum.mPlanes[3] = shadowSystemUnitPlane(shadowSystemAdd(c3, c0, -1.0f));
    mFrustum.mPlanes[4] = shadowSystemUnitPlane(c2);
    mFrustum.mPlanes[5] = shadowSystemUnitPlane(shadowSystemAdd(c3, c2, -1.0f));

    // An oriented box centred on the eye. Its axes are the columns of the view rotation, which are
    // the camera's axes in world space, written as rows.
    mNearBox.coord = identityMatrix();
    for (u32 axis = 0; axis < 3; ++axis)
        setMatrixRow(mNearBox.coord, axis,
                     {viewMatrix.m[0][axis], viewMatrix.m[1][axis], viewMatrix.m[2][axis], 0.0f});
    setMatrixRow(mNearBox.coord, 3, {mEye.x, mEye.y, mEye.z, 1.0f});
    // The near plane's corner in view space gives the half extents: half its width, half its
    // height and the near distance. The box therefore reaches just to the near plane; fabs is
    // needed because z is negative in front of the camera.
    Vector4 q = rowTimesMatrix({1.0f, 1.0f, 0.0f, 1.0f}, inverse);
    if (q.w > 0.0f)
        q = {q.x / q.w, q.y / q.w, q.z / q.w, 1.0f};
    mNearBox.extent = {std::fabs(q.x), std::fabs(q.y), std::fabs(q.z), 0.0f};
}

// Returns the share of the viewport, 0 to 1, covered by the screen rectangle around a world-space
// box. In a 1280 x 720 viewport, a rectangle of 320 x 180 gives 57600 / 921600 = 0.0625. It
// measures the bounding rectangle, so the result can exceed the area of the box's actual outline.
f32 ShadowViewInfo::getScreenCoverage(const Vector3& min, const Vector3& max) const {
    const f32 left = static_cast<f32>(mRegion.left), right = static_cast<f32>(mRegion.right);
    const f32 top = static_cast<f32>(mRegion.top), bottom = static_cast<f32>(mRegion.bottom);
    const f32 width = right - left, height = bottom - top;
    const f32 area = width * height;
    // An empty region would divide by zero at the end.
    if (!(area > 0.0f))
        return 0.0f;
    // The bounds start inside out, so the first projected point sets both the minimum and the
    // maximum.
    f32 minX = right, maxX = left, minY = bottom, maxY = top;
    // Screen positions are within the viewport's rectangle, so that the clamp below keeps a
    // viewport that does not start at the screen's corner.
    auto widen = [&](const Vector4& clip) {
        if (clip.w == 0.0f)
            return;
        // Maps -1..1 to pixels. In a 1280 wide region starting at 0, x = 0 lands on 640. The y
        // axis is flipped, since clip space points up and screen rows count down.
        const f32 x = left + (clip.x / clip.w + 1.0f) * width * 0.5f;
        const f32 y = top + (1.0f - clip.y / clip.w) * height * 0.5f;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    };

    // The order matters to kEdges below: corners 0 to 3 lie on min.y, and corners 4 to 7 lie above
    // them in the same order.
    const Vector4 corners[8] = {{min.x, min.y, min.z, 1.0f}, {min.x, min.y, max.z, 1.0f},
                                {max.x, min.y, max.z, 1.0f}, {max.x, min.y, min.z, 1.0f},
                                {min.x, max.y, min.z, 1.0f}, {min.x, max.y, max.z, 1.0f},
                                {max.x, max.y, max.z, 1.0f}, {max.x, max.y, min.z, 1.0f}};
    Vector4 viewSpace[8];
    bool front[8];
    u32 inFront = 0;
    for (u32 i = 0; i < 8; ++i) {
        const Vector4 v = rowTimesMatrix(corners[i], mView);
        const f32 factor = v.w != 0.0f ? 1.0f / v.w : 0.0f;
        viewSpace[i] = {v.x * factor, v.y * factor, v.z * factor, 1.0f};
        // The camera looks down -z, so a corner on or beyond the near plane has a z no greater
        // than mNearDepth. Only such corners are projected; one behind the eye has a negative w
        // and would land mirrored on the wrong side of the screen.
        front[i] = viewSpace[i].z <= mNearDepth;
        if (front[i]) {
            ++inFront;
            widen(rowTimesMatrix(corners[i], mViewProjection));
        }
    }
    if (inFront == 0)
        return 0.0f;
    if (inFront < 8) {
        // Corner index pairs: four edges along x, then four along y, then four along z. Reordering
        // the corners means rewriting this table.
        static constexpr u8 kEdges[12][2] = {{0, 3}, {1, 2}, {4, 7}, {5, 6}, {0, 4}, {1, 5},
                                             {2, 6}, {3, 7}, {0, 1}, {3, 2}, {4, 5}, {7, 6}};
        for (const auto& edge : kEdges) {
            const Vector4& a = viewSpace[edge[0]];
            const Vector4& b = viewSpace[edge[1]];
            if (front[edge[0]] == front[edge[1]])
                continue;
            // Cuts the edge at the near plane. With mNearDepth = -0.1, a.z = -1.1 and b.z = 0.9, t
            // = 1.0 / 2.0 = 0.5. The divisor cannot be 0, because the two ends lie on different
            // sides of the plane.
            const f32 t = (mNearDepth - a.z) / (b.z - a.z);
            const Vector4 point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, mNearDepth, 1.0f};
            // The cut point is already in view space, so only the projection is applied, unlike
            // the corners above.
            widen(rowTimesMatrix(point, mProjection));
        }
    }
    // Parts outside the viewport do not count. A box wholly past the left side has both x bounds
    // clamped to `left`, so its width and coverage become 0.
    minX = std::clamp(minX, left, right);
    maxX = std::clamp(maxX, left, right);
    minY = std::clamp(minY, top, bottom);
    maxY = std::clamp(maxY, top, bottom);
    return std::clamp((maxY - minY) * (maxX - minX) / area, 0.0f, 1.0f);
}

// ---- the system ----

sShadow::sShadow() {
    // The array does not delete its entries; deleteAllNodes and resizeNodes do so themselves,
    // after unbinding each node's maps.
    mNodeArray.setAutoDelete(false);
    mNodeArray.reserve(kShadowSystemNodeCapacity);
    for (u32 i = 0; i < 2; ++i) {
        mResourceGroup[i].mpOwner = this;
        // The index is also the kind: group 0 serves spot shadows and group 1 point shadows, as
        // the map size setters show.
        mResourceGroup[i].mResourceType = i;
    }
    // -1 is the answer for "no signature" until computeCasterSignatures has run.
    for (auto& view : mCasterSignature)
        view[0] = view[1] = -1;
    spInstance = this;
    // The shadows' caches ask the instance for the signature of their casters.
    setShadowCacheStampQuery([](u32 view, u32 set) {
        const sShadow* system = getInstance();
        return system != nullptr ? system->getCasterSignature(view, set) : -1;
    });
}

// Nodes go first, because forgetNode takes the pool's maps away from their shadows before the pool
// is released. The instance pointer and the query are cleared only if they still belong to this
// object, so a system constructed later keeps its own.
sShadow::~sShadow() {
    deleteAllNodes();
    releaseAllResources();
    // The groups are destroyed after this body: with the pools gone they reach no node.
    if (spInstance == this) {
        spInstance = nullptr;
        setShadowCacheStampQuery(nullptr);
    }
}

// Cuts a node's ties before it is deleted: its shadow gives up the pool's maps, and both halves of
// the slot table lose their pointers to it.
void sShadow::forgetNode(const Node* node) {
    bindMaps(*node, nullptr, nullptr);
    // Last frame's half is read by the next frame's assignment: a deleted node must not stay in it.
    for (auto& half : mSlotTable)
        for (auto& view : half)
            for (ShadowSlot& slot : view)
                if (slot.mpNode == node)
                    slot = ShadowSlot{};
}

void sShadow::deleteAllNodes() {
    for (u32 i = 0; i < mNodeArray.getLength(); ++i) {
        if (getNode(i) != nullptr)
            forgetNode(getNode(i));
        delete mNodeArray.getAt(i);
        // Nulled right after the delete, so that the array holds no dangling pointer while the
        // rest are being removed.
        mNodeArray.setAt(nullptr, i);
    }
    mNodeArray.clear(true);
}

// The order of the appends is the nesting: each page or group entry encloses what follows until
// its end entry. Settings that rebuild maps or keep a limit go through their setters, while plain
// values are bound to the field directly, so a write to those takes effect without any further
// action.
void sShadow::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    auto structural = [&](PT type, const char* name, u32 flags) {
        list->append(DvProperty::makeStructural(this, type, name, attributesOf(flags)));
    };
    structural(PT::PageBegin, "ShadowManagement", 0x0006001A);
    list->append(DvProperty(this, "mManagementEnable", PT::Bool, 0, &mManagementEnable));
    structural(PT::Group, "ShadowMap", 0x00060019);
    list->append(DvProperty(this, PT::Bool, "ShadowMapCacheEnable",
                            propertyGetter<PT::Bool, &sShadow::getShadowMapCacheEnable>(),
                            propertySetter<PT::Bool, &sShadow::setShadowMapCacheEnable>()));
    list->append(DvProperty(this, "mContinuousShadowMapCacheValidation", PT::Bool, 0,
                            &mContinuousShadowMapCacheValidation));
    list->append(DvProperty(this, "mToleranceFrameLengthUpdateShadowMapCache", PT::U32, 0,
                            &mToleranceFrameLengthUpdateShadowMapCache));
    list->append(DvProperty::makeEvent(this, "InvalidateAllShadowMapCache", PT::Event,
                                       propertyEvent<&sShadow::invalidateAllShadowMapCache>(),
                                       attributesOf(0x000A0018)));
    list->append(DvProperty(this, PT::U32, "mCacheEnabledViewNum",
                            propertyGetter<PT::U32, &sShadow::getCacheEnabledViewNum>(),
                            propertySetter<PT::U32, &sShadow::setCacheEnabledViewNum>()));
    structural(PT::GroupEnd, "", 0x0002001F);
    structural(PT::Group, "SpotShadow", 0x00060019);
    list->append(DvProperty(this, PT::U32, "SpotShadowMapSize",
                            propertyGetter<PT::U32, &sShadow::getSpotShadowMapSize>(),
                            propertySetter<PT::U32, &sShadow::setSpotShadowMapSize>()));
    list->append(DvProperty(this, PT::U32, "SpotShadowMapType",
                            propertyGetter<PT::U32, &sShadow::getSpotShadowMapType>(),
                            propertySetter<PT::U32, &sShadow::setSpotShadowMapType>()));
    structural(PT::GroupEnd, "", 0x0002001F);
    structural(PT::Group, "PointShadow", 0x00060019);
    list->append(DvProperty(this, PT::U32, "PointShadowMapSize",
                            propertyGetter<PT::U32, &sShadow::getPointShadowMapSize>(),
                            propertySetter<PT::U32, &sShadow::setPointShadowMapSize>()));
    list->append(DvProperty(this, PT::U32, "PointShadowMapType",
                            propertyGetter<PT::U32, &sShadow::getPointShadowMapType>(),
                            propertySetter<PT::U32, &sShadow::setPointShadowMapType>()));
    structural(PT::GroupEnd, "", 0x0002001F);
    list->append(DvProperty(this, "mQueryEnable", PT::Bool, 0, &mQueryEnable));
    list->append(DvProperty(this, "mQueryDispEnable", PT::Bool, attributesOf(0x00020000), &mQueryDispEnable));
    list->append(DvProperty(this, "mQueryFrameLatencyTolerance", PT::U32, 0, &mQueryFrameLatencyTolerance));
    list->append(DvProperty(this, "mQueryVisibleThresholdPixelNumber", PT::U32, 0,
                            &mQueryVisibleThresholdPixelNumber));
    list->append(DvProperty(this, PT::F32, "mFadeDistance",
                            propertyGetter<PT::F32, &sShadow::getFadeDistance>(),
                            propertySetter<PT::F32, &sShadow::setFadeDistance>()));
    list->append(DvProperty(this, PT::F32, "mVisibleDistance",
                            propertyGetter<PT::F32, &sShadow::getVisibleDistance>(),
                            propertySetter<PT::F32, &sShadow::setVisibleDistance>()));
    list->append(DvProperty(this, PT::U32, "mResourceNum",
                            propertyGetter<PT::U32, &sShadow::getResourceNum>(),
                            propertySetter<PT::U32, &sShadow::setResourceNum>()));
    structural(PT::Group, "PriorityManagement", 0x00060019);
    list->append(DvProperty(this, "mAttenuationDelta", PT::F32, 0, &mAttenuationDelta));
    list->append(DvProperty(this, "mBlendWeightPriority", PT::F32, 0, &mBlendWeightPriority));
    list->append(DvProperty(this, "mThresholdPriorityDelta", PT::F32, 0, &mThresholdPriorityDelta));
    structural(PT::GroupEnd, "", 0x0002001F);
    structural(PT::PageBegin, "ManagedResourceList", 0x0002001A);
    list->append(
        DvProperty(this, "mResourceGroup", PT::Class, attributesOf(0x00210000), &mResourceGroup[0], 2));
    structural(PT::PageEnd, "", 0x0002001B);
    structural(PT::PageBegin, "ManagedNodeList", 0x0002001A);
    list->append(DvProperty(this, PT::ClassRef, "Nodes",
                            propertyGetter<PT::ClassRef, &sShadow::getNodeObject>(), nullptr,
                            attributesOf(0x00A30000), propertyCountGetter<&sShadow::getNodeCount>(),
                            propertyResizer<&sShadow::resizeNodes>()));
    structural(PT::PageEnd, "", 0x0002001B);
    structural(PT::PageEnd, "", 0x0002001B);
}

void sShadow::reset() {
    cSystemLock hold(*this);
    deleteAllNodes();
    // deleteAllNodes clears the array, so the room the constructor reserved is asked for again.
    mNodeArray.reserve(kShadowSystemNodeCapacity);
}

// Keeps the fade distance below the visible one: with mVisibleDistance at 50, a request for 60
// becomes 49. To raise both, set the visible distance first, or the fade distance is cut to the
// old limit.
void sShadow::setFadeDistance(f32 distance) {
    mFadeDistance = distance >= mVisibleDistance ? mVisibleDistance - 1.0f : distance;
}

// The mirror of setFadeDistance: with mFadeDistance at 40, a request for 30 becomes 41. The
// distance that moves is the one being set, not the other one.
void sShadow::setVisibleDistance(f32 distance) {
    mVisibleDistance = distance <= mFadeDistance ? mFadeDistance + 1.0f : distance;
}

// Every shadow is unbound and both pools are emptied before the count changes, so no shadow stays
// tied to a map of the old pool. releaseAllResources takes the system lock again while it is held
// here, so the lock has to allow nesting.
void sShadow::setResourceNum(u32 n) {
    cSystemLock hold(*this);
    n = std::min(n, kMaxResources);
    if (n != mResourceNum) {
        releaseAllResources();
        mResourceNum = n;
        for (ResourceGroup& group : mResourceGroup) {
            if (group.mResourceNum == n)
                continue;
            group.releaseResources();
            group.mResourceNum = n;
            group.createResources();
        }
    }
    // Runs even when the number did not change, so setting the same value creates maps that are
    // not there yet. createResources must therefore accept a group that already has its maps.
    for (ResourceGroup& group : mResourceGroup)
        group.createResources();
}

// Follows the same steps as setResourceNum. The value is limited to 1 or 2 and also bounds how
// many viewports lendCachedMaps serves.
void sShadow::setCacheEnabledViewNum(u32 n) {
    cSystemLock hold(*this);
    n = std::clamp(n, 1u, 2u);
    if (n != mCacheEnabledViewNum) {
        releaseAllResources();
        mCacheEnabledViewNum = n;
        for (ResourceGroup& group : mResourceGroup) {
            if (group.mVCPerResource == n)
                continue;
            group.releaseResources();
            group.mVCPerResource = n;
            group.createResources();
        }
    }
    for (ResourceGroup& group : mResourceGroup)
        group.createResources();
}

void sShadow::setShadowMapCacheEnable(bool enable) {
    cSystemLock hold(*this);
    if (enable != mShadowMapCacheEnable) {
        releaseAllResources();
        mShadowMapCacheEnable = enable;
        for (ResourceGroup& group : mResourceGroup) {
            if (group.mCacheEnable == enable)
                continue;
            group.releaseResources();
            group.mCacheEnable = enable;
            group.createResources();
        }
    }
    for (ResourceGroup& group : mResourceGroup)
        group.createResources();
}

namespace {

// Rounds up to a multiple of 32: 1000 becomes 1024, 33 becomes 64, and a size that is already a
// multiple stays as it is.
u32 shadowSystemRoundSize(u32 size) {
    return (size + 31u) & ~31u;
}

// `field` must point into `group`, since the new value is stored first and createResources then
// builds from it. An equal value leaves the maps alone. Map sizes are rounded before they get
// here, so asking for 1000 when the size is 1024 costs nothing.
void shadowSystemRebuild(ShadowResourceGroup& group, u32* field, u32 value) {
    if (*field == value)
        return;
    *field = value;
    group.releaseResources();
    group.createResources();
}

} // namespace

void sShadow::setSpotShadowMapSize(u32 size) {
    shadowSystemRebuild(mResourceGroup[0], &mResourceGroup[0].mMapSize, shadowSystemRoundSize(size));
}

void sShadow::setSpotShadowMapType(u32 type) {
    shadowSystemRebuild(mResourceGroup[0], &mResourceGroup[0].mMapType, type);
}

void sShadow::setPointShadowMapSize(u32 size) {
    shadowSystemRebuild(mResourceGroup[1], &mResourceGroup[1].mMapSize, shadowSystemRoundSize(size));
}

void sShadow::setPointShadowMapType(u32 type) {
    shadowSystemRebuild(mResourceGroup[1], &mResourceGroup[1].mMapType, type);
}

// The answer behind shadowCacheStamp. computeCasterSignatures fills viewport 0 only; the other
// viewports keep the constructor's -1.
s32 sShadow::getCasterSignature(u32 view, u32 set) const {
    if (view >= kViews || set > 1)
        return -1;
    return mCasterSignature[view][set];
}

void sShadow::invalidateAllShadowMapCache() {
    for (u32 i = 0; i < mNodeArray.getLength(); ++i) {
        if (Node* node = getNode(i))
            if (uShadow* shadow = node->getShadow())
                shadow->setCacheCounter(0);
    }
}

// Shadows let go of their maps before the groups release them, so the pool's textures are not held
// alive by a shadow that can no longer be assigned one.
void sShadow::releaseAllResources() {
    cSystemLock hold(*this);
    for (u32 i = 0; i < mNodeArray.getLength(); ++i)
        if (const Node* node = getNode(i))
            bindMaps(*node, nullptr, nullptr);
    mResourceGroup[0].releaseResources();
    mResourceGroup[1].releaseResources();
}

// Gives each lent cache map back to the group it came from, found by its mResourceType, and clears
// the node's pointer so that it cannot be returned twice.
void sShadow::detachViewConsistentResources() {
    for (u32 i = 0; i < mNodeArray.getLength(); ++i) {
        Node* node = getNode(i);
        if (node == nullptr || node->mpVCResource == nullptr)
            continue;
        const u32 kind = node->mpVCResource->mResourceType;
        if (kind < 2)
            mResourceGroup[kind].returnCachedMap(node->mpVCResource);
        node->mpVCResource = nullptr;
    }
}

// Entries past the new length are forgotten and deleted before the array shrinks, because the
// array itself would only drop the pointers.
void sShadow::resizeNodes(u32 n) {
    for (u32 i = n; i < mNodeArray.getLength(); ++i) {
        if (getNode(i) != nullptr)
            forgetNode(getNode(i));
        delete mNodeArray.getAt(i);
        mNodeArray.setAt(nullptr, i);
    }
    if (mNodeArray.getCapacity() < n)
        mNodeArray.reserve(n);
    mNodeArray.resize(n);
}

// May return null, so callers test the result; the index itself is not checked here.
sShadow::Node* sShadow::getNode(u32 index) const {
    return static_cast<Node*>(mNodeArray.getAt(index));
}

// The system owns the node from here on and deletes it in deleteAllNodes or resizeNodes.
void sShadow::addNode(Node* node) {
    mNodeArray.push(node);
}

// Runs a CRC over the serials of the drawn static casters, one per caster group. A unit that
// appears, disappears or changes place in its line alters the value, and a shadow can compare it
// with the stamp taken when its cache was filled.
void sShadow::computeCasterSignatures(u32 view) {
    if (view != 0)
        return;
    if (!mContinuousShadowMapCacheValidation) {
        mCasterSignature[0][0] = mCasterSignature[0][1] = -1;
        return;
    }
    // All ones is the customary CRC-32 start. If no unit matches, the register keeps it and the
    // signature reads as -1, the same number as with validation switched off.
    u32 crc[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    if (sUnit* units = sUnit::mpInstance) {
        for (u32 line = 0; line < units->getLineCount(); ++line) {
            const sUnit::MoveLine& moveLine = units->getLine(line);
            if (!moveLine.getDraw())
                continue;
            for (cUnit* unit = moveLine.head(); unit != nullptr; unit = unit->nextInLine()) {
                if (unit->getBeFlag() != cUnit::kBeAlive || !unit->isDrawEnabled() ||
                    (unit->getDrawView() & 1u) == 0 || !units->isGroupEnabled(unit))
                    continue;
                // Serials, not addresses: the same scene gives the same signature on every run.
                const u32 mode = unit->getDrawMode();
                // Both bits of the mask have to be set, so a unit that carries only the group tag
                // is left out. A unit tagged for both groups feeds both registers.
                if ((mode & kShadowSystemCasterSet0) == kShadowSystemCasterSet0)
                    crc[0] = shadowSystemFeedSerial(crc[0], unit->getSerial());
                if ((mode & kShadowSystemCasterSet1) == kShadowSystemCasterSet1)
                    crc[1] = shadowSystemFeedSerial(crc[1], unit->getSerial());
            }
        }
    }
    mCasterSignature[0][0] = static_cast<s32>(crc[0]);
    mCasterSignature[0][1] = static_cast<s32>(crc[1]);
}

// The short-circuit order matters: the record's fields are read only after viewportRecord has
// filled it.
bool sShadow::isViewportActive(u32 view) const {
    CameraViewportRecord record;
    const CameraHooks* hooks = cameraHooks();
    return hooks != nullptr && hooks->viewportRecord(view, &record) && record.camera != nullptr &&
           record.visible;
}

void sShadow::move() {
    // A map restored by the device has lost its contents, so the static casters drawn into it have
    // to be drawn again. The flags are cleared in both groups first, and the caches are then
    // invalidated once for all shadows.
    bool lost = false;
    for (ResourceGroup& group : mResourceGroup) {
        if (group.hasRestoredMap()) {
            group.clearRestoredFlags();
            lost = true;
        }
    }
    if (lost)
        invalidateAllShadowMapCache();
    // Computed before the management test, so caches still get signatures while pool management is
    // off.
    computeCasterSignatures(0);
    if (!mManagementEnable)
        return;

    // The halves swap roles: last frame's list becomes `previous`, which assignSlots reads to see
    // who held which map, and the older one is overwritten.
    const u32 previous = mSlotBuffer;
    const u32 current = 1 - previous;
    mSlotBuffer = current;
    for (u32 view = 0; view < kViews; ++view) {
        // Cleared before the viewport is tested, so one that has gone inactive leaves no stale
        // assignments for collectAssignments to find.
        for (ShadowSlot& slot : mSlotTable[current][view])
            slot = ShadowSlot{};
        if (!isViewportActive(view))
            continue;
        mViewInfo.update(view);
        if (!mViewInfo.mValid)
            continue;
        assignSlots(view, current, previous);
    }
    // Lending comes before binding, because bindAssignedMaps passes on the cache map each node
    // holds at that moment.
    if (mShadowMapCacheEnable)
        lendCachedMaps(current);
    bindAssignedMaps(current);
}

u32 sShadow::collectAssignments(u32 current, const Node* nodes[kMaxAssignments],
                                const Resource* maps[kMaxAssignments]) const {
    // The viewports' slot lists index one pool: walking them in order, each node takes the map of
    // its first slot whose map no node before it took, so that no map is bound to two shadows when
    // viewports disagree.
    bool taken[2][kMaxResources] = {};
    // `taken` is kept per group because spot and point maps are separate pools: index 3 can go to
    // one shadow of each kind.
    u32 count = 0;
    for (u32 view = 0; view < kViews; ++view) {
        for (u32 k = 0; k < mResourceNum && k < kMaxResources; ++k) {
            const ShadowSlot& slot = mSlotTable[current][view][k];
            if (slot.mpNode == nullptr || slot.mIndex < 0 || static_cast<u32>(slot.mIndex) >= mResourceNum)
                continue;
            const uShadow* shadow = slot.mpNode->getShadow();
            const u32 group = shadow != nullptr ? shadowGroupOfKind(shadow->getShadowKind()) : 2;
            // Example: viewport 0 gives node A map 0, and viewport 1 gives A map 2 and B map 0,
            // all spots. A takes map 0, its second slot is skipped because A is already listed,
            // and B's is skipped because map 0 is gone. B stays without a map unless a later slot
            // offers it one.
            if (group >= 2 || taken[group][slot.mIndex] ||
                std::find(nodes, nodes + count, slot.mpNode) != nodes + count)
                continue;
            taken[group][slot.mIndex] = true;
            nodes[count] = slot.mpNode;
            maps[count] = mResourceGroup[group].mpResource[slot.mIndex];
            ++count;
        }
    }
    return count;
}

// Repeats the walk bindAssignedMaps uses, so both give the same answer. Null means the node has no
// slot or lost its map to an earlier node. Each call costs a full walk.
const sShadow::Resource* sShadow::getAssignedResource(const Node* node, u32 current) const {
    const Node* nodes[kMaxAssignments];
    const Resource* maps[kMaxAssignments];
    const u32 count = collectAssignments(current, nodes, maps);
    for (u32 i = 0; i < count; ++i)
        if (nodes[i] == node)
            return maps[i];
    return nullptr;
}

void sShadow::bindAssignedMaps(u32 current) {
    const Node* nodes[kMaxAssignments];
    const Resource* maps[kMaxAssignments];
    const u32 count = collectAssignments(current, nodes, maps);
    // Visits all nodes, not just the assigned ones: a node that lost its slot gets a null map
    // here, which is what takes last frame's textures away from its shadow.
    for (u32 i = 0; i < mNodeArray.getLength(); ++i) {
        const Node* node = getNode(i);
        if (node == nullptr)
            continue;
        const Resource* map = nullptr;
        for (u32 k = 0; k < count && map == nullptr; ++k)
            if (nodes[k] == node)
                map = maps[k];
        bindMaps(*node, map, node->mpVCResource);
    }
}

// Null for `map` unbinds the shadow completely, cache included.
void sShadow::bindMaps(const Node& node, const Resource* map, const ViewConsistentResource* cache) {
    uShadow* shadow = node.getShadow();
    // Only a shadow without maps of its own renders into the pool's.
    if (shadow == nullptr || shadow->mManagedType != uShadow::kNoOwnMaps)
        return;
    // A pool entry counts only with both its colour and its depth texture; mTempMap may be
    // missing. A cache in turn needs both of its textures and a map to be copied into.
    if (map == nullptr || map->mDepthMap == nullptr || map->mDepthStencilMap == nullptr)
        map = nullptr;
    if (cache != nullptr &&
        (map == nullptr || cache->mDepthMapCache == nullptr || cache->mDepthStencilMapCache == nullptr))
        cache = nullptr;
    shadowSystemHoldTexture(shadow->mpDepthMap, map != nullptr ? map->mDepthMap : nullptr);
    shadowSystemHoldTexture(shadow->mpTempMap, map != nullptr ? map->mTempMap : nullptr);
    shadowSystemHoldTexture(shadow->mpDepthStencil, map != nullptr ? map->mDepthStencilMap : nullptr);
    shadowSystemHoldTexture(shadow->mpCacheMap, cache != nullptr ? cache->mDepthMapCache : nullptr);
    shadowSystemHoldTexture(shadow->mpCacheDepthStencil,
                            cache != nullptr ? cache->mDepthStencilMapCache : nullptr);
    // On unbinding, the shadow keeps the size and type of the last map it had.
    if (map != nullptr) {
        // The pool's maps have the pool's size and type, not the unit's own settings.
        shadow->mMapSize = map->mMapSize;
        shadow->mShadowMapType = map->mMapType;
    }
    shadow->mManagedDrawEnable = map != nullptr;
}

// Works in four steps: score the nodes into a sorted list, let listed nodes keep last frame's
// maps, give the remaining maps to newcomers, then advance every fade. An mIndex of -1 marks a
// slot that has no map yet.
void sShadow::assignSlots(u32 view, u32 current, u32 previous) {
    ShadowSlot* slots = mSlotTable[current][view];
    ShadowSlot* before = mSlotTable[previous][view];
    const u32 count = mResourceNum;

    // Scoring: the slot list keeps the best `count` nodes in descending priority, earlier nodes
    // first among equals.
    for (u32 i = 0; i < mNodeArray.getLength(); ++i) {
        Node* node = getNode(i);
        if (node == nullptr)
            continue;
        uShadow* shadow = node->getShadow();
        // The per-viewport state is created the first time a spot or point shadow is scored; a
        // node of another kind gets none and is passed over.
        if (node->mpState[view] == nullptr && shadow != nullptr &&
            (shadow->getShadowKind() == uShadow::kKindSpot || shadow->getShadowKind() == uShadow::kKindPoint))
            node->mpState[view] = new cShadowPriorityState;
        cShadowPriorityState* state = node->mpState[view];
        if (state == nullptr)
            continue;
        state->update(*this, mViewInfo, shadow, view);
        if (state->mPriority <= 0.0f || count == 0)
            continue;
        for (u32 k = 0; k < count; ++k) {
            // Insertion into a fixed list. With three slots at 5, 3 and 1, a new 3 goes in behind
            // the old 3, since the test is strict, and the 1 drops off the end. The shift runs
            // from the back so that no entry is overwritten before it is copied.
            if (slots[k].mPriority < state->mPriority) {
                for (u32 j = count - 1; j > k; --j)
                    slots[j] = slots[j - 1];
                slots[k] = {state->mPriority, node, -1};
                break;
            }
        }
    }

    // Maps each pool index back to last frame's slot that held it. The index is checked against
    // the present count because the pool may have shrunk since.
    const ShadowSlot* holder[kMaxResources] = {};
    for (u32 i = 0; i < kMaxResources; ++i)
        if (before[i].mIndex >= 0 && static_cast<u32>(before[i].mIndex) < count)
            holder[before[i].mIndex] = &before[i];
    bool taken[kMaxResources] = {};
    auto assigned = [&](s32 index) { return index >= 0 && static_cast<u32>(index) < count; };

    // Keep: a node holds on to last frame's map.
    for (u32 k = 0; k < count; ++k) {
        // This pass finishes before any newcomer is served, so a map whose holder is still on the
        // list cannot be given away below.
        if (slots[k].mpNode == nullptr)
            continue;
        const ShadowSlot* last = shadowSystemFindNode(before, kMaxResources, slots[k].mpNode);
        if (last != nullptr && assigned(last->mIndex)) {
            slots[k].mIndex = last->mIndex;
            taken[last->mIndex] = true;
            slots[k].mpNode->mpState[view]->mAssigned = true;
        }
    }

    // Fill: a newcomer takes a free map, or the weakest holder's when it beats it by the margin.
    for (u32 k = 0; k < count; ++k) {
        ShadowSlot& slot = slots[k];
        if (slot.mpNode == nullptr || assigned(slot.mIndex))
            continue;
        s32 candidate = -1;
        f32 lowest = FLT_MAX;
        // A map nobody held is taken at once. Otherwise the search settles on the holder with the
        // lowest priority among those that fell off the list; their priorities are current, as the
        // scoring loop updated every node that has a state.
        for (u32 r = 0; r < count; ++r) {
            if (taken[r])
                continue;
            if (holder[r] == nullptr) {
                candidate = static_cast<s32>(r);
                break;
            }
            if (holder[r]->mpNode == nullptr)
                continue;
            const cShadowPriorityState* held = holder[r]->mpNode->mpState[view];
            const f32 priority = held != nullptr ? held->mPriority : 0.0f;
            if (priority < lowest) {
                lowest = priority;
                candidate = static_cast<s32>(r);
            }
        }
        // No map is left for this node, so its slot is emptied and it waits for a later frame.
        if (candidate < 0) {
            slot = ShadowSlot{};
            continue;
        }
        cShadowPriorityState* mine = slot.mpNode->mpState[view];
        const ShadowSlot* last = holder[candidate];
        cShadowPriorityState* theirs = last != nullptr ? last->mpNode->mpState[view] : nullptr;
        auto take = [&] {
            slot.mIndex = candidate;
            taken[candidate] = true;
            if (mine != nullptr)
                mine->mAssigned = true;
        };
        // The newcomer gives its slot back to the old holder, which keeps its index and so counts
        // as the holder again next frame.
        auto keepHolder = [&] {
            slot = {0.0f, last->mpNode, last->mIndex};
            taken[candidate] = true;
        };
        if (last == nullptr || theirs == nullptr) {
            take();
        } else if (mine == nullptr || mine->mPriority - theirs->mPriority < mThresholdPriorityDelta) {
            // The margin stops two shadows of similar priority from swapping a map back and forth.
            // With mThresholdPriorityDelta at 0.1, a newcomer at 0.55 does not displace a holder
            // at 0.50.
            keepHolder();
        } else if (theirs->mAttenuationDistance * theirs->mAttenuationFade > 0.0f) {
            // The holder fades out before it gives the map up.
            theirs->mReleaseRequest = true;
            keepHolder();
        } else {
            // The holder has already faded to nothing, so the map can change hands without a
            // visible jump. Its state is reset to hidden.
            theirs->mAttenuationFade = 0.0f;
            theirs->mState = cShadowPriorityState::kHidden;
            theirs->mAssigned = false;
            take();
        }
    }

    // Comes last so that updateFade runs on this frame's mAssigned and mReleaseRequest. Nodes
    // without a slot are included, as they may still be fading.
    for (u32 i = 0; i < mNodeArray.getLength(); ++i) {
        Node* node = getNode(i);
        if (node != nullptr && node->mpState[view] != nullptr)
            node->mpState[view]->updateFade(*this, node->getShadow());
    }
}

// Three passes: mark the nodes that have a slot in a viewport with caching, take cache maps back
// from the rest, then supply the marked nodes that lack one. Returning before lending lets a map
// move to its next user within the same frame.
void sShadow::lendCachedMaps(u32 current) {
    for (u32 view = 0; view < mCacheEnabledViewNum && view < kViews; ++view) {
        if (!isViewportActive(view))
            continue;
        for (u32 k = 0; k < mResourceNum; ++k)
            if (Node* node = mSlotTable[current][view][k].mpNode)
                node->mNeedsCache = true;
    }
    for (u32 i = 0; i < mNodeArray.getLength(); ++i) {
        Node* node = getNode(i);
        if (node == nullptr || node->mNeedsCache || node->mpVCResource == nullptr)
            continue;
        const u32 kind = node->mpVCResource->mResourceType;
        if (kind < 2)
            mResourceGroup[kind].returnCachedMap(node->mpVCResource);
        node->mpVCResource = nullptr;
    }
    for (u32 i = 0; i < mNodeArray.getLength(); ++i) {
        Node* node = getNode(i);
        if (node == nullptr || !node->mNeedsCache)
            continue;
        // Cleared here so that the marks start fresh next frame. A node that already holds a cache
        // map keeps it, along with the statics drawn in it.
        node->mNeedsCache = false;
        if (node->mpVCResource != nullptr)
            continue;
        uShadow* shadow = node->getShadow();
        const u32 group = shadow != nullptr ? shadowGroupOfKind(shadow->getShadowKind()) : 2;
        if (group < 2)
            node->mpVCResource = mResourceGroup[group].takeCachedMap();
        // A newly lent map may still show another shadow's casters, so the cache counter starts
        // over.
        if (shadow != nullptr && shadow->mManagedType == uShadow::kNoOwnMaps)
            shadow->setCacheCounter(0);
    }
}
