#pragma once

// The screen-space view: renders the scene's units a second time from a camera of its own into an
// off-screen colour target and can show that picture on screen as a textured 2D quad. The target
// is a pair the unit makes at one of five square sizes, or a render-target texture resource scene
// data assigns; without either it renders into the bound scene's pass-22 targets. Optional steps:
// anti-aliasing, the view's depth into the colour's alpha, and a copy of the picture into a
// distortion texture the primitive batches sample while the view's primitive group is drawn.

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/core/containers/dv_array.h"
#include "engine/core/math/math_types.h"
#include "engine/render/prim/prim_vertex.h"

class cResource;
class rTexture;
class uCamera;
namespace nDraw {
class Texture;
}

// Sides of the own targets by mTextureSize; the last entry makes none.
inline constexpr u32 kScreenSpaceTextureSizes[] = {128, 256, 512, 1024, 2048, 0};
inline constexpr u32 kScreenSpaceSizeCount = 6;

// What the on-screen quad writes of each 32-byte primitive vertex; the last 8 bytes are left as
// they are. The primitive system draws these over a layout of their own (x, y in screen pixels).
struct ScreenSpaceQuadVertex {
    f32 x, y, z; // pixels of the viewport, and the depth
    u32 colour;
    s16 u, v; // texture coordinates in 4096ths
    s16 word0, word1;
};
static_assert(sizeof(ScreenSpaceQuadVertex) == 24);

class uScreenSpace : public cUnit {
    DV_DECLARE_CLASS(uScreenSpace)
public:
    static constexpr u32 kColorFormat = 39; // 8-bit RGBA
    static constexpr u32 kDepthFormat = 15; // D24S8
    static constexpr u32 kTargetUsage = 2;
    static constexpr u32 kDepthUsage = 5;
    static constexpr u32 kDepthFlags = 0x80; // with render-target views as well
    static constexpr u32 kMaxTextureSize = kScreenSpaceSizeCount - 1;
    static constexpr s32 kAutoDepth = 32767;
    static constexpr s32 kMaxDepth = 32766;
    static constexpr u32 kQuadBytes = 4 * 32;
    // Attribute bits whose primitives carry the batch's feature block.
    static constexpr u32 kFeatureAttributes = 0xF08900A0;

    // Every default, the four quad corners in mPointTable; no target yet (init makes them).
    uScreenSpace();
    // Releases the render-target resource and the four textures.
    ~uScreenSpace() override;

    void registerProperties(DvPropertyList* list) override;
    // The own targets at mTextureSize unless scene data assigned a render target first.
    void init() override;
    // Renders the view, then (own targets and mDraw2D) adds its picture as a quad to the batch of
    // pass mPass.
    void draw(cDraw* context) override;

    // Nothing while a render-target resource is set or the index is unchanged; an index past the
    // table is taken as 5 (no own targets).
    void setTextureSize(u32 index);
    u32 getTextureSize() const { return mTextureSize; }
    // Takes the new reference before dropping the old one, so setting the held resource again keeps
    // it alive. A resource replaces the own colour target (depth and "TempColor" follow its size);
    // clearing it brings the own targets back.
    void setRenderTarget(cResource* resource);
    cResource* getRenderTarget() const;
    void setDistortionEnabled(bool on);
    bool getDistortionEnabled() const { return mDistortionEnabled; }
    void setCamera(uCamera* camera);
    uCamera* getCamera() const;

    // Releases the targets and makes them at size index `index` (clamped to 5), which it stores.
    void createTargets(u32 index);
    void releaseTargets();
    // The depth and "TempColor" targets at the size (and format) of `resource`'s texture.
    void attachRenderTarget(rTexture* resource);
    // Draws every alive, drawable unit of the drawn move lines (this one aside) whose view bits
    // meet mSceneView and whose draw mode meets mSceneDrawMode.
    void drawView(cDraw* context);
    // A distortion copy of w x h while distortion is on and both are non-zero, else none.
    void updateDistortionTexture(u32 width, u32 height);
    // True when it rendered into the own targets; false (scene mode, or nothing recorded when the
    // scene has no pass-22 targets).
    bool renderView(cDraw* context, nDraw::Texture* colour, nDraw::Texture* depth);

    rTexture* mpRenderTarget = nullptr; // one reference held
    nDraw::Texture* mpColorTarget = nullptr;
    nDraw::Texture* mpDepthTarget = nullptr;
    nDraw::Texture* mpTempColor = nullptr; // shared by owner and name
    nDraw::Texture* mpDistortionTex = nullptr;
    Vector3 mCameraPos{0.0f, 0.0f, -100.0f, 0.0f};
    Vector3 mCameraUp{0.0f, 1.0f, 0.0f, 0.0f};
    Vector3 mCameraTarget{0.0f, 0.0f, 0.0f, 0.0f};
    f32 mNearPlane = 1.0f;
    f32 mFarPlane = 1000.0f;
    f32 mFOV = 45.0f; // degrees, vertical
    u32 mSceneDrawMode = 1;
    u32 mSceneView = 128; // low 10 bits: the views drawn
    u32 mClearColor = 0;  // bytes red, green, blue, alpha
    u32 mTextureSize = 2;
    bool mDraw2D = true;
    bool mFXAA = false;
    nPrim::PrimVertex mPoints[4];
    u32 mAttribute = 12;
    s32 mDepth = kAutoDepth;
    DvArray mPointTable; // the four points, not owned
    u32 mPass = 22;
    u32 mPriority = 0;
    u32 mLayer = 0;
    bool mDepthToAlpha = false;
    bool mDistortionEnabled = false;

private:
    void drawQuad(cDraw* context, nDraw::Texture* colour);

    UnitRef mpCamera; // not saved
};
