#pragma once

// The base of every post-process filter unit, and the helpers that filters (and the light, shadow
// and environment units) share: the filter's render pass and sort position, the 33 filter shaders,
// full-viewport quads in the two filter vertex formats, fades by screen position and view angle,
// and Gaussian blur weights. Everything here records on the thread that owns the context.

#include "engine/app/unit/unit.h"
#include "engine/render/shader/shader_params.h"

class cDraw;

class uFilter : public cUnit {
    DV_DECLARE_ABSTRACT_CLASS(uFilter)
public:
    // The cDraw pass of each mPass value.
    static constexpr u32 kPassCount = 9;
    static constexpr u32 kPassTable[kPassCount] = {1, 11, 14, 16, 16, 21, 22, 23, 20};
    // The mPass whose filters sort by mScreenLayer.
    static constexpr u16 kScreenLayerPass = 6;
    static constexpr u16 kDefaultPass = 5;

    uFilter();
    ~uFilter() override = default;

    // The unit's properties, then "DisplayLevel": "mPass", "mPriority", "mScreenLayer".
    void registerProperties(DvPropertyList* list) override;
    // The filter group ("SystemFilter").
    u64 getSystemGroup() override { return 1; }

    // The cDraw pass of mPass; a value past the table draws like the default pass.
    u32 drawPass() const;
    // mScreenLayer in the screen-layer pass, else mPriority.
    u32 sortValue() const { return mPass == kScreenLayerPass ? mScreenLayer : mPriority; }
    // Sets the context's pass and puts the sort value into bits 5-31 of its pass word. Every filter
    // draw calls it first.
    void selectPass(cDraw* context) const;

    u16 mPass = kDefaultPass;
    u32 mPriority = 1;
    u32 mScreenLayer = 0;
};

// Filter shader `index` as the context's filter shader; 33 and above select the last one. Nothing is
// recorded when the context already has it.
void setFilterShader(cDraw* context, u32 index);

// The filter render state: depth-stencil 418 with stencil reference 0, rasterizer 427, blend 367
// with factor 0x00FFFFFF, alpha test off.
void setFilterRenderState(cDraw* context);
// The alpha-test fields of the context's state word for a filter pass: compare 7 ("always"),
// reference 0, the fixed-alpha bit set, the test off.
void setFilterAlphaTestOff(cDraw* context);

// A fresh block of constant parameter `parameter` holding as much of `values` as the block has
// room for; nothing when command memory is used up.
void writeConstants(cDraw* context, u32 parameter, const f32* values, u32 count);
// The default data of a constant parameter of at least `words` floats, or null.
const f32* constantDefaults(const cDraw* context, u32 parameter, u32 words);
// A parameter back to the package's default entry (tag: its own index).
void resetParameter(cDraw* context, u32 parameter);

// Rectangles are left, top, right, bottom in pixels; sizes width, height in pixels.
// A quad over the current viewport whose texture coordinates cover `source` of a texture of
// `textureSize`. `viewport` is not used. Nothing is written when no vertex memory is left.
void drawFilterQuad(cDraw* context, const s32 viewport[4], const s32 source[4], const s32 textureSize[2]);
// Viewport `destination`, then drawFilterQuad.
void drawFilterRect(cDraw* context, const s32 destination[4], const s32 source[4], const s32 textureSize[2]);
// Viewport `destination`, then a colour quad: first coordinates as drawFilterQuad, second ones from
// (s0, t0) at the top left to (s1, t1) at the bottom right, `colour` on every vertex.
void drawFilterQuadColor(cDraw* context, const s32 destination[4], const s32 source[4],
                         const s32 textureSize[2], u32 colour, f32 s0, f32 t0, f32 s1, f32 t1);
// A colour quad over the current viewport with its corners moved by (-offsetX, +offsetY) in clip
// space and first coordinates 0 to 1.
void drawOffsetQuadColor(cDraw* context, f32 offsetX, f32 offsetY, u32 colour, f32 s0, f32 t0, f32 s1,
                         f32 t1);

// minimum .. 1, falling off over `range` pixels as the projected point leaves the viewport; 0 for a
// point behind the camera.
f32 screenEdgeFade(cDraw* context, f32 minimum, f32 range, const f32 worldPoint[3]);
// minimum .. 1 from the angle (radians) between the view direction and `direction` (normalised here
// unless shorter than 2^-23): 1 up to `innerAngle`, 0 from `outerAngle`. Two-sided also looks at the
// opposite direction and keeps the smaller or the larger factor.
f32 viewAngleFade(f32 minimum, f32 innerAngle, f32 outerAngle, bool twoSided, bool takeSmaller,
                  const f32 viewDirection[3], const f32 direction[3]);
// `count` tap offsets (k - count / 2) * step / size and Gaussian weights that sum to 1.
void computeGaussianWeights(u32 count, f32* offsets, f32* weights, u32 size, f32 step, f32 sigma);
// Clamped to 0..1; -0 gives +0.
f32 saturate(f32 value);
// 1 / range, or 0 for an empty range: the shaders then see no gradient rather than an infinity.
f32 inverseRange(f32 range);
// True when the two 4x4 matrices differ in any 32-bit word.
bool matrixDiffers(const f32 a[16], const f32 b[16]);
