#pragma once

// Edge anti-aliasing in image space: the scene colour of the filter's pass copied into the pass's
// copy texture and drawn back through an anti-aliasing program combined with an edge detection,
// after everything else of pass 17 (on pass 16's target) or in pass 13. With mCheckEdgeWeight the
// edge weights go into mpTempTexture instead, for looking at.

#include "engine/scene/filter/filter.h"

namespace nDraw {
class Texture;
class Scene;
} // namespace nDraw

namespace EdgeAAParam {
inline constexpr u32 kConstants = 688;
inline constexpr u32 kConstantWords = 4;
inline constexpr u32 kEdgeDetection = 2107;
inline constexpr u32 kEdgeDetectionEntries[2] = {2107, 2108}; // 2107: the parameter's own default
inline constexpr u32 kAntiAliasingEntries[2] = {2109, 2110};
inline constexpr u32 kEdgeWeightView = 0x87D1483F;
inline constexpr u32 kTransparentPass = 17;
inline constexpr u32 kTransparentWorkPass = 16;
inline constexpr u32 kOpaquePass = 13;
inline constexpr u32 kLastPriority = 0x7FFFFFF;
inline constexpr u32 kRenderModeBit = 0x100;
} // namespace EdgeAAParam

// Whether the scene keeps its own copy of the transparent passes' picture: its reduction flag set
// and a half- or quarter-size HDR target present.
bool sceneTransparentCopyHolds(const nDraw::Scene* scene);

class uEdgeAntiAliasingFilter : public uFilter {
    DV_DECLARE_CLASS(uEdgeAntiAliasingFilter)
public:
    static constexpr u32 kDefaultPriority = 0x7FFFFFE;

    uEdgeAntiAliasingFilter();
    ~uEdgeAntiAliasingFilter() override;

    void registerProperties(DvPropertyList* list) override;
    // Records nothing without a bound scene.
    void draw(cDraw* context) override;

    // Copies `rect` of the bound target (in transparent mode: of the pass's first colour target,
    // bound first) into the scene's copy texture of `pass` at the same place.
    static void copySceneColor(cDraw* context, nDraw::Scene* scene, const s32 rect[4], u32 pass,
                               bool transparent);

    // Out-of-range types count as the nearer of 0 and 1.
    s32 mEdgeDetectionType = 0;
    s32 mAntiAliasingType = 0;
    f32 mDepthFactor = 4.0f;
    f32 mDepthMinimum = 0.00001f;
    f32 mSamplingFactor = 0.5f;
    nDraw::Texture* mpTempTexture = nullptr; // one reference held once set
    bool mEnableTransparent = true;
    bool mCheckEdgeWeight = false;
};
