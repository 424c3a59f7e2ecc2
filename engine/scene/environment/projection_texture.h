#pragma once

// The texture projector: a camera-like frustum that projects a texture onto whatever the scene's
// depth buffer shows inside it, tinted and faded over the frustum's depth. uProjectionTexture is
// the unit scene data creates; the projected shadow builds on it (overriding the three draw hooks)
// and the projection effect owns one that no move line holds, configured through the setters.

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/core/math/math_types.h"

#include <cstddef>

class cDraw;
class rTexture;
class uCamera;

// The projection technique's constant block, seven float4.
struct ProjectorConstants {
    Vector4 color;      // the tint
    Matrix44 toTexture; // world to projector texture coordinates (rows)
    Vector4 uv;         // offset x, offset y, wrap, 0.9
    Vector4 fade;       // 0, 1, fade-in end, fade-out start
};
static_assert(sizeof(ProjectorConstants) == 7 * 16);
static_assert(offsetof(ProjectorConstants, toTexture) == 16);
static_assert(offsetof(ProjectorConstants, uv) == 80);
static_assert(offsetof(ProjectorConstants, fade) == 96);

// What the projector binds, at the shader package's indices. The technique is the filters' own,
// selected in filter shader 0 with its two program switches on the projection entries.
namespace ProjectorParam {
inline constexpr u32 kFilterShader = 0;
inline constexpr u32 kConstants = 561;  // ProjectorConstants
inline constexpr u32 kClipRect = 562;   // one float4: left, top, right, bottom
inline constexpr u32 kDepthState = 424; // overlay: test against the scene, no writes
inline constexpr u32 kFullScreenRaster = 434;
inline constexpr u32 kVolumeRaster = 435; // back faces only: each silhouette pixel once
inline constexpr u32 kProgram = 2200;     // entry of the filter program switch
inline constexpr u32 kProgramB = 2201;    // entry of the second program switch
inline constexpr u32 kVariantSwitch = 1113;
// Position x, y (f32) and colour (u32), as the band layout; the box leaves 4 bytes unused.
inline constexpr u32 kLayout = 0x30D3B007;
// Blend choices, as the filters' blend-state numbers count them.
inline constexpr u32 kBlendNormal = 1;
inline constexpr u32 kBlendAlternate = 2;
inline constexpr u32 kBlendFactor = 0xFFFFFFFF;
} // namespace ProjectorParam

// The fade range in the projector's normalised depth (0 at the near plane, 1 at the far one).
struct ProjectorFade {
    f32 inEnd;
    f32 outStart;
};
// Fade-in end clamped to 0..1; fade-out start at least the fade-in end and at most 1. `far` must be
// greater than `near`: equal distances make both values non-finite.
ProjectorFade projectorFade(f32 near, f32 far, f32 fadeInEnd, f32 fadeOutStart);

// The clip-to-texture bias: u = 0.5 x + 0.5 w, v = -0.5 y + 0.5 w.
Matrix44 projectorTextureBias();

// The eight frustum corners of clip-to-world matrix `inverse` (near face then far face: top left,
// top right, bottom left, bottom right), divided by w.
void projectorCorners(const Matrix44& inverse, Vector4 out[8]);

class uProjectionTexture : public cUnit {
    DV_DECLARE_CLASS(uProjectionTexture)
public:
    static constexpr u32 kDefaultDrawPass = 21;
    // The box: two strips over its six faces, joined by repeated indices.
    static constexpr u32 kBoxIndexCount = 18;
    static constexpr u16 kBoxIndices[kBoxIndexCount] = {4, 5, 6, 7, 2, 3, 0, 1, 1, 6, 6, 2, 4, 0, 5, 1, 7, 3};

    uProjectionTexture();
    // Releases the texture.
    ~uProjectionTexture() override;

    // From the class's allocator; null for an alignment that is not a power of two, or without memory.
    static void* operator new(size_t size, size_t alignment) noexcept;
    using cUnit::operator new;

    void registerProperties(DvPropertyList* list) override;
    // Copies the frustum of mpCamera; forgets a camera that is being killed or is gone.
    void move() override;
    // The box of the frustum, or the whole viewport when the frustum reaches behind the camera's
    // near plane; nothing without a texture or a scene depth texture.
    void draw(cDraw* context) override;

    // The draw hooks, called in this order once the constants are written; the projection shadow
    // overrides all three.
    // The pass mDrawPass (not forced), sort priority 1.
    virtual void selectPass(cDraw* context);
    // Blend choice 2 when mBlendMode is 1, else 1, with a white blend factor.
    virtual void bindBlendState(cDraw* context);
    // The variant switch back to the plain projection.
    virtual void bindShaderOptions(cDraw* context);

    // World to projector clip space: look-at view times the projection of mProjectionMode.
    void calcViewProjection(Matrix44& out) const;
    // Writes ProjectorConstants (skipped when command memory is used up) and runs the hooks; false,
    // with nothing written, without a bound scene, a scene depth texture or a texture.
    bool setupProjectorConstants(cDraw* context);

    // Takes a reference to `texture` before dropping the old one, so setting the same texture
    // keeps it alive. Null clears.
    void setTexture(rTexture* texture);
    rTexture* getTexture() const { return mpTexture; }
    // Follows `camera` from the next move; null, or a unit that is no camera, stops following.
    void setCamera(uCamera* camera);
    // The followed camera, or null once it is gone.
    uCamera* getCamera() const;

    void setColor(const Vector4& color) { mColor = color; }
    void setDrawPass(u32 pass) { mDrawPass = pass; }
    void setBlendMode(u32 mode) { mBlendMode = mode; }
    void setProjectionMode(u32 mode) { mProjectionMode = mode; }
    void setNear(f32 value) { mNear = value; }
    void setFar(f32 value) { mFar = value; }
    void setWidth(f32 value) { mWidth = value; }
    void setHeight(f32 value) { mHeight = value; }
    void setFov(f32 degrees) { mFov = degrees; }
    void setAspectRatio(f32 value) { mAspectRatio = value; }
    void setFadeInEnd(f32 value) { mFadeInEnd = value; }
    void setFadeOutStart(f32 value) { mFadeOutStart = value; }
    void setUVWrap(f32 value) { mUVWrap = value; }
    void setCameraPos(const Vector3& v) { mCameraPos = Vector3{v.x, v.y, v.z, 0.0f}; }
    void setCameraDir(const Vector3& v) { mCameraDir = Vector3{v.x, v.y, v.z, 0.0f}; }
    void setUpVector(const Vector3& v) { mUpVector = Vector3{v.x, v.y, v.z, 0.0f}; }

    rTexture* mpTexture = nullptr; // one reference held
    Vector4 mColor{1.0f, 1.0f, 1.0f, 1.0f};
    u32 mDrawPass = kDefaultDrawPass;
    u32 mBlendMode = 0;
    u32 mProjectionMode = 0; // 0 orthographic (mWidth x mHeight), else perspective (mFov, mAspectRatio)
    f32 mNear = 10.0f;
    f32 mFar = 10000.0f;
    f32 mWidth = 1000.0f;
    f32 mHeight = 1000.0f;
    f32 mFov = 45.0f; // degrees, vertical
    f32 mAspectRatio = 1.0f;
    f32 mFadeInEnd = 100.0f;     // distance from the projector
    f32 mFadeOutStart = 9900.0f; // distance from the projector
    f32 mUVWrap = 1.0f;
    Float2 mUVOffset{0.0f, 0.0f};
    Vector3 mCameraPos{0.0f, 1000.0f, 0.0f, 0.0f};
    Vector3 mCameraDir{0.0f, -0.5f, 0.5f, 0.0f}; // need not be unit length
    Vector3 mUpVector{0.0f, 1.0f, 0.0f, 0.0f};
    UnitRef mpCamera; // not saved

private:
    // Full viewport or the box, once the state is bound.
    void drawFullViewport(cDraw* context);
    void drawBox(cDraw* context, const Vector4 corners[8]);
};
