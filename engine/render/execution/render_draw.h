#pragma once

// The shader parameters through which the render system draws its own screen quads: the display
// copies, the frame cache and the mip chains (sRender::drawScreenQuad and its callers).

#include "port/sys/types.h"

namespace RenderDrawParam {
inline constexpr u32 kTechniquePass = 0; // of the utility technique
inline constexpr u32 kSourceTexture = 790;
inline constexpr u32 kCopyOutput = 996;      // the plain output variant
inline constexpr u32 kCopyOutputGamma = 997; // gamma-correct output
inline constexpr u32 kMipLevelBlock = 352;   // word 0: the source level (float)
inline constexpr u32 kGammaBlock = 447;      // word 0: 1 / gamma
inline constexpr u32 kCopyBlend = 367;
inline constexpr u32 kCacheDepthState = 418;
inline constexpr u32 kCacheDrawRaster = 427;
inline constexpr u32 kCacheCaptureRaster = 443;
inline constexpr u32 kQuadSampler = 453;
inline constexpr u32 kPointSampler = 356;
inline constexpr u32 kLinearSampler = 357;
// x, y, u, v as f32.
inline constexpr u32 kScreenQuadLayout = 0xABEE5001;
inline constexpr u32 kScreenQuadStride = 16;
} // namespace RenderDrawParam
