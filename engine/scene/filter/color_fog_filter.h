#pragma once

// The settings of a colour fog (type, colour, linear, ease and exponential depth ranges, a height
// range and a blend choice), reached through the property system only: the unit records nothing.

#include "engine/core/math/curve_types.h"
#include "engine/scene/filter/filter.h"

class uColorFogFilter : public uFilter {
    DV_DECLARE_CLASS(uColorFogFilter)
public:
    static constexpr u32 kDefaultPriority = 8;

    uColorFogFilter();
    ~uColorFogFilter() override = default;

    void registerProperties(DvPropertyList* list) override;

    u32 mType = 0;
    Vector4 mColor{1.0f, 1.0f, 1.0f, 1.0f};
    EaseCurve mEaseCurve{};
    f32 mDensity = 0.0001f;
    f32 mDepthStart = 1000.0f;
    f32 mDepthEnd = 30000.0f;
    f32 mHeightStart = 100.0f;
    f32 mHeightEnd = 0.0f;
    u32 mBlendStateType = 2;
};
