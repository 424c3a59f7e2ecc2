#pragma once

// The fog unit base. Every frame it builds its volume's world matrix (move), keeps its render
// targets in step with its volume (prepareDraw) and writes the height-fog rows of its constant
// block and its height option keys (lateMove); the kinds fill the rest and draw. The scene system
// picks one fog for each drawn object and lets it write itself into the draw context (applyFog:
// per-object fog). Given a volume (a model or an implicit surface), the kinds have it render its
// front and back depth into two screen-size targets the fog shaders read (drawVolumeDepth).
// Registered with the scene system from its construction to its destruction.
//
// Moves on the unit thread; applyFog and the draws read the fog only, on recording threads.

#include "engine/app/unit/unit.h"
#include "engine/core/math/math_types.h"

#include <cstddef>

class cDraw;
class rImplicitSurface;
class rModel;
class rTexture;
namespace nDraw {
class Texture;
}

// The fog unit's constant block, five float4.
struct alignas(16) FogConstants {
    Vector4 c0; // the kind's colour and density
    Vector4 c1; // mHeightStart, 1 / (mHeightEnd - mHeightStart), the kind's distance start and scale
    Vector4 c2; // mHeightColor, mHeightDensity
    Vector4 c3; // mUVScale x 0.001, the height-map slope term, mUVOffset
    Vector4 c4; // the kind's value, 0, 0, 0
};
static_assert(sizeof(FogConstants) == 80);

class uFog : public cUnit {
    DV_DECLARE_ABSTRACT_CLASS(uFog)
public:
    static constexpr u64 kSystemGroup = 8; // "SystemFog"
    // Height forms: none, two height-fog forms, the volume.
    static constexpr s32 kHeightVolume = 3;
    // The depth targets: A8R8G8B8 render targets of the back buffer's size, screen relative.
    static constexpr u32 kDepthTargetFormat = 39;
    static constexpr u32 kDepthTargetUsage = 2;
    static constexpr u32 kDepthTargetFlags = 0xA0A002;
    // The volume's depth passes: under sort priority 1, their draws in pass 1, view distance 100.
    static constexpr f32 kVolumeViewDistance = 100.0f;

    // Draw mode 1, the defaults; registers the fog with the scene system.
    uFog();
    // Releases the resources and targets; unregisters it.
    ~uFog() override;

    void registerProperties(DvPropertyList* list) override;
    u64 getSystemGroup() override { return kSystemGroup; }
    // The volume's world matrix from mQuat, mScale and mPos.
    void move() override;
    // The height rows of FogConstants (c1.x, c1.y, c2, c3) and the height option keys.
    void lateMove() override;
    // Without a volume both depth targets go; with one the front target is made when missing and
    // the back target follows mUseHighPrecisionModel. A target that cannot be made stays null and
    // is tried again next frame.
    void prepareDraw() override;
    // Category 5, priority 0.
    void getSortKey(s32* category, s32* priority) override;

    // Writes the fog's parameters into `ctx` for the objects drawn next. The kinds write their
    // own; the base writes nothing.
    virtual void applyFog(cDraw* ctx);

    // Renders the volume's back depth (when there is a back target and key A is the
    // back-faces key) and front depth into the targets; nothing without a front target or volume.
    // The kinds call it from their draws, with a bound scene.
    void drawVolumeDepth(cDraw* ctx);
    // One full-screen quad (x, y, u, v) over `viewport`, the texture coordinates `source` divided
    // by `textureSize`. The caller binds the technique and textures.
    void drawScreenQuad(cDraw* ctx, const s32 viewport[4], const s32 source[4], const s32 textureSize[2]);

    // Resource references: one is taken on the new resource before the old one is dropped.
    void setHeightMap(rTexture* texture);
    void setModel(rModel* model);
    void setImplicitSurface(rImplicitSurface* surface);

    const FogConstants& getConstants() const { return mConstants; }
    const Matrix44& getVolumeMatrix() const { return mVolumeMatrix; }
    nDraw::Texture* getFrontDepthTarget() const { return mpFrontDepth; }
    nDraw::Texture* getBackDepthTarget() const { return mpBackDepth; }
    bool hasVolume() const { return mpModel != nullptr || mpImplicitSurface != nullptr; }
    // The texture of mpHeightMap, or null.
    nDraw::Texture* heightMapTexture() const;
    // Binds 815-819: the height map, the two depth targets and the two empty ones.
    void bindFogTextures(cDraw* ctx) const;

    s32 mRenderType = 0; // 0 per object; 1 per object from pass 16 and a screen pass in 15; else pass 20
    u32 mDistanceKeyA;   // ParameterKeys of options 1221 and 1228, set by the kinds
    u32 mDistanceKeyB;
    u32 mHeightKeyA; // ParameterKeys of options 1204 and 1205, set by lateMove
    u32 mHeightKeyB;
    FogConstants mConstants{};
    s32 mHeightType = 0;
    u32 FogMask = 1; // shares a bit with the caller's fog mask when the fog applies
    f32 mHeightStart = 100.0f;
    f32 mHeightEnd = 0.0f;
    f32 mHeightDensity = 1.0f;
    Vector3 mHeightColor{1.0f, 1.0f, 1.0f, 0.0f};
    Float2 mUVOffset{0.0f, 0.0f};
    f32 mUVScale = 1.0f;
    f32 mHeightSlopeBias = 0.5f;
    rTexture* mpHeightMap = nullptr; // one reference held
    Vector3 mPos{0.0f, 0.0f, 0.0f, 0.0f};
    Vector4 mQuat{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 mScale{1.0f, 1.0f, 1.0f, 0.0f};
    Matrix44 mVolumeMatrix;
    rModel* mpModel = nullptr;                     // one reference held
    rImplicitSurface* mpImplicitSurface = nullptr; // one reference held; drawn in preference
    nDraw::Texture* mpFrontDepth = nullptr;        // owned
    nDraw::Texture* mpBackDepth = nullptr;         // owned
    bool mUseHighPrecisionModel = false;
    bool mLegacyMode = false;

private:
    // Binds the volume's matrix and options, then draws the surface or else the model.
    void drawVolume(cDraw* ctx);
    void drawVolumeSurface(cDraw* ctx);
    void drawVolumeModel(cDraw* ctx);
};

// What the fog kinds share about the bound scene.
// The scene's depth texture that shaders read, or null (no scene, or none made).
nDraw::Texture* fogSceneDepth(const cDraw* ctx);
// The scene's colour type: 2 for float targets, which the screen passes blend into directly.
u32 fogSceneMode(const cDraw* ctx);
// The copy of the picture a screen pass reads: the result texture of pass 15 for render type 1,
// of pass 20 otherwise.
nDraw::Texture* fogSceneCopy(const cDraw* ctx, s32 renderType);
// Pass 15 with every priority bit set for render type 1, else pass 20 with priority 0.
void selectFogScreenPass(cDraw* ctx, s32 renderType);
// The size of the scene's main target (1 x 1 without one).
void fogSceneSize(const cDraw* ctx, s32 out[2]);
