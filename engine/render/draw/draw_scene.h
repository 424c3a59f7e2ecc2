#pragma once

// The render targets of one rendering of a 3D scene, arranged by render pass: the colour, depth and
// auxiliary targets a frame draws into (main and post targets, Z prepass, light and ambient masks,
// the deferred-lighting G-buffer and light accumulation, half- and quarter-size targets, back-face
// depth, distortion) and, for each of passes 0-23, up to four colour targets, a depth target and
// the texture later passes read the pass's result through. A scene is made once at its size and
// never resized; targets made as shared targets are shared by every scene of the same size.

#include "engine/app/draw_resource.h"

namespace nDraw {

class Texture;
class RenderTargetView;
class DepthStencilView;

class Scene : public Resource {
    DV_DECLARE_CLASS(Scene)
public:
    // Construction attributes.
    static constexpr u32 kAttrLightMask = 0x4;
    static constexpr u32 kAttrHDRTargets = 0x8;
    static constexpr u32 kAttrStencilView = 0x10;
    static constexpr u32 kAttrReduction = 0x20;
    static constexpr u32 kAttrPrimary = 0x40; // the render system's own scene
    static constexpr u32 kAttrScreenRelative = 0x100;
    static constexpr u32 kAttrDistortion = 0x200;
    static constexpr u32 kAttrFloatMain = 0x800;
    static constexpr u32 kAttrTransparentDeferred = 0x2000;
    static constexpr u32 kAttrDeferred = 0x4000;
    static constexpr u32 kAttrBackFaceDepth = 0x10000;
    static constexpr u32 kAttrAmbientMask = 0x20000;

    static constexpr u32 kPassTableCount = 24;
    static constexpr u32 kPassTargetCount = 4;
    static constexpr u32 kDefaultClearColor = 0xFF404040;

    // The factory's scene: (0, 0, 1, 0, 0, 0.0, 0, 1, 3, 0). A scene of no size makes no targets.
    Scene();
    // `colourType` 0-2 (adjusted to what the device blends), `multisampleMode` an index 0-8 (0 when
    // unsupported or with deferred lighting), the light-accumulation count 0-2, its format request
    // 0-3 (3 when the request cannot be met) and the transparent-lighting mode 0-2. Needs the render
    // system for the device's formats; a target that cannot be made stays null.
    Scene(u32 width, u32 height, u32 colourType, u32 multisampleMode, u32 attributes, f32 hdrEmphasis,
          u32 clearColor, u32 lightAccumulationCount, u32 lightAccumulationFormat,
          u32 transparentLightingMode);
    // Releases every texture field (the pass tables hold no references of their own).
    ~Scene() override;

    void registerProperties(DvPropertyList* list) override;

    // The first view of colour target `index` (0-3) of `pass`, or null.
    RenderTargetView* getRenderTarget(u32 pass, u32 index) const;

    // What binding `pass` gives the recorder: the colour targets up to the first missing one (their
    // first views), the depth target's first depth view, and the binding flags. Nothing for passes
    // 24-31 or a pass without targets.
    struct PassTargets {
        RenderTargetView* colour[kPassTargetCount];
        u32 colourCount;
        DepthStencilView* depth;
        u32 flags;
        bool empty() const { return colourCount == 0 && depth == nullptr; }
    };
    PassTargets getPassTargets(u32 pass) const;

    // The texture through which later passes read the result of `pass`; null past pass 23.
    Texture* getPassResult(u32 pass) const;
    Texture* getPassTexture(u32 pass, u32 index) const;
    Texture* getPassDepth(u32 pass) const;

    // The light-accumulation format for request `*request` and count `count` on a device whose
    // blendable target formats are `blendTargetFormats`; the request becomes 3 where it cannot be
    // met.
    static u32 lightAccumulationFormat(u32* request, u32 count, u32 colourType, u32 blendTargetFormats);

    u32 getAttributes() const { return mAttributes; }

    u32 mAttributes = 0;
    f32 mHDREmphasis = 0.0f;
    Texture* mpPassTargets[kPassTableCount][kPassTargetCount] = {};
    Texture* mpPassDepth[kPassTableCount] = {};
    Texture* mpPassResult[kPassTableCount] = {};
    Texture* mpDepthStencil = nullptr;
    // The multisampled depth target, or mpDepthStencil once more.
    Texture* mpMainDepth = nullptr;
    Texture* mpStencil = nullptr;
    // mpDepthStencil once more with the stencil view attribute, else null.
    Texture* mpSecondDepth = nullptr;
    Texture* mpZPrepassTarget = nullptr;
    Texture* mpReductionDepth = nullptr;
    Texture* mpRTMainTarget = nullptr;
    Texture* mpRTPostTarget = nullptr;
    Texture* mpMainTarget = nullptr;
    Texture* mpMainTargetReduction = nullptr;
    Texture* mpPostTarget = nullptr;
    Texture* mpLightMask = nullptr;
    Texture* mpAmbientMask = nullptr;
    Texture* mpHDRTarget = nullptr;
    Texture* mpHDRQuarterTarget = nullptr;
    Texture* mpBlendTarget = nullptr; // always null
    Texture* mpGBuffer = nullptr;
    Texture* mpLightAccumulation0 = nullptr;
    Texture* mpLightAccumulation1 = nullptr;
    // When set, the result of pass 7 instead of mpLightAccumulation0; never set here.
    Texture* mpPass7Result = nullptr;
    Texture* mpGBufferTrans = nullptr;
    Texture* mpDSFBufferTrans = nullptr;
    Texture* mpLightAccumulationTrans0 = nullptr;
    Texture* mpLightAccumulationTrans1 = nullptr;
    Texture* mpPass9Result = nullptr;
    // Full-size depth of the transparent passes (transparent-lighting mode 2).
    Texture* mpTransDepth = nullptr;
    Texture* mpBackFaceDepthStencil = nullptr;
    Texture* mpTempDistortionTex = nullptr;
    u32 mClearColor = 0; // red in bits 0-7 up to alpha in bits 24-31
    u32 mColorType = 0;
    u32 mMultisampleMode = 0;
    u32 mLightAccumulationCount = 0;
    u32 mLightAccumulationFormat = 0;
    u32 mTransparentLightingMode = 0;
    bool mReduction = false;

private:
    void buildTargets(u32 width, u32 height);
    void buildPassTables();
};

} // namespace nDraw
