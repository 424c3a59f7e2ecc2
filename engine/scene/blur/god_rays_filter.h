#pragma once

// God rays: light shafts from a direction light (placed far away against its direction) or a point
// in the world. The picture, through mask and threshold programs, is blurred along the lines from
// the light's screen position by one of three modes (a chain of 2:1 reductions, accumulated
// 16-sample radial passes, or 8-sample passes between two targets) and added over the picture.
// One settings record drives the filter unit and each multi-god-rays entry.

#include "engine/scene/filter/filter.h"

namespace nDraw {
class Texture;
}

struct GodRaysParam {
    static constexpr u32 kBlurTargets = 5;
    // The settings word.
    static constexpr u32 kModeMask = 0xFu;
    static constexpr u32 kQualityShift = 4;
    static constexpr u32 kIterativeShift = 8;
    static constexpr u32 kUsePoint = 1u << 16;
    static constexpr u32 kUseLDR = 1u << 17;
    static constexpr u32 kCutoff = 1u << 18;
    static constexpr u32 kUseShadow = 1u << 19;
    static constexpr u32 kUseGray = 1u << 20;
    static constexpr u32 kAngleFade = 1u << 24;
    static constexpr u32 kAngleTwoSided = 1u << 25;
    static constexpr u32 kAngleTakeSmaller = 1u << 26;
    static constexpr u32 kEdgeFade = 1u << 27;
    static constexpr u32 kOcclusionAlpha = 1u << 28;
    static constexpr u32 kOcclusionBlurWidth = 1u << 29;
    static constexpr u32 kMaxQuality = 2;

    Vector4 mColor{1.0f, 1.0f, 1.0f, 1.0f};
    Vector3 mDirection{0.0f, 1.0f, 0.0f, 0.0f};
    Vector3 mPoint{};
    u32 mModeWord = 0;
    f32 mMaskRadius = 1000.0f;
    f32 mMaskWeight = 1.0f;
    f32 mDecay = 0.9f;
    f32 mThreshold = 0.0f;
    f32 mGamma = 1.0f;
    f32 mDirectionLength = 10000.0f;
    nDraw::Texture* mpBlur[kBlurTargets] = {};
    nDraw::Texture* mpFinal = nullptr;
    nDraw::Texture* mpTempTexture = nullptr;
    f32 mStartZ = 10000.0f;
    f32 mEndZ = 20000.0f;
    Vector3 mFadeAxis{};
    f32 mFadeBeginAngle = 0.0f;
    f32 mFadeEndAngle = 0.0f;
    f32 mFadeMinimum = 0.0f;
    f32 mShadowFactor = 0.0f;
    f32 mScale = 1.0f;
    f32 mShadowThreshold = 1.0f;
    f32 mEdgeFadeWidth = 0.0f;
    f32 mEdgeFadeMinimum = 0.0f;
    nDraw::Texture* mpOcclusionFactor = nullptr;
    f32 mOcclusionSphereRadius = 0.5f;
    f32 mOcclusionBlurWidthOffset = 1.0f;
    f32 mOcclusionBlurWidthScale = 0.0f;

    GodRaysParam() { reset(); }

    // The defaults; mode word bits 25 and 26 are kept, the targets forgotten (not released).
    void reset();
    // Every setting of `source`; this record's eight targets stay.
    void assign(const GodRaysParam& source);
    // The occlusion target (while bit 28 or 29 is set, else released) and the mode's targets, named
    // under `ownerName`; existing mode targets are overwritten (release first).
    void createTextures(const char* ownerName);
    void releaseTextures();
    bool hasTextures() const;

    u32 mode() const { return mModeWord & kModeMask; }
    u32 quality() const { return (mModeWord >> kQualityShift) & 0xFu; }
    u32 iterations() const { return (mModeWord >> kIterativeShift) & 0xFFu; }
    bool has(u32 bit) const { return (mModeWord & bit) != 0; }
};

// The god rays of one record; `unit` gives the composite's pass.
void drawGodRays(cDraw* context, const uFilter& unit, GodRaysParam& param, f32 intensity);
// The mode passes, called by drawGodRays with the source bound.
void drawGodRaysReduction(cDraw* context, GodRaysParam& param, const s32 viewport[4],
                          const s32 targetSize[2]);
void drawGodRaysIterative(cDraw* context, GodRaysParam& param, const s32 viewport[4],
                          const s32 targetSize[2]);
void drawGodRaysPingPong(cDraw* context, GodRaysParam& param, const s32 viewport[4], const s32 targetSize[2]);

class uGodRaysFilter : public uFilter {
    DV_DECLARE_CLASS(uGodRaysFilter)
public:
    static constexpr u32 kDefaultPriority = 1024;

    uGodRaysFilter();
    ~uGodRaysFilter() override;

    void registerProperties(DvPropertyList* list) override;
    // Remakes the targets when a setting made them out of date.
    void lateMove() override;
    void draw(cDraw* context) override;

    // Accessors of the settings word.
    u32 getMode() const { return mParam.mode(); }
    void setMode(u32 value);
    u32 getQuality() const { return mParam.quality(); }
    // Limited to 0-2: a larger quality would make zero-sized targets.
    void setQuality(u32 value);
    u32 getIterativeNum() const { return mParam.iterations(); }
    void setIterativeNum(u32 value);
    bool getUsePoint() const { return mParam.has(GodRaysParam::kUsePoint); }
    void setUsePoint(bool on) { setBit(GodRaysParam::kUsePoint, on); }
    bool getUseLDR() const { return mParam.has(GodRaysParam::kUseLDR); }
    void setUseLDR(bool on) { setBit(GodRaysParam::kUseLDR, on); }
    bool getCutoff() const { return mParam.has(GodRaysParam::kCutoff); }
    void setCutoff(bool on) { setBit(GodRaysParam::kCutoff, on); }
    bool getUseShadow() const { return mParam.has(GodRaysParam::kUseShadow); }
    void setUseShadow(bool on);
    bool getUseGray() const { return mParam.has(GodRaysParam::kUseGray); }
    void setUseGray(bool on) { setBit(GodRaysParam::kUseGray, on); }
    bool getUseOcclusionAlpha() const { return mParam.has(GodRaysParam::kOcclusionAlpha); }
    void setUseOcclusionAlpha(bool on) { setOcclusionBit(GodRaysParam::kOcclusionAlpha, on); }
    bool getUseOcclusionBlurWidth() const { return mParam.has(GodRaysParam::kOcclusionBlurWidth); }
    void setUseOcclusionBlurWidth(bool on) { setOcclusionBit(GodRaysParam::kOcclusionBlurWidth, on); }

    GodRaysParam mParam;
    bool mRebuild = true; // the targets are out of date

private:
    void setBit(u32 bit, bool on);
    void setOcclusionBit(u32 bit, bool on);
};
