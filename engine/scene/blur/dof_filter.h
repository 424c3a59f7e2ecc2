#pragma once

// Depth of field: the picture outside a focal range blurred by depth. The scene colour goes to a
// half-size target with a depth-derived blur factor, is blurred by separable Gaussian rounds and is
// laid back over the filter pass's target by depth. The focal range is given as view distances and
// turned into depth-buffer values every draw, with circle-of-confusion terms from a lens model.

#include "engine/scene/filter/filter.h"

namespace nDraw {
class Texture;
}

// Parameters and entries of the depth-of-field passes.
namespace DOFParam {
inline constexpr u32 kBlurTexture = 911;
inline constexpr u32 kConstants = 682;
inline constexpr u32 kConstantWords = 49;
using FilterParam::kSampleBlock;
inline constexpr u32 kDownsample = 2064;
inline constexpr u32 kHorizontal = FilterParam::kBlurHorizontal;
inline constexpr u32 kVertical = FilterParam::kBlurVertical;
inline constexpr u32 kComposite[3] = {2066, 2067, 2068}; // by mType
inline constexpr u32 kTaps = 5;
inline constexpr u32 kPoissonTaps = 8;
// The lens composite's sample offsets, in texels of the half-size target.
inline constexpr f32 kPoisson[kPoissonTaps][2] = {{0.0f, 0.0f},
                                                  {0.527837f, -0.085868f},
                                                  {-0.040088f, 0.536087f},
                                                  {-0.670445f, -0.179949f},
                                                  {-0.419418f, -0.616039f},
                                                  {0.440453f, -0.639399f},
                                                  {-0.757088f, 0.349334f},
                                                  {0.574619f, 0.685879f}};
} // namespace DOFParam

// Focal, near and far depth of one draw.
struct FocusDepths {
    f32 focal = 0.0f;
    f32 nearDepth = 0.0f;
    f32 farDepth = 0.0f;
};

// The depth-buffer value of the point `distance` along the view direction: clip z / w (0 for w 0),
// saturated.
f32 depthAtDistance(const cDraw* context, f32 distance);
// The view distance of depth 1 for a projection: -z / w of (0, 0, 1, 1) through its inverse (the
// identity when the projection is singular).
f32 farDistanceOf(const Matrix44& projection);

class uDOFFilter : public uFilter {
    DV_DECLARE_CLASS(uDOFFilter)
public:
    static constexpr u32 kDefaultPriority = 16;
    static constexpr f32 kMinimumDepthRange = 0.00001f;

    uDOFFilter();
    ~uDOFFilter() override;

    void registerProperties(DvPropertyList* list) override;
    // Makes the two half-size work targets the first time.
    void prepareDraw() override;
    void draw(cDraw* context) override;

    u32 getBlurCount() const { return mBlurCount; }
    void setBlurCount(u32 value);
    f32 getFocal() const { return mFocal; }
    void setFocal(f32 value) { mFocal = value; }
    f32 getNear() const { return mNear; }
    // At most mFocal, at least the current camera's near plane, at least 0.
    void setNear(f32 value);
    f32 getFar() const { return mFar; }
    // At least mFocal, at most the current camera's far plane.
    void setFar(f32 value);

    // The three depths of the focal range; a far depth not above the near depth is moved just past it.
    FocusDepths computeDepths(const cDraw* context) const;
    // mCoCScale and mCoCBias for a focal depth.
    void updateLensConstants(const cDraw* context, f32 focalDepth);

    u32 mBlurCount = 1;
    u32 mType = 1;
    u32 mBlurType = 2;
    Vector3 mGradateColor{1.0f, 1.0f, 1.0f, 0.0f};
    f32 mBlurSize = 1.0f;
    nDraw::Texture* mpTempTexture[2] = {};
    f32 mAperture = 1.0f;
    f32 mFocalLength = 0.8f;
    f32 mLowCoCScale = 1.0f;
    f32 mCoCScale = 0.953756f;
    f32 mCoCBias = 0.267385f;
    f32 mFarBlurLimit = 1.0f;
    f32 mNearBlurLimit = 1.0f;
    f32 mNear = 200.0f;
    f32 mFar = 200000.0f;
    f32 mFocal = 1000.0f;

protected:
    // The picture, its depth and the half-size work target a draw needs, or false.
    bool canDraw(const cDraw* context) const;
    // Block 682's shared part: colour, depths, limits and the two inverse ranges.
    static void writeFocusConstants(f32* block, const Vector3& colour, const FocusDepths& depths,
                                    f32 nearLimit, f32 farLimit);
};
