#pragma once

// The shadow of an omnidirectional light: the six cube faces around the light in one 3 x 2 atlas,
// each face drawn inside its tile with an 8-texel margin that is filled from the neighbouring faces
// so that filtering across face edges works, blurred face by face for variance maps.

#include "engine/app/unit/unit_ref.h"
#include "engine/scene/lighting/light_volume_shapes.h"
#include "engine/scene/lighting/shadow.h"
#include "engine/scene/shadow/shadow_kind_hooks.h"

namespace PointShadowParam {
// The point-face block the caster shaders read: light position, view distance, two integer words.
inline constexpr u32 kFaceBlock = 595;
inline constexpr u32 kFaceBlockWords = 6;
} // namespace PointShadowParam

// The maps of a point shadow (and of the shadow system's pooled ones), all 3 size x 2 size with one
// level: the atlas, the scratch target the margins are filled through (both map types; private, or
// the shared "uPointShadow" "TempTexture") when `scratch` is given, and the depth-stencil (private
// with flags 128, or the shared "DepthStencil"). Targets that cannot be made stay null; the caller
// owns one reference to each made.
void createPointMaps(u32 type, u32 size, nDraw::Texture** map, nDraw::Texture** scratch,
                     nDraw::Texture** depth, bool isPrivate, void* const* placement);

// One vertex of the margin fill: clip-space position and atlas texture coordinates.
struct CubeMarginVertex {
    f32 x, y, u, v;
};
static_assert(sizeof(CubeMarginVertex) == 16);
inline constexpr u32 kCubeMarginVertices = 288; // 6 faces x 8 quads x 2 triangles
// The margin fill of an atlas of face size `s`, as a triangle list: face by face the left, right, top
// and bottom bands, then the corners at the face image's top-left, top-right, bottom-left and
// bottom-right, each copied from the neighbouring face that continues it across the cube's edge.
void buildCubeMarginVertices(u32 s, CubeMarginVertex out[kCubeMarginVertices]);

class uPointShadow : public uShadow {
    DV_DECLARE_CLASS(uPointShadow)
public:
    static constexpr u32 kFaces = 6;
    static constexpr s32 kMargin = 8; // texels around each face image

    uPointShadow();
    ~uPointShadow() override;

    void registerProperties(DvPropertyList* list) override;
    // Follows the target point light, keeps the managed camera and the cache state.
    void lateMove() override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    bool isAffecting(const f32 sphere[4]) override;
    bool getRangeOBB(f32* box) override;
    void setRangeOBB(const f32* box) override;
    // (mLightPos, mShadowViewDistance).
    void getShadowSphere(f32 sphere[4]) override;
    void createMaps() override;
    void releaseExtraMaps() override;
    void renderShadowMap(cDraw* ctx) override;
    void setCasterParameters(cDraw* ctx) override;
    bool getManagedProjection(const void** out) override;
    void beginCasterTag(cDraw* ctx, void* record) override;
    bool isCacheCurrent() override;
    void getReceiverShaderKey(void* key) override;
    // The point words of the 92-word block `constants`; with replaceFrustum the frustum block becomes
    // the range cube around the light.
    void setReceiverParameters(cDraw* ctx, void* constants, bool replaceFrustum) override;

    // The region face `face` is drawn into: its tile less the margin (x0, y0, x1, y1).
    void faceViewport(u32 face, s32 out[4]) const;
    // The left-handed camera of face `face` and the projection all faces share.
    Matrix44 faceViewMatrix(u32 face) const;
    Matrix44 projectionMatrix() const;
    // Writes the six range-cube planes (normal, d) around the light: x, y, z, lower face then upper.
    void rangeCubePlanes(f32 planes[24]) const;

    f32 getNearClipDistance() const { return mNearClipDistance; }
    void setNearClipDistance(f32 distance) { mNearClipDistance = distance; }
    bool getLimitRangeEnable() const { return mLimitRangeEnable; }
    void setLimitRangeEnable(bool enable) { mLimitRangeEnable = enable; }

    Vector4 mLightPos{};
    Obb mRangeOBB{identityMatrix(), Vector3{200.0f, 200.0f, 200.0f, 0.0f}};
    LightSphereVolume mProjection;  // the range the shadow system tests while it manages the unit
    f32 mShadowDistanceBias = 0.0f; // receiver word 4
    Vector4 mLastLightPos{};
    Obb mLastRangeOBB{identityMatrix(), Vector3{200.0f, 200.0f, 200.0f, 0.0f}};
    void* mPlacement[2] = {};

private:
    // The six faces into `colour`, each with its own point-face block.
    void renderFaces(cDraw* ctx, nDraw::Texture* colour, nDraw::Texture* depth, bool clear, s32 mode);
    // The static-caster cache copied into the map and its depth before the dynamic casters.
    void copyShadowMapCache(cDraw* ctx);
    // Fills the 8-texel ring of every face from its neighbours, through the scratch target.
    void fillCubeMargins(cDraw* ctx);
    // Blurs a variance atlas face by face, each within its own tile.
    void blurCubeAtlas(cDraw* ctx);

    UnitRef mTargetRef;
    const uLight* mTargetSeen = nullptr;
};
