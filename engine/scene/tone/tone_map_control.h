#pragma once

// The tone-map control: measures the average luminance each view shows (a chain of log-luminance
// reductions of the scene's quarter-size HDR picture, read back through occlusion queries or a
// texture lock), adapts a current luminance towards it and turns that into the view's tone-map
// factor, which the scene system has it write into a context's tone-map constants. It draws
// nothing on the screen. Main thread only (unit move and draw recording).

#include "engine/core/math/curve_types.h"
#include "engine/scene/filter/filter.h"

#include <cstddef>

namespace nDraw {
class Texture;
class OcclusionQuery;
} // namespace nDraw

class uToneMapControl : public uFilter {
    DV_DECLARE_CLASS(uToneMapControl)
public:
    static constexpr u32 kViews = 10;
    static constexpr u32 kRing = 4;
    // The scene category of tone-map controls.
    static constexpr s32 kSceneCategory = 6;
    // The measurement's pass and its place after the bloom chains of the same pass.
    static constexpr u32 kMeasurePass = 19;
    static constexpr u32 kMeasurePriority = 10000;
    // The side of the occlusion targets: the count of passing pixels over kQueryPixels is the value.
    static constexpr u32 kQuerySide = 256;
    static constexpr u32 kQueryPixels = kQuerySide * kQuerySide;

    uToneMapControl();
    // Leaves the scene system before anything is released.
    ~uToneMapControl() override;

    // Memory for one control from the class's allocator; `alignment` a power of two (16 at least);
    // null when there is none. The plain new and delete come with the class record.
    static void* operator new(size_t size, size_t alignment) noexcept;

    void registerProperties(DvPropertyList* list) override;
    // Reads back the oldest measurement and adapts every view of mDrawView.
    void move() override;
    // The measurement, with a bound scene only.
    void draw(cDraw* context) override;
    void getSortKey(s32* category, s32* priority) override;
    // Writes the context's view's tone-map constants (parameter 353) and function (993).
    virtual void applyToneMap(cDraw* context);

    // Records the measurement of the context's view; nothing without the scene's quarter-size HDR
    // target.
    void measureLuminance(cDraw* context);
    // mCurLuminance[view] moved towards mAvgLuminance[view], clamped and shaped into
    // mToneMapFactor[view].
    void adaptView(u32 view);

    nDraw::Texture* mpLogScene = nullptr;
    nDraw::Texture* mpLogScene64 = nullptr;
    nDraw::Texture* mpLogScene16 = nullptr;
    nDraw::Texture* mpLogScene4 = nullptr;
    nDraw::Texture* mpLogScene4C = nullptr;
    u32 mToneMapType = 1;
    f32 mAvgLuminance[kViews] = {};
    f32 mCurLuminance[kViews] = {};
    f32 mToneMapFactor[kViews] = {};
    f32 mMidGray = 0.18f;
    f32 mMinLuminance = 0.1f;
    f32 mMaxLuminance = 50.0f;
    f32 mBtSensitivity = 0.05f;
    f32 mDkSensitivity = 0.05f;
    HermiteCurve mAdjustCurve{};
    f32 mCenterRegion = 0.5f;
    f32 mCenterWeight = 0.5f;
    f32 mCompressRange = 2.0f;
    // Entry 0 is written by this frame's draw; texel x = view.
    nDraw::Texture* mpAvgLuminance[kRing] = {};
    // The scale (4 x mCurLuminance) each view's value in the matching ring texture was divided by.
    f32 mLuminanceScale[kRing][kViews] = {};
    nDraw::Texture* mpDummyTarget = nullptr;
    nDraw::Texture* mpDummyDepth = nullptr;
    nDraw::OcclusionQuery* mpLuminanceQuery[kViews] = {};
    bool mQueryEnable = true;
    // Per ring slot, the views (bit v) whose texel the draw wrote since the slot was last first:
    // the texture read-back takes only those, never a texel no measure has written.
    u16 mMeasuredViews[kRing] = {};
};

// Parameters and entries of the tone map and its measure.
namespace ToneMapParam {
// The variant handles of mToneMapType 1-4.
inline constexpr u32 kFunctionVariants[4] = {0xe0e10800, 0xe50ce801, 0x2a14b802, 0x2ab8b803};
inline constexpr u32 kMeasureTechnique = 0xF29D7A88;
// The generic filter block: the reduction's rectangle, share and texel size.
inline constexpr u32 kFilterBlock = FilterParam::kSampleBlock;
inline constexpr u32 kClampSampler = 359;
} // namespace ToneMapParam

// The neutral tone map (no control): a fresh block {0.5, 2.0, 1.0, 1.0} for parameter 353 from its
// defaults, and 993's own default.
void writeNeutralToneMap(cDraw* context);
