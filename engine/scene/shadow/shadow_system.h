#pragma once

// The shadow system: when more spot and point shadows exist than maps, it scores every managed
// shadow in every shown camera viewport once a frame, hands the pooled maps to the best with
// hysteresis and fading, lends cached maps to the slot holders of the first viewports, and
// publishes signatures of the casting units so that a shadow can tell when its cached map is stale.
// An application creates it and moves it once a frame; the game does not.

#include "engine/app/shell/system.h"
#include "engine/core/containers/dv_array.h"
#include "engine/core/math/geometry_types.h"
#include "engine/scene/shadow/shadow_pool.h"

class cDraw;

// A snapshot of the camera viewport being scored.
struct ShadowViewInfo {
    bool mValid = false;
    u32 mViewport = 0;
    Int4 mRegion{};
    Matrix44 mView{};
    Matrix44 mProjection{};
    Matrix44 mViewProjection{};
    f32 mNearDepth = 0.0f; // view-space z of the near plane
    Vector4 mEye{};
    Frustum mFrustum{};
    Obb mNearBox{}; // the camera's axes and eye, the near plane's half extents

    // From the camera system's record of viewport `view`; invalid for 8 and above or without one.
    void update(u32 view);
    // The same from given matrices and rectangle.
    void set(u32 view, const Int4& region, const Matrix44& viewMatrix, const Matrix44& projection);
    // The share (0 to 1) of the viewport the box from `min` to `max` covers on screen.
    f32 getScreenCoverage(const Vector3& min, const Vector3& max) const;
};

// One entry of a viewport's slot list; the lists stand in descending priority.
struct ShadowSlot {
    f32 mPriority = 0.0f;
    ShadowNode* mpNode = nullptr;
    s32 mIndex = -1; // the pooled map; -1 (or mResourceNum and above) unassigned
};

class sShadow : public cSystem {
    DV_DECLARE_CLASS(sShadow)
public:
    using Resource = ShadowResource;
    using ViewConsistentResource = ShadowViewConsistentResource;
    using ResourceGroup = ShadowResourceGroup;
    using Node = ShadowNode;

    static constexpr u32 kViews = 8;
    static constexpr u32 kMaxResources = ShadowResourceGroup::kMaxResources;

    // Becomes the instance.
    sShadow();
    // Drops the nodes and the pools; the instance is cleared.
    ~sShadow() override;

    void registerProperties(DvPropertyList* list) override;
    // Drops every node (their states and cached maps with them); the pools stay.
    void reset() override;
    // The frame's lost-map check, caster signatures and, with management on, the slot assignment and
    // the cached maps. Game thread.
    void move() override;

    // The instance, or null (also after its destruction).
    static sShadow* getInstance() { return spInstance; }

    void setFadeDistance(f32 distance);
    f32 getFadeDistance() const { return mFadeDistance; }
    void setVisibleDistance(f32 distance);
    f32 getVisibleDistance() const { return mVisibleDistance; }
    // These three take the system lock and rebuild the pools.
    void setResourceNum(u32 n);
    u32 getResourceNum() const { return mResourceNum; }
    void setCacheEnabledViewNum(u32 n);
    u32 getCacheEnabledViewNum() const { return mCacheEnabledViewNum; }
    void setShadowMapCacheEnable(bool enable);
    bool getShadowMapCacheEnable() const { return mShadowMapCacheEnable; }
    // Sizes are raised to a multiple of 32; a change rebuilds the group. Game thread, no lock.
    void setSpotShadowMapSize(u32 size);
    u32 getSpotShadowMapSize() const { return mResourceGroup[0].mMapSize; }
    void setSpotShadowMapType(u32 type);
    u32 getSpotShadowMapType() const { return mResourceGroup[0].mMapType; }
    void setPointShadowMapSize(u32 size);
    u32 getPointShadowMapSize() const { return mResourceGroup[1].mMapSize; }
    void setPointShadowMapType(u32 type);
    u32 getPointShadowMapType() const { return mResourceGroup[1].mMapType; }

    // The signature of caster set `set` (0 or 1) in viewport `view`; -1 past viewport 7 or set 1.
    s32 getCasterSignature(u32 view, u32 set) const;
    // Every managed shadow redraws its cached map.
    void invalidateAllShadowMapCache();
    void releaseAllResources();
    // Every node gives its cached map back.
    void detachViewConsistentResources();
    // Deletes the nodes from `n` on; growing adds null entries.
    void resizeNodes(u32 n);
    u32 getNodeCount() const { return mNodeArray.getLength(); }
    Node* getNode(u32 index) const;
    DvObject* getNodeObject(u32 index) const { return getNode(index); }
    // Appends a node (the system takes it over).
    void addNode(Node* node);
    // Signatures of viewport 0's casters; other viewports keep -1.
    void computeCasterSignatures(u32 view);
    // The pooled map `node` renders into for half `current` of the slot table: walking the viewports
    // and their slots in order, each node takes the map of its kind's group at the index of its
    // first slot whose map no earlier node took; null without one.
    const Resource* getAssignedResource(const Node* node, u32 current) const;
    // Records each managed shadow's occlusion query for camera viewport `ctx->mDrawMode`: the box
    // around its sphere drawn against the scene's depth between the query's begin and end, so the
    // priority states' histories get counts. Nothing with queries off, and nothing for a shadow
    // whose box holds the eye (its near-plane history speaks for it). The context's pass and states
    // are left as they were. Game thread.
    void drawOcclusionQueries(cDraw* ctx);

    DvArray mNodeArray;
    ResourceGroup mResourceGroup[2];
    u32 mResourceNum = 0;
    u32 mCacheEnabledViewNum = 1;
    ShadowSlot mSlotTable[2][kViews][kMaxResources];
    ShadowViewInfo mViewInfo;
    u32 mSlotBuffer = 0; // the half of mSlotTable that holds the current frame
    bool mManagementEnable = false;
    bool mQueryEnable = true;
    bool mQueryDispEnable = false; // shown only
    u32 mQueryFrameLatencyTolerance = 0;
    u32 mQueryVisibleThresholdPixelNumber = 0;
    f32 mFadeDistance = 3000.0f;
    f32 mVisibleDistance = 4000.0f;
    f32 mAttenuationDelta = 0.1f;
    f32 mBlendWeightPriority = 0.5f;
    f32 mThresholdPriorityDelta = 0.1f;
    bool mShadowMapCacheEnable = false;
    bool mContinuousShadowMapCacheValidation = false;
    u32 mToleranceFrameLengthUpdateShadowMapCache = 5; // shown only
    s32 mCasterSignature[kViews][2];

private:
    void deleteAllNodes();
    void assignSlots(u32 view, u32 current, u32 previous);
    void lendCachedMaps(u32 current);
    bool isViewportActive(u32 view) const;
    // Forgets `node` in both halves of the slot table (it is being deleted).
    void forgetNode(const Node* node);
    // At most one node a pooled map of each group.
    static constexpr u32 kMaxAssignments = 2 * kMaxResources;
    // The nodes that render into a pooled map for half `current` of the slot table and their maps
    // (see getAssignedResource); their count.
    u32 collectAssignments(u32 current, const Node* nodes[kMaxAssignments],
                           const Resource* maps[kMaxAssignments]) const;
    // Every managed shadow without maps of its own renders this frame into the pooled map it was
    // assigned (and its lent cached map), and draws only with one.
    void bindAssignedMaps(u32 current);
    // The node's shadow (one without maps of its own) holds references on `map`'s targets and
    // `cache`'s, or on none; its size and type become the map's.
    void bindMaps(const Node& node, const Resource* map, const ViewConsistentResource* cache);

    static sShadow* spInstance;
};
