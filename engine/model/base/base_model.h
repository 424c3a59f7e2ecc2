#pragma once

// The unit that shows a model resource at the place of a coordinate unit: one counted reference to
// the model and a copy of each of its materials, a visibility bit per parts number, the lighting,
// shadow, culling, level-of-detail and sort settings, world bounds taken from the model, the views
// it was drawn in and a cache of recorded draw commands. The move pass keeps this bookkeeping; the
// draw pass reads it.

#include "engine/app/unit/coord_unit.h"
#include "engine/core/math/math_types.h"
#include "engine/model/base/model_records.h"

class rModel;
class rMaterial;
namespace nDraw {
class Material;
class CommandCache;
} // namespace nDraw

class uBaseModel : public uCoord {
    DV_DECLARE_CLASS(uBaseModel)
public:
    static constexpr u32 kPartsBits = 512;
    static constexpr u32 kPartsWords = kPartsBits / 32;
    static constexpr u32 kPartsBytes = kPartsBits / 8;
    // Elements of the "PartsDisp" property: the tools show the first 128 parts.
    static constexpr u32 kPartsDispElements = 128;
    static constexpr u32 kInternalMaterials = 4;
    static constexpr u32 kDrawCacheKinds = 5;
    static constexpr u32 kCameraViewports = 8;
    static constexpr s32 kPriorityBiasLimit = 0x7FFF0000;

    // Bits of mFeatureAttr.
    static constexpr u32 kFeatureWaveTechnique = 1u << 9;
    static constexpr u32 kFeatureInverseWorld = 1u << 10;
    // Bits of mRenderAttr.
    static constexpr u32 kRenderTransformed = 1u << 6;
    static constexpr u32 kRenderAxesNotIdentity = 1u << 7;
    static constexpr u32 kRenderTranslated = 1u << 8;
    // Bits of mDrawState.
    static constexpr u32 kDrawStateViewsChanged = 1u << 0;
    static constexpr u32 kDrawStateNoPalette = 1u << 1;
    // A draw of this cache kind is never cached.
    static constexpr s32 kUncachedKind = 5;
    // A cull result: the volume lies inside every plane.
    static constexpr s32 kCullInside = 63;
    // Draw tag flags of the lit views.
    static constexpr u16 kLitTags = 0x813;

    uBaseModel();
    // Releases the materials, the material resource, the model and the draw cache.
    ~uBaseModel() override;
    uBaseModel(const uBaseModel&) = delete;
    uBaseModel& operator=(const uBaseModel&) = delete;

    void registerProperties(DvPropertyList* list) override;
    // Draw masks, then the local and world matrices through their slots.
    void move() override;
    // Material animation, and a draw cache that no longer matches the parts visibility is dropped.
    void lateMove() override;
    // mWorldSphere and true; false without a model.
    bool getBoundingSphere(f32* x, f32* y, f32* z, f32* radius) override;
    // The model's file name after its last backslash; the class name without a model.
    const char* getName() override;
    // uCoord's, then the transform bits of mRenderAttr and the bounds.
    void updateWorldMatrix() override;
    // Culls the unit, picks the level of detail, sets the shading constants and records the
    // visible primitives, through the cache entry of the draw's kind when this context latched it.
    // Several contexts may draw the unit at once (base_model_draw.cpp).
    void draw(cDraw* ctx) override;

    // Takes a reference to `model` (may be null) and drops the old one; rebuilds the material
    // copies and takes the level-of-detail distances and the parts span from the model.
    virtual void setModel(rModel* model);
    // The shader state shared by all the unit's primitives (base_model_shading.cpp).
    virtual void setDrawParameters(cDraw* ctx);
    // One command per visible primitive; `cullMask` 63 draws without testing primitives. `shadow`
    // is setupShadowReceive's result.
    virtual void drawPrimitives(cDraw* ctx, rModel* model, nDraw::Material** materials,
                                const Vector4* position, s32 cullMask, s32 shadow);
    // Bit i of the cached list's primitive mask for the i-th primitive the capture recorded: set
    // when it is in view.
    virtual void updatePrimitiveMask(cDraw* ctx, nDraw::CommandCache* list, rModel* model, s32 cullMask,
                                     s32 lodMask);

    // -1 outside the view, else the planes the unit lies fully inside (63 without culling).
    s32 cullTest(cDraw* ctx);
    // The centre of the bounds, or of the topmost ancestor's, so attached parts switch detail and
    // cache state with what they hang on. w is 0.
    void getDrawPosition(Vector4* out);
    s32 cullPrimitive(cDraw* ctx, const ModPrimitive& primitive, s32 mask);
    // Whether a draw under `tagFlags` at level `lodMask` takes the primitive: parts bit, enabled,
    // draw kind, level.
    bool isDrawnPrimitive(const ModPrimitive& primitive, u16 tagFlags, s32 lodMask) const;
    // The primitives the mask of a cached list counts.
    u32 countMaskedPrimitives(const cDraw* ctx, const rModel* model, s32 lodMask) const;
    // The level-of-detail bits of a draw at `position`: the fixed mask, or by the distance from
    // the eye (the low distance tested first).
    s32 lodMaskAt(const cDraw* ctx, const Vector4& position) const;
    // 0-4 from the draw tag's flags when the unit caches, else kUncachedKind.
    static s32 cacheKindOf(u16 tagFlags, u32 cacheMode);

    // The unit's cull result in the shadow view, or -1 when it receives no shadow.
    s32 setupShadowReceive(cDraw* ctx);
    // The primitive's shadow-receive and skinning variants, technique and vertex layout.
    void bindPrimitiveMaterial(cDraw* ctx, const ModPrimitive& primitive);
    // The loop of drawPrimitives. A mirrored draw sorts its front-to-back passes by depth alone (no
    // priority, no sort bias, up to kMirroredSortLimit), sets up local lights whatever the cache
    // mode, and calls mirrorPrimitiveMaterial after each primitive's material is bound.
    void drawPrimitiveList(cDraw* ctx, rModel* model, nDraw::Material** materials, const Vector4* position,
                           s32 cullMask, bool mirrored);
    // What a mirrored draw changes after binding `material`; nothing here.
    virtual void mirrorPrimitiveMaterial(cDraw* ctx, nDraw::Material* material) {
        (void)ctx;
        (void)material;
    }
    // The unit's own shading options, selected again before each primitive is drawn: binding a
    // material applies the scene's fog, which resets the fog switch. Nothing here.
    virtual void selectPrimitiveOptions(cDraw* ctx) { (void)ctx; }
    static constexpr u32 kMirroredSortLimit = 0x7FFFFFF;
    // Puts back the per-object state a draw leaves behind.
    void endDrawParameters(cDraw* ctx);

    // Fields of mRenderAttr and mFeatureAttr.
    s32 vfCullLevel() const { return static_cast<s32>(mRenderAttr << 26) >> 26; }
    s32 lodType() const { return static_cast<s32>(mRenderAttr << 19) >> 28; }
    u32 maxLightNum() const { return (mRenderAttr >> 25) & 0xFu; }
    bool dissolveEnable() const { return (mRenderAttr & (1u << 30)) != 0; }
    bool fixPosition() const { return (mRenderAttr & (1u << 31)) != 0; }
    u32 lightAttr() const { return mFeatureAttr & 0xFu; }
    bool multiShadowReceive() const { return (mFeatureAttr & (1u << 4)) != 0; }
    u32 multiShadowGroup0() const { return (mFeatureAttr >> 5) & 3u; }
    u32 multiShadowGroup1() const { return (mFeatureAttr >> 7) & 3u; }

    // The noise behind the wave values: over `octaves`, the sum of |hashNoise(p x f x 0.01)| x a,
    // f from 1 times `lacunarity` and a from 1 times `gain` each octave; 0 without octaves. f32
    // throughout, so that every build gives the same values.
    static f32 fractalNoise(const Vector3* p, u32 octaves, f32 lacunarity, f32 gain);
    // A hash of the point in [0, 1).
    static f32 hashNoise(const Vector3* p);

    // World sphere, box and light sphere from the model's bounds and mWmat; nothing without a model.
    void updateBounds();
    // Moves the views drawn during the last frame into mViewDraw, kept to the unit's viewport mask
    // and to the camera system's shown viewports. Start of move.
    void updateDrawMasks();
    // The draw pass's record of a view: cleared when it starts drawing in `view` (0-15), set again
    // once the unit has been drawn there. Draw threads, several at once: the bits change atomically.
    void beginViewDraw(u32 view);
    void endViewDraw(u32 view);

    // Parts numbers past the 512 bits have no bit: they always show, and setting them does nothing.
    bool isPartsVisible(u32 part) const {
        return part >= kPartsBits || (PartsDisp[part / 32] >> (part % 32) & 1u) != 0;
    }
    void setPartsVisible(u32 part, bool visible);
    void setAllPartsVisible(bool visible);

    void setMaterialData(rMaterial* data);
    nDraw::Material* getMaterial(u32 index) const;
    // Holds `material` (a reference added) in slot `index`; nothing past the slots.
    void setMaterial(nDraw::Material* material, u32 index);
    // Slot i from the material resource (by the model's material name i; an empty material when it
    // has none of that name), else a copy of the model's material i.
    void resetMaterials();
    void releaseMaterials();
    void setCacheMode(u32 mode);
    void clearDrawCache();
    // Clamped to +-kPriorityBiasLimit, so the sort key's depth sum cannot wrap.
    void setPriorityBias(s32 bias);

    rModel* mpModel = nullptr;
    rMaterial* mpMaterialData = nullptr;
    nDraw::Material** mpMaterials = nullptr;
    u32 mMaterialNum = 0;
    u32 mLightGroup = 1;
    // One receiving shadow of each multi-shadow group.
    u32 mFeatureAttr = (1u << 5) | (1u << 7);
    // Finest culling, level of detail by distance (-1), shader quality -1, eight lights.
    u32 mRenderAttr = 3u | (0xFu << 9) | (0xFu << 21) | (8u << 25);
    u32 mDrawPriority = 3;
    u32 PartsDisp[kPartsWords];
    s32 mZPrepassDist = 2000;
    s32 mPriorityBias = 0;
    f32 mTransparency = 1.0f;
    f32 mLODLowDist = 1000.0f;
    f32 mLODMidDist = 3000.0f;
    u16 mViewDraw = 0;
    u16 mViewDrawNext = 0;
    u32 mDrawState = 0;
    nDraw::Material* mMaterialStorage[kInternalMaterials] = {};
    Vector4 mWorldSphere{0.0f, 0.0f, 0.0f, 100.0f};
    Matrix44 mWorldObb;
    Vector4 mWorldObbExtent{1.0f, 1.0f, 1.0f, 0.0f};
    Vector4 mLightSphere{0.0f, 0.0f, 0.0f, 100.0f}; // w: the radius ("LightReciver")
    Vector4 mAmbientMask{1.0f, 0.0f, 0.0f, 0.0f};
    nDraw::CommandCache* mpDrawCache[kDrawCacheKinds] = {};
    s32 mDrawCacheLod[kDrawCacheKinds] = {};
    s32 mDrawCacheView[kDrawCacheKinds] = {-1, -1, -1, -1, -1};
    // Whether each entry's capture recorded one command for every primitive the primitive mask
    // counts: only then does bit i name the i-th command.
    bool mDrawCacheAligned[kDrawCacheKinds] = {};
    u32 mCacheMode = 0;
    u8 mPartsDispDrawn[kPartsBytes] = {};
    u32 mPartsDispBytes = 0;
};
