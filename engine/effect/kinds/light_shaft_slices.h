#pragma once

// The light-shaft kind's slice mode: where the camera-facing slices of one beam lie between its
// near and far distance, how wide and how opaque each is, the four 32-byte vertices one slice
// becomes, and one beam's slices recorded into a particle batch.

#include "engine/core/math/curve_types.h"
#include "engine/core/math/math_types.h"
#include "engine/effect/effect_data_view.h"

#include <cstddef>

class cDraw;
class cPrim;

// Fields of the light-shaft particle block (offsets from the block start).
namespace LightShaftBlock {
inline constexpr u32 kPacketWord = 0x0c;    // low 16 bits ride in every slice vertex
inline constexpr u32 kAxisWord = 0x1a0;     // bits 0-3 beam axis, 4-7 and 8-11 the other codes
inline constexpr u32 kSliceCount = 0x1a2;   // byte
inline constexpr u32 kVectorParam = 0x1a4;  // f32
inline constexpr u32 kVectorWord = 0x1a8;   // u32
inline constexpr u32 kFarAlpha = 0x1ac;     // f32: far alpha relative to the near one
inline constexpr u32 kNearDistance = 0x1b0; // f32, x size
inline constexpr u32 kFarDistance = 0x1b4;  // f32, x size
inline constexpr u32 kNearWidth = 0x1b8;    // f32, x size; the unit's field of view in unit mode
inline constexpr u32 kFarWidth = 0x1bc;     // f32, x size
inline constexpr u32 kSpacingCurve = 0x1c0; // 2 x f32: ease-curve control values
} // namespace LightShaftBlock

// The block's slice fields, as read once per draw.
struct ShaftSliceParams {
    u32 mCount = 0;
    u32 mAxisCode = 0; // the beam axis
    f32 mFarAlpha = 1.0f;
    f32 mNearDistance = 0.0f;
    f32 mFarDistance = 0.0f;
    f32 mNearWidth = 0.0f;
    f32 mFarWidth = 0.0f;
    EaseCurve mSpacing{};
};
// A block too short for a field reads it as 0.
ShaftSliceParams readShaftSliceParams(EffectDataView block);

// Where slice i of n lies along the beam, 0 near .. 1 far, through the spacing curve. A single slice
// sits at the near end (t 0); i / (n - 1) would be 0 / 0 there.
f32 shaftSliceSpacing(u32 index, u32 count, const EaseCurve& spacing);

// A slice alpha as its low 8 bits: alpha x ((farAlpha - 1) t + 1), truncated. Values no integer can
// hold (NaN, out of range) give 0, so the slice is skipped.
u32 shaftSliceAlpha(f32 farAlpha, f32 t, u32 particleAlpha);

struct ShaftSlice {
    Vector3 mCentre; // world position, w 1
    f32 mWidth;
    u32 mAlpha; // 1..255
};

// The beam's slices in order from near to far, the ones of alpha 0 left out. `frame` is the beam
// frame (rows 0-2 carry the size, row 3 the position); `size` scales the widths. Writes at most
// params.mCount slices and returns how many.
u32 layoutShaftSlices(const ShaftSliceParams& params, const Matrix44& frame, f32 size, u32 particleAlpha,
                      ShaftSlice* out);

// A pattern cell in texels: the first 8 bytes of a pattern entry.
struct ShaftCell {
    u16 x, y, width, height;
};

// One slice vertex as the shaders read it; all four of a slice sit at its centre and spread by
// their corner offsets.
struct ShaftSliceVertex {
    f32 x, y, z;
    u32 mColor; // with the slice alpha
    u16 u, v;   // texels
    u16 mBlockWord;
    u16 mIntensity; // 8.8 - 32768
    u16 mZero;
    s16 mOffsetS;
    s16 mOffsetT;
    u16 mTextureIndex; // - 128
};
static_assert(sizeof(ShaftSliceVertex) == 32);
static_assert(offsetof(ShaftSliceVertex, mColor) == 12 && offsetof(ShaftSliceVertex, u) == 16);
static_assert(offsetof(ShaftSliceVertex, mBlockWord) == 20 && offsetof(ShaftSliceVertex, mOffsetS) == 26);
static_assert(offsetof(ShaftSliceVertex, mTextureIndex) == 30);

// Sort-key bits that mirror or turn a slice's texture corners.
namespace ShaftFlip {
inline constexpr u32 kMirrorU = 1u << 26;
inline constexpr u32 kMirrorV = 1u << 27;
inline constexpr u32 kTurn = 1u << 28;
} // namespace ShaftFlip

// The four vertices of `slice`: colour's RGB with the slice alpha, the cell's corners as the sort
// key's flip bits say, the block word, the 8.8 intensity and the texture index biased.
void writeShaftSliceVertices(ShaftSliceVertex out[4], const ShaftSlice& slice, u32 colour,
                             const ShaftCell& cell, u32 sortKey, u16 blockWord, s32 intensity88,
                             u32 textureIndex);

// One beam at the frame's fraction, as the slice draw records it.
struct ShaftSliceDraw {
    Matrix44 mFrame{}; // the beam frame: rows 0-2 carry the size, row 3 the position
    f32 mSize = 0.0f;
    u32 mColor = 0; // RGBA8; its alpha already scaled by the draw's
    s32 mIntensity88 = 0;
    ShaftCell mCell{};
    u32 mKey[2] = {}; // the particle's sort-key word and draw flags
    u16 mBlockWord = 0;
    u32 mTextureIndex = 0;
    s32 mDepthKey = kOwnDepth;

    // mDepthKey asking for each slice's own depth in the batch.
    static constexpr s32 kOwnDepth = 32767;
};

// Each slice of the beam inside the view's depth range, of a depth key not negative (clamped to
// 32766), as one quad of the batch. A slice the batch has no room for is dropped. The number of
// quads recorded.
u32 drawShaftSlices(cDraw* view, cPrim& batch, const ShaftSliceParams& params, const ShaftSliceDraw& beam);
