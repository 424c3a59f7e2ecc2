#pragma once

// What the water unit's constant and shadow passes share: a block written within its size, the
// normalised five-tap Gaussian, the blur block, render states by parameter and a target's view.

#include "port/sys/types.h"

class cDraw;
namespace nDraw {
class Texture;
class RenderTargetView;
} // namespace nDraw

namespace water_passes {

// A fresh block of `parameter`; writes past the package's size for it are dropped.
class WaterBlock {
public:
    WaterBlock(cDraw* context, u32 parameter);
    explicit operator bool() const { return mpData != nullptr; }
    void put(u32 at, f32 value) {
        if (at < mWords)
            mpData[at] = value;
    }

private:
    f32* mpData;
    u32 mWords = 0;
};

// Weights exp(-k^2 / twoSigmaSquared) for k = -2..2, divided by their sum.
void gaussianWeights(f32 twoSigmaSquared, f32 out[5]);
// The blur block: the source rectangle, five tap offsets at floats 4, 8 ... and weights at 48, 52 ...
void writeBlurBlock(cDraw* context, const f32 rect[4], const f32 offsets[5], const f32 weights[5]);
// The blend of `blend`, the depth-stencil state of `depth` (reference 0), the rasterizer of `raster`.
void setStates(cDraw* context, u32 blend, u32 depth, u32 raster);
// The first render-target view, or null.
nDraw::RenderTargetView* firstView(const nDraw::Texture* texture);

} // namespace water_passes
