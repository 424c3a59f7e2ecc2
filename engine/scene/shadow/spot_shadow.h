#pragma once

// The shadow of a cone-shaped light: one perspective map rendered from the light's position along
// its direction, optionally following a spot light, optionally limited to an oriented box, and
// optionally keeping its static casters in a cache map.

#include "engine/app/unit/unit_ref.h"
#include "engine/scene/lighting/light_volume_shapes.h"
#include "engine/scene/lighting/shadow.h"
#include "engine/scene/shadow/shadow_kind_hooks.h"

// The maps of a spot shadow (and of the shadow system's pooled ones): a size x size colour map
// (variance maps that are not private and have no placement get mips down to 8 x 8), its
// depth-stencil (private, or the shared "uSpotShadow" "DepthStencil" of that size) and, for variance
// maps when `scratch` is given, the blur scratch target (private, or the shared "TempTexture").
// Targets that cannot be made stay null; the caller owns one reference to each made.
void createSpotMaps(u32 type, u32 size, nDraw::Texture** map, nDraw::Texture** scratch,
                    nDraw::Texture** depth, bool isPrivate, void* const* placement);
// The shadow system's name for the same creator.
inline void createSpotShadowMaps(u32 type, u32 size, nDraw::Texture** map, nDraw::Texture** scratch,
                                 nDraw::Texture** depth, bool isPrivate, void* const* placement) {
    createSpotMaps(type, size, map, scratch, depth, isPrivate, placement);
}

class uSpotShadow : public uShadow {
    DV_DECLARE_CLASS(uSpotShadow)
public:
    uSpotShadow();
    ~uSpotShadow() override;

    void registerProperties(DvPropertyList* list) override;
    // Follows the target spot light, keeps the managed camera and the cache state.
    void lateMove() override;
    // The position moves with the origin and so does the cache's copy, which stays valid.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    bool isAffecting(const f32 sphere[4]) override;
    bool getRangeOBB(f32* box) override;
    void setRangeOBB(const f32* box) override;
    // The cone's bounding sphere.
    void getShadowSphere(f32 sphere[4]) override;
    void createMaps() override;
    void releaseExtraMaps() override;
    void renderShadowMap(cDraw* ctx) override;
    void setCasterParameters(cDraw* ctx) override;
    bool getManagedProjection(const void** out) override;
    // The caster tag and the caster filter that picks static or dynamic casters by caster mode.
    void beginCasterTag(cDraw* ctx, void* record) override;
    bool isCacheCurrent() override;
    // Eight preset handles (ShadowShaderKey), into a key the caller zeroed.
    void getReceiverShaderKey(void* key) override;
    // Writes the spot words of the 92-word receiver block `constants`.
    void setReceiverParameters(cDraw* ctx, void* constants, bool replaceFrustum) override;

    // The shadow camera: right-handed, looking along mLightDir (up z when it is nearly vertical).
    Matrix44 viewMatrix() const;
    Matrix44 projectionMatrix() const;

    f32 getNearClipDistance() const { return mNearClipDistance; }
    void setNearClipDistance(f32 distance) { mNearClipDistance = distance; }
    bool getLimitRangeEnable() const { return mLimitRangeEnable; }
    void setLimitRangeEnable(bool enable) { mLimitRangeEnable = enable; }

    Vector4 mLightPos{};
    Vector4 mLightDir{0.0f, 0.0f, 1.0f, 0.0f};
    f32 mLightCone = 45.0f;   // full angle, degrees; the camera's field of view
    f32 mLightSpread = 15.0f; // soft edge inside the cone, degrees
    Obb mRangeOBB{identityMatrix(), Vector3{200.0f, 200.0f, 200.0f, 0.0f}};
    LightConeVolume mProjection; // the shadow camera the shadow system tests while it manages the unit
    Vector4 mLastLightPos{};
    Vector4 mLastLightDir{0.0f, 0.0f, 1.0f, 0.0f};
    f32 mLastLightCone = 45.0f;
    f32 mLastLightSpread = 15.0f;
    Obb mLastRangeOBB{identityMatrix(), Vector3{200.0f, 200.0f, 200.0f, 0.0f}};
    void* mPlacement[2] = {}; // placement values of the map creator; the unit's own are null

protected:
    // The target light while it exists and lives (a dead one is forgotten); null without one.
    uLight* followTarget();
    // Renders one view with the hooks' caster pass.
    void renderOneView(cDraw* ctx, ShadowRenderView& view, nDraw::Texture* colour, nDraw::Texture* depth,
                       bool clear, s32 mode);

private:
    UnitRef mTargetRef;
    const uLight* mTargetSeen = nullptr; // the pointer mTargetRef was taken for
};

// The caster tag of the spot and point kinds: the base's tag, then the caster filter of `mode`.

// The target light of a spot or point shadow behind the raw field, checked against the unit table.
uLight* followShadowTarget(uLight*& field, UnitRef& ref, const uLight*& seen);
