#pragma once

// The planar reflection map: each draw records, into the context drawing it, the scene as the
// current camera sees it mirrored in a plane, drawn into a render-target texture that other
// materials sample, then an optional separable Gaussian blur of it. The unit itself shows nothing.

#include "engine/app/unit/unit.h"
#include "engine/core/math/math_types.h"

class cDraw;
class rTexture;
namespace nDraw {
class Texture;
}

class uReflectionMap : public cUnit {
    DV_DECLARE_CLASS(uReflectionMap)
public:
    // A blur runs for these tap counts only; others leave the map sharp.
    static constexpr u32 kMinBlurTap = 2;
    static constexpr u32 kMaxBlurTap = 7;
    static constexpr u32 kDepthFormat = 15; // D24S8
    static constexpr u32 kDepthUsage = 5;
    static constexpr u32 kTargetUsage = 2;
    static constexpr f32 kViewDistance = 100.0f;
    // Draw-mode bit of the units the reflection shows; this unit's own mode lacks it, so it never
    // draws inside its own reflection.
    static constexpr u16 kReflectedMode = 2;

    // Draw mode 1: drawn in the main view only. Holds nothing.
    uReflectionMap();
    // Releases the map and both targets.
    ~uReflectionMap() override;

    void registerProperties(DvPropertyList* list) override;
    // The nested mirrored render and its blur; nothing without the map and both targets.
    void draw(cDraw* context) override;

    // Takes a reference to `map` and makes the depth-stencil and scratch targets of its size before
    // dropping what was held, so setting the held map again keeps it alive (with new targets). Null
    // releases everything.
    void setReflectionMap(rTexture* map);
    rTexture* getReflectionMap() const { return mpReflectionMap; }

    // The context's camera mirrored in the plane (mPos, mNormal), its up axis recomputed so that
    // the mirrored frame stays right-handed.
    Matrix44 mirroredView(const cDraw* context) const;
    // Across into mTempTexture, back down into the map; called by draw for a tap count it blurs.
    void blur(cDraw* context);

    // Taps x_i = i - floor(taps / 2), weights exp(-x^2 / (2 sigma^2)) over their sum, offsets
    // x_i / size. `offsets` and `weights` hold `taps` values.
    static void blurKernel(u32 taps, f32 sigma, f32 size, f32* offsets, f32* weights);

    rTexture* mpReflectionMap = nullptr;      // one reference held
    nDraw::Texture* mpDepthStencil = nullptr; // shared "mpDepthStencil" of the map's size
    nDraw::Texture* mTempTexture = nullptr;   // shared "mTempTexture" of the map's size and format
    Vector3 mPos{};                           // a point of the plane, world space
    Vector3 mNormal{0.0f, 1.0f, 0.0f, 0.0f};  // taken as given, never normalised
    u32 mBlurTap = 1;
    f32 mBlurDispersion = 2.0f; // sigma, in texels

private:
    void releaseTargets();
};
