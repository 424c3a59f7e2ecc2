#pragma once

// A lens look: the picture of the current scene pass redrawn through a curvature program.

#include "engine/scene/filter/filter.h"

class uFishEyeFilter : public uFilter {
    DV_DECLARE_CLASS(uFishEyeFilter)
public:
    static constexpr u32 kDefaultPriority = 4160;
    static constexpr u32 kFishEyeBlock = 670;
    static constexpr u32 kFishEyeProgram = 1989;
    static constexpr u32 kCopyPass = 21;

    uFishEyeFilter();
    ~uFishEyeFilter() override = default;

    void registerProperties(DvPropertyList* list) override;
    void draw(cDraw* context) override;

    f32 mCurvature = 0.5f;
};
