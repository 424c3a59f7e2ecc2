#pragma once

// What the blur-family filters share about their work targets and the scene they read: the
// render system's screen size and colour formats, named and private targets, binding a target's
// first view, and the bound scene's pictures.

#include "engine/core/math/math_types.h"

#include <cmath>

class cDraw;

namespace nDraw {
class Texture;
class RenderTargetView;
class Scene;
} // namespace nDraw

namespace FilterTarget {
inline constexpr u32 kUsageRenderTarget = 2;
inline constexpr u32 kFlagScreenRelative = 2;
inline constexpr u32 kFormatHalfFloat = 2; // four 16-bit floats
inline constexpr u32 kFormatRGB10A2 = 6;   // A2B10G10R10
inline constexpr u32 kFormatR32F = 14;
inline constexpr u32 kFormatARGB = 39;     // A8R8G8B8
inline constexpr u32 kFormatARGBsRGB = 40; // A8R8G8B8, sRGB reads
// The render system's blendable-target bits (mBlendTargetFormats): 1 A8R8G8B8, 2 half float, 4
// A2B10G10R10.
inline constexpr u32 kBlendableRGB10A2 = 0x4;
inline constexpr u32 kBlendableHalfFloat = 0x2;
} // namespace FilterTarget

// The length of (x, y, z), for the filters' eye and light distances.
inline f32 filterLength(f32 x, f32 y, f32 z) {
    return std::sqrt(x * x + y * y + z * z);
}

// The render system's screen size, or 1280 x 720 without one.
Int2 filterScreenSize();
// 40 with gamma-correct reads (or without a render system), else 39.
u32 filterColourFormat();
bool filterStereoOn();
// A shared render target of the owner's class name; null when it cannot be made.
nDraw::Texture* makeNamedTarget(const char* owner, const char* name, u32 width, u32 height, u32 format,
                                u32 flags);
// A private render target; null when it cannot be made.
nDraw::Texture* makePrivateTarget(u32 width, u32 height, u32 format, u32 flags);
// Releases and clears.
void releaseTarget(nDraw::Texture*& texture);
nDraw::RenderTargetView* firstView(nDraw::Texture* texture);
// Binds the texture's first view with no depth target (null unbinds).
void bindFilterTarget(cDraw* context, nDraw::Texture* texture);
// The size of the bound scene's main colour target, or `fallback` without one.
Int2 sceneTargetSize(const nDraw::Scene* scene, Int2 fallback);
// The scene's depth texture.
nDraw::Texture* sceneDepthTexture(const nDraw::Scene* scene);
// A fresh block of constant parameter `parameter` (its default data copied) when the parameter has
// at least `words` floats; null otherwise or when command memory is used up.
f32* allocFilterBlock(cDraw* context, u32 parameter, u32 words);
