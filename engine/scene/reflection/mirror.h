#pragma once

// The mirror: a rectangle placed by a position and a rotation (carried by a parent unit or one of
// its joints when one is set) that, while visible and faced by the camera, draws the scene
// reflected in its plane into a render-target texture (limited to the volume the rectangle can
// show by a tight projection and six clip planes), optionally blurs it, and then draws itself
// sampling that texture through the mirror's view-projection.

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/core/classes/core_globals.h"
#include "engine/core/math/math_types.h"

class cDraw;
class cResource;
class rRenderTargetTexture;
class uCoord;
namespace nDraw {
class Texture;
}

// The vertex element the surface's normal is packed in: the shader package's "Normal" element
// with its source index and offset cleared.
struct MirrorNormalElement {
    const char* mpName = nullptr;
    u32 mWord = 0;
};

// One corner of the surface strip: position, the packed plane normal, texture u, v as halves.
struct MirrorVertex {
    f32 position[3];
    u8 normal[4];
    u16 uv[2];
};
static_assert(sizeof(MirrorVertex) == 20);

// What the reflection render is seen through: the mirrored view, its projection and depth range.
struct MirrorProjection {
    Matrix44 view;
    Matrix44 projection;
    f32 zNear = 1.0f;
    f32 zFar = 1.0f;
};

class uMirror : public cUnit {
    DV_DECLARE_CLASS(uMirror)
public:
    static constexpr u32 kMirrorFormat = 2; // A16B16G16R16F
    static constexpr u32 kBlurFormat = 39;  // A8R8G8B8
    static constexpr u32 kDepthFormat = 15; // D24S8
    static constexpr u32 kTargetUsage = 2;
    static constexpr u32 kDepthUsage = 5;
    static constexpr u32 kBlurTaps = 9;
    static constexpr f32 kMinFar = 1.0f;
    static constexpr f32 kViewDistance = 100.0f;
    // Draw-mode bit of the units the reflection shows, as the reflection map's.
    static constexpr u16 kReflectedMode = 2;
    // Without a "Normal" element in the package: four unsigned bytes of n * 127 + 127.
    static constexpr u32 kDefaultNormalType = 9;

    // Draw mode 1; takes the package's "Normal" element when a package is loaded.
    uMirror();
    // Releases the texture and the three targets.
    ~uMirror() override;

    void registerProperties(DvPropertyList* list) override;
    // World matrix and position, plane and reflection matrix; forgets a parent that is going.
    void move() override;
    // Makes the targets again after the texture changed.
    void prepareDraw() override;
    // In the main view, with the texture and depth target, when the sphere and box of the
    // rectangle are not outside the view.
    void draw(cDraw* context) override;
    // The surface's shader state: its switch to the plain surface, strip topology. A subclass
    // may select another.
    virtual void setSurfaceState(cDraw* context);

    // Null and resources that are no render-target texture are ignored. Takes the new reference
    // before dropping the held one, so setting the same texture keeps it alive.
    void setRenderTexture(cResource* resource);
    rRenderTargetTexture* getRenderTexture() const { return mpRTTex; }
    // Follows a coordinate unit (or none for any other unit or null) from the next move.
    void setParent(cUnit* unit);
    uCoord* getParent() const;
    // Below kMinFar is stored as kMinFar.
    void setFar(f32 value);
    f32 getFar() const { return mFar; }
    // Euler angles (x, y, z, radians) of mQuat in the order Z, X, Y.
    Vector3 getAngle() const;
    void setAngle(const Vector3& angles);

    // The three targets at the texture's size, replacing those held.
    void createTargets();
    // The reflection render and the surface; nothing with the eye behind or on the plane.
    void render(cDraw* context);
    // Nine taps across into mpBlurTemp and back down into the texture.
    void blur(cDraw* context);
    void setBlurConstants(cDraw* context, const f32 weights[kBlurTaps], f32 size);

    // The rectangle's corners A (w/2, h/2), B (w/2, -h/2), C (-w/2, -h/2), D (-w/2, h/2) in the
    // world.
    void corners(Vector3 out[4]) const;
    // The context's view mirrored by mReflection and a projection of its kind and handedness whose
    // near plane reaches the nearest corner (at least 1.0) and whose depth is mFar.
    MirrorProjection mirrorProjection(const cDraw* context, const Vector3 corners[4]) const;
    // The six planes of the volume between the rectangle and its far rectangle, seen from the
    // mirrored eye at `side` from the plane; each plane's positive side is inside.
    static void clipPlanes(const Vector3 corners[4], const Vector3& mirroredEye, f32 side, f32 far,
                           Vector4 out[6]);
    // exp(-x^2 / blur) for x = -4..4 over their sum.
    static void blurWeights(f32 blur, f32 out[kBlurTaps]);
    // The surface's four vertices: D, C, A, B as a strip.
    void surfaceVertices(const Vector3 corners[4], MirrorVertex out[4]) const;

    UnitRef mpParent;
    s32 mParentNo = -1;
    Vector3 mPos{};
    Vector3 mWorldPos{};
    Vector4 mQuat{0.0f, 0.0f, 0.0f, 1.0f};
    Matrix44 mWmat; // identity until the first move
    Vector4 mPlane{0.0f, 0.0f, 1.0f, 0.0f};
    Matrix44 mReflection; // about z = 0 until the first move
    Float2 mRectSize{100.0f, 100.0f};
    f32 mFar = 1000.0f;
    ColorRgba8 mClearColor{128, 128, 128, 0};
    u32 mMSAA = 0;              // for tools and scene data
    f32 mDrawDist = 4000000.0f; // from the mirror's world position
    MirrorNormalElement mNormalElement;
    rRenderTargetTexture* mpRTTex = nullptr; // one reference held
    nDraw::Texture* mpRTMirror = nullptr;    // shared "RTMirror"; held, never drawn into
    nDraw::Texture* mpBlurTemp = nullptr;
    bool mTargetsDirty = false;
    nDraw::Texture* mpDepthStencil = nullptr; // shared "Depth Stencil"
    f32 mBlur = 0.0f;                         // 0: no blur
    bool mDisp = false;                       // for tools and scene data
};
