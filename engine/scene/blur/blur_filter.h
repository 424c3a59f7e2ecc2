#pragma once

// The blur filter: the picture of the pass it is drawn in, reduced to half size, blurred by
// separable Gaussian passes and laid back over the picture, tinted and blended by a choice of blend
// states; optionally masked by spheres and a near distance, and limited to one stencil value.

#include "engine/scene/filter/filter.h"

namespace nDraw {
class Texture;
}

// The blend-state parameter of each blend choice (0-10) of the blur and radial blur; a choice above
// 10 leaves the context's blend state alone.
inline constexpr u32 kBlurBlendStateCount = 11;
inline constexpr u32 kBlurBlendStates[kBlurBlendStateCount] = {367, 370, 376, 393, 374, 398,
                                                               410, 409, 373, 377, 394};
void setBlurBlendState(cDraw* context, u32 choice);

// Parameters and entries of the blur passes.
namespace BlurParam {
using FilterParam::kSampleBlock;
inline constexpr u32 kMaskBlock = 693;
inline constexpr u32 kDownsampleMasked = 2136;
inline constexpr u32 kHorizontal = FilterParam::kBlurHorizontal;
inline constexpr u32 kVertical = FilterParam::kBlurVertical;
inline constexpr u32 kComposite = 2137;
inline constexpr u32 kNearSwitch = 2132;
inline constexpr u32 kNearOn = 2133;
inline constexpr u32 kAlphaMaskSwitch = 2134;
inline constexpr u32 kAlphaMaskOn = 2135;
inline constexpr u32 kTaps = 5;
// Float4 registers of the sample block: the source rectangle, the offsets, the weights.
inline constexpr u32 kOffsetRegister = 1;
inline constexpr u32 kWeightRegister = 12;
} // namespace BlurParam

// The packed tint: red, green, blue, alpha bytes in memory order, each min(c, 1) x 255 truncated
// (negative components give 0).
u32 packFilterColour(const f32 colour[4]);

class uBlurFilter : public uFilter {
    DV_DECLARE_CLASS(uBlurFilter)
public:
    static constexpr u32 kDefaultPriority = 4129;
    static constexpr u32 kSpheres = 4;

    uBlurFilter();
    ~uBlurFilter() override;

    void registerProperties(DvPropertyList* list) override;
    void draw(cDraw* context) override;

    u32 mType = 1; // 2: masked
    Vector4 mColor{1.0f, 1.0f, 1.0f, 1.0f};
    u32 mBlurCount = 1;
    f32 mBlurParam = 1.79f;
    nDraw::Texture* mpTempTexture[2] = {};
    u32 mBlendStateType = 1;
    f32 mNearDistance = 0.0f;
    f32 mAttenuation = 1.0f;
    Vector4 mSpheres[kSpheres] = {}; // centre, radius
    s32 mStencilID = -1;
    bool mUseAlphaMask = false;

private:
    void setUpMask(cDraw* context);
};
