#pragma once

// The shadow unit base and the shadow-region base. A shadow unit owns a shadow map that it renders
// from its light inside the caster passes and binds for receivers; the base holds what every kind
// shares (settings and their properties, the variance blur kernel, the map rebuild discipline, the
// cache state the shadow system reads, the caster rasterizer states) and the operations the kinds
// fill in. A region has a group, a parent and bounds, and covers a sphere more or less strongly. Both
// register with the scene system from their construction to their destruction.

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_ref.h"

#include <array>

class cDraw;
struct ShadowReceiverConstants;
class uCoord;
class uLight;
struct ShadowRenderView;
namespace nDraw {
class RasterizerState;
class Texture;
} // namespace nDraw

class uShadow : public cUnit {
    DV_DECLARE_ABSTRACT_CLASS(uShadow)
public:
    // Shadow kinds (mShadowKind).
    static constexpr u32 kKindLightSpace = 0;
    static constexpr u32 kKindStable = 1;
    static constexpr u32 kKindUniform = 2;
    static constexpr u32 kKindSpot = 3;
    static constexpr u32 kKindPoint = 4;
    // Map types (mShadowMapType).
    static constexpr u32 kDepthMap = 0;
    static constexpr u32 kVarianceMap = 1;
    // Management types (mManagedType).
    static constexpr u32 kOwnMaps = 0;
    static constexpr u32 kNoOwnMaps = 2;
    static constexpr u32 kBlurTaps = 11;
    static constexpr u32 kSystemGroup = 2;

    // Registers the shadow with the scene system, draws only inside tags whose flags have bit 0,
    // and makes the blur kernel and the three caster rasterizer states.
    uShadow();
    // Unregisters it and releases its maps and states.
    ~uShadow() override;

    // `cUnit`'s list; each kind calls registerCommonProperties first.
    void registerProperties(DvPropertyList* list) override;
    // Marks the unit initialised and creates its maps unless it stands by or has them.
    void init() override;
    u64 getSystemGroup() override;
    // Inside a tag whose flags have bit 0, unless standing by: the map.
    void draw(cDraw* ctx) override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    // Category 4, priority 0.
    void getSortKey(s32* category, s32* priority) override;

    // The "Common", "Management", "VSM", "PCF", "Color" and "Textures" groups of every kind.
    void registerCommonProperties(DvPropertyList* list);

    // Whether the shadow falls on `receiver` (the unit being drawn): isAffecting of its bounding
    // sphere, or true for a receiver without one.
    virtual bool affectsReceiver(cUnit* receiver);
    // Binds the shadow's map and constants into `ctx` as the receivers' single shadow, through the
    // kind's getReceiverShaderKey and setReceiverParameters. Recording threads; reads the shadow only.
    virtual void applyShadow(cDraw* ctx, bool replaceFrustum, bool allowLimitRange);
    // Binds the shadow into cascade slot `slot` (0-3) of `ctx`; slots 4 and above do nothing.
    virtual void bindCascade(cDraw* ctx, u32 slot);

    // The kinds' operations; the base's do nothing (or answer no).
    virtual bool isAffecting(const f32 sphere[4]);
    // The box (three axes, centre, half extents: 20 floats) limiting the receivers; false: none.
    virtual bool getRangeOBB(f32* box);
    virtual void setRangeOBB(const f32* box);
    // The shadow's bounding sphere (centre, radius); the base: zero.
    virtual void getShadowSphere(f32 sphere[4]);
    // Creates the kind's maps (only once initialised, not standing by).
    virtual void createMaps() = 0;
    virtual void releaseExtraMaps();
    virtual void renderShadowMap(cDraw* ctx);
    virtual void setCasterParameters(cDraw* ctx);
    virtual void buildMipChain(cDraw* ctx, nDraw::Texture* texture, nDraw::Texture* scratch);
    // The shadow camera (a LightVolumeShape) the shadow system tests the viewer's near box against
    // while the shadow is managed; false: none.
    virtual bool getManagedProjection(const void** out);
    virtual void fitCasterView(cDraw* ctx, void* view);
    // Opens the "ShadowCast" tag: flags 512 for shadow group 1, else 8.
    virtual void beginCasterTag(cDraw* ctx, void* record);
    virtual bool isCacheCurrent();
    virtual void getReceiverShaderKey(void* key);
    virtual void setReceiverParameters(cDraw* ctx, void* constants, bool replaceFrustum);

    // Releases and forgets the five maps, then the kind's own.
    void releaseMaps();
    u32 getShadowKind() const { return mShadowKind; }
    // Whether the shadow is bound through `light` (mapped to it and following it).
    bool isMappedTo(const uLight* light) const;
    // From the shadow system: frames until the cache is drawn again (0 invalidates it now).
    void setCacheCounter(u32 n);
    // Alive, both draw bits set, and drawing enabled (the managed flag while managed).
    bool isCacheDrawable() const;
    // Whether the map is rendered and bound: mManagedDrawEnable while managed, else mDrawEnable.
    bool isMapDrawEnabled() const { return mManagedType != kOwnMaps ? mManagedDrawEnable : mDrawEnable; }
    // The variance map's blur kernel from mVSMBlurType and mDispersion.
    void computeBlurWeights();

    // Accessors of the properties whose setters rebuild.
    u32 getShadowMapType() const { return mShadowMapType; }
    void setShadowMapType(u32 type);
    u32 getMapSize() const { return mMapSize; }
    void setMapSize(u32 size);
    f32 getSlopeScaledDepthBias() const { return mShadowSlopeScaledDepthBias; }
    void setSlopeScaledDepthBias(f32 bias);
    f32 getSlopeDepthBias() const { return mShadowDistanceScaledDepthBias; }
    void setSlopeDepthBias(f32 bias) { mShadowDistanceScaledDepthBias = bias; }
    bool getStandBy() const { return mStandBy; }
    void setStandBy(bool standBy);
    bool getMappedToLight() const { return mMappedToLight; }
    void setMappedToLight(bool mapped) { mMappedToLight = mapped; }
    bool getMapCacheEnable() const { return mShadowMapCacheEnable; }
    void setMapCacheEnable(bool enable);
    u32 getManagedType() const { return mManagedType; }
    void setManagedType(u32 type);
    u32 getBlurType() const { return mVSMBlurType; }
    void setBlurType(u32 type);
    f32 getDispersion() const { return mDispersion; }
    void setDispersion(f32 dispersion);
    // 0 for a variance map.
    u32 getPCFType() const { return mShadowMapType == kDepthMap ? mPCFType : 0; }
    void setPCFType(u32 type) { mPCFType = type; }

    // What the static-caster cache was rendered with.
    struct CachedParams {
        u32 mShadowGroup;
        f32 mDepthBias;
        f32 mSlopeScaledDepthBias;
        f32 mViewDistance;
        f32 mNearClipDistance;
        f32 mAlphaThreshold;
        f32 mBorderGradation;
    };

    nDraw::Texture* mpDepthMap = nullptr;
    nDraw::Texture* mpTempMap = nullptr; // the variance blur's shared "TempTexture"
    nDraw::Texture* mpDepthStencil = nullptr;
    nDraw::Texture* mpCacheMap = nullptr;
    nDraw::Texture* mpCacheDepthStencil = nullptr;
    f32 mShadowViewDistance = 8192.0f;
    Vector4 mShadowViewSize{1000.0f, 1000.0f, 0.0f, 0.0f};
    f32 mBackforwardViewDistance = 4000.0f;
    u32 mShadowKind = 0; // receivers prefer the lower one
    u32 mShadowMapType = kDepthMap;
    uLight* mpTargetLight = nullptr; // the light this shadow follows
    bool mTargetLightEnable = false;
    u32 mMapSize = 512; // a multiple of 32
    bool mStandBy = false;
    bool mInitialized = false;
    bool mReservedFlag = false; // never set; the receiver key reads it as false
    bool mDrawEnable = true;
    f32 mShadowAttn = 1.0f;
    f32 mBlurWeights[kBlurTaps] = {};
    f32 mDispersion = 1.0f;
    s32 mShadowGroup = 0; // 0 or 1: receivers ask for shadows by group
    f32 mShadowDepthBias = 0.0f;
    f32 mShadowSlopeScaledDepthBias = 0.0f;
    f32 mShadowDistanceScaledDepthBias = 0.0f;
    f32 mNearClipDistance = 16.0f;
    f32 mAlphaThreshold = 0.125f;
    f32 mBorderGradation = 0.35f;
    u32 mPCFType = 1;
    u32 mVSMBlurType = 0;
    f32 mPmaxPower = 4.0f;
    f32 mVarianceEpsilon = 0.0001f;
    nDraw::RasterizerState* mRasterStates[3] = {}; // cull none, clockwise, counter-clockwise
    std::array<u8, 16> mRasterDescs[3] = {};
    bool mLimitRangeEnable = false;
    bool mMappedToLight = false; // bound through its light, not by group requests
    bool mDeferredShadow = false;
    u32 mManagedType = kOwnMaps;
    f32 mPriorityBias = 0.0f;
    CachedParams mCachedParams{};
    bool mCacheValid = false;
    u32 mCacheCounter = 0;
    bool mShadowMapCacheEnable = false;
    s32 mCacheStamp = -1;
    bool mManagedDrawEnable = false;

    // ---- caster passes, variance filtering and the map cache (shadow/shadow_render.cpp) ----
    // A fresh shadow block: word 0 is 1 while one shadow group holds several unmapped shadows.
    void beginShadowConstants(cDraw* ctx);
    // One caster pass into the view's targets; nothing without a colour target.
    void renderView(cDraw* ctx, ShadowRenderView& view);
    // Pass 1, the shadow camera and the targets, cleared to white when `clear`.
    void setupCasterTarget(cDraw* ctx, nDraw::Texture* colour, nDraw::Texture* depth, const Matrix44& view,
                           const Matrix44& projection, const s32 viewport[4], bool clear);
    // The caster tag, then the caster filter of the record's caster mode: static casters only
    // (mode 1), all but them (mode 2), or no filter. The spot and point kinds' beginCasterTag.
    void beginFilteredCasterTag(cDraw* ctx, void* record);
    // The two-pass separable blur of `map` through mpTempMap; nothing without either.
    void blurVarianceMap(cDraw* ctx, nDraw::Texture* map, const s32 viewport[4]);
    // The blur block (clamp rectangle from the two corners in texture units, offsets, weights) and
    // the filter shader of the tap count.
    void setupBlurFilter(cDraw* ctx, u32 mapSize, const f32 sourceMin[2], const f32 sourceMax[2]);
    // Levels 1 .. n-1 of `texture`, each from the one above (into `target` when given), sampled
    // through preset `sampling`.
    void drawMipChain(cDraw* ctx, nDraw::Texture* texture, nDraw::Texture* target, u32 sampling);
    // One strip quad over the viewport with the current shader.
    void drawFullScreenQuad(cDraw* ctx);
    // Copies the cache map and its depth into the map and mpDepthStencil, with a scene bound.
    void copyShadowMapCache(cDraw* ctx);
    // Once a frame from the spot and point late move, while the cache is on.
    void updateCacheState();

    // ---- receiver binding (engine/scene/shadow/shadow_receivers.cpp) ----
    // cDraw::setParameterEntry guarded against the empty preset 0; `preset` == `option` resets the
    // option to its default.
    static void setShaderOption(cDraw* ctx, u32 option, u32 preset);
    // The base's words of a zeroed receiver block: map size, limit-range box, border gradation and
    // the variance terms.
    void fillReceiverConstants(ShadowReceiverConstants& constants);
    // Whether the shadow renders cascades (the shadow-info block's cascade count); the base: no.
    virtual bool hasCascades() const;
    // A new frustum block in `ctx` from view x projection, its far plane cut at `viewDistance`
    // ahead of the eye: receivers then cull against the shadow's volume. Nothing when the package
    // has no such block or command memory is used up.
    static void writeShadowFrustum(cDraw* ctx, const Matrix44& view, const Matrix44& projection,
                                   f32 viewDistance);
    // The receive pass after the map is rendered: with a scene bound whose attributes have the
    // light-mask bit, and unless mapped to a light, the receivers draw themselves with this shadow
    // bound, in pass 6 under tag flags 4 (group 0) or 256 (group 1).
    void drawReceivers(cDraw* ctx);

private:
    // The defaults the cache parameters start from.
    void copyCacheParams();
};

// Resets cascade slot `slot` (0-3) of `ctx`: its limit-range option, options 2, 5 and 6, sampler
// state and map texture; options 3 and 4 and the slot's block keep their values. Slots 4 and above
// do nothing.
void clearCascadeParameters(cDraw* ctx, u32 slot);

class uShadowRegion : public cUnit {
    DV_DECLARE_ABSTRACT_CLASS(uShadowRegion)
public:
    // Registers the region with the scene system.
    uShadowRegion();
    // Unregisters it.
    ~uShadowRegion() override;

    // "Shadow" and "Coord" groups.
    void registerProperties(DvPropertyList* list) override;
    // Drops a parent that is deleted or no longer created or alive. The kinds place themselves
    // first and make this check after.
    void lateMove() override;
    // mBoundingSphere; always true.
    bool getBoundingSphere(f32* x, f32* y, f32* z, f32* radius) override;
    // Category 2, priority 0.
    void getSortKey(s32* category, s32* priority) override;

    // How strongly the region covers `sphere` (centre, radius): mIntensity at full cover down to
    // 0 at its edge. Recording threads; reads the region only. The base covers nothing: 0.
    virtual f32 getIntensity(const f32 sphere[4]);

    u32 getShadowGroup() const { return mShadowGroup; }
    void setShadowGroup(u32 group) { mShadowGroup = static_cast<u16>(group); }
    u32 getAttr() const { return mAttr; }
    void setAttr(u32 attr) { mAttr = static_cast<u16>(attr); }

    u16 mAttr = 0;        // saved and shown only
    u16 mShadowGroup = 0; // 0 and the other groups feed two different maxima
    f32 mIntensity = 1.0f;
    uCoord* mpParent = nullptr; // not owned; written by its property or directly
    s32 mParentNo = -1;         // passed to the parent's getJointMatrix
    Vector4 mBoundsMin{};       // world bounds, fourth components 0
    Vector4 mBoundsMax{};
    Vector4 mBoundingSphere{}; // world centre and radius

protected:
    // A unit pointer that a classref property may write at any time, checked against the unit
    // table, so that a unit deleted from a line nobody walked reads null instead of freed memory.
    struct Link {
        UnitRef ref;
        const uCoord* seen = nullptr; // the pointer `ref` was taken for
    };
    // The unit behind `field` while it exists (a deleted one, or one that is not a uCoord, clears
    // the field).
    static uCoord* follow(uCoord*& field, Link& link);
    // The matrix of `unit` for joint `jointNo`: its own world matrix when it has no such joint.
    static const Matrix44& jointMatrixOf(uCoord* unit, s32 jointNo);
    // The parent's joint matrix, or null without a parent.
    const Matrix44* parentMatrix();
    // Clears mpParent when the parent is deleted or its life state is neither 1 nor 2.
    void checkParent();

private:
    Link mParentLink;
};
