#pragma once

// The water unit: one body of water drawn as a flat surface (a built-in grid, or a model resource)
// moved by four scrolling waves and two detail maps, with ripples, bubbles, caustics, water and air
// fog, dynamic reflection and refraction maps, shadow receiving, local lights and wind. The
// switches that need render targets create them when set and release them when cleared; screen
// targets of one size are shared between water units through the render system.

#include "engine/app/unit/unit.h"
#include "engine/core/classes/core_globals.h"
#include "engine/core/math/math_types.h"
#include "engine/model/vegetation/swing_parameters.h"
#include "engine/render/effect/frame_anim_cursor.h"

class cDraw;
class cResource;
class PrimGeometrySource;
class rModel;
class rTexture;
namespace nDraw {
class Texture;
class VertexBuffer;
class IndexBuffer;
} // namespace nDraw

// One ripple: a frame animation over a pattern of the ripple texture, lying on the water plane.
// Live while mpAnimation is set (one reference held).
struct WaterRipple {
    FrameAnimCursor mCursor;
    f32 mX = 0.0f, mZ = 0.0f;   // centre on the plane, world units
    f32 mVX = 0.0f, mVZ = 0.0f; // world units per unit of delta time
    f32 mSize[3] = {};          // half width along x, strength, half depth along z
    f32 mGrowth[3] = {};        // per unit of delta time
    f32 mFrameRate = 0.0f;      // frames per unit of delta time
    cResource* mpAnimation = nullptr;
    FramePatternTable mPatterns{}; // mpAnimation's pattern table, read while the reference is held
};

// One vertex of the built-in grid: local position and texture coordinates 0 to 32767.
struct WaterGridVertex {
    f32 x, y, z;
    u16 u, v;
};
static_assert(sizeof(WaterGridVertex) == 16);

// A corner of a ripple quad: position, strength, texel coordinates.
struct WaterRippleVertex {
    f32 position[3];
    f32 strength;
    f32 uv[2];
};
static_assert(sizeof(WaterRippleVertex) == 24);

// Sizes of the grid of `divX` x `divZ` divisions in 64 bits, exact while each division is below
// 2^31: (divX + 2)(divZ + 2) vertices, 2 (divX + 3)(divZ + 1) strip indices.
u64 waterGridVertexCount(u32 divX, u32 divZ);
u64 waterGridIndexCount(u32 divX, u32 divZ);

// A model surface: the world rows (columns 0-2 of `world`), lighting off, then the parts in runs
// that share a material (bits 12-23 of the part's material word), one primitive a run. A part
// flagged for depth-only views starts no run.
void drawWaterModelSurface(cDraw* context, const PrimGeometrySource& model, const Matrix44& world);

// ---- ripples and the per-frame update (water_ripples.cpp, water_update.cpp) ----

// How uWater::startRipple fills a record. By default the ripple plays its pattern once and ends.
struct WaterRippleStart {
    u32 mPattern = 0;
    f32 mStartFrame = 0.0f;
    u32 mFlags = FrameAnimCursor::kPlaying | FrameAnimCursor::kReportEnd;
    f32 mFrameRate = 1.0f; // frames per unit of delta time; below the frame count for a loop
    f32 mX = 0.0f, mZ = 0.0f;
    f32 mVX = 0.0f, mVZ = 0.0f;
    f32 mSize[3] = {};
    f32 mGrowth[3] = {};
};

class uWater : public cUnit {
    DV_DECLARE_CLASS(uWater)
public:
    // (divX + 2)(divZ + 2) stays within the 65536 vertices 16-bit indices reach.
    static constexpr u32 kMaxMeshDiv = 254;
    static constexpr u32 kRippleVertexBytes = 4 * sizeof(WaterRippleVertex);
    static constexpr u32 kRippleIndexCount = 6;
    static constexpr u32 kWaveSurfaceSize = 128;
    static constexpr u32 kTempShadowSize = 256;
    static constexpr u32 kCascadeNum = 3;
    // Engine formats and usages of the targets.
    static constexpr u32 kColorFormat = 39; // 8-bit RGBA
    static constexpr u32 kDepthFormat = 15; // D24S8
    static constexpr u32 kFloatFormat = 1;  // four 32-bit floats
    static constexpr u32 kTargetUsage = 2;  // render target
    static constexpr u32 kDepthUsage = 5;   // depth-stencil
    static constexpr u32 kScreenFlags = 2;  // sized with the screen
    // Encode and decode mode 10, what a D24S8 target gets by default, on a colour target.
    static constexpr u32 kWaterDepthFlags = 0xA0A002;
    // Encode mode 15, decode mode 11.
    static constexpr u32 kRippleFlags = 0xB0F000;
    static constexpr char kDefaultEnvMapPath[] = "system\\texture\\DefaultCube_CM";

    // Every default; draw mode 1. Creates no GPU object and takes no resource.
    uWater();
    // Releases every resource, target, buffer and ripple reference.
    ~uWater() override;

    void registerProperties(DvPropertyList* list) override;
    // The default environment cube when none is set, then the grid when there is no model.
    void init() override;
    // Moves the surface, the live ripples and the wave phases with the world's origin.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    // ---- switches that own targets (unchanged values do nothing) ----
    void setDynamicReflection(bool on);
    void setDynamicRefraction(bool on);
    void setShadowReceiveEnable(bool on);
    // 0 a quarter, 1 half, any other value the whole screen; the maps and the shared targets are
    // made again at the new size.
    void setResolution(u32 resolution);
    // True makes the ripple maps and ends every running ripple; false releases the maps.
    void setRippleEnable(bool on);
    void setRippleMapSize(u32 size);
    void setRippleProjectionMode(u32 mode);
    // Ends every ripple and makes `count` free records with their vertex and index arrays; when
    // they cannot be had the unit keeps none (count 0).
    void setRippleNum(u32 count);
    // Takes a reference to `model` before dropping the held one; with a model the grid buffers go,
    // without one the grid is built again.
    void setModel(rModel* model);
    // Clamped to kMaxMeshDiv; the grid is built again unless a model stands in for it.
    void setMeshDivX(u32 div);
    void setMeshDivZ(u32 div);
    // Stores t and derives the mask gain and bias (gain 1 / (1 - t), bias -gain t; 1 and 0 from
    // 0.9999 on). Always recomputes.
    void setBubbleMaskThreshold(f32 threshold);

    bool getDynamicReflection() const { return mDynamicReflection; }
    bool getDynamicRefraction() const { return mDynamicRefraction; }
    bool getShadowReceiveEnable() const { return mShadowReceiveEnable; }
    u32 getResolution() const { return mResolution; }
    bool getRippleEnable() const { return mRippleEnable; }
    u32 getRippleMapSize() const { return mRippleMapSize; }
    u32 getRippleProjectionMode() const { return mRippleProjectionMode; }
    u32 getRippleNum() const { return mRippleNum; }
    rModel* getModel() const { return mpModel; }
    u32 getMeshDivX() const { return mMeshDivX; }
    u32 getMeshDivZ() const { return mMeshDivZ; }
    f32 getBubbleMaskThreshold() const { return mBubbleMaskThreshold; }
    f32 getBubbleMaskGain() const { return mBubbleMaskGain; }
    f32 getBubbleMaskBias() const { return mBubbleMaskBias; }

    // The ripple records, their quad vertices (kRippleVertexBytes each) and indices (six each);
    // null with no records.
    WaterRipple* getRipples() const { return mpRipples; }
    const u8* getRippleVertices() const { return mpRippleVertices; }
    const u16* getRippleIndices() const { return mpRippleIndices; }
    // Releases every record's animation: the running ripples end, the records stay.
    void endRipples();

    // The size of the reflection and refraction maps and of the shared screen targets.
    Int2 screenTargetSize() const;
    // The ripple maps for the current size and projection mode; overwrites the fields, so callers
    // release the old maps first.
    void createRippleMaps();
    // The grid's vertex and index buffers from the current divisions; both null when either
    // cannot be made, so that no incomplete mesh is drawn.
    void buildGridMesh();
    // Records the surface's geometry with whatever technique, textures and constants the caller
    // set: the grid in one indexed strip (the caller sets its world matrix), or the model's parts
    // with the world rows, one primitive a run of parts of one material. Nothing without buffers.
    void drawSurfaceMesh(cDraw* context);

    // ---- shader constants, blur and shadow (water_constants.cpp, water_shadow.cpp) ----
    // A dispersion that is not above 0 would make the blur weights NaN: refused, the old one kept.
    void setBlurDispersion(f32 dispersion);
    f32 getBlurDispersion() const { return mBlurDispersion; }
    // Each writes one block into `context`; a block the frame cannot give is left unwritten.
    void setWaveConstants(cDraw* context);
    // The water's fog when `underWater`, else the air's; a colour of alpha 0 lets the scene's fog
    // select first.
    void setFogConstants(cDraw* context, bool underWater);
    // `side` 1 below, 0 above (each only while enabled, else the caustics switch goes off), any
    // other value the above settings whatever their switch.
    void setCausticsConstants(cDraw* context, s32 side);
    // The caustics of the far side of the surface, then the fog of the side the camera is on.
    void setPlaceConstants(cDraw* context);
    // Reflection and refraction scales, fluctuation fade, viewport, reflection colour and the
    // Fresnel terms of the side the camera is on.
    void setSurfaceConstants(cDraw* context);
    // Blurs `target` in place through mpFilterTempMap (which must exist) within the context's
    // viewport: across into the temporary map, back into the target.
    void blurTarget(cDraw* context, nDraw::Texture* target);
    // The surface's shadow mask in mpShadowMap from the scene shadow unit's cascades; nothing with
    // the camera below or without the mask, only the tag without a shadow map.
    void drawShadow(cDraw* context);

    // ---- ripples and the per-frame update (water_ripples.cpp, water_update.cpp) ----
    // World matrix and bounds, scrolling offsets, wave phases, ripples, mPlace from the first
    // viewport of mDrawView that shows a camera (with mAutoFog), and the bubble wave surfaces.
    // Records nothing.
    void move() override;
    // Steps a live record by `dt`: the cursor at frame rate * dt, and when it reports its end the
    // reference is released (the record is free); else position and size move, sizes held at 0.
    void updateRipple(WaterRipple& ripple, f32 dt);
    // Takes the first free record for a ripple on pattern source `source` (one reference taken)
    // whose pattern table is `patterns`; null without a source or a free record.
    WaterRipple* startRipple(cResource* source, const FramePatternTable& patterns,
                             const WaterRippleStart& start);
    // The live ripples' quads into mpRippleVertices in record order; the vertices written.
    u32 writeRippleQuads();
    // The ripple pass: live ripples splatted into the height map, turned into the normal map (a flat
    // normal without any), and the normal map's mip chain in projection mode 0. Nothing without
    // the maps the projection mode needs.
    void drawRipples(cDraw* context);
    // The ripple splat's view-projection: from above over mRippleScale in projection mode 0, else
    // the context's.
    Matrix44 rippleViewProjection(const cDraw* context) const;

    // ---- depth, caustics, reflection and refraction passes (water_passes.cpp) ----
    // The surface alone into `target` from the given camera, cleared first to white at depth 1 so
    // that what the surface does not cover reads as far. Nothing without `target` or
    // mpDepthStencil.
    void drawDepth(cDraw* context, nDraw::Texture* target, const Matrix44& view, const Matrix44& projection,
                   const s32 viewport[4]);
    // The caustics of the side the camera is on over the viewport, sampling the bound scene's depth;
    // nothing when that side's caustics are off or there is no caustics texture, and nothing (the
    // skip counted) without a bound scene.
    void drawCaustics(cDraw* context);
    // The scene seen from the camera mirrored in the water plane into mpReflectionMap, and from the
    // camera itself into mpRefractionMap, each cleared to the fog of the medium it looks into.
    // Nothing without the map, mpWaterDepth or mpDepthStencil.
    void drawReflection(cDraw* context);
    void drawRefraction(cDraw* context);
    // The context's camera mirrored in the plane through the middle of the bounds, then lowered by
    // mReflectionClipOffset.
    Matrix44 reflectionView(const cDraw* context) const;
    // The context's viewport scaled from its target's size onto `map`'s, truncated.
    static void mapViewport(const cDraw* context, const nDraw::Texture* map, s32 out[4]);
    // The wind sway of mSwing over the bounds when wind is on with winds to take, else the no-wind
    // entries of both wind switches.
    void setWindSwitches(cDraw* context);

    // ---- the surface draw (water_draw.cpp) ----
    // In the main view: the water's passes, the scene copy, the water technique's bindings, the
    // surface and the water mask; in the odd views and views 8 and 9 with a wave surface, one
    // wave-surface step.
    // Nothing without a reflection source or lighting, or with the bounds outside the view.
    void draw(cDraw* context) override;
    void drawSurface(cDraw* context);
    // The scene behind the water into the bound scene's pass-15 copy.
    void copyScene(cDraw* context);
    // Every block, texture and switch of the water technique's surface pass.
    void bindSurface(cDraw* context);
    // `waveSurface` maps the bounds onto -1..1 for the wave-surface step, else onto 0..1.
    void setBubbleConstants(cDraw* context, bool waveSurface);
    // Initialises the current wave surface on the first step, then draws the other from it.
    void stepWaveSurface(cDraw* context);
    nDraw::Texture* currentWaveSurface() const;

    // Passes skipped because they sample the bound scene and none was bound.
    u32 getSkippedScenePasses() const { return mSkippedScenePasses; }
    u32 mSkippedScenePasses = 0;

    // ---- resources (one reference each) ----
    rTexture* mpDetailMap = nullptr;
    rTexture* mpDetailMap2 = nullptr;
    rTexture* mpEnvMap = nullptr; // a cube or a 2D texture
    rTexture* mpCausticsTexture = nullptr;
    rTexture* mpRippleAnimationTexture = nullptr;
    rTexture* mpBubbleTexture = nullptr;
    rTexture* mpBubbleTexture2 = nullptr;
    rTexture* mpBubbleMaskTexture = nullptr;
    rTexture* mpTestAnimation = nullptr;

    // ---- targets (one reference each) ----
    nDraw::Texture* mpReflectionMap = nullptr;
    nDraw::Texture* mpRefractionMap = nullptr;
    nDraw::Texture* mpRippleMap = nullptr;
    nDraw::Texture* mpRippleHeightMap = nullptr;      // shared "HeightMap"
    nDraw::Texture* mpRippleTempMap = nullptr;        // shared "HeightTempMap"
    nDraw::Texture* mpShadowMap = nullptr;            // half the screen
    nDraw::Texture* mpShadowDepth = nullptr;          // shared "ShadowDepth"
    nDraw::Texture* mpTempShadowMap = nullptr;        // shared "TempDepthMap"
    nDraw::Texture* mpTempCascadeShadowMap = nullptr; // shared "TempCascadeDepthMap"
    nDraw::Texture* mpTempShadowCopy = nullptr;       // shared "TempShadowCopy"
    nDraw::Texture* mpFilterTempMap = nullptr;        // shared "FilterTempMap"
    nDraw::Texture* mpDepthStencil = nullptr;         // shared "mpDepthStencil"
    nDraw::Texture* mpWaterDepth = nullptr;           // shared "mpWaterDepth"
    nDraw::Texture* mpWaveSurface[2] = {};            // 128 x 128 while mBubbleMapEnable is on
    nDraw::VertexBuffer* mpVertexBuffer = nullptr;
    nDraw::IndexBuffer* mpIndexBuffer = nullptr;

    // ---- placement and waves ----
    Matrix44 mWorldMatrix{};
    Vector3 mPos{};
    Vector3 mAngle{}; // radians
    Vector3 mScale{1.0f, 1.0f, 1.0f, 0.0f};
    Vector3 mBoundsMin{};
    Vector3 mBoundsMax{};
    Vector4 mWaveDir{};                            // degrees about the vertical axis
    Vector4 mWaveHeight{20.0f, 0.0f, 0.0f, 0.0f};  //
    Vector4 mWaveSpeed{0.1f, 0.1f, 0.1f, 0.1f};    // radians per unit of delta time
    Vector4 mWavePhase{};                          // kept within (-2 pi, 2 pi)
    Vector4 mWaveScale{1000.0f, 1.0f, 1.0f, 1.0f}; // wavelengths

    // ---- detail maps ----
    Float2 mDetailSpeed{};
    Float2 mDetailOffset{};
    f32 mDetailHeight = 1.0f;
    f32 mDetailScale = 100.0f;
    Float2 mDetailSpeed2{};
    Float2 mDetailOffset2{};
    f32 mDetailHeight2 = 0.33f;
    f32 mDetailScale2 = 77.0f;
    u32 mDetailCoordinate = 0;

    // ---- ripples ----
    Vector3 mRippleCenter{};
    f32 mRippleHeight = 64.0f;
    f32 mRippleDetailScale = 1.0f;
    f32 mRippleScale = 5000.0f; // world size the ripple map covers

    // ---- bubbles ----
    u32 mBubbleMode = 0;
    u32 mBubbleCoordinate = 0;
    f32 mBubbleStart = 0.0f;
    f32 mBubbleEnd = 50.0f;
    Float2 mBubbleScale{100.0f, 500.0f};
    Float2 mBubblePhase{100.0f, 100.0f};
    Float2 BubbleOffset{};
    Float2 MaskingBubbleOffset{};
    Float2 BubbleOffsetSpeed{};
    Float2 MaskingBubbleOffsetSpeed{};
    f32 mBubbleMaskScale = 5000.0f;
    f32 mBubbleMaskOffset = 0.0f;
    Vector3 mBubbleDir{1.0f, 0.0f, 0.0f, 0.0f};
    f32 mBubbleMaskBlendFactor = 0.985f;

    // ---- surface, fog and Fresnel ----
    f32 mReflectionClipOffset = 0.0f;
    f32 mRefractionClipOffset = 0.0f;
    u32 mPlace = 0; // 0 the camera above the water, 1 below
    bool mAutoFog = true;
    bool mBubbleEnable = false;
    bool mOceanWaveEnable = false;
    bool mWaterMaskEnable = true;
    f32 mOceanWaveFactor = -0.3666667f;
    bool mBubbleMapEnable = false;
    bool mVolumeBlendEnable = true;
    bool mBlurEnable = false;
    f32 mBlurDispersion = 5.0f;
    ColorRgba8 mReflectionColor{255, 255, 255, 255};
    ColorRgba8 mWaterFogColor{154, 245, 255, 255};
    f32 mWaterFogStart = 0.0f;
    f32 mWaterFogEnd = 1000.0f;
    ColorRgba8 mAirFogColor{128, 128, 128, 255};
    f32 mAirFogStart = 100000.0f;
    f32 mAirFogEnd = 150000.0f;
    ColorRgba8 mShadowFogColor{77, 123, 128, 255};
    f32 mFluctuationStart = 0.0f;
    f32 mFluctuationEnd = 0.0001f;
    f32 mFluctuationBase = 16.0f;
    f32 mAboveFresnelExp = 0.87f;
    f32 mAboveFresnelBias = 0.0f;
    f32 mAboveFresnelFactor = 1.0f;
    f32 mBelowFresnelExp = 0.87f;
    f32 mBelowFresnelBias = 0.0f;
    f32 mBelowFresnelFactor = 1.0f;
    f32 mReflectionScale = 0.0f;
    f32 mRefractionScale = 0.0f;

    // ---- caustics, one set a side of the surface ----
    bool mAboveCausticsEnable = false;
    Vector4 mAboveCausticsColor{1.0f, 1.0f, 1.0f, 1.0f};
    Vector3 mAboveCausticsDir{0.0f, 1.0f, 0.0f, 0.0f};
    f32 mAboveCausticsRange = 1000.0f;
    f32 mAboveCausticsScale = 100.0f;
    f32 mAboveCausticsIncStart = 0.0f;
    f32 mAboveCausticsIncEnd = 50.0f;
    f32 mAboveCausticsDecStart = 1000.0f;
    f32 mAboveCausticsDecEnd = 1500.0f;
    bool mBelowCausticsEnable = false;
    Vector4 mBelowCausticsColor{1.0f, 1.0f, 1.0f, 1.0f};
    Vector3 mBelowCausticsDir{-0.0f, -1.0f, -0.0f, 0.0f};
    f32 mBelowCausticsRange = 1000.0f;
    f32 mBelowCausticsScale = 100.0f;
    f32 mBelowCausticsIncStart = 0.0f;
    f32 mBelowCausticsIncEnd = 50.0f;
    f32 mBelowCausticsDecStart = 1000.0f;
    f32 mBelowCausticsDecEnd = 1500.0f;

    // ---- lights and wind ----
    bool mLightingEnable = false;
    u32 mMaxLightNum = 8;
    u32 mLightGroup = 1;
    f32 mLightSpecularShininess = 100.0f;
    bool mWindEnable = false;
    cSwing mSwing;
    u32 mMaxWindNum = 0;

    // ---- the bubble wave surfaces' ping-pong ----
    bool mWaveSurfaceReady = false; // cleared when the surfaces are made, set by their first step
    u8 mWaveSurfaceIndex = 0;       // bit 0 the current surface

private:
    // The three screen targets both dynamic maps use, each made when missing.
    void createSharedScreenTargets();
    void releaseSharedScreenTargets();
    void releaseRippleMaps();
    void freeRipples();
    void releaseGridMesh();

    rModel* mpModel = nullptr; // one reference held
    bool mDynamicReflection = false;
    bool mDynamicRefraction = false;
    bool mRippleEnable = false;
    bool mShadowReceiveEnable = false;
    u32 mResolution = 1;
    u32 mRippleMapSize = 512; // texels a side
    u32 mRippleNum = 0;
    u32 mRippleProjectionMode = 1; // 0 from above with the ping-pong target, else the camera's view
    f32 mBubbleMaskThreshold = 0.0f;
    f32 mBubbleMaskBias = -0.0f;
    f32 mBubbleMaskGain = 1.0f;
    u32 mMeshDivX = 10;
    u32 mMeshDivZ = 10;
    WaterRipple* mpRipples = nullptr; // class allocator
    u8* mpRippleVertices = nullptr;
    u16* mpRippleIndices = nullptr;
};
