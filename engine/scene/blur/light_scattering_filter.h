#pragma once

// The settings of an atmospheric light-scattering look (Rayleigh and Mie scattering, sun colour and
// direction), reached through the property system only: the unit records nothing.

#include "engine/scene/filter/filter.h"

class uLightScatteringFilter : public uFilter {
    DV_DECLARE_CLASS(uLightScatteringFilter)
public:
    static constexpr u32 kDefaultPriority = 23000;

    uLightScatteringFilter();
    ~uLightScatteringFilter() override = default;

    // The names are spelled as the data files have them ("Rayliegh", "Mei").
    void registerProperties(DvPropertyList* list) override;

    Vector3 mMeiScattering{100.0f, 100.0f, 100.0f, 0.0f};
    Vector3 mRaylieghScattering{100.0f, 100.0f, 100.0f, 0.0f};
    Vector3 mSunColor{1.0f, 1.0f, 1.0f, 0.0f};
    Vector3 mSunDir{1.0f, 0.0f, 0.0f, 0.0f};
    f32 mMeiDirective = 0.0f;
    f32 mBlendFactor = 0.5f;
};
