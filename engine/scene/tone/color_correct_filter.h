#pragma once

// Colour correction: the settings record that the colour-correction filter embeds (and the
// multi-filter entries keep one of each), the filter unit, and the draw that turns the picture
// through the correctors' colour matrix, a gamma, three tone curves baked into a lookup row and an
// optional volume lookup, weighted by a factor that fades with distance, view angle and screen edge.

#include "engine/core/math/curve_types.h"
#include "engine/scene/filter/filter.h"
#include "engine/scene/tone/color_corrector.h"

#include <cstddef>

class rTexture;

namespace nDraw {
class Texture;
}

// The view-angle and screen-edge fades of a settings record; only multi-filter records set them.
struct AngleFade {
    Vector3 mAxis{};
    f32 mBeginAngle = 0.0f; // radians
    f32 mEndAngle = 0.0f;
    f32 mMinimum = 0.0f;
    u8 mEnable = 0;
    u8 mTwoSided = 0;
    u8 mTakeSmaller = 0;
    u8 mEdgeEnable = 0;
    f32 mEdgeWidth = 0.0f; // pixels
    f32 mEdgeMinimum = 0.0f;
};

// Keys 0, 1, 1, ...; values 0, 1, 1, ...: the curve that changes nothing.
HermiteCurve identityToneCurve();

struct ColorCorrectParam {
    CorrectorParam mCorrector[CorrectorParam::kCount];
    Vector3 mPos{};
    Matrix44 mColorMatrix{};
    HermiteCurve mToneCurveR{};
    HermiteCurve mToneCurveG{};
    HermiteCurve mToneCurveB{};
    Vector3 mGamma{1.0f, 1.0f, 1.0f, 0.0f};
    nDraw::Texture* mpToneMap = nullptr; // one reference held
    f32 mStartZ = 0.0f;
    f32 mEndZ = 0.0f;
    u32 mAttenuationEnable = 0;
    AngleFade mAngleFade{};
    u32 mVolumeInterpolateQuality = 0;
    rTexture* mpVolumeColorCorrect = nullptr; // one reference held

    ColorCorrectParam() { reset(); }

    // The defaults, without releasing anything held.
    void reset();
    // Every setting of `source`; this record's tone map and volume texture stay.
    void assign(const ColorCorrectParam& source);
    // A new lookup row into mpToneMap (null when it cannot be made); a previous one is not released.
    void createToneMap();
    // Releases the tone map and the volume texture and clears both.
    void releaseResources();
    bool hasToneMap() const { return mpToneMap != nullptr; }
    // Stores both; the attenuation is on while either value has a bit set (-0.0 counts).
    void setDistanceRange(f32 start, f32 end);
    // The colour matrix from this record's own sixteen correctors.
    void updateMatrix();
};

// Width and engine format of the tone-map row for the render system's state: 256 texels of 39
// without gamma-correct reads, else 1024 of 6 when the HDR mode is 2 and A2B10G10R10 targets
// blend, else 1024 of 40.
struct ToneMapDescription {
    u32 width;
    u32 format;
};
ToneMapDescription toneMapDescription(bool gammaCorrectRead, u32 hdrMode, u32 blendTargetFormats);

// The correction of one settings record, weighted by `factor` (1 for the filter unit itself); the
// unit gives the pass and sort value. Records nothing without a bound scene or when nothing would
// change the picture.
void drawColorCorrect(cDraw* context, const uFilter& unit, const ColorCorrectParam& param, f32 factor);

class uColorCorrectFilter : public uFilter {
    DV_DECLARE_CLASS(uColorCorrectFilter)
public:
    static constexpr u32 kDefaultPriority = 26000;

    class Corrector : public DvObject {
        DV_DECLARE_CLASS(Corrector)
    public:
        void registerProperties(DvPropertyList* list) override;
        CorrectorParam mParam;
    };

    uColorCorrectFilter();
    ~uColorCorrectFilter() override;

    // Memory for one filter from the class's allocator; `alignment` a power of two (16 at least);
    // null when there is none. The plain new and delete come with the class record.
    static void* operator new(size_t size, size_t alignment) noexcept;

    void registerProperties(DvPropertyList* list) override;
    // The colour matrix from the sixteen correctors.
    void move() override;
    void draw(cDraw* context) override;

    // Property accessors.
    const HermiteCurve& getToneCurveRGB() const { return mParam.mToneCurveR; }
    void setToneCurveRGB(const HermiteCurve& curve);
    f32 getStartZ() const { return mParam.mStartZ; }
    void setStartZ(f32 value) { mParam.setDistanceRange(value, mParam.mEndZ); }
    f32 getEndZ() const { return mParam.mEndZ; }
    void setEndZ(f32 value) { mParam.setDistanceRange(mParam.mStartZ, value); }

    Corrector mCorrector[CorrectorParam::kCount];
    ColorCorrectParam mParam;
};
