/*
 * Keeps pools of shadow maps and decides, per shadow and view, how strongly a shadow competes for
 * one and how far it is faded in. A ShadowResourceGroup owns its maps and lends the cached ones
 * from a free stack; a ShadowNode ties a shadow to its per-view states and a borrowed cached map,
 * which it gives back on destruction. In each state, update() shifts this frame's visibility into
 * bit histories and computes the priority, and updateFade() turns those histories and the assign
 * and release flags into a fade, so update() has to run first.
 */
#include "engine/scene/shadow/shadow_pool.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_query.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/lighting/light_volume_shapes.h"
#include "engine/scene/lighting/shadow.h"
#include "engine/scene/shadow/shadow_system.h"

#include "engine/geometry/box_box_contacts.h"
#include "engine/geometry/geometry_shapes.h"

#include <algorithm>
#include <cmath>

DV_DEFINE_CLASS(ShadowResource)
DV_DEFINE_CLASS(ShadowViewConsistentResource)
DV_DEFINE_CLASS(ShadowResourceGroup)
DV_DEFINE_CLASS(ShadowNode)
DV_DEFINE_ABSTRACT_CLASS(cShadowPriorityState)

namespace {

// Null until setShadowMapCreators runs; a group created before that gets entries without maps.
ShadowMapCreator gShadowPoolSpotCreator = nullptr;
ShadowMapCreator gShadowPoolPointCreator = nullptr;

// The newest five frames of occlusion: all hidden means the shadow is not seen.
constexpr u32 kShadowPoolOcclusionWindow = 0x1F;
// Results this old are ignored, which also keeps the shift by age in update() well inside 32 bits.
constexpr u32 kShadowPoolMaxResultAge = 8;

void shadowPoolRelease(nDraw::Texture*& texture) {
    if (texture != nullptr)
        texture->release();
    texture = nullptr;
}

void shadowPoolClearRestored(nDraw::Texture* texture) {
    if (texture != nullptr)
        texture->mRestorePending = 0;
}

bool shadowPoolIsRestored(const nDraw::Texture* texture) {
    return texture != nullptr && texture->mRestorePending != 0;
}

// The oriented box of a shadow's range (three axes, centre, half extents) as a box record.
ObbRecord shadowPoolObbOf(const Obb& box) {
    ObbRecord record{};
    record.coord = box.coord;
    record.extent = box.extent;
    return record;
}

} // namespace

// Install these before a group creates its resources: createResources does nothing on an already
// created group, so maps left out would stay missing until a release.
void setShadowMapCreators(ShadowMapCreator spot, ShadowMapCreator point) {
    gShadowPoolSpotCreator = spot;
    gShadowPoolPointCreator = point;
}

ShadowMapCreator shadowMapCreator(u32 groupKind) {
    if (groupKind == 0)
        return gShadowPoolSpotCreator;
    if (groupKind == 1)
        return gShadowPoolPointCreator;
    return nullptr;
}

// 2 means no pool. Code that indexes the system's groups has to rule it out first, as the node's
// destructor does.
u32 shadowGroupOfKind(u32 shadowKind) {
    if (shadowKind == uShadow::kKindSpot)
        return 0;
    if (shadowKind == uShadow::kKindPoint)
        return 1;
    return 2;
}

void ShadowResource::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "mDepthMap", PropertyType::ClassRef, attributesOf(0x00030000), &mDepthMap));
}

void ShadowViewConsistentResource::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "mDepthMapCache", PropertyType::ClassRef, attributesOf(0x00030000),
                            &mDepthMapCache));
    list->append(DvProperty(this, "mDepthStencilMapCache", PropertyType::ClassRef, attributesOf(0x00030000),
                            &mDepthStencilMapCache));
}

// ---- the pool ----

ShadowResourceGroup::ShadowResourceGroup() {
    // -1 marks an entry with no id; takeCachedMap refuses it.
    std::fill(std::begin(mFreeVCStack), std::end(mFreeVCStack), -1);
}

ShadowResourceGroup::~ShadowResourceGroup() {
    releaseResources();
}

void ShadowResourceGroup::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, "mResourceType", PT::U32, attributesOf(0x00010000), &mResourceType));
    list->append(DvProperty::makeStructural(this, PT::PageBegin, "Resources", attributesOf(0x00060000)));
    // Resizing the list goes through setResourceNum, which rebuilds the whole pool.
    list->append(DvProperty(
        this, PT::ClassRef, "resource", propertyGetter<PT::ClassRef, &ShadowResourceGroup::getResourceAt>(),
        nullptr, attributesOf(0x00A30000), propertyCountGetter<&ShadowResourceGroup::getResourceCount>(),
        propertyResizer<&ShadowResourceGroup::setResourceNum>()));
    list->append(DvProperty::makeStructural(this, PT::PageEnd, "", attributesOf(0x00020000)));
}

DvObject* ShadowResourceGroup::getResourceAt(u32 index) {
    return index < mResourceNum ? mpResource[index] : nullptr;
}

// Runs once until releaseResources resets mCreated. Each slot gets its own maps, and with the
// cache enabled up to mVCPerResource cached maps are added per slot.
void ShadowResourceGroup::createResources() {
    if (mCreated)
        return;
    mCreated = true;
    const ShadowMapCreator create = shadowMapCreator(mResourceType);
    // Other types leave their entries null, both here and among the cached maps.
    const bool knownKind = mResourceType == 0 || mResourceType == 1;
    u32 next = 0;
    for (u32 i = 0; i < mResourceNum; ++i) {
        if (mpResource[i] == nullptr && knownKind) {
            // The class allocator answers null when it has no room: the entry stays empty.
            auto* resource = new ShadowResource;
            if (resource != nullptr) {
                resource->mMapSize = mMapSize;
                resource->mMapType = mMapType;
                // The creator receives the addresses of the map pointers and fills them in.
                // Without one the entry exists but its maps stay null.
                if (create != nullptr) {
                    ShadowMapRequest request;
                    request.mapType = mMapType;
                    request.size = mMapSize;
                    request.depthMap = &resource->mDepthMap;
                    request.tempMap = &resource->mTempMap;
                    request.depthStencilMap = &resource->mDepthStencilMap;
                    request.cache = false;
                    // Every request of the group passes the same pair, so the maps made here can
                    // be shared between entries.
                    request.shared = mpSharedMap;
                    request.privateMaps = true;
                    create(request);
                }
            }
            mpResource[i] = resource;
        }
        if (!mCacheEnable)
            continue;
        for (u32 k = 0; k < mVCPerResource; ++k) {
            // The bounds are tested before the array is read. With 4 slots and 2 cached maps each,
            // ids run from 0 to 7, or stop earlier at kMaxCached.
            if (next >= mVCPerResource * mResourceNum || next >= kMaxCached || mpVCResource[next] != nullptr)
                continue;
            ShadowViewConsistentResource* cached = knownKind ? new ShadowViewConsistentResource : nullptr;
            if (cached != nullptr) {
                cached->mMapSize = mMapSize;
                cached->mMapType = mMapType;
                cached->mResourceType = mResourceType;
                // The id is the map's index in mpVCResource; returnCachedMap uses it to confirm
                // that a map belongs to this group.
                cached->mId = static_cast<s32>(next);
                cached->mInUse = false;
                if (create != nullptr) {
                    ShadowMapRequest request;
                    request.mapType = mMapType;
                    request.size = mMapSize;
                    request.depthMap = &cached->mDepthMapCache;
                    request.depthStencilMap = &cached->mDepthStencilMapCache;
                    request.cache = true;
                    request.shared = mpSharedMap;
                    request.privateMaps = false;
                    create(request);
                }
            }
            mpVCResource[next] = cached;
            mFreeVCStack[next] = static_cast<s32>(next);
            // After a failed allocation the index stays, so the next round tries the same place
            // again and the ids have no gaps.
            if (cached != nullptr)
                ++next;
        }
    }
    // Ids 0 .. next-1 are free; the highest is lent first.
    mFreeVCNum = next;
    // New cached maps hold no rendered shadow yet, so whatever was considered cached must be drawn
    // again.
    if (mCacheEnable && mpOwner != nullptr)
        mpOwner->invalidateAllShadowMapCache();
}

// Frees the maps of every slot and every cached map, lent out or not, then the shared pair, and
// leaves the group ready for createResources.
void ShadowResourceGroup::releaseResources() {
    if (!mCreated)
        return;
    for (ShadowResource*& resource : mpResource) {
        if (resource == nullptr)
            continue;
        shadowPoolRelease(resource->mDepthMap);
        shadowPoolRelease(resource->mTempMap);
        shadowPoolRelease(resource->mDepthStencilMap);
        delete resource;
        resource = nullptr;
    }
    // Must come before the cached maps are deleted: nodes may still hold pointers to them, and
    // would otherwise be left pointing at freed memory.
    if (mpOwner != nullptr)
        mpOwner->detachViewConsistentResources();
    for (u32 i = 0; i < kMaxCached; ++i) {
        if (ShadowViewConsistentResource*& cached = mpVCResource[i]) {
            shadowPoolRelease(cached->mDepthMapCache);
            shadowPoolRelease(cached->mDepthStencilMapCache);
            delete cached;
            cached = nullptr;
        }
        mFreeVCStack[i] = -1;
    }
    // An empty stack makes takeCachedMap answer null until the pool is created again.
    mFreeVCNum = 0;
    shadowPoolRelease(mpSharedMap[0]);
    shadowPoolRelease(mpSharedMap[1]);
    mCreated = false;
}

// A new count replaces the whole pool, so earlier resource pointers become invalid. The count is
// clamped first: asking for more than the maximum when already there changes nothing.
void ShadowResourceGroup::setResourceNum(u32 n) {
    n = std::min(n, kMaxResources);
    if (n == mResourceNum)
        return;
    releaseResources();
    mResourceNum = n;
    createResources();
}

// Looks at the slots' own maps and the shared pair; cached maps take no part. The flags stay set
// until clearRestoredFlags is called.
bool ShadowResourceGroup::hasRestoredMap() const {
    for (const ShadowResource* resource : mpResource) {
        if (resource != nullptr &&
            (shadowPoolIsRestored(resource->mDepthMap) || shadowPoolIsRestored(resource->mTempMap) ||
             shadowPoolIsRestored(resource->mDepthStencilMap)))
            return true;
    }
    return shadowPoolIsRestored(mpSharedMap[0]) || shadowPoolIsRestored(mpSharedMap[1]);
}

void ShadowResourceGroup::clearRestoredFlags() {
    for (ShadowResource* resource : mpResource) {
        if (resource == nullptr)
            continue;
        shadowPoolClearRestored(resource->mDepthMap);
        shadowPoolClearRestored(resource->mTempMap);
        shadowPoolClearRestored(resource->mDepthStencilMap);
    }
    shadowPoolClearRestored(mpSharedMap[0]);
    shadowPoolClearRestored(mpSharedMap[1]);
}

// Pops the top of the free stack: with three free maps it reads index 2 and leaves two. Null means
// none is free or the entry is unusable.
ShadowViewConsistentResource* ShadowResourceGroup::takeCachedMap() {
    const u32 n = mFreeVCNum;
    if (n < 1 || n > kMaxCached)
        return nullptr;
    const s32 id = mFreeVCStack[n - 1];
    if (id < 0 || id >= static_cast<s32>(kMaxCached))
        return nullptr;
    ShadowViewConsistentResource* map = mpVCResource[id];
    if (map == nullptr || map->mInUse)
        return nullptr;
    // Changed after all checks have passed, so a refused request leaves the stack as it was.
    mFreeVCNum = n - 1;
    map->mInUse = true;
    return map;
}

void ShadowResourceGroup::returnCachedMap(ShadowViewConsistentResource* map) {
    // mInUse blocks a second return, which would put the same id on the stack twice and lend one
    // map to two shadows. The last test rejects a map of another group or one with a stale id.
    if (map == nullptr || !map->mInUse || mFreeVCNum >= kMaxCached || map->mId < 0 ||
        map->mId >= static_cast<s32>(kMaxCached) || mpVCResource[map->mId] != map)
        return;
    mFreeVCStack[mFreeVCNum++] = map->mId;
    map->mInUse = false;
}

// ---- the node ----

ShadowNode::~ShadowNode() {
    for (cShadowPriorityState*& state : mpState) {
        delete state;
        state = nullptr;
    }
    // The type is an index into the system's groups, so it is checked first. The map goes back to
    // its group, not to delete, and when the system no longer exists there is nothing to return it
    // to.
    if (mpVCResource != nullptr && mpVCResource->mResourceType < 2) {
        if (sShadow* system = sShadow::getInstance())
            system->mResourceGroup[mpVCResource->mResourceType].returnCachedMap(mpVCResource);
    }
    mpVCResource = nullptr;
}

void ShadowNode::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(
        this, PT::ClassRef, "mpShadow", propertyGetter<PT::ClassRef, &ShadowNode::getShadowObject>(),
        propertySetter<PT::ClassRef, &ShadowNode::setShadowObject>(), attributesOf(0x00030000)));
    list->append(DvProperty(this, "mpState", PT::ClassRef, attributesOf(0x00220000), &mpState[0], kViews));
    list->append(DvProperty(this, "mpVCResource", PT::ClassRef, attributesOf(0x00030000), &mpVCResource));
}

uShadow* ShadowNode::getShadow() const {
    // Null when no shadow is set or the referenced unit is gone, so callers must test the result
    // each time.
    cUnit* unit = mpShadow.get();
    return unit != nullptr ? static_cast<uShadow*>(unit) : nullptr;
}

void ShadowNode::setShadow(uShadow* shadow) {
    if (shadow == nullptr)
        mpShadow.reset();
    else
        mpShadow.set(shadow);
}

DvObject* ShadowNode::getShadowObject() const {
    return getShadow();
}

void ShadowNode::setShadowObject(DvObject* object) {
    // Only a shadow unit can be managed; anything else clears the node.
    setShadow(object != nullptr && object->isKindOf(&uShadow::sDTI) ? static_cast<uShadow*>(object)
                                                                    : nullptr);
}

// ---- the priority state ----

cShadowPriorityState::cShadowPriorityState() {
    // Null when the class allocator has no room: the state then never sees a result.
    mpQuery = new nDraw::OcclusionQuery;
}

cShadowPriorityState::~cShadowPriorityState() {
    // The query is given up with release(), not delete.
    if (mpQuery != nullptr)
        mpQuery->release();
    mpQuery = nullptr;
}

void cShadowPriorityState::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    const u32 shown = attributesOf(0x00030000);
    list->append(DvProperty(this, "mPriority", PT::F32, shown, &mPriority));
    list->append(DvProperty(this, "mAttenuationDistance", PT::F32, shown, &mAttenuationDistance));
    list->append(DvProperty(this, "mAttenuationFade", PT::F32, shown, &mAttenuationFade));
    list->append(DvProperty(this, "mState", PT::U32, shown, &mState));
    list->append(DvProperty(this, "mVisibleHistory", PT::U32, shown, &mVisibleHistory));
    list->append(DvProperty(this, "mOcclusionVisibleHistory", PT::U32, shown, &mOcclusionVisibleHistory));
    list->append(DvProperty(this, "mIntersectNearPlaneHistory", PT::U32, shown, &mIntersectNearPlaneHistory));
    list->append(DvProperty(this, "mFrameLastOcclusion", PT::U32, shown, &mFrameLastOcclusion));
}

// Recomputes the priority and the distance fade from scratch and shifts one new bit into each
// history, newest in bit 0. Call it once per frame and view, as an extra call would age the
// histories by another frame.
void cShadowPriorityState::update(const sShadow& system, const ShadowViewInfo& info, uShadow* shadow,
                                  u32 view) {
    // The shadow must draw in this view, be managed by the system, be alive, have drawing enabled
    // and carry draw-mode bit 0.
    const bool drawable = shadow != nullptr && ((shadow->getDrawView() >> view) & 1u) != 0 &&
                          shadow->mManagedType != uShadow::kOwnMaps &&
                          shadow->getBeFlag() == cUnit::kBeAlive && shadow->isDrawEnabled() &&
                          (shadow->getDrawMode() & 1u) != 0;
    if (!drawable) {
        mPriority = 0.0f;
        mAttenuationDistance = 0.0f;
        mVisibleHistory = 0;
        // All ones count as not occluded, so a shadow that becomes drawable again is not
        // suppressed before its first query result. The cleared view history makes its first frame
        // in view look like a new appearance.
        mOcclusionVisibleHistory = 0xFFFFFFFFu;
        mIntersectNearPlaneHistory = 0;
        return;
    }

    if (system.mQueryEnable) {
        // Until a result arrives the history assumes what the last frames suggest.
        const u32 predicted =
            (mVisibleHistory & 1u) & ((mIntersectNearPlaneHistory | mOcclusionVisibleHistory) & 1u);
        // The prediction is 1 when the shadow was in view last frame and either touched the near
        // box or was not occluded then.
        mOcclusionVisibleHistory = (mOcclusionVisibleHistory << 1) | predicted;
        // Counts frames since the last usable result; one that arrives below replaces the count
        // with its own age.
        ++mFrameLastOcclusion;
        const u32 now = gRenderFrame.load(std::memory_order_relaxed);
        s32 frame = 0;
        u32 pixels = 0;
        // Drains every result that is ready, since several frames' queries can finish together.
        while (mpQuery != nullptr && (pixels = mpQuery->getResult(&frame)) != nDraw::Query::kNoResult) {
            // A pixel count equal to the threshold still counts as hidden.
            const bool visible = pixels > system.mQueryVisibleThresholdPixelNumber;
            // Unsigned subtraction stays correct when the frame counter wraps.
            const u32 age = now - static_cast<u32>(frame);
            // Skips this result but goes on reading the rest.
            if (age >= kShadowPoolMaxResultAge)
                continue;
            // A result also overrides the predictions made since its frame. At age 2, (2 << 2) - 1
            // = 7 covers bits 0, 1 and 2.
            const u32 bits = (2u << age) - 1u; // bits 0 .. age
            mOcclusionVisibleHistory =
                visible ? (mOcclusionVisibleHistory | bits) : (mOcclusionVisibleHistory & ~bits);
            mFrameLastOcclusion = age;
        }
    } else {
        // With queries off nothing counts as occluded, so the five-frame test below cannot
        // suppress the shadow.
        mOcclusionVisibleHistory = 0xFFFFFFFFu;
    }

    bool inView = false;
    bool touchesNear = false;
    f32 sphere[4] = {};
    shadow->getShadowSphere(sphere);
    const Vector4 bounds{sphere[0], sphere[1], sphere[2], sphere[3]};
    // Outside the frustum the near-box test is skipped too, so touchesNear stays false.
    if (!info.mFrustum.containsSphere(bounds)) {
        mPriority = 0.0f;
        mAttenuationDistance = 0.0f;
    } else {
        f32 box[20];
        const void* volume = nullptr;
        const ObbRecord nearBox = shadowPoolObbOf(info.mNearBox);
        // The range box is preferred and the light volume is the fallback; a shadow that offers
        // neither counts as not touching the near box.
        if (shadow->getRangeOBB(box)) {
            ObbRecord range{};
            for (u32 r = 0; r < 4; ++r)
                for (u32 c = 0; c < 4; ++c)
                    range.coord.m[r][c] = box[r * 4 + c];
            range.extent = {box[16], box[17], box[18], 0.0f};
            touchesNear = isHitOBBOBB(range, nearBox);
        } else if (shadow->getManagedProjection(&volume) && volume != nullptr) {
            touchesNear = static_cast<const LightVolumeShape*>(volume)->intersects(nearBox);
        }

        const f32 dx = sphere[0] - info.mEye.x, dy = sphere[1] - info.mEye.y, dz = sphere[2] - info.mEye.z;
        const f32 dist = std::sqrt(dx * dx + dy * dy + dz * dz);
        const f32 radius = sphere[3];
        // Distance to the sphere's surface, held to 0 when the eye is inside it.
        const f32 d = std::max(dist - radius, 0.0f);
        if (d > system.mVisibleDistance) {
            mPriority = 0.0f;
            mAttenuationDistance = 0.0f;
        } else {
            const Vector3 min{sphere[0] - radius, sphere[1] - radius, sphere[2] - radius, 0.0f};
            const Vector3 max{sphere[0] + radius, sphere[1] + radius, sphere[2] + radius, 0.0f};
            const f32 coverage = info.getScreenCoverage(min, max);
            const f32 fade = system.mFadeDistance, visible = system.mVisibleDistance;
            // Full strength up to the fade distance, then linear down to 0 at the visible
            // distance: with 50 and 100, a surface 75 away gives 1 - 25 / 50 = 0.5.
            mAttenuationDistance =
                fade > d ? 1.0f : std::clamp(1.0f - (d - fade) / (visible - fade), 0.0f, 1.0f);
            // Measured to the centre, unlike the fade. The radius widens the range so that a
            // sphere just reaching the visible distance ends at 0: with 90 visible and radius 10,
            // a centre 25 away gives 0.75.
            const f32 nearness = std::clamp(1.0f - dist / (visible + radius), 0.0f, 1.0f);
            const f32 w = system.mBlendWeightPriority;
            // With w = 0.25, coverage 0.4 and nearness 0.8 this is 0.3 + 0.2 = 0.5 before the
            // bias. A negative bias can push it below 0, where the next line holds it.
            const f32 p = (1.0f - w) * coverage + w * nearness + shadow->mPriorityBias;
            mPriority = p > 0.0f ? p : 0.0f;
            inView = true;
        }
    }

    // Records the frustum and distance tests alone; a shadow that is occluded still counts as in
    // view here.
    mVisibleHistory = (mVisibleHistory << 1) | (inView ? 1u : 0u);
    // Needs all five newest bits clear, so one hidden frame does not take the shadow's priority
    // away.
    if ((mOcclusionVisibleHistory & kShadowPoolOcclusionWindow) == 0) {
        mPriority = 0.0f;
        mAttenuationDistance = 0.0f;
    }
    mIntersectNearPlaneHistory = (mIntersectNearPlaneHistory << 1) | (touchesNear ? 1u : 0u);
    // Managed without a slot of its own: never competes.
    if (shadow->mManagedType == 1)
        mPriority = 0.0f;
}

// Tells whether visibility has just changed, so that updateFade can show the shadow at once
// instead of fading it in.
bool cShadowPriorityState::isNewlyRevealed(const sShadow& system) const {
    // Without queries the view history alone decides: the low bits 01 mean out of view last frame
    // and in view now.
    if (!system.mQueryEnable)
        return (mVisibleHistory & 3u) == 1u;
    const u32 n = system.mQueryFrameLatencyTolerance;
    const u32 a = mOcclusionVisibleHistory, b = mVisibleHistory;
    for (u32 i = 0; i < n && i < 31; ++i) {
        // At i = 30 the shift would be by 32, which is undefined for a 32-bit value, so the full
        // mask is written out.
        const u32 mask = i + 2 >= 32 ? 0xFFFFFFFFu : (1u << (i + 2)) - 1u;
        // The shadow must have been in view for all i + 2 newest frames. a ^ (a >> 1) marks each
        // place where neighbouring bits differ, and the sole change allowed in the mask is between
        // bits i and i + 1. For i = 1 the mask is 7, and a history ending in 0011 gives 010, a
        // match.
        if ((b & mask) == mask && ((a ^ (a >> 1)) & mask) == (1u << i))
            return true;
    }
    return false;
}

// Takes one step off the fade; reaching 0 ends in kHidden, anything above stays in kFadingOut for
// the next call.
void cShadowPriorityState::fadeOut(f32 step) {
    mAttenuationFade -= step;
    if (mAttenuationFade <= 0.0f) {
        mAttenuationFade = 0.0f;
        mState = kHidden;
    } else {
        mState = kFadingOut;
    }
}

// Advances the fade by one step from what update() recorded and what was requested since the last
// call. A null shadow leaves state and fade alone but still drops the requests.
void cShadowPriorityState::updateFade(const sShadow& system, uShadow* shadow) {
    if (shadow != nullptr) {
        // Scaled by the shadow's own delta time: a delta of 0.05 at time 2 gives steps of 0.1,
        // about ten calls for a full fade.
        const f32 step = system.mAttenuationDelta * shadow->mDeltaTime;
        // In view this frame, and not occluded in at least one of the five newest frames.
        const bool visibleNow =
            (mVisibleHistory & 1u) != 0 && (mOcclusionVisibleHistory & kShadowPoolOcclusionWindow) != 0;
        switch (mState) {
        case kHidden:
            // A hidden shadow without an assignment has nothing to show and stays hidden.
            if (!mAssigned)
                break;
            if (isNewlyRevealed(system)) {
                mAttenuationFade = 1.0f;
                mState = kShown;
                break;
            }
            // kHidden is entered with a fade of 0, so this is the first step up; a step of 1 or
            // more completes the fade at once.
            mAttenuationFade += step;
            if (mAttenuationFade >= 1.0f) {
                mAttenuationFade = 1.0f;
                mState = kShown;
            } else {
                mState = kFadingIn;
            }
            break;
        case kShown:
            // Out of sight, the shadow is cut to 0 without a fade and has to start over from
            // kHidden.
            if (!visibleNow) {
                mState = kHidden;
                mAttenuationFade = 0.0f;
            } else if (mReleaseRequest) {
                fadeOut(step);
            }
            break;
        case kFadingIn:
            if (!visibleNow) {
                mState = kHidden;
                mAttenuationFade = 0.0f;
            } else if (mReleaseRequest) {
                // A release reverses an unfinished fade-in from its current strength, without a
                // jump.
                fadeOut(step);
            } else {
                mAttenuationFade += step;
                if (mAttenuationFade >= 1.0f) {
                    mAttenuationFade = 1.0f;
                    mState = kShown;
                }
            }
            break;
        case kFadingOut:
            if (!visibleNow) {
                mState = kHidden;
                mAttenuationFade = 0.0f;
            } else if (mAssigned) {
                // Assigned again while fading out: the strength climbs back from where it is, and
                // the state stays kFadingOut until it reaches 1. A release request is not looked
                // at in this state.
                mAttenuationFade += step;
                if (mAttenuationFade >= 1.0f) {
                    mAttenuationFade = 1.0f;
                    mState = kShown;
                }
            } else {
                mAttenuationFade -= step;
                if (mAttenuationFade <= 0.0f) {
                    mAttenuationFade = 0.0f;
                    mState = kHidden;
                }
            }
            break;
        default:
            break;
        }
    }
    // Both requests last for one call, so the assignment must be set again each frame to keep a
    // fade-in going.
    mAssigned = false;
    mReleaseRequest = false;
}
