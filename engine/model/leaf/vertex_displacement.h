#pragma once

// The unit that turns two editable curves into a small float texture every frame and copies it
// into a render-target texture resource, where the shaders that displace vertices sample it. It
// has no model: its draw writes the curve texture of the render buffer being recorded and records
// one screen-quad copy inside a draw tag named "Tattoo".

#include "engine/app/unit/unit.h"
#include "engine/core/math/curve_types.h"

class cResource;
class rTexture;
namespace nDraw {
class Texture;
}

class uVtxDisplacementCtrl : public cUnit {
    DV_DECLARE_CLASS(uVtxDisplacementCtrl)
public:
    // One curve texture per render buffer index.
    static constexpr u32 kCurveTextureNum = 2;
    // A target of this height also carries mCurve2, in its last row.
    static constexpr u32 kTwoCurveHeight = 4;
    static constexpr u32 kSecondCurveRow = 3;
    // A curve value is one f32 a texel: a smaller texel would put a row past its end.
    static constexpr u32 kMinTexelBits = 32;
    static constexpr u32 kCurveTextureFlags = 0x10;

    // Drawn in pass 0 only; both curves the identity ramp.
    uVtxDisplacementCtrl();
    // Releases the target and both curve textures.
    ~uVtxDisplacementCtrl() override;

    // Its own entries first, then the unit's.
    void registerProperties(DvPropertyList* list) override;
    // Writes the curves into the current buffer's texture and records the copy into the target;
    // nothing without a target or that texture. Draw threads; allocates nothing.
    void draw(cDraw* ctx) override;

    // Holds `resource` (a reference added; null clears) and makes the two curve textures at the
    // size and format of its GPU texture. A resource that is no texture is refused (logged) and the
    // old target kept; a target of fewer than 32 bits per texel (or of a block or depth format) is held
    // but gets no curve textures, so the unit records nothing for it.
    void setRTTexture(cResource* resource);
    cResource* getRTTexture() const;

    // Whether the curves fit the rows of a texture of this engine format: one f32 a texel, of a
    // colour format.
    static bool canHoldCurves(u32 format);
    // Curve `curve` over `width` texels as f32 values: texel i at t = i / (width - 1); a single
    // texel (t not a number) and t past 1 give 0.
    static void writeCurveRow(const HermiteCurve& curve, u32 width, void* row);
    static HermiteCurve identityRamp();

    rTexture* mpRTTexture = nullptr;
    nDraw::Texture* mpCurveTexture[kCurveTextureNum] = {};
    HermiteCurve mCurve;
    HermiteCurve mCurve2;

private:
    void releaseCurveTextures();
};
