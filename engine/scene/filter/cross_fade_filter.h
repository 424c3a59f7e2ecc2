#pragma once

// Fades from a frozen picture to the live one: "Capture" has the render system keep the next
// finished frame, which the filter then draws over the scene with an opacity of mBlend.

#include "engine/scene/filter/filter.h"

class uCrossFadeFilter : public uFilter {
    DV_DECLARE_CLASS(uCrossFadeFilter)
public:
    static constexpr u32 kDefaultPriority = 100000;
    // The blend of a partial fade: the constant factor's share of the capture.
    static constexpr u32 kFadeBlend = 379;

    uCrossFadeFilter();
    // Ends the render system's frame cache when this filter started it.
    ~uCrossFadeFilter() override;

    void registerProperties(DvPropertyList* list) override;
    void draw(cDraw* context) override;

    // "Capture": the render system keeps the next recorded frame's picture.
    void capture();
    // The opacity byte of mBlend: 255 x mBlend truncated, mBlend taken within 0..1.
    u32 blendByte() const;

    f32 mBlend = 1.0f;
    u8 mCaptureRequested = 0;
};
