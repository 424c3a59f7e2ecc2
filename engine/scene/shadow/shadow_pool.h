#pragma once

// The shadow system's building blocks: the map pool of one shadow kind (its pooled maps and the
// cached maps it lends across frames), the node that ties one shadow unit to the system, and the
// per-viewport priority record of a node with its visibility histories and fade states. The shadow
// system reaches them as sShadow::ResourceGroup, sShadow::Resource, sShadow::ViewConsistentResource
// and sShadow::Node.

#include "engine/app/unit/unit_ref.h"
#include "engine/core/classes/object.h"

class sShadow;
class uShadow;
struct ShadowViewInfo;
namespace nDraw {
class OcclusionQuery;
class Texture;
} // namespace nDraw

// What a pool asks of a shadow kind's map-creation routine: fills the outputs it is given (a
// null output is not wanted), leaving null what it cannot create. `cache` asks for a private
// depth-stencil map, `privateMaps` for a private temporary map; `shared` is the group's pair of
// maps the routine may set up and share between the group's maps.
struct ShadowMapRequest {
    u32 mapType = 0;
    u32 size = 0;
    nDraw::Texture** depthMap = nullptr;
    nDraw::Texture** tempMap = nullptr;
    nDraw::Texture** depthStencilMap = nullptr;
    bool cache = false;
    nDraw::Texture** shared = nullptr; // two entries
    bool privateMaps = false;
};
using ShadowMapCreator = void (*)(const ShadowMapRequest& request);
// A kind's own creator of a map, its scratch target and its depth-stencil (createSpotMaps,
// createPointMaps), and the pool's form of it: the pool's maps and cached maps are private, so the
// pool's maps never share the kind's depth-stencil or scratch target with the kind's own units.
using ShadowKindMapCreator = void (*)(u32 type, u32 size, nDraw::Texture** map, nDraw::Texture** scratch,
                                      nDraw::Texture** depth, bool isPrivate, void* const* placement);
template <ShadowKindMapCreator Create> void createPooledShadowMaps(const ShadowMapRequest& request) {
    Create(request.mapType, request.size, request.depthMap, request.tempMap, request.depthStencilMap,
           request.privateMaps || request.cache, nullptr);
}

// The creation routines of spot maps (group 0) and point maps (group 1); the shadow kinds install
// theirs at registration. Without one a pool's entries exist but hold no textures.
void setShadowMapCreators(ShadowMapCreator spot, ShadowMapCreator point);
ShadowMapCreator shadowMapCreator(u32 groupKind);

// One pooled map: what a slot holder renders into this frame.
class ShadowResource : public DvObject {
    DV_DECLARE_CLASS(ShadowResource)
public:
    void registerProperties(DvPropertyList* list) override;

    u32 mMapSize = 0;
    u32 mMapType = 0;
    nDraw::Texture* mDepthMap = nullptr;
    nDraw::Texture* mTempMap = nullptr;
    nDraw::Texture* mDepthStencilMap = nullptr;
};

// A cached map, lent to one node at a time so that its shadow keeps its static casters' map across
// frames.
class ShadowViewConsistentResource : public DvObject {
    DV_DECLARE_CLASS(ShadowViewConsistentResource)
public:
    void registerProperties(DvPropertyList* list) override;

    u32 mMapSize = 0;
    u32 mMapType = 0;
    nDraw::Texture* mDepthMapCache = nullptr;
    nDraw::Texture* mDepthStencilMapCache = nullptr;
    u32 mResourceType = 2; // 0 spot, 1 point, 2 no group
    bool mInUse = false;
    s32 mId = -1; // index in the group's mpVCResource
};

// The maps of one shadow kind: mResourceNum pooled maps and, with the cache on, mVCPerResource
// cached maps per pooled map on a free stack (the highest id on top).
class ShadowResourceGroup : public DvObject {
    DV_DECLARE_CLASS(ShadowResourceGroup)
public:
    static constexpr u32 kMaxResources = 16;
    static constexpr u32 kMaxCached = 32;

    ShadowResourceGroup();
    // Releases the pool.
    ~ShadowResourceGroup() override;
    void registerProperties(DvPropertyList* list) override;

    // Builds the pool; nothing when it exists.
    void createResources();
    // Frees the pool (every node gives its cached map back first); nothing when it does not exist.
    void releaseResources();
    // Clamped to 16; a change rebuilds the pool.
    void setResourceNum(u32 n);
    // Whether a device reset lost the contents of a pooled map or a shared map.
    bool hasRestoredMap() const;
    void clearRestoredFlags();
    // The top of the free stack, marked in use; null when no free map passes the checks.
    ShadowViewConsistentResource* takeCachedMap();
    // Back on the free stack; a map that fails any check (not in use, stack full, id out of range,
    // not this group's entry) changes nothing.
    void returnCachedMap(ShadowViewConsistentResource* map);

    DvObject* getResourceAt(u32 index);
    u32 getResourceCount() const { return mResourceNum; }

    sShadow* mpOwner = nullptr;
    u32 mResourceType = 0; // 0 spot maps, 1 point maps
    u32 mResourceNum = 0;
    u32 mMapSize = 128;
    u32 mMapType = 0;
    bool mCacheEnable = false;
    bool mCreated = false;
    ShadowResource* mpResource[kMaxResources] = {};
    ShadowViewConsistentResource* mpVCResource[kMaxCached] = {};
    u32 mVCPerResource = 1;
    u32 mFreeVCNum = 0;
    s32 mFreeVCStack[kMaxCached];
    nDraw::Texture* mpSharedMap[2] = {};
};

// A node's priority in one camera viewport, updated once a frame by the shadow system.
class cShadowPriorityState : public DvObject {
    DV_DECLARE_ABSTRACT_CLASS(cShadowPriorityState)
public:
    // Fade states (mState).
    static constexpr u32 kHidden = 0;
    static constexpr u32 kShown = 1;
    static constexpr u32 kFadingIn = 2;
    static constexpr u32 kFadingOut = 3;

    // Creates the occlusion query (null when that fails).
    cShadowPriorityState();
    // Releases the query.
    ~cShadowPriorityState() override;
    void registerProperties(DvPropertyList* list) override;

    // This frame's priority, attenuation and histories of `shadow` (null: the reset case) in
    // viewport `view`.
    void update(const sShadow& system, const ShadowViewInfo& info, uShadow* shadow, u32 view);
    // One step of the fade states; clears mAssigned and mReleaseRequest.
    void updateFade(const sShadow& system, uShadow* shadow);
    // Whether the shadow has just come into view, so that its map shows at once instead of fading in.
    bool isNewlyRevealed(const sShadow& system) const;

    f32 mPriority = 0.0f;
    f32 mAttenuationDistance = 1.0f;
    f32 mAttenuationFade = 0.0f;
    u32 mState = kHidden;
    u32 mVisibleHistory = 0;
    u32 mOcclusionVisibleHistory = 0;
    u32 mIntersectNearPlaneHistory = 0;
    u32 mFrameLastOcclusion = 0;
    bool mAssigned = false;
    bool mReleaseRequest = false;
    nDraw::OcclusionQuery* mpQuery = nullptr;

private:
    void fadeOut(f32 step);
};

// One managed shadow unit.
class ShadowNode : public DvObject {
    DV_DECLARE_CLASS(ShadowNode)
public:
    static constexpr u32 kViews = 8;

    ShadowNode() = default;
    // Deletes the states and gives the cached map back.
    ~ShadowNode() override;
    void registerProperties(DvPropertyList* list) override;

    // The shadow unit while it exists.
    uShadow* getShadow() const;
    void setShadow(uShadow* shadow);
    DvObject* getShadowObject() const;
    void setShadowObject(DvObject* object);

    // A reference, so that a node outliving its shadow reads null instead of a freed unit.
    UnitRef mpShadow;
    cShadowPriorityState* mpState[kViews] = {};
    ShadowViewConsistentResource* mpVCResource = nullptr;
    bool mNeedsCache = false;
};

// Group 0 for spot shadows, 1 for point shadows, 2 (no group) for every other kind.
u32 shadowGroupOfKind(u32 shadowKind);
