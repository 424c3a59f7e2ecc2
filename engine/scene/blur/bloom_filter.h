#pragma once

// Bloom: the bright parts of the quarter-size HDR picture, extracted above a threshold, reduced
// over four levels (1/4 to 1/32 of the screen), each blurred by a separable 15-tap Gaussian,
// combined into level 0 and laid over the picture tinted. One settings record drives the filter
// unit and each multi-bloom entry; the optional fades are set by particle effects only.

#include "engine/scene/filter/filter.h"

namespace nDraw {
class Texture;
}

struct BloomParam {
    static constexpr u32 kLevels = 4;

    nDraw::Texture* mpGlare[kLevels] = {}; // "GlareTemp0-3", shared: the horizontal pass of each level
    nDraw::Texture* mpBloom[kLevels] = {}; // level 0 private, "BloomTemp1-3" shared
    Vector3 mBloomColor{1.0f, 1.0f, 1.0f, 0.0f};
    f32 mBloomDispersion = 8.0f;
    f32 mBloomThrethold = 1.0f;
    f32 mFadeNear = 0.0f;
    f32 mFadeFar = 0.0f;
    Vector3 mPosition{};
    Vector3 mFadeAxis{};
    f32 mFadeBeginAngle = 0.0f;
    f32 mFadeEndAngle = 0.0f;
    f32 mDirectionalMinimum = 0.0f;
    f32 mEdgeFadeWidth = 0.0f;
    f32 mEdgeMinimum = 0.0f;
    s32 mStencilID = -1;
    bool mDistanceFade = false;
    bool mDirectionalFade = false;
    bool mDirectionalTwoSided = false;
    bool mDirectionalTakeSmaller = false;
    bool mEdgeFade = false;
    bool mConeFilter = true;
    bool mLegacy = false;

    // The defaults; the targets are left alone.
    void setDefaults();
    // Every setting of `source`; this record's eight targets stay.
    void copyFrom(const BloomParam& source);
    // The eight targets for the render system's screen, named under `ownerName`; existing pointers
    // are overwritten (release first).
    void createTargets(const char* ownerName);
    void releaseTargets();
    bool hasTargets() const;
    // Stores both; the distance fade is on while either has a bit set (-0.0 counts).
    void setFadeDistance(f32 nearDistance, f32 farDistance);
};

// Size of level i (0-3) for a screen: the screen / (4 << i), integer division.
Int2 bloomLevelSize(Int2 screen, u32 level);
// The eight normalised weights of the Gaussian of one level: w_k = exp(-(k x step)^2 / dispersion)
// with step 0.25 x 2^(3 - level), divided by w_0 + 2 (w_1 + ... + w_7).
void bloomLevelWeights(f32 dispersion, u32 level, f32 weights[8]);
// The tint after the fades, for `intensity`.
Vector3 bloomTint(cDraw* context, const BloomParam& param, f32 intensity);

// The whole bloom of one record; `unit` gives the composite's pass. Records nothing without the
// scene's quarter-size HDR target or while "Stereo" is on.
void drawBloom(cDraw* context, const uFilter& unit, BloomParam& param, f32 intensity);

class uBloomFilter : public uFilter {
    DV_DECLARE_CLASS(uBloomFilter)
public:
    static constexpr u32 kDefaultPriority = 1000;

    uBloomFilter();
    ~uBloomFilter() override;

    void registerProperties(DvPropertyList* list) override;
    void draw(cDraw* context) override;

    // One flag for every bloom: the extraction's alternative program.
    static bool sCTREmulation;

    BloomParam mParam;
};
