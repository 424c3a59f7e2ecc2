#pragma once

// One bounce of indirect diffuse light from a directional light. Each frame the unit renders the
// units that carry draw-mode bit 14 once more from its light into a small map (two colour targets
// and a depth target), then gathers light from that map for every visible pixel in reduced screen
// passes, blurs it and adds it to the scene's light accumulation (indirect_light_passes.cpp).

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/core/math/math_types.h"

class cDraw;
class uLight;
namespace nDraw {
class Texture;
} // namespace nDraw

// The light camera of one draw: built on the stack by draw() and handed to its steps.
struct RsmLightView {
    Matrix44 mView{};
    Matrix44 mProjection{};
    s32 mViewport[4] = {}; // 0, 0, map size, map size
};

// The reduction scale of the screen buffers by mReductionRatio (0-3; anything else as 0).
f32 rsmReductionScale(u32 ratio);

// A strip of four clip-space positions (float3) over the current viewport.
void drawClipSpaceQuad(cDraw* ctx);

class uReflectiveShadowMap : public cUnit {
    DV_DECLARE_CLASS(uReflectiveShadowMap)
public:
    static constexpr u32 kMapDrawMode = 0x4000; // the tag flags under which the map's units draw
    static constexpr u32 kMaxBlurSize = 2;      // each blur size has one technique pass a direction

    uReflectiveShadowMap();
    // Releases the six targets.
    ~uReflectiveShadowMap() override;

    void registerProperties(DvPropertyList* list) override;
    // Follows the target light: enabled, with its direction and colour, only while it is an
    // infinite light that lives.
    void lateMove() override;
    // Makes the targets that are missing; one that cannot be made is tried again next frame.
    void prepareDraw() override;
    // Inside a tag whose flags have bit 0: the map, then the indirect passes. A frame whose targets
    // are not all there (or lack their views) records nothing and counts in mSkippedFrames.
    void draw(cDraw* ctx) override;

    // The light camera around the context's view: a sphere about the camera's frustum (cut at
    // mViewDistance), its centre snapped to whole map texels across the light.
    void fitLightCamera(cDraw* ctx, RsmLightView& view) const;
    // The map pass: the units of draw-mode bit 14 into the two colour targets and the depth target.
    void drawMapScene(cDraw* ctx, const RsmLightView& view);
    // The reduction, gather, two blurs and the upsampling into the scene's pass-7 targets.
    void drawIndirectLighting(cDraw* ctx, const RsmLightView& view);

    // Raised to a multiple of 32; a change drops the two map colour targets and the map depth.
    void setMapSize(u32 size);
    u32 getMapSize() const { return mMapSize; }
    // A change drops the three reduced screen buffers.
    void setReductionRatio(u32 ratio);
    u32 getReductionRatio() const { return mReductionRatio; }
    // Kept in 0-2: a larger size has no blur pass.
    void setBlurSize(u32 size);
    u32 getBlurSize() const { return mBlurSize; }

    nDraw::Texture* mRSMBuffer0 = nullptr;
    nDraw::Texture* mRSMBuffer1 = nullptr;
    nDraw::Texture* mpMapDepth = nullptr;
    nDraw::Texture* mGBufferReduction = nullptr;
    nDraw::Texture* mDiffuseBufferReduction = nullptr;
    nDraw::Texture* mpBlurBuffer = nullptr; // the blur's intermediate target
    f32 mViewDistance = 6000.0f;
    f32 mBackwardViewDistance = 2000.0f; // casters this far behind the fitted volume still render
    u32 mMapSize = 128;
    Vector4 mLightDir{0.0f, 1.0f, 0.0f, 0.0f}; // toward the light
    Vector4 mLightColor{1.0f, 1.0f, 1.0f, 0.0f};
    uLight* mpTargetLight = nullptr;
    bool mTargetLightEnable = false;
    bool mIndirectLighting = true;
    u32 mReductionRatio = 0;
    f32 mGatherSize = 10.0f;
    f32 mGatherStep = 1.0f;
    u32 mGatherType = 0; // 0-3; anything else: the gather's default variant
    f32 mDistanceBias = 50.0f;
    f32 mLightingIntensity = 10000.0f;
    f32 mBlurFactorDepth = 0.4f;
    f32 mBlurFactorNormal = 2.0f;
    u32 mBlurSize = 1;
    f32 mUpsamplingFactorDepth = 1.0f;
    f32 mUpsamplingFactorNormal = 4.0f;
    u32 mUpsamplingType = 0;
    f32 mReductionFactor = 2.0f; // 0.5 / the reduction scale, from the last prepareDraw
    // Frames drawn in a map pass that recorded nothing because a target was missing.
    u32 mSkippedFrames = 0;

private:
    // Whether the six targets exist with the views their passes bind.
    bool targetsReady() const;

    UnitRef mTargetRef;
    const uLight* mTargetSeen = nullptr; // the pointer mTargetRef was taken for
};
