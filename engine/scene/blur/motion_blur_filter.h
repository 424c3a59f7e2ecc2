#pragma once

// Motion blur: the picture smeared along a screen-space velocity map. The map holds the camera's
// motion, reprojected from depth through the previous frame's view-projection, and the motion of
// the units near the camera, drawn by the units themselves. The blur runs mFeedbackNum + 1 times,
// in place at full resolution or between two reduced targets that are composited back.

#include "engine/scene/filter/filter.h"

namespace nDraw {
class Texture;
}

namespace MotionBlurParam {
inline constexpr u32 kBlockWords = 20;
inline constexpr u32 kProgramVelocity = 1588;
inline constexpr u32 kProgramSource = 1589;
inline constexpr u32 kProgramBlur = 1590, kProgramBlurMedian = 1591;
inline constexpr u32 kProgramBlurHigh = 1592, kProgramBlurHighMedian = 1593;
inline constexpr u32 kProgramComposite = 1594;
inline constexpr u32 kProgramReduced = 1599;
inline constexpr u32 kFormatDepth = 15;
inline constexpr u32 kUsageDepth = 5;
} // namespace MotionBlurParam

// Scale of the work targets for mResolution (1 full, 0.75, 2/3, 0.5) and divisor of the velocity
// map for mVelocityResolution (1-4); other values count as 0.
f32 motionBlurScale(s32 resolution);
u32 motionBlurVelocityDivisor(s32 velocityResolution);
// The weight of blur iteration j of N + 1: 0.25 / ((j + 1) (1 + 1/2 + ... + 1/(N + 1))).
f32 motionBlurWeight(u32 iteration, u32 feedbackNum);

class uMotionBlurFilter : public uFilter {
    DV_DECLARE_CLASS(uMotionBlurFilter)
public:
    static constexpr const char* kOwner = "uMotionBlurFilter";

    uMotionBlurFilter();
    ~uMotionBlurFilter() override;

    void registerProperties(DvPropertyList* list) override;
    // Makes the work targets again when either resolution setting changed since the last call.
    void prepareDraw() override;
    // Records nothing without a bound scene with a depth texture and a copy of pass 6, or without
    // mpTempTexture.
    void draw(cDraw* context) override;

    nDraw::Texture* mpTempTexture = nullptr;     // "Temp"
    nDraw::Texture* mpBlurTempTexture = nullptr; // "Tmp2", only with a reduced resolution
    nDraw::Texture* mpVelocityMap = nullptr;
    nDraw::Texture* mpVelocityDepth = nullptr; // "TempD", only with a reduced velocity resolution
    f32 mDepthLimit = 3000.0f;
    f32 mFBLimit = 0.05f;
    f32 mFBScale = 0.5f;
    f32 mFBDepthBias = 20.0f;
    bool mStretchBlur = true;
    bool mCameraBlur = false;
    bool mMedianBlur = false;
    u32 mFeedbackNum = 0;
    s32 mSampleLevel = 1;
    s32 mResolution = 0;
    s32 mAppliedResolution = -1;
    s32 mVelocityResolution = 0;
    s32 mAppliedVelocityResolution = -1;
    f32 mOBLimit = 0.1f;
    f32 mSBScale = 0.5f;
    f32 mSBDepthBias = 20.0f;

private:
    void releaseTargets();
    // The object velocities: the units that draw in pass 1, culled to the view shortened to
    // mDepthLimit.
    void drawObjectVelocities(cDraw* context);
};
