#pragma once

// Render-state objects and vertex layouts: each turns one of the engine's packed descriptions into
// the converted form the command executor hands to the device, and names the distinct state by a
// CRC-32 of that form (mCRC), which is what the recorder compares. The descriptions are copied in;
// nothing keeps a reference to the caller's bytes.
//
// Codes outside a conversion table map to the table's first entry, with one log line per table.

#include "engine/app/draw_resource.h"

#include <array>
#include <cstddef>

namespace nDraw {

// The device's state values, as the converted forms carry them. These numbers are the interface
// between the state objects, the software device and the executor.
namespace DeviceState {
// Blend factors.
inline constexpr u8 kBlendZero = 1;
inline constexpr u8 kBlendOne = 2;
inline constexpr u8 kBlendSrcColor = 3;
inline constexpr u8 kBlendInvSrcColor = 4;
inline constexpr u8 kBlendSrcAlpha = 5;
inline constexpr u8 kBlendInvSrcAlpha = 6;
inline constexpr u8 kBlendDestAlpha = 7;
inline constexpr u8 kBlendInvDestAlpha = 8;
inline constexpr u8 kBlendDestColor = 9;
inline constexpr u8 kBlendInvDestColor = 10;
inline constexpr u8 kBlendSrcAlphaSat = 11;
inline constexpr u8 kBlendFactor = 14;
inline constexpr u8 kBlendInvFactor = 15;
// Blend operations.
inline constexpr u8 kBlendOpAdd = 1;
inline constexpr u8 kBlendOpSubtract = 2;
inline constexpr u8 kBlendOpRevSubtract = 3;
inline constexpr u8 kBlendOpMin = 4;
inline constexpr u8 kBlendOpMax = 5;
// Cull modes.
inline constexpr u8 kCullNone = 1;
inline constexpr u8 kCullCW = 2;
inline constexpr u8 kCullCCW = 3;
// Fill modes.
inline constexpr u8 kFillWireframe = 2;
inline constexpr u8 kFillSolid = 3;
// Comparison functions.
inline constexpr u8 kCmpNever = 1;
inline constexpr u8 kCmpLess = 2;
inline constexpr u8 kCmpEqual = 3;
inline constexpr u8 kCmpLessEqual = 4;
inline constexpr u8 kCmpGreater = 5;
inline constexpr u8 kCmpNotEqual = 6;
inline constexpr u8 kCmpGreaterEqual = 7;
inline constexpr u8 kCmpAlways = 8;
// Stencil operations.
inline constexpr u8 kStencilKeep = 1;
inline constexpr u8 kStencilZero = 2;
inline constexpr u8 kStencilReplace = 3;
inline constexpr u8 kStencilIncrSat = 4;
inline constexpr u8 kStencilDecrSat = 5;
inline constexpr u8 kStencilInvert = 6;
inline constexpr u8 kStencilIncr = 7;
inline constexpr u8 kStencilDecr = 8;
// Texture address modes.
inline constexpr u8 kAddressWrap = 1;
inline constexpr u8 kAddressMirror = 2;
inline constexpr u8 kAddressClamp = 3;
inline constexpr u8 kAddressBorder = 4;
inline constexpr u8 kAddressMirrorOnce = 5;
// Texture filters.
inline constexpr u8 kFilterNone = 0;
inline constexpr u8 kFilterPoint = 1;
inline constexpr u8 kFilterLinear = 2;
inline constexpr u8 kFilterAnisotropic = 3;
// Vertex declaration types.
inline constexpr u8 kDeclFloat1 = 0;
inline constexpr u8 kDeclFloat2 = 1;
inline constexpr u8 kDeclFloat3 = 2;
inline constexpr u8 kDeclFloat4 = 3;
inline constexpr u8 kDeclColor = 4;
inline constexpr u8 kDeclUByte4 = 5;
inline constexpr u8 kDeclShort2 = 6;
inline constexpr u8 kDeclShort4 = 7;
inline constexpr u8 kDeclUByte4N = 8;
inline constexpr u8 kDeclShort2N = 9;
inline constexpr u8 kDeclShort4N = 10;
inline constexpr u8 kDeclFloat16x2 = 15;
inline constexpr u8 kDeclFloat16x4 = 16;
inline constexpr u8 kDeclUnused = 17;
// Vertex declaration usages.
inline constexpr u8 kUsagePosition = 0;
inline constexpr u8 kUsageNormal = 3;
inline constexpr u8 kUsageTexCoord = 5;
inline constexpr u8 kUsageTangent = 6;
inline constexpr u8 kUsageBinormal = 7;
// The stream of the element that ends a declaration.
inline constexpr u16 kDeclEndStream = 0xFF;
} // namespace DeviceState

// Which conversion tables have logged an out-of-table code (one bit per table), so each logs once.
// Tests save and restore it.
u32 stateTableWarnings();
void setStateTableWarnings(u32 bits);

// Description of 16 bytes: word 0 bit 1 blending on, bits 9-16 and 17-24 source and destination
// factor codes, bits 25-31 the operation code; bytes 4 and 5 the alpha factor codes, bits 0-6 of
// the 16-bit word at 6 the alpha operation; bytes 8-11 the write masks of targets 0-3; the rest kept.
class BlendState : public Resource {
    DV_DECLARE_CLASS(BlendState)
public:
    static constexpr u32 kDescriptionSize = 16;

    // Null (the factory's form) converts an all-zero description.
    explicit BlendState(const void* description = nullptr);
    ~BlendState() override;

    bool blendEnable() const { return (mForm[0] & 1u) != 0; }
    u8 srcBlend() const { return (mForm[0] >> 1) & 0x1F; }
    u8 destBlend() const { return (mForm[0] >> 6) & 0x1F; }
    u8 blendOp() const { return (mForm[0] >> 11) & 0x7; }
    u8 srcBlendAlpha() const { return (mForm[0] >> 14) & 0x1F; }
    u8 destBlendAlpha() const { return (mForm[0] >> 19) & 0x1F; }
    u8 blendOpAlpha() const { return (mForm[0] >> 24) & 0x7; }
    // Target 0-3.
    u8 writeMask(u32 target) const;

    u8 mDescription[kDescriptionSize] = {};
    // Word A: enable, factors and operations, target 0's mask; word B: the masks of targets 1-3.
    u32 mForm[2] = {};
};

// The converted rasterizer form (12 bytes): byte 0 the fill mode, byte 1 the cull mode, bits 16-19
// of the first word the four switches; the depth bias and the slope-scaled bias as floats.
struct RasterizerForm {
    u32 mModes = 0;
    f32 mDepthBias = 0.0f;
    f32 mSlopeScaledDepthBias = 0.0f;

    u8 fillMode() const { return mModes & 0xFF; }
    u8 cullMode() const { return (mModes >> 8) & 0xFF; }
    u8 switches() const { return (mModes >> 16) & 0xF; }
};
static_assert(sizeof(RasterizerForm) == 12);

// Description of 16 bytes: word 0 bits 0-2 fill code, 3-5 cull code, bit 6 front faces
// counter-clockwise, bits 7-10 four switches; word 1 the depth bias (signed integer), word 2 kept,
// word 3 the slope-scaled depth bias.
class RasterizerState : public Resource {
    DV_DECLARE_CLASS(RasterizerState)
public:
    static constexpr u32 kDescriptionSize = 16;
    // The integer depth bias is a fraction of the depth range in units of 1/(2^24 - 1).
    static constexpr f32 kDepthBiasUnit = 1.0f / 16777215.0f;

    explicit RasterizerState(const void* description = nullptr);
    ~RasterizerState() override;

    u8 mDesc[kDescriptionSize] = {};
    RasterizerForm mState;
    // The same with the other winding culled, for drawing mirrored geometry.
    RasterizerForm mMirroredState;
};

// The description of the shadow units' caster rasterizers: solid fill, switch 1 set, no bias, and
// cull none (0), clockwise (1) or counter-clockwise (2); a larger code culls nothing.
std::array<u8, RasterizerState::kDescriptionSize> shadowCasterRasterizerDescription(u32 cull);

// Description of 8 bytes (depth test, write and comparison, stencil masks and the front and back
// stencil operations and comparisons). Word A bit 7 says two-sided stencil: set when any back
// setting differs from the front one.
class DepthStencilState : public Resource {
    DV_DECLARE_CLASS(DepthStencilState)
public:
    static constexpr u32 kDescriptionSize = 8;
    static constexpr u32 kTwoSidedBit = 1u << 7;

    explicit DepthStencilState(const void* description = nullptr);
    ~DepthStencilState() override;

    bool depthEnable() const { return (mForm[0] & 1u) != 0; }
    bool depthWrite() const { return (mForm[0] & 2u) != 0; }
    u8 depthFunc() const { return (mForm[0] >> 2) & 0xF; }
    bool stencilEnable() const { return (mForm[0] & 0x40u) != 0; }
    bool twoSided() const { return (mForm[0] & kTwoSidedBit) != 0; }
    u8 stencilReadMask() const { return (mForm[0] >> 8) & 0xFF; }
    u8 stencilWriteMask() const { return (mForm[0] >> 16) & 0xFF; }
    u8 stencilFail() const { return (mForm[0] >> 24) & 0xF; }
    u8 stencilPass() const { return mForm[0] >> 28; }
    u8 stencilDepthFail() const { return mForm[1] & 0xF; }
    u8 stencilFunc() const { return (mForm[1] >> 4) & 0xF; }
    u8 backStencilFail() const { return (mForm[1] >> 8) & 0xF; }
    u8 backStencilPass() const { return (mForm[1] >> 12) & 0xF; }
    u8 backStencilDepthFail() const { return (mForm[1] >> 16) & 0xF; }
    u8 backStencilFunc() const { return (mForm[1] >> 20) & 0xF; }

    u8 mDescription[kDescriptionSize] = {};
    u32 mForm[2] = {};
};

// Description of 32 bytes: word 0 bits 0-7 filter code, 8-10 / 11-13 / 14-16 address codes of U,
// V, W, 17-21 maximum anisotropy; floats at 4 (mip LOD bias), 8 (minimum LOD), 12 (kept) and 16-28
// (border colour red, green, blue, alpha in 0-1).
class SamplerState : public Resource {
    DV_DECLARE_CLASS(SamplerState)
public:
    static constexpr u32 kDescriptionSize = 32;

    explicit SamplerState(const void* description = nullptr);
    ~SamplerState() override;

    u8 addressU() const { return mForm[0] & 0x7; }
    u8 addressV() const { return (mForm[0] >> 3) & 0x7; }
    u8 addressW() const { return (mForm[0] >> 6) & 0x7; }
    u8 magFilter() const { return (mForm[0] >> 9) & 0xF; }
    u8 minFilter() const { return (mForm[0] >> 13) & 0xF; }
    u8 mipFilter() const { return (mForm[0] >> 17) & 0xF; }
    u8 maxAnisotropy() const { return (mForm[0] >> 21) & 0x1F; }
    u8 maxMipLevel() const { return (mForm[0] >> 26) & 0xF; }
    // 0xAARRGGBB.
    u32 borderColor() const { return mForm[1]; }
    f32 mipLODBias() const;

    u8 mDescription[kDescriptionSize] = {};
    // Word A addresses, filters, anisotropy and top mip level; word B the border colour; word C
    // the mip LOD bias's float bits.
    u32 mForm[3] = {};
};

// One element of an engine vertex format (8 bytes, as the shader package stores it). The element
// word: bits 6-10 type (1-14), 11-17 component count, 18-21 source index, 22-30 byte offset,
// bit 31 a flag.
struct VertexElementDesc {
    // The element's name as its owner refers to it (the package's string-pool offset); the layout
    // keeps it and never reads it.
    u32 mName = 0;
    u32 mWord = 0;

    u32 type() const { return (mWord >> 6) & 0x1F; }
    u32 componentCount() const { return (mWord >> 11) & 0x7F; }
    u32 sourceIndex() const { return (mWord >> 18) & 0xF; }
    u32 offset() const { return (mWord >> 22) & 0x1FF; }
    bool flag() const { return (mWord >> 31) != 0; }

    static constexpr u32 makeWord(u32 type, u32 count, u32 sourceIndex, u32 offset, bool flag = false) {
        return ((type & 0x1F) << 6) | ((count & 0x7F) << 11) | ((sourceIndex & 0xF) << 18) |
               ((offset & 0x1FF) << 22) | (flag ? 1u << 31 : 0u);
    }
};
static_assert(sizeof(VertexElementDesc) == 8);

// One element of a device vertex declaration.
struct DeclElement {
    u16 mStream = 0;
    u16 mOffset = 0;
    u8 mType = 0;
    u8 mMethod = 0;
    u8 mUsage = 0;
    u8 mUsageIndex = 0;
};
static_assert(sizeof(DeclElement) == 8);

// A vertex layout: the engine elements and the device declaration that packs them into 4-byte
// cells (without gaps between cells of one kind), with the vertex stride.
class InputLayout : public Resource {
    DV_DECLARE_CLASS(InputLayout)
public:
    // Bytes of a vertex the layout maps; element bytes past it are left out of the declaration.
    static constexpr u32 kMapBytes = 256;

    // Null elements or a count of 0 (the factory's form) make an empty layout.
    InputLayout(const VertexElementDesc* elements = nullptr, u32 count = 0);
    ~InputLayout() override;

    // Bytes per component of an element type; 0 for an unknown type.
    static u32 componentBytes(u32 type);
    // Converts one element's values, which start at `source` plus the element's source index, into
    // `vertex` at the element's byte offset. Returns the floats consumed (the component count, three
    // or four times it for types 11, 12 and 14); an unknown type writes nothing and gives 0.
    static u32 writeVertexElement(void* vertex, const VertexElementDesc& element, const f32* source);

    // The declaration, without its end element (which follows it).
    const DeclElement* declElements() const { return mpDeclElements; }
    u32 declElementCount() const { return mDeclElementCount; }
    const VertexElementDesc* elements() const { return mpElements; }
    u32 elementCount() const { return mElementCount; }
    u32 stride() const { return mStride; }
    u8 flag() const { return mFlag; }

private:
    DeclElement* mpDeclElements = nullptr;
    u32 mDeclElementCount = 0;
    // One block: the element copy, then the declaration and its end element.
    VertexElementDesc* mpElements = nullptr;
    u32 mElementCount = 0;
    u32 mStride = 0;
    u8 mFlag = 0;
};

// The half-precision bits of a float: truncated, overflow to infinity, NaN kept quiet, the
// smallest magnitudes flushed to 0.
u16 floatToHalf(f32 value);

} // namespace nDraw
