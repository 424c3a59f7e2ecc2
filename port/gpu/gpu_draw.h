#pragma once

// The draw interface of the graphics device: the render and sampler states a draw reads, the
// primitive kinds, the viewport and the stream-frequency flags. The values of the enumerated
// states are those of nDraw::DeviceState (blend factors 1-15, blend operations 1-5, cull modes 1-3,
// fill modes 2-3, comparisons 1-8, stencil operations 1-8, address modes 1-5, filters 0-3).

#include "port/sys/types.h"

namespace port::gpu {

enum class RenderState : u32 {
    ZEnable,
    FillMode,
    ZWriteEnable,
    AlphaTestEnable,
    SrcBlend,
    DestBlend,
    CullMode,
    ZFunc,
    AlphaRef,
    AlphaFunc,
    AlphaBlendEnable,
    StencilEnable,
    StencilFail,
    StencilZFail,
    StencilPass,
    StencilFunc,
    StencilRef,
    StencilMask,
    StencilWriteMask,
    // Stored only: primitives are always clipped to the viewport and depth range.
    Clipping,
    ColorWriteEnable,
    ColorWriteEnable1,
    ColorWriteEnable2,
    ColorWriteEnable3,
    BlendOp,
    ScissorTestEnable,
    // Both biases are raw f32 bits; added to the depth of triangles.
    SlopeScaleDepthBias,
    DepthBias,
    // Stored only: targets hold one sample a pixel and lines are drawn aliased.
    MultisampleAntialias,
    AntialiasedLineEnable,
    TwoSidedStencilMode,
    CcwStencilFail,
    CcwStencilZFail,
    CcwStencilPass,
    CcwStencilFunc,
    BlendFactor, // 0xAARRGGBB
    SeparateAlphaBlendEnable,
    SrcBlendAlpha,
    DestBlendAlpha,
    BlendOpAlpha,
    // Bit 0: triangles, lines and points keep only what lies where the clip plane's value is at
    // least 0; the plane (a, b, c, d) in clip space, raw f32 bits, its value a x + b y + c z + d w.
    ClipPlaneEnable,
    ClipPlane0A,
    ClipPlane0B,
    ClipPlane0C,
    ClipPlane0D,
    Count
};
inline constexpr u32 kRenderStateCount = static_cast<u32>(RenderState::Count);
// "ZEnable", ...; "?" for a value outside the enumeration.
const char* renderStateName(RenderState state);

enum class SamplerState : u32 {
    AddressU,
    AddressV,
    AddressW,
    BorderColor, // 0xAARRGGBB
    MagFilter,
    MinFilter,
    MipFilter,
    MipMapLodBias, // raw f32 bits
    MaxMipLevel,   // the largest level used (0 the full size)
    // Stored only: anisotropic filtering samples as linear.
    MaxAnisotropy,
    SrgbTexture,
    Count
};
inline constexpr u32 kSamplerStateCount = static_cast<u32>(SamplerState::Count);
const char* samplerStateName(SamplerState state);

// Sampler numbers: 0-15 the pixel samplers, the displacement-map sampler, vertex samplers 0-3.
inline constexpr u32 kPixelSamplers = 16;
inline constexpr u32 kDisplacementSampler = 256;
inline constexpr u32 kVertexSampler0 = 257;
inline constexpr u32 kVertexSamplers = 4;

enum class PrimitiveType : u32 {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5
};
const char* primitiveTypeName(PrimitiveType type);

// In pixels of the render target; the depth range is 0-1.
struct Viewport {
    u32 x = 0, y = 0, width = 0, height = 0;
    f32 minZ = 0.0f, maxZ = 1.0f;
};

// Vertex streams a draw reads; stream frequencies combine a flag with a count.
inline constexpr u32 kVertexStreams = 16;
// The stream walks the vertices `count` times (the instance count) ...
inline constexpr u32 kStreamIndexedData = 0x40000000u;
// ... or advances once every `count` instances.
inline constexpr u32 kStreamInstanceData = 0x80000000u;

enum class TextureFilterType : u32 { None = 0, Point = 1, Linear = 2 };

// Shader constant registers of each stage.
inline constexpr u32 kFloatConstantRegisters = 256;
inline constexpr u32 kIntConstantRegisters = 16;
inline constexpr u32 kBoolConstantRegisters = 16;

} // namespace port::gpu
